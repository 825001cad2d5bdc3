// The serial device with the Win32 communications calls: the port opened
// exclusively for overlapped I/O, the line set up with SetCommMask,
// SetupComm, PurgeComm, SetCommTimeouts and Get/SetCommState, reads and
// writes each with its own overlapped record and manual-reset event, and the
// watch thread's wait on an overlapped WaitCommEvent beside an event that
// CancelWait sets (a wait is over when its event is set: see StartWait).
// Only the received side is ever purged (see Write).
#include "platform/serial_device.h"

#include <windows.h>

#include <atomic>
#include <optional>
#include <string>

namespace platform {
namespace {

// Device buffers of the port, each way.
constexpr DWORD kDeviceBufferBytes = 4096;
constexpr DWORD kReceivePurges = PURGE_RXABORT | PURGE_RXCLEAR;

// "COM3" as the device's name. The "\\.\" form reaches COM10 and above too,
// which the plain name does not.
std::string DevicePath(std::string_view port_name) {
  std::string path = "\\\\.\\";
  path.append(port_name);
  return path;
}

class OwnedEvent {
 public:
  OwnedEvent() = default;
  ~OwnedEvent() { Reset(); }
  OwnedEvent(const OwnedEvent&) = delete;
  OwnedEvent& operator=(const OwnedEvent&) = delete;
  bool Make() {
    Reset();
    m_Handle = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);  // manual reset, not signalled
    return m_Handle != nullptr;
  }
  void Reset() {
    if (m_Handle != nullptr) ::CloseHandle(m_Handle);
    m_Handle = nullptr;
  }
  HANDLE get() const { return m_Handle; }

 private:
  HANDLE m_Handle = nullptr;
};

class Win32SerialDevice final : public ISerialDevice {
 public:
  ~Win32SerialDevice() override {
    Close();
    if (m_Cancel != nullptr) ::CloseHandle(m_Cancel);
    if (m_WatchEvent != nullptr) ::CloseHandle(m_WatchEvent);
  }

  bool Open(std::string_view port_name, std::uint32_t baud) override {
    Close();
    if (baud == 0 || port_name.empty()) return Fail(ERROR_INVALID_PARAMETER);
    if (!m_ReadEvent.Make() || !m_WriteEvent.Make()) return Fail(::GetLastError());
    const std::string path = DevicePath(port_name);
    // Exclusive (no sharing), an existing device only, overlapped I/O.
    const HANDLE device = ::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_OVERLAPPED, nullptr);
    if (device == INVALID_HANDLE_VALUE) return Fail(::GetLastError());
    if (!SetUp(device, baud)) {
      const DWORD error = ::GetLastError();
      ::CloseHandle(device);
      return Fail(error);
    }
    m_Handle = device;
    m_Baud = baud;
    // A cancel left over from the last opening (the port closing after its
    // thread had ended) is not meant for the watch to come.
    m_Cancelled.store(false);
    if (m_Cancel != nullptr) ::ResetEvent(m_Cancel);
    // A wait of the last opening ended with its device.
    m_WaitPending = false;
    return true;
  }

  void Close() override {
    if (m_Handle == INVALID_HANDLE_VALUE) return;
    // No events watched: a WaitCommEvent still waiting returns. Writes are
    // done before they return, so only the received side is cleared: a
    // transmit purge would cut off the last bytes a line still carries.
    ::SetCommMask(m_Handle, 0);
    ::PurgeComm(m_Handle, kReceivePurges);
    ::CloseHandle(m_Handle);
    m_Handle = INVALID_HANDLE_VALUE;
    m_ReadEvent.Reset();
    m_WriteEvent.Reset();
  }

  bool IsOpen() const override { return m_Handle != INVALID_HANDLE_VALUE; }

  int Write(const std::uint8_t* bytes, int count) override {
    if (m_Handle == INVALID_HANDLE_VALUE || count <= 0) return 0;
    OVERLAPPED overlap{};
    overlap.hEvent = m_WriteEvent.get();
    ::ResetEvent(overlap.hEvent);
    DWORD written = 0;
    if (::WriteFile(m_Handle, bytes, static_cast<DWORD>(count), &written, &overlap) == 0) {
      const DWORD error = ::GetLastError();
      if (error != ERROR_IO_PENDING) {
        ClearErrors(error);
        return 0;
      }
      if (!Finish(overlap, written)) return static_cast<int>(written);
    }
    // The write is done when its bytes have left the device, not when the
    // driver took them, so the device's output queue is waited for. Never
    // FlushFileBuffers (nor a transmit purge): Wine carries both out as
    // tcflush(TCOFLUSH), which on a pseudo-terminal throws away what was just
    // written while the kernel has not yet passed it to the far end (on a
    // loaded machine, the probe or a prompt of the agent's, lost whole).
    if (written > 0) AwaitOutputSent(written);
    return static_cast<int>(written);
  }

  int ReadAvailable(std::uint8_t* buffer, int capacity) override {
    if (m_Handle == INVALID_HANDLE_VALUE || capacity <= 0) return 0;
    DWORD errors = 0;
    COMSTAT status{};
    if (::ClearCommError(m_Handle, &errors, &status) == 0) {
      m_LastError = static_cast<int>(::GetLastError());
      return 0;
    }
    if (status.cbInQue == 0) return 0;
    const DWORD want =
        status.cbInQue < static_cast<DWORD>(capacity) ? status.cbInQue : static_cast<DWORD>(capacity);
    OVERLAPPED overlap{};
    overlap.hEvent = m_ReadEvent.get();
    ::ResetEvent(overlap.hEvent);
    DWORD got = 0;
    // With the read time-outs of Open, the read ends at once with what has
    // arrived.
    if (::ReadFile(m_Handle, buffer, want, &got, &overlap) == 0) {
      const DWORD error = ::GetLastError();
      if (error != ERROR_IO_PENDING) {
        ClearErrors(error);
        return 0;
      }
      Finish(overlap, got);
    }
    return static_cast<int>(got);
  }

  // Writes complete (and drain) before they return, so nothing of ours waits
  // to go out: only the received bytes are dropped. (Clearing the transmit
  // side as well would cut off bytes a line still carries.)
  void Purge() override {
    if (m_Handle != INVALID_HANDLE_VALUE) ::PurgeComm(m_Handle, kReceivePurges);
  }

  // The cancel event and the wait's own event are made by the first watch
  // and closed only with the device, so a late CancelWait never sets an
  // event that is gone.
  bool BeginWatch() override {
    if (m_Cancel == nullptr) m_Cancel = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (m_WatchEvent == nullptr) m_WatchEvent = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (m_Cancel == nullptr || m_WatchEvent == nullptr) {
      m_LastError = static_cast<int>(::GetLastError());
      return false;
    }
    // The watch thread's own event mask: bytes received, nothing else.
    if (::SetCommMask(m_Handle, EV_RXCHAR) == 0) {
      m_LastError = static_cast<int>(::GetLastError());
      return false;
    }
    return true;
  }

  SerialWait WaitForInput() override {
    for (;;) {
      if (m_Cancelled.exchange(false)) {
        ::ResetEvent(m_Cancel);
        EndPendingWait();
        return SerialWait::kCancelled;
      }
      if (!m_WaitPending) {
        // Bytes that came before the wait began raise no event of their own.
        if (InputWaiting()) return SerialWait::kInput;
        const Started started = StartWait();
        if (started == Started::kFailed) return Gone(m_LastWaitError);
        if (started == Started::kPending && InputWaiting()) {
          // A byte that came between the look above and the wait's start.
          EndPendingWait();
          return SerialWait::kInput;
        }
        if (started == Started::kDone) {
          const std::optional<SerialWait> judged = Judge(m_WaitEvents);
          if (judged) return *judged;
          continue;
        }
      }
      const HANDLE waits[2] = {m_WatchEvent, m_Cancel};
      const DWORD woke = ::WaitForMultipleObjects(2, waits, FALSE, kLongestWaitMs);
      if (woke == WAIT_OBJECT_0 + 1) continue;  // the cancel, seen at the top
      if (woke == WAIT_TIMEOUT) {
        // Bytes in the queue that no event announced: Wine's wait can miss
        // bytes of a pseudo-terminal that arrive while a write drains.
        if (InputWaiting()) {
          EndPendingWait();
          return SerialWait::kInput;
        }
        continue;
      }
      if (woke != WAIT_OBJECT_0) return Gone(::GetLastError());
      // The wait's event is set once, when the wait is over. Its result says
      // which events came; when it still reads "pending" (Wine lost it, see
      // StartWait) or the wait was aborted, the queue is looked at again.
      m_WaitPending = false;
      DWORD ignored = 0;
      if (::GetOverlappedResult(m_Handle, &m_WaitOverlap, &ignored, FALSE) != 0) {
        const std::optional<SerialWait> judged = Judge(m_WaitEvents);
        if (judged) return *judged;
        continue;
      }
      const DWORD failed = ::GetLastError();
      if (failed == ERROR_IO_INCOMPLETE || failed == ERROR_OPERATION_ABORTED) {
        if (!IsOpen()) return SerialWait::kCancelled;
        continue;
      }
      return Gone(failed);
    }
  }

  void CancelWait() override {
    m_Cancelled.store(true);
    if (m_Cancel != nullptr) ::SetEvent(m_Cancel);
  }

  // The events stay for the next watch (see BeginWatch); a wait still
  // pending is ended, so the next watch never starts a second one.
  void EndWatch() override { EndPendingWait(); }

  int last_error() const override { return m_LastError.load(); }

 private:
  // Raised events in a row with nothing to read before the device counts as
  // gone (a line whose far end closed).
  static constexpr int kMaxEmptyEvents = 64;
  // The longest a wait that was asked to end is waited for.
  static constexpr DWORD kWaitEndMs = 1000;
  // The longest the watch waits on the system's event before it looks at
  // the queue itself (a few looks a second while the line is idle).
  static constexpr DWORD kLongestWaitMs = 200;

  bool SetUp(HANDLE device, std::uint32_t baud) {
    if (::SetCommMask(device, EV_RXCHAR) == 0) return false;
    if (::SetupComm(device, kDeviceBufferBytes, kDeviceBufferBytes) == 0) return false;
    if (::PurgeComm(device, kReceivePurges) == 0) return false;
    COMMTIMEOUTS timeouts{};
    // A read returns at once with the bytes already received.
    timeouts.ReadIntervalTimeout = MAXDWORD;
    timeouts.ReadTotalTimeoutMultiplier = 0;
    timeouts.ReadTotalTimeoutConstant = 0;
    // 19200 / speed milliseconds per byte (0 at 115200: a write waits until
    // it is done).
    timeouts.WriteTotalTimeoutMultiplier = 19200u / baud;
    timeouts.WriteTotalTimeoutConstant = 0;
    if (::SetCommTimeouts(device, &timeouts) == 0) return false;
    DCB line{};
    line.DCBlength = sizeof line;
    if (::GetCommState(device, &line) == 0) return false;
    line.BaudRate = baud;
    line.ByteSize = 8;
    line.Parity = NOPARITY;
    line.StopBits = ONESTOPBIT;
    line.fBinary = TRUE;  // raw: no byte is translated or dropped
    line.fParity = FALSE;
    line.fNull = FALSE;  // NUL bytes pass
    line.fErrorChar = FALSE;
    line.fOutX = FALSE;  // no XON/XOFF either way
    line.fInX = FALSE;
    line.XonChar = 0x11;
    line.XoffChar = 0x13;
    line.XonLim = 100;
    line.XoffLim = 100;
    // No flow control of any kind: the modem lines do not hold the line up.
    // They stay asserted as the device has them unless they were set to
    // handshake.
    line.fOutxCtsFlow = FALSE;
    line.fOutxDsrFlow = FALSE;
    line.fDsrSensitivity = FALSE;
    if (line.fRtsControl == RTS_CONTROL_HANDSHAKE || line.fRtsControl == RTS_CONTROL_TOGGLE) {
      line.fRtsControl = RTS_CONTROL_ENABLE;
    }
    if (line.fDtrControl == DTR_CONTROL_HANDSHAKE) line.fDtrControl = DTR_CONTROL_ENABLE;
    return ::SetCommState(device, &line) != 0;
  }

  // Until the device's output queue is empty, or for twice the time the
  // bytes take on the line (ten bits each) and 100 ms more: a device that
  // never reports its queue empty does not hold the write up for ever.
  void AwaitOutputSent(DWORD bytes) {
    const ULONGLONG line_ms = (static_cast<ULONGLONG>(bytes) * 10u * 1000u) / (m_Baud == 0 ? 1u : m_Baud);
    const ULONGLONG end = ::GetTickCount64() + 2 * line_ms + 100;
    for (;;) {
      DWORD errors = 0;
      COMSTAT status{};
      if (::ClearCommError(m_Handle, &errors, &status) == 0 || status.cbOutQue == 0) return;
      if (::GetTickCount64() >= end) return;
      ::Sleep(1);
    }
  }

  // Waits for an I/O started with `overlap`, repeating while it is reported
  // incomplete; false (with the count so far) when it failed.
  bool Finish(OVERLAPPED& overlap, DWORD& count) {
    for (;;) {
      if (::GetOverlappedResult(m_Handle, &overlap, &count, TRUE) != 0) return true;
      const DWORD error = ::GetLastError();
      if (error == ERROR_IO_INCOMPLETE) continue;
      ClearErrors(error);
      return false;
    }
  }

  void ClearErrors(DWORD error) {
    m_LastError = static_cast<int>(error);
    DWORD errors = 0;
    COMSTAT status{};
    ::ClearCommError(m_Handle, &errors, &status);
  }

  bool InputWaiting() {
    DWORD errors = 0;
    COMSTAT status{};
    if (::ClearCommError(m_Handle, &errors, &status) == 0) return false;
    if (status.cbInQue == 0) return false;
    m_EmptyEvents = 0;
    return true;
  }

  enum class Started { kDone, kPending, kFailed };

  // Starts the overlapped WaitCommEvent. Its record and its event set live in
  // the device, not on the watch's stack: under Wine 8 the wait is a thread
  // of its own that polls the line every millisecond and writes both when it
  // ends, which a cancel does not stop (CancelIoEx does not reach it) and
  // which may come after the watch has stopped waiting for it.
  //
  // Wine 8 also writes "pending" into the record after it has started that
  // thread; when the thread ends first (the caller held up for a
  // millisecond, as on a loaded machine; on a pseudo-terminal every wait
  // ends after one look, its modem lines being unreadable), its result is
  // overwritten and the record stays "pending" for ever, while its event is
  // set. So the wait is over when its event is set, whatever the record
  // says, and nothing waits for the record itself.
  Started StartWait() {
    m_WaitOverlap = OVERLAPPED{};
    m_WaitOverlap.hEvent = m_WatchEvent;
    m_WaitEvents = 0;
    ::ResetEvent(m_WatchEvent);
    if (::WaitCommEvent(m_Handle, &m_WaitEvents, &m_WaitOverlap) != 0) return Started::kDone;
    const DWORD error = ::GetLastError();
    if (error != ERROR_IO_PENDING) {
      m_LastWaitError = error;  // never spin on a broken wait
      return Started::kFailed;
    }
    m_WaitPending = true;
    return Started::kPending;
  }

  // What a finished wait's event set means: input, or nothing yet (empty).
  std::optional<SerialWait> Judge(DWORD events) {
    if ((events & EV_RXCHAR) != 0) {
      if (InputWaiting()) return SerialWait::kInput;
      // An event whose bytes a read already took; a device that keeps
      // raising events with nothing to read has gone.
      if (++m_EmptyEvents > kMaxEmptyEvents) return Gone(ERROR_DEVICE_NOT_CONNECTED);
      return std::nullopt;
    }
    // An empty event set: Close cleared the mask, or the mask was set anew.
    if (!IsOpen()) return SerialWait::kCancelled;
    if (::SetCommMask(m_Handle, EV_RXCHAR) == 0) return Gone(::GetLastError());
    return std::nullopt;
  }

  // Ends a pending WaitCommEvent and waits (a while, never for ever) for its
  // end. Setting the mask anew ends a pending wait on Windows and under Wine
  // alike; CancelIoEx is the documented way on Windows. A wait that has not
  // ended by then stays pending: the next WaitForInput waits for it instead
  // of starting a second one.
  void EndPendingWait() {
    if (!m_WaitPending) return;
    ::SetCommMask(m_Handle, EV_RXCHAR);
    ::CancelIoEx(m_Handle, &m_WaitOverlap);
    if (::WaitForSingleObject(m_WatchEvent, kWaitEndMs) == WAIT_OBJECT_0) m_WaitPending = false;
  }

  SerialWait Gone(DWORD error) {
    m_LastError = static_cast<int>(error);
    return SerialWait::kDeviceGone;
  }

  bool Fail(DWORD error) {
    m_LastError = static_cast<int>(error);
    m_ReadEvent.Reset();
    m_WriteEvent.Reset();
    return false;
  }

  HANDLE m_Handle = INVALID_HANDLE_VALUE;
  std::uint32_t m_Baud = 0;
  OwnedEvent m_ReadEvent;
  OwnedEvent m_WriteEvent;
  HANDLE m_Cancel = nullptr;
  HANDLE m_WatchEvent = nullptr;
  std::atomic<bool> m_Cancelled{false};
  OVERLAPPED m_WaitOverlap{};
  DWORD m_WaitEvents = 0;
  bool m_WaitPending = false;
  int m_EmptyEvents = 0;
  DWORD m_LastWaitError = 0;
  std::atomic<int> m_LastError{0};
};

}  // namespace

std::unique_ptr<ISerialDevice> CreateSerialDevice() { return std::make_unique<Win32SerialDevice>(); }

}  // namespace platform
