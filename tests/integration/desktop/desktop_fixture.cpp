#include "desktop_fixture.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>
#include <thread>

#include "platform/text_codec.h"

namespace integration {
namespace {

bool Installed(const std::string& program) { return ::access(program.c_str(), X_OK) == 0; }

constexpr const char* kTools[] = {"/usr/bin/Xvfb", "/usr/bin/trayer", "/usr/bin/xdotool", "/usr/bin/xwininfo",
                                  "/usr/bin/import"};

// A display number nobody uses: no socket, no lock file.
int FreeDisplay() {
  for (int n = 90 + static_cast<int>(::getpid() % 400);; ++n) {
    const std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
    const std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
    if (!std::filesystem::exists(socket) && !std::filesystem::exists(lock)) return n;
  }
}

}  // namespace

std::string Utf8(const char* cp949) { return platform::Cp949ToUtf8(cp949); }

void DesktopSystem::SetUp() {
  AgentSystem::SetUp();
  for (const char* tool : kTools) {
    if (!Installed(tool)) {
      skipped_ = true;
      GTEST_SKIP() << tool << " is not installed (scripts/setup installs it)";
    }
  }
  // A display nobody uses; two tests that pick the same number at once
  // find out as the second Xvfb ends, and the loser tries the next one.
  for (int attempt = 0, n = FreeDisplay(); attempt < 20 && xvfb_ == nullptr; ++attempt, ++n) {
    const std::string name = ":" + std::to_string(n);
    const std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
    if (std::filesystem::exists(socket)) continue;
    auto xvfb = std::make_unique<Process>();
    ASSERT_TRUE(xvfb->Start({"/usr/bin/Xvfb", name, "-screen", "0", "1280x800x24", "-nolisten", "tcp"}, Env(),
                            logs_, "xvfb"));
    for (int i = 0; i < 1000 && !std::filesystem::exists(socket) && xvfb->running(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!xvfb->running()) continue;
    ASSERT_TRUE(std::filesystem::exists(socket)) << "Xvfb did not start: " << xvfb->Stderr();
    display_ = n;
    display_name_ = name;
    xvfb_ = xvfb.get();
    processes_.push_back(std::move(xvfb));
  }
  ASSERT_NE(xvfb_, nullptr) << "no free display for Xvfb";
  auto trayer = std::make_unique<Process>();
  ASSERT_TRUE(trayer->Start({"/usr/bin/trayer", "--edge", "top", "--widthtype", "request"}, DesktopEnv(),
                            logs_, "trayer"));
  trayer_ = trayer.get();
  processes_.push_back(std::move(trayer));
  ASSERT_TRUE(WaitFor([this]() -> std::optional<XWindow> {
                for (const XWindow& w : Windows()) {
                  if (w.name == "panel" && w.klass == "trayer") return w;
                }
                return std::nullopt;
              }).has_value())
      << "trayer's panel did not appear";
}

void DesktopSystem::TearDown() {
  // The agent first, then the tray host, then the display.
  AgentSystem::TearDown();
}

std::map<std::string, std::string> DesktopSystem::DesktopEnv() const {
  std::map<std::string, std::string> env = Env();
  env["DISPLAY"] = display_name_;
  env["QT_QPA_PLATFORM"] = "xcb";
  // The XEmbed tray of the X server, not a tray on some session bus.
  env["DBUS_SESSION_BUS_ADDRESS"] = kUnset;
  // In the AddressSanitizer build: libxkbcommon-x11, which Qt's X11 platform
  // loads, copies atom names with strndup from replies that hold no NUL,
  // which is correct but what strict string checks refuse. Those checks are
  // off for the programs on the display; everything else stays on.
  if (const char* asan = std::getenv("ASAN_OPTIONS")) {
    std::string options = asan;
    const std::string strict = "strict_string_checks=1";
    const std::size_t at = options.find(strict);
    if (at != std::string::npos) options.replace(at, strict.size(), "strict_string_checks=0");
    env["ASAN_OPTIONS"] = options;
  }
  return env;
}

Process& DesktopSystem::StartDesktopAgent(const std::map<std::string, std::string>& extra) {
  std::map<std::string, std::string> env = DesktopEnv();
  for (const auto& [key, value] : extra) env[key] = value;
  auto p = std::make_unique<Process>();
  EXPECT_TRUE(p->Start({Program("agent/varnik")}, env, logs_, "varnik-desktop"));
  Process& started = *p;
  processes_.push_back(std::move(p));
  return started;
}

Process& DesktopSystem::StartTerminalOnCom3(int probes, const std::string& script, int nms_port) {
  const std::string line = dir_.File("ttyCOM3");
  WriteRegistry({{3, line}});
  WriteSettings(3, "127.0.0.1", 0, "127.0.0.1", nms_port);
  std::string steps = "timeout 120000\n";
  for (int i = 0; i < probes; ++i) steps += "answer-probe \"@\"\n";
  return StartTerminal(line, steps + script);
}

RunResult DesktopSystem::X(const std::vector<std::string>& argv) {
  return integration::Run(argv, DesktopEnv(), logs_, std::chrono::seconds(20));
}

std::vector<XWindow> DesktopSystem::Windows() {
  std::vector<XWindow> windows;
  const RunResult tree = X({"/usr/bin/xwininfo", "-root", "-tree"});
  // '     0x400026 "name": ("varnik" "varnik")  315x231+482+284  +482+284'
  static const std::regex line_form(
      R"re(^(\s*)(0x[0-9a-f]+) (?:"(.*)"|\(has no name\)): \((?:"([^"]*)" "([^"]*)")?\)\s+(\d+)x(\d+)\+-?\d+\+-?\d+\s+\+(-?\d+)\+(-?\d+))re");
  std::istringstream in(tree.out);
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    if (!std::regex_search(line, m, line_form)) continue;
    XWindow w;
    w.depth = static_cast<int>(m[1].length());
    w.id = m[2];
    w.name = m[3];
    w.klass = m[5];
    w.width = std::stoi(m[6]);
    w.height = std::stoi(m[7]);
    w.x = std::stoi(m[8]);
    w.y = std::stoi(m[9]);
    windows.push_back(w);
  }
  return windows;
}

std::optional<XWindow> DesktopSystem::TrayIcon() {
  const std::vector<XWindow> windows = Windows();
  for (std::size_t i = 0; i < windows.size(); ++i) {
    if (windows[i].name != "panel" || windows[i].klass != "trayer") continue;
    for (std::size_t j = i + 1; j < windows.size() && windows[j].depth > windows[i].depth; ++j) {
      if (windows[j].klass == "varnik") return windows[j];
    }
  }
  return std::nullopt;
}

std::optional<XWindow> DesktopSystem::WaitFor(const std::function<std::optional<XWindow>()>& found,
                                              std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (auto window = found()) return window;
    if (std::chrono::steady_clock::now() >= until) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

std::optional<XWindow> DesktopSystem::TopLevel(const std::string& name) {
  const std::vector<XWindow> windows = Windows();
  const int top = windows.empty() ? 0 : windows.front().depth;
  for (const XWindow& w : windows) {
    if (w.klass == "varnik" && w.name == name && w.depth == top) return w;
  }
  return std::nullopt;
}

std::optional<XWindow> DesktopSystem::NewTopLevel(const std::vector<XWindow>& before) {
  std::vector<XWindow> shown = NewTopLevels(before);
  if (shown.empty()) return std::nullopt;
  return shown.front();
}

std::vector<XWindow> DesktopSystem::NewTopLevels(const std::vector<XWindow>& before) {
  std::vector<XWindow> shown;
  const std::vector<XWindow> windows = Windows();
  const int top = windows.empty() ? 0 : windows.front().depth;
  for (const XWindow& w : windows) {
    if (w.klass != "varnik" || w.depth != top || w.width < 20 || w.height < 20) continue;
    bool known = false;
    for (const XWindow& old : before) known = known || old.id == w.id;
    if (!known) shown.push_back(w);
  }
  return shown;
}

bool DesktopSystem::Click(const XWindow& window, int x, int y, int button, int repeat) {
  return X({"/usr/bin/xdotool", "mousemove", "--window", window.id, std::to_string(x), std::to_string(y),
            "click", "--repeat", std::to_string(repeat), "--delay", "80", std::to_string(button)})
             .status == 0;
}

bool DesktopSystem::Key(const XWindow& window, const std::string& key) {
  return X({"/usr/bin/xdotool", "windowfocus", "--sync", window.id, "key", "--clearmodifiers", key}).status ==
         0;
}

std::string DesktopSystem::Shot(const std::string& name, const std::optional<XWindow>& window) {
  std::string file = logs_ + "/" + name + ".png";
  std::vector<std::string> argv = {"/usr/bin/import", "-window", "root"};
  if (window) {
    const int margin = 8;
    const int x = std::max(0, window->x - margin);
    const int y = std::max(0, window->y - margin);
    argv.push_back("-crop");
    argv.push_back(std::to_string(window->width + 2 * margin) + "x" +
                   std::to_string(window->height + 2 * margin) + "+" + std::to_string(x) + "+" +
                   std::to_string(y));
  }
  argv.push_back(file);
  X(argv);
  return file;
}

}  // namespace integration
