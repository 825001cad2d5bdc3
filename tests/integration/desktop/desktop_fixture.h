// The desktop agent under a virtual display: Xvfb with the tray host trayer,
// the real agent (its tray icon, menu, dialogs and boxes), driven with
// xdotool and looked at with xwininfo and import, as a user would see it.
// Tests skip when those programs are not installed.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "agent_fixture.h"

namespace integration {

// One window of `xwininfo -root -tree`.
struct XWindow {
  std::string id;     // 0x...
  std::string name;   // UTF-8, empty when it has none
  std::string klass;  // its WM_CLASS class ("varnik"), empty when none
  int depth = 0;      // indentation: the deeper, the further down the tree
  int x = 0;          // on the screen
  int y = 0;
  int width = 0;
  int height = 0;
};

class DesktopSystem : public AgentSystem {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The environment of the programs on the virtual display.
  std::map<std::string, std::string> DesktopEnv() const;
  // Starts the agent as the desktop program (no --headless).
  Process& StartDesktopAgent(const std::map<std::string, std::string>& extra = {});
  // The terminal on COM3 answering the probe `probes` times, then `script`;
  // the settings name COM3 and the NMS server's port.
  Process& StartTerminalOnCom3(int probes, const std::string& script = "", int nms_port = 9);

  // A program of the X tools on the display (xdotool, xwininfo, import).
  RunResult X(const std::vector<std::string>& argv);
  std::vector<XWindow> Windows();
  // The agent's icon docked in the tray host, when it is there.
  std::optional<XWindow> TrayIcon();
  // Waits until `found` gives a window, up to `limit`.
  std::optional<XWindow> WaitFor(const std::function<std::optional<XWindow>()>& found,
                                 std::chrono::milliseconds limit = std::chrono::seconds(20));
  // A top-level window of the agent named `name` (UTF-8).
  std::optional<XWindow> TopLevel(const std::string& name);
  // A top-level window of the agent that was not in `before` (a menu, a box).
  std::optional<XWindow> NewTopLevel(const std::vector<XWindow>& before);
  // All of them, top first.
  std::vector<XWindow> NewTopLevels(const std::vector<XWindow>& before);
  bool Click(const XWindow& window, int x, int y, int button, int repeat = 1);
  // Gives `window` the keyboard (there is no window manager) and types `key`.
  bool Key(const XWindow& window, const std::string& key);
  // A screenshot of the screen, cut to `window` (with a margin), as PNG.
  std::string Shot(const std::string& name, const std::optional<XWindow>& window = std::nullopt);

  bool skipped_ = false;
  int display_ = 0;
  std::string display_name_;
  Process* xvfb_ = nullptr;
  Process* trayer_ = nullptr;
};

// CP949 text of the tests' table as the X tools print it.
std::string Utf8(const char* cp949);

}  // namespace integration
