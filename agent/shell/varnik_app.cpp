#include "shell/varnik_app.h"

#include "core/notify.h"
#include "platform/message_window.h"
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
    : m_Loop(loop),
      m_Notifier(notifier),
      m_Desktop(desktop),
      m_Parts(notifier, clock, std::move(device), desktop.probe_clock),
      m_Frame(m_Parts.view(), loop, desktop.tray, this, m_Parts.log()) {
  m_Parts.view().SetDialogs(desktop.dialogs);
  m_Parts.SetPortInitProgress(&m_Frame);
  m_Parts.SetStatusNotice(this);
}

CVarnikApp::~CVarnikApp() { ExitInstance(); }

bool CVarnikApp::InitInstance() {
  // The view's construction, its first part. Areas that cannot be made (or
  // that another agent holds) end the agent at once, after the message.
  const SharedAreas::Outcome built = m_Parts.BuildState();
  if (!built.ok) {
    ShowAgentMessage(m_Notifier, built.message);
    platform::EndProcess(built.error);
  }
  m_Notifier.SetLog(&m_Parts.log());

  // The frame's own creation: the tray icon. It comes before the port
  // initialisation, which may take twenty seconds, so that the tray can say
  // meanwhile that the terminal is being looked for.
  if (m_Frame.OnCreate() != 0) {
    ShowAgentMessage(m_Notifier, text::kEmptyDocumentFailed);
    return false;
  }
  // On Windows the hidden main window comes before the port initialisation,
  // as the framework makes the frame before the view: a POS program finds
  // the agent during the probe, and during its message boxes finds the
  // window, not a box. The mutex is checked just before it there, so that a
  // second agent makes no second window "Varnik" (and probes no port). On
  // Linux the window's name is a unique resource (the socket): it comes
  // last, after the mutex, so that an agent that is still ending is met by
  // the "already running" message, as on Windows, not by a refused name.
  if (!platform::WindowNameIsExclusive()) {
    if (!IsOnlyInstance() || !CreateMainWindow()) return false;
    m_Parts.BuildPort();
  } else {
    m_Parts.BuildPort();
    if (!IsOnlyInstance() || !CreateMainWindow()) return false;
  }
  m_Parts.view().OnInitialUpdate(m_Frame.posted(), m_Loop);
  return true;
}

bool CVarnikApp::IsOnlyInstance() {
  if (m_Instance.Acquire(text::kMutexName) != platform::NamedLockStatus::kAlreadyExists) return true;
  ShowAgentMessage(m_Notifier, text::kAlreadyRunning);
  return false;
}

// The hidden main window: POS programs find it from now on.
bool CVarnikApp::CreateMainWindow() {
  if (m_Frame.Create() == platform::WindowStatus::kOk) return true;
  ShowAgentMessage(m_Notifier, text::kEmptyDocumentFailed);
  return false;
}

int CVarnikApp::Run() { return m_Loop.Run(); }

void CVarnikApp::ExitInstance() {
  if (m_Exited) return;
  m_Exited = true;
  // The port, the watch thread and the reporter thread end with the process.
  m_Parts.Destroy();
  m_Frame.Destroy();
}

void CVarnikApp::OnStatusFileState(StatusFileState state) {
  if (m_Frame.ShowStatusFileState(state)) return;
  ShowAgentMessage(m_Notifier, state == StatusFileState::kWritten    ? text::kStatusFileWritten
                               : state == StatusFileState::kRefusing ? text::kStatusFileRefusing
                                                                     : text::kStatusFileAreasOnly);
}

void CVarnikApp::OnAppAbout() {
  if (m_Desktop.dialogs == nullptr) return;
  CVarnikView& view = m_Parts.view();
  const Settings& settings = view.settings();
  AboutFacts facts;
  facts.version = ProgramVersion();
  if (view.port().IsOpen()) facts.open_port = view.port().PortName();
  facts.van_ip = settings.m_VanIp.data();
  facts.van_port = settings.m_VanPort;
  facts.nms_ip = settings.m_NmsIp.data();
  facts.nms_port = settings.m_NmsPort;
  facts.answered = view.last_answer(facts.last_answer);
  CAboutDlg about(facts);
  m_Desktop.dialogs->RunModal(about.Template(), about);
}

}  // namespace varnik
