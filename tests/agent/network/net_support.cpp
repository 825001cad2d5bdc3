#include "net_support.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "session_test_setter.h"

namespace net_support {
namespace {

using Clock = std::chrono::steady_clock;

std::string VansimPath() { return testing_support::ToolsDir() + "/vansim/vansim"; }

}  // namespace

const std::string& CertDir() {
  // Made once per test process and removed at its exit.
  static const testing_support::TempDir dir;
  // Initialising a static runs the script once, on the first call. A failure is reported in the
  // test that made that call and is not tried again; later callers still get the folder. `dir`
  // must be declared first, as the lambda uses it.
  static const bool made = [] {
    const std::string command =
        testing_support::SourceDir() + "/tools/vansim/make-test-certs " + dir.path() + " >/dev/null";
    const bool ok = std::system(command.c_str()) == 0;
    if (!ok) ADD_FAILURE() << "make-test-certs failed";
    return ok;
  }();
  (void)made;
  return dir.path();
}

void CopyCerts(const std::string& folder, std::initializer_list<const char*> names) {
  for (const char* name : names) {
    testing_support::WriteFile(folder + "/" + name, testing_support::ReadFile(CertDir() + "/" + name));
  }
}

namespace {

std::vector<std::string> VansimArguments(const std::string& steps, int timeout_seconds) {
  const std::string& certs = CertDir();
  return {"--timeout", std::to_string(timeout_seconds),
          "--cert",    certs + "/server.pem",
          "--key",     certs + "/server.key",
          "--ca",      certs + "/ca.pem",
          "-e",        steps};
}

}  // namespace

// The child is started in the initialiser list, and the constructor then waits for its port line,
// so port() can be used as soon as the object exists. If the line does not match, the test is
// marked failed but goes on with port 0.
Vansim::Vansim(const std::string& steps, int timeout_seconds)
    : child_(VansimPath(), VansimArguments(steps, timeout_seconds)) {
  const std::string first = child_.ReadLine(10000);
  if (std::sscanf(first.c_str(), "vansim: port %d", &port_) != 1) {
    ADD_FAILURE() << "vansim did not start: " << first;
  }
}

Vansim::~Vansim() = default;

bool Vansim::WaitForTrace(const std::string& text, int timeout_ms) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (child_.output().find(text) == std::string::npos) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now())
            .count();
    if (left <= 0) return false;
    child_.ReadLine(static_cast<int>(left));
  }
  return true;
}

// Four groups of three digits for the address, then the port padded to five: 8080 gives
// 12700000000108080.
std::string LoopbackDestination(int port) {
  char text[32];
  std::snprintf(text, sizeof text, "127000000001%05d", port);
  return text;
}

namespace {

// A listening socket on 127.0.0.1 with `backlog`; its port in `port`.
int Listen(int backlog, int& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(fd, backlog) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    ADD_FAILURE() << "cannot listen";
  }
  port = ntohs(address.sin_port);
  return fd;
}

}  // namespace

SilentListener::SilentListener() { fd_ = Listen(4, port_); }

SilentListener::~SilentListener() { ::close(fd_); }

bool SilentListener::Connected(int wait_ms) const {
  pollfd watched{fd_, POLLIN, 0};
  return ::poll(&watched, 1, wait_ms) == 1;
}

FullListener::FullListener() {
  fd_ = Listen(0, port_);
  // A backlog of 0 holds one connection that nobody accepts.
  filler_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port_));
  if (::connect(filler_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ADD_FAILURE() << "cannot fill the queue";
  }
}

FullListener::~FullListener() {
  ::close(filler_);
  ::close(fd_);
}

PendingTermination::PendingTermination(bool raise_now) {
  sigset_t term;
  sigemptyset(&term);
  sigaddset(&term, SIGTERM);
  ::pthread_sigmask(SIG_BLOCK, &term, &old_mask_);
  if (raise_now) ::raise(SIGTERM);  // to this thread, where it is blocked
}

bool PendingTermination::StillPending() {
  sigset_t term;
  sigemptyset(&term);
  sigaddset(&term, SIGTERM);
  const timespec none{0, 0};
  const bool pending = ::sigtimedwait(&term, nullptr, &none) == SIGTERM;
  taken_ = taken_ || pending;
  return pending;
}

PendingTermination::~PendingTermination() {
  if (!taken_) (void)StillPending();
  ::pthread_sigmask(SIG_SETMASK, &old_mask_, nullptr);
}

FileSettingsStore::FileSettingsStore(const std::string& folder,
                                     std::array<char, varnik::kHomeDirBytes>& home_dir,
                                     varnik::Settings& settings)
    : folder_(folder),
      install_(rurivo::kInstallFolderEnv, folder.c_str()),
      home_dir_(home_dir),
      settings_(settings) {}

void FileSettingsStore::Configure(const char* van_ip, int van_port) {
  varnik::Settings configured;
  std::snprintf(configured.m_VanIp.data(), configured.m_VanIp.size(), "%s", van_ip);
  configured.m_VanPort = van_port;
  std::array<char, varnik::kSettingsRecordBytes> record{};
  varnik::FormatSettingsRecord(configured, record);
  testing_support::WriteFile(folder_ + "/" + rurivo::kSettingsFileName,
                             std::string(record.begin(), record.end()));
}

// Counts each call, failed ones included.
int FileSettingsStore::LoadSettings() {
  ++loads;
  return varnik::SettingsStore::LoadSettings(home_dir_, varnik::RecordReader::kView, settings_);
}

int FileSettingsStore::SaveSettings() { return varnik::SettingsStore::SaveSettings(home_dir_, settings_); }

RelayRig::RelayRig(varnik::VanTimeouts timeouts, int greeting_seconds,
                   std::initializer_list<const char*> certs)
    : store(home.path(), home_dir, settings),
      transport(home_dir, notifier, timeouts),
      relay(session, terminal, settings, store, transport, greeting_seconds) {
  std::snprintf(home_dir.data(), home_dir.size(), "%s", home.path().c_str());
  CopyCerts(home.path(), certs);
}

std::int16_t RelayRig::Open(std::uint8_t mode, const std::string& destination) {
  session.ResetSession();
  varnik::SessionTestSetter::SetVanMode(session, mode);
  varnik::SessionTestSetter::HoldMessage(session, destination.data(), destination.size());
  return relay.OpenVanSession();
}

std::int16_t RelayRig::Relay(const Bytes& message) {
  if (message.size() > session.machine().msg_buf().size()) return -100;
  varnik::SessionTestSetter::HoldMessage(session, message.data(), message.size());
  return relay.RelayToVan(session.machine().msg_buf().data(), session.machine().msg_len());
}

// The swap leaves the terminal's record empty. The event list is cleared as well, so a test must
// check its events before calling this.
Bytes RelayRig::TakeWritten() {
  Bytes out;
  out.swap(terminal.written);
  events.clear();
  return out;
}

}  // namespace net_support
