// The VAN server's name, when "Varnik.ini" in the home folder gives one
// ([VAN] ServerName=): the server's certificate must name it (and the name
// goes out in the handshake, for a server with several names); without it
// the certificate must name the address the agent dialled.
#include <gtest/gtest.h>

#include <string>

#include "net_support.h"

namespace {

using net_support::RelayRig;
using net_support::SilentListener;
using net_support::Vansim;

// The test certificates: "server" names 127.0.0.1 only, "noip-server" the
// name van.invalid (and 127.0.0.2, never dialled).
std::string Served(const std::string& name) {
  const std::string& certs = net_support::CertDir();
  return " cert=" + certs + "/" + name + ".pem key=" + certs + "/" + name + ".key";
}

void WriteSetting(RelayRig& rig, const std::string& ini) {
  if (!ini.empty()) testing_support::WriteFile(rig.home.File("Varnik.ini"), ini);
}

struct NameCase {
  const char* name;
  const char* certificate;
  std::string ini;  // "Varnik.ini"; empty for none
  bool connects;
  std::string sni;  // the name the server was asked for
};

class ServerName : public ::testing::TestWithParam<NameCase> {};

TEST_P(ServerName, IsCheckedAgainstTheCertificate) {
  const NameCase& c = GetParam();
  Vansim server("accept TLS" + Served(c.certificate) +
                (c.connects ? "; send \"hi\"; expect-close" : " handshake=fail"));
  RelayRig rig;
  WriteSetting(rig, c.ini);
  if (c.connects) {
    ASSERT_EQ(rig.transport.ConnectSsl("127.0.0.1", server.port()), 0);
    EXPECT_EQ(rig.transport.ReceiveText(), "hi");
    rig.transport.Close();
  } else {
    EXPECT_EQ(rig.transport.ConnectSsl("127.0.0.1", server.port()), -1);
    EXPECT_FALSE(rig.transport.HoldsTls());
  }
  ASSERT_EQ(server.Wait(), 0) << server.output();
  if (c.connects) {
    const std::string up = c.sni.empty() ? "tls up\n" : "tls up, sni " + c.sni + "\n";
    EXPECT_NE(server.output().find(up), std::string::npos) << server.output();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Settings, ServerName,
    ::testing::Values(
        NameCase{"NamedInTheCertificate", "noip-server", "[VAN]\r\nServerName=van.invalid\r\n", true,
                 "van.invalid"},
        NameCase{"NameWithoutRegardToCase", "noip-server", "[van]\nservername = VAN.Invalid\n", true,
                 "VAN.Invalid"},
        NameCase{"AnotherName", "noip-server", "[VAN]\r\nServerName=other.invalid\r\n", false, ""},
        // The name replaces the address: a certificate naming only the
        // address is not the named server's.
        NameCase{"NameInsteadOfTheAddress", "server", "[VAN]\r\nServerName=van.invalid\r\n", false, ""},
        NameCase{"NoFileChecksTheAddress", "server", "", true, ""},
        NameCase{"NoFileRefusesANameOnlyCertificate", "noip-server", "", false, ""},
        NameCase{"EmptyNameChecksTheAddress", "server", "[VAN]\r\nServerName=\r\n", true, ""},
        NameCase{"AnotherSectionIsNotTheSetting", "server", "[Other]\r\nServerName=van.invalid\r\n", true,
                 ""},
        // An address for a name: checked as an address, and no name is sent.
        NameCase{"AddressAsTheName", "server", "[VAN]\r\nServerName=127.0.0.1\r\n", true, ""}),
    [](const ::testing::TestParamInfo<NameCase>& param) { return std::string(param.param.name); });

// A name that cannot be one is refused before anything is dialled, rather
// than falling back to the address check the setting was meant to replace.
TEST(ServerNameSetting, NoNameRefusesTheConnection) {
  for (const char* value : {"van invalid", "-van.invalid", "van..invalid", "van.invalid/x", "*.invalid"}) {
    SCOPED_TRACE(value);
    RelayRig rig;
    WriteSetting(rig, std::string("[VAN]\r\nServerName=") + value + "\r\n");
    SilentListener listener;
    EXPECT_EQ(rig.transport.ConnectSsl("127.0.0.1", listener.port()), -1);
    EXPECT_FALSE(listener.Connected(100));
    EXPECT_FALSE(rig.transport.HoldsTls());
  }
}

// A session verified under one name (or under the address) is not offered
// back once the setting names another: resuming it would skip the check.
TEST(ServerNameSetting, SessionOfAnotherNameIsNotResumed) {
  struct Change {
    const char* first;
    const char* second;
  };
  for (const Change& change :
       {Change{"", "[VAN]\r\nServerName=van.invalid\r\n"},
        Change{"[VAN]\r\nServerName=127.0.0.1\r\n", "[VAN]\r\nServerName=van.invalid\r\n"}}) {
    SCOPED_TRACE(change.second);
    Vansim server("accept TLS; send \"hi\"; expect-close\naccept TLS handshake=fail");
    RelayRig rig;
    WriteSetting(rig, change.first);
    ASSERT_EQ(rig.transport.ConnectSsl("127.0.0.1", server.port()), 0);
    EXPECT_EQ(rig.transport.ReceiveText(), "hi");
    rig.transport.Close();
    WriteSetting(rig, change.second);
    EXPECT_EQ(rig.transport.ConnectSsl("127.0.0.1", server.port()), -1);
    EXPECT_EQ(server.Wait(), 0) << server.output();
  }
}

// The same name again: the session is offered and taken.
TEST(ServerNameSetting, SameNameResumes) {
  Vansim server("accept TLS" + Served("noip-server") + "; send \"hi\"; expect-close\naccept TLS" +
                Served("noip-server") + "; send \"hi\"; expect-close");
  RelayRig rig;
  WriteSetting(rig, "[VAN]\r\nServerName=van.invalid\r\n");
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(rig.transport.ConnectSsl("127.0.0.1", server.port()), 0) << i;
    EXPECT_EQ(rig.transport.ReceiveText(), "hi");
    EXPECT_EQ(rig.transport.last_tls_resumed(), i == 1);
    rig.transport.Close();
  }
  EXPECT_EQ(server.Wait(), 0) << server.output();
}

}  // namespace
