// tarvox-host: the browser control on Linux. It runs as the merchant's user
// beside the agent, listens on 127.0.0.1 only, serves tarvox.js and the
// control's WebSocket to the pages of the allowed origins, and registers the
// control's identity in the registry file.
#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/registration.h"
#include "core/tarvox_identity.h"
#include "linux/host_options.h"
#include "linux/page_session.h"
#include "linux/tarvox_server.h"
#include "platform/clock.h"
#include "platform/install_folder.h"
#include "platform/main_loop.h"
#include "platform/named_lock.h"
#include "platform/qt_main_loop.h"
#include "platform/text_codec.h"
#include "ports/platform_ports.h"

namespace {

using tarvox::host::HostOptions;

// Exit statuses. An HRESULT does not fit one, so the two registration
// failures have a status each, and the value itself goes to standard error.
constexpr int kExitOk = 0;
constexpr int kExitUsage = 1;
constexpr int kExitTypeLib = 2;  // SELFREG_E_TYPELIB
constexpr int kExitClass = 3;    // SELFREG_E_CLASS

// The pause after a delivery blocks the host's thread, as it blocks the
// page's user-interface thread where the control is in-process; the event
// has left before it (sessions flush every message).
class ThreadSleeper final : public tarvox::ISleeper {
 public:
  void Sleep(unsigned milliseconds) override { platform::SystemClock().Sleep(milliseconds); }
};

bool HasDisplayVariable() {
  return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

int Register(const HostOptions& options) {
  const QString program = QCoreApplication::applicationFilePath();
  const QString folder = QCoreApplication::applicationDirPath();
  tarvox::ModuleLocation module{platform::CommandLinePath(program.toStdString()),
                                platform::CommandLinePath(folder.toStdString()), "linux"};
  tarvox::PlatformRegistry registry;
  const bool registering = options.action == HostOptions::Action::kRegister;
  const std::uint32_t result =
      registering ? tarvox::RegisterServer(registry, module) : tarvox::UnregisterServer(registry);
  if (result == tarvox::identity::kSOk) {
    std::printf("tarvox-host: %s %s\n", registering ? "registered" : "unregistered",
                tarvox::identity::kProgId);
    return kExitOk;
  }
  const bool typelib = result == tarvox::identity::kSelfRegTypeLibError;
  std::fprintf(stderr, "tarvox-host: %s failed: 0x%08X (%s); is the registry file writable?\n",
               registering ? "registration" : "unregistration", static_cast<unsigned>(result),
               typelib ? "SELFREG_E_TYPELIB" : "SELFREG_E_CLASS");
  return typelib ? kExitTypeLib : kExitClass;
}

QByteArray LoadScript() {
  QFile file(QStringLiteral(":/tarvox/tarvox.js"));
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  HostOptions options;
  std::string error;
  if (!tarvox::host::ParseOptions(args, options, error)) {
    std::fprintf(stderr, "tarvox-host: %s\n%s", error.c_str(), tarvox::host::UsageText());
    return kExitUsage;
  }
  if (options.action == HostOptions::Action::kHelp) {
    std::fputs(tarvox::host::UsageText(), stdout);
    return kExitOk;
  }
  if (options.action != HostOptions::Action::kServe) {
    QCoreApplication app(argc, argv);
    return Register(options);
  }

  // A display is tried when one is named; where it cannot be reached the
  // host runs without one rather than end.
  std::unique_ptr<QApplication> gui;
  if (HasDisplayVariable()) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
      qputenv("QT_QPA_PLATFORM",
              qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ? "xcb;offscreen" : "wayland;xcb;offscreen");
    }
    gui = std::make_unique<QApplication>(argc, argv);
    gui->setQuitOnLastWindowClosed(false);
  }
  const bool display = gui != nullptr && QGuiApplication::platformName() != QLatin1String("offscreen") &&
                       QGuiApplication::platformName() != QLatin1String("minimal");
  std::unique_ptr<platform::IMainLoop> loop = platform::CreateQtMainLoop(argc, argv);
  loop->WatchTerminationSignals([&loop] { loop->Quit(kExitOk); });

  // One host per port: a second one (the autostart entry beside the user
  // unit) leaves quietly.
  platform::NamedLock single;
  if (options.port != 0 && single.Acquire("tarvox-host-" + std::to_string(options.port)) ==
                               platform::NamedLockStatus::kAlreadyExists) {
    std::fprintf(stderr, "tarvox-host: another tarvox-host serves port %u\n",
                 static_cast<unsigned>(options.port));
    return kExitOk;
  }

  tarvox::host::ServerConfig config;
  config.port = options.port;
  const std::string list_file =
      platform::JoinPath(platform::InstallFolder(), tarvox::host::kAllowListFileName);
  const tarvox::host::AllowListFile file = tarvox::host::ReadAllowListFile(list_file);
  for (const std::string& key : file.ignored_keys) {
    std::fprintf(stderr,
                 "tarvox-host: %s: [AllowedOrigins] %s= is not one of Origin1 to Origin100; ignored\n",
                 platform::Cp949ToUtf8(list_file).c_str(), tarvox::host::Printable(key).c_str());
  }
  std::vector<std::string> origins = file.origins;
  origins.insert(origins.end(), options.allow_origins.begin(), options.allow_origins.end());
  for (const std::string& origin : origins) {
    if (!config.allowed.Add(origin)) {
      std::fprintf(stderr, "tarvox-host: '%s' is no origin (scheme://host[:port]); ignored\n",
                   tarvox::host::Printable(origin).c_str());
    }
  }
  if (config.allowed.origins().empty()) {
    std::fprintf(stderr,
                 "tarvox-host: no allowed origin (--allow-origin, or [AllowedOrigins] in %s): "
                 "every page is refused\n",
                 platform::Cp949ToUtf8(list_file).c_str());
  }
  config.script = LoadScript();

  tarvox::PlatformAgentWindow window;
  tarvox::PlatformAreaOpener areas;
  tarvox::PlatformStatusFile status;
  tarvox::PlatformFileReader files;
  ThreadSleeper sleeper;
  tarvox::TarvoxServices services{window, areas, status, files, sleeper, tarvox::AnswerFilePath()};
  tarvox::host::SessionContext context{services, options.trace, display};

  tarvox::host::TarvoxServer server(std::move(config), context);
  QString listen_error;
  if (!server.Listen(listen_error)) {
    std::fprintf(stderr, "tarvox-host: cannot listen on 127.0.0.1:%u: %s\n",
                 static_cast<unsigned>(options.port), listen_error.toUtf8().constData());
    return kExitUsage;
  }
  std::printf(
      "tarvox-host: listening on 127.0.0.1:%u (http://127.0.0.1:%u/tarvox.js, ws://127.0.0.1:%u/tarvox)%s\n",
      static_cast<unsigned>(server.port()), static_cast<unsigned>(server.port()),
      static_cast<unsigned>(server.port()), display ? "" : "; no display: no About box");
  std::fflush(stdout);
  return loop->Run();
}
