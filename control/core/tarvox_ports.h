// What the control needs of the world, as small interfaces: the agent's
// window (found by title, sent WM_COPYDATA and WM_SP_MSG), the two shared
// areas opened read-only, the status file, reading a file, the control's own
// window timer, a message box, firing the event, a pause and the trace
// points. The control's logic calls nothing else; each binding (the Linux
// host, the in-process control on Windows) plugs in its realisations, and
// the tests plug in recording fakes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace tarvox {

// The agent's window, looked up by its title every time it is needed.
class IAgentWindow {
 public:
  virtual ~IAgentWindow() = default;
  // FindWindowA by title alone: whether such a window exists now.
  virtual bool Find(std::string_view title) = 0;
  // SendMessageA with WM_COPYDATA: wParam, and a COPYDATASTRUCT with
  // `dwdata` and the `count` bytes. Returns once the window has handled the
  // message; false when it never reached the window (none of that title, or
  // the message could not be handed over), so nothing was sent.
  virtual bool SendCopyData(std::string_view title, std::uint64_t wparam, std::uint64_t dwdata,
                            const std::uint8_t* bytes, std::size_t count) = 0;
  // SendMessageA with WM_SP_MSG (0x0464); false as above.
  virtual bool SendSpMsg(std::string_view title, std::uint64_t wparam, std::int64_t lparam) = 0;
};

// One named shared area, opened read-only with a view of all of it.
class IAreaView {
 public:
  enum class OpenResult {
    kOk = 0,
    kOpenFailed,  // OpenFileMappingA failed: no area of that name, no access
    kMapFailed,   // opened, but MapViewOfFile failed (or it is too small)
  };
  virtual ~IAreaView() = default;
  // The area must hold at least `size` bytes. An open view is closed first;
  // on failure nothing stays open.
  virtual OpenResult Open(std::string_view name, std::size_t size) = 0;
  // Unmaps the view and closes the handle; safe when not open.
  virtual void Close() = 0;
  // The mapped bytes (nullptr when not open) and how many there are.
  virtual const unsigned char* view() const = 0;
  virtual std::size_t size() const = 0;
  // False once the view no longer shows the agent's area: where an agent
  // that ended takes its area's name with it, or a new agent makes the area
  // anew under the same name, while an old view keeps the old bytes.
  virtual bool IsCurrent() const = 0;
};

class IAreaOpener {
 public:
  virtual ~IAreaOpener() = default;
  virtual std::unique_ptr<IAreaView> NewView() = 0;
};

// Profile strings of the status file "Reqstatus.ini" in the install folder.
class IStatusFile {
 public:
  virtual ~IStatusFile() = default;
  // GetPrivateProfileStringA: the value (or `fallback`) cut to `size` - 1
  // bytes and NUL-ended; the number of bytes copied.
  virtual std::size_t Read(std::string_view section, std::string_view key, std::string_view fallback,
                           char* out, std::size_t size) = 0;
  // WritePrivateProfileStringA; false when the file could not be written.
  virtual bool Write(std::string_view section, std::string_view key, std::string_view value) = 0;
};

class IFileReader {
 public:
  virtual ~IFileReader() = default;
  // Reads at most `capacity` bytes from the start of the file: the number
  // read, or -1 when it cannot be opened for reading.
  virtual long ReadPrefix(std::string_view path, void* buffer, std::size_t capacity) = 0;
};

// The control's own window: its timers. The binding calls the control's
// OnTimer for every timer message the window receives.
class IControlWindow {
 public:
  virtual ~IControlWindow() = default;
  // SetTimer: a repeating timer; setting an identifier again restarts it.
  virtual void SetTimer(unsigned id, unsigned period_ms) = 0;
  virtual void KillTimer(unsigned id) = 0;
};

// A plain message box with an OK button.
class IMessageBox {
 public:
  virtual ~IMessageBox() = default;
  virtual void Show(std::string_view text) = 0;
};

// The control's event OnRecvData, fired to the page (COleControl::FireEvent).
class IEventSink {
 public:
  virtual ~IEventSink() = default;
  virtual void FireRecvData(std::string_view recv_data) = 0;
};

// The wait after a delivery (Sleep).
class ISleeper {
 public:
  virtual ~ISleeper() = default;
  virtual void Sleep(unsigned milliseconds) = 0;
};

// The trace points: a label ("INIT : ") and a text. Answers carry card
// data, so a realisation that logs must never write the text where others
// can read it.
class ITrace {
 public:
  virtual ~ITrace() = default;
  virtual void Trace(std::string_view label, std::string_view text) = 0;
};

// What every control of a module shares.
struct TarvoxServices {
  IAgentWindow& window;
  IAreaOpener& areas;
  IStatusFile& status;
  IFileReader& files;
  ISleeper& sleeper;
  // The answer file "log\lumo_app.txt" in the install folder, as the
  // platform spells the path.
  std::string answer_file;
};

// What belongs to one control: its window, where its event goes, its
// message boxes and its trace.
struct ControlSite {
  IControlWindow& window;
  IEventSink& events;
  IMessageBox& box;
  ITrace& trace;
};

}  // namespace tarvox
