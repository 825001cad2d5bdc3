// The About box on a real display: the host shows it when a page calls
// AboutBox, and the page's promise resolves only once the user has closed
// it. Xvfb stands in for the display; xdotool is the user.
#include <QJsonObject>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

#include "browser_fixture.h"
#include "test_support.h"

namespace integration {
namespace {

using namespace std::chrono_literals;

bool Exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

class AboutBoxOnADisplay : public BrowserSystem {
 protected:
  void SetUp() override {
    BrowserSystem::SetUp();
    if (chromium_.empty()) GTEST_SKIP() << "chromium is not installed";
    for (const char* tool : {"/usr/bin/Xvfb", "/usr/bin/xdotool", "/usr/bin/import"}) {
      if (::access(tool, X_OK) != 0) GTEST_SKIP() << tool << " is not installed";
    }
    // A display number nobody uses.
    for (int n = 100 + ::getpid() % 400; n < 1000; ++n) {
      if (!Exists("/tmp/.X11-unix/X" + std::to_string(n)) &&
          !Exists("/tmp/.X" + std::to_string(n) + "-lock")) {
        display_ = ":" + std::to_string(n);
        socket_ = "/tmp/.X11-unix/X" + std::to_string(n);
        break;
      }
    }
    ASSERT_FALSE(display_.empty());
    auto xvfb = std::make_unique<Process>();
    ASSERT_TRUE(xvfb->Start({"/usr/bin/Xvfb", display_, "-screen", "0", "800x600x24", "-nolisten", "tcp"},
                            Env(), logs_, "xvfb"));
    processes_.insert(processes_.begin(), std::move(xvfb));  // ended last
    for (int i = 0; i < 500 && !Exists(socket_); ++i) std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(Exists(socket_)) << "Xvfb did not start";
  }

  RunResult Tool(const std::vector<std::string>& argv) {
    std::map<std::string, std::string> env = Env();
    env["DISPLAY"] = display_;
    return integration::Run(argv, env, logs_, 20s);
  }

  std::string display_;
  std::string socket_;
};

TEST_F(AboutBoxOnADisplay, ResolvesOnlyWhenTheBoxIsClosed) {
  StartAgentWithTerminal("timeout 60000\nexpect-silence 60000\n");
  std::map<std::string, std::string> env = {{"DISPLAY", display_}, {"QT_QPA_PLATFORM", kUnset}};
  // In the sanitizer build: libxkbcommon-x11, under Qt's display connection,
  // calls strndup on a counted buffer without a NUL, which strict string
  // checks take for an overflow. Only that library's calls are let pass.
  if (const char* asan = std::getenv("ASAN_OPTIONS"); asan != nullptr) {
    const std::string suppressions = dir_.File("asan-suppressions.txt");
    testing_support::WriteFile(suppressions, "interceptor_via_lib:libxkbcommon-x11.so\n");
    env["ASAN_OPTIONS"] = std::string(asan) + ":suppressions=" + suppressions;
  }
  ASSERT_GT(StartHost({}, env), 0);
  EXPECT_EQ(host_->Stdout().find("no display"), std::string::npos) << host_->Stdout();
  OpenPage("main");
  ASSERT_TRUE(Do("main", R"({"op":"create"})", "create").contains("ctrl"));

  ASSERT_FALSE(Do("main", R"({"op":"about","ctrl":0})", "about-called").isEmpty());
  const RunResult found = Tool({"/usr/bin/timeout", "15", "/usr/bin/xdotool", "search", "--sync",
                                "--onlyvisible", "--name", "About Tarvox Control"});
  ASSERT_EQ(found.status, 0) << "no About box appeared: " << found.err;
  const std::string window = found.out.substr(0, found.out.find('\n'));

  // What the user sees.
  const std::string shots = testing_support::BinaryDir() + "/test-screens";
  std::filesystem::create_directories(shots);
  EXPECT_EQ(
      Tool({"/usr/bin/import", "-display", display_, "-window", "root", shots + "/about-box.png"}).status, 0);

  // Still open: the call has not returned.
  std::this_thread::sleep_for(700ms);
  for (const QJsonObject& report : pages_->Reports("main")) EXPECT_NE(report["op"].toString(), "about");

  // OK sits at the top right of the 390 by 90 box.
  EXPECT_EQ(Tool({"/usr/bin/xdotool", "mousemove", "--window", window, "340", "26", "click", "1"}).status, 0);
  const QJsonObject closed = pages_->WaitReport(
      "main", [](const QJsonObject& r) { return r["op"] == "about"; }, 15s);
  EXPECT_EQ(closed["value"], QJsonValue(true)) << "the call returns once the box is closed";
}

}  // namespace
}  // namespace integration
