#include "shell/varnik_app.h"

#include "core/notify.h"
#include "platform/process.h"
#include "rurivo/shared.h"
#include "texts/varnik_texts.h"
#include "ui/about_dlg.h"

#ifndef VARNIK_VERSION
#error "the build gives the program's version as VARNIK_VERSION"
#endif

namespace varnik {

std::string_view ProgramVersion() { return VARNIK_VERSION; }

static_assert(CSingleDocTemplate::WindowTitle() == std::string_view(rurivo::kAgentWindowTitle));

CVarnikApp::CVarnikApp(platform::IMainLoop& loop, ILoggingNotifier& notifier, platform::IClock& clock,
                       std::unique_ptr<platform::ISerialDevice> device, const DesktopParts& desktop)
    : loop_(loop),
      notifier_(notifier),
      desktop_(desktop),
      view_(notifier, clock, std::move(device), desktop.probe_clock),
      frame_(view_, loop, desktop.tray, this, view_) {
  view_.SetDialogs(desktop.dialogs);
  view_.SetPortInitProgress(&frame_);
}

CVarnikApp::~CVarnikApp() { ExitInstance(); }

bool CVarnikApp::InitInstance() {
  // The view's construction, its first part. Areas that cannot be made (or
  // that another agent holds) end the agent at once, after the message.
  const SharedAreas::Outcome built = view_.BuildState();
  if (!built.ok) {
    ShowAgentMessage(notifier_, built.message);
    platform::EndProcess(built.error);
  }
  notifier_.SetLog(&view_);

  // The frame's own creation: the tray icon. It comes before the port
  // initialisation, which may take twenty seconds, so that the tray can say
  // meanwhile that the terminal is being looked for.
  if (frame_.OnCreate() != 0) {
    ShowAgentMessage(notifier_, text::kEmptyDocumentFailed);
    return false;
  }
  view_.BuildPort();

  // One agent at a time. The mutex is checked before the window is made:
  // the window's name is a unique resource on Linux, so an agent that is
  // still ending must be met by this message, as it would be on Windows.
  if (instance_.Acquire(text::kMutexName) == platform::NamedLockStatus::kAlreadyExists) {
    ShowAgentMessage(notifier_, text::kAlreadyRunning);
    return false;
  }

  // The hidden main window: POS programs find it from now on.
  if (frame_.Create() != platform::WindowStatus::kOk) {
    ShowAgentMessage(notifier_, text::kEmptyDocumentFailed);
    return false;
  }
  view_.OnInitialUpdate(frame_.posted(), loop_);
  return true;
}

int CVarnikApp::Run() { return loop_.Run(); }

void CVarnikApp::ExitInstance() {
  if (exited_) return;
  exited_ = true;
  // The port, the watch thread and the reporter thread end with the process.
  view_.Destroy();
  frame_.Destroy();
}

void CVarnikApp::OnAppAbout() {
  if (desktop_.dialogs == nullptr) return;
  const Settings& settings = view_.settings();
  AboutFacts facts;
  facts.version = ProgramVersion();
  if (view_.port().IsOpen()) facts.open_port = view_.port().PortName();
  facts.van_ip = settings.m_VanIp.data();
  facts.van_port = settings.m_VanPort;
  facts.nms_ip = settings.m_NmsIp.data();
  facts.nms_port = settings.m_NmsPort;
  facts.answered = view_.last_answer(facts.last_answer);
  CAboutDlg about(facts);
  desktop_.dialogs->RunModal(about.Template(), about);
}

}  // namespace varnik
