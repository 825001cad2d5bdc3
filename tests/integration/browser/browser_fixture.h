// The browser road on one machine: the real agent with the simulated
// terminal (AgentSystem), the real tarvox-host, the test's page server and
// headless Chromium opening a driver page that runs the commands the test
// sends it and reports every result and event.
#pragma once

#include <QJsonObject>

#include <memory>
#include <string>
#include <vector>

#include "agent_fixture.h"
#include "page_server.h"

namespace integration {

class BrowserSystem : public AgentSystem {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Where Debian's Chromium is ($CHROMIUM overrides); empty when missing.
  static std::string ChromiumPath();

  // The agent on COM3 with a terminal that answers the probe and then runs
  // `script`.
  Process& StartAgentWithTerminal(const std::string& script);
  // tarvox-host on a free port, allowing the page server's origin (and
  // `extra` arguments); waits until it listens and returns its port.
  int StartHost(const std::vector<std::string>& extra = {},
                const std::map<std::string, std::string>& env = {});
  // Headless Chromium with its own profile folder, without the address to
  // open: the flags every browser of these tests starts with.
  std::vector<std::string> HeadlessChromium(const std::string& profile) const;
  // Opens the driver page named `page` in a browser of its own, from
  // `origin_host` ("127.0.0.1" or "localhost") of the page server.
  void OpenPage(const std::string& page, const std::string& origin_host = "127.0.0.1");

  // Sends the page a command and waits for its report of that command.
  QJsonObject Do(const std::string& page, const std::string& command_json, const std::string& op,
                 std::chrono::milliseconds limit = std::chrono::seconds(20));
  // Waits for the next OnRecvData report of the page's control `ctrl`
  // (through the OnRecvData property, or the "recvdata" listener).
  QJsonObject WaitEvent(const std::string& page, int ctrl, const std::string& how = "OnRecvData",
                        std::chrono::milliseconds limit = std::chrono::seconds(20));
  // The page's reports of events so far.
  int EventCount(const std::string& page, const std::string& how = "OnRecvData");

  std::string Origin(const std::string& origin_host = "127.0.0.1") const;
  static std::string Quoted(const std::string& text);

  std::unique_ptr<PageServer> pages_;
  Process* host_ = nullptr;
  int host_port_ = 0;
  std::vector<std::unique_ptr<Process>> browsers_;
  std::string chromium_;
};

}  // namespace integration
