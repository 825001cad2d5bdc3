// Recording fakes of the control's ports, and a rig that builds a control
// over them: the agent's window, its two areas and the status file as the
// agent would leave them, a file system of answer files, the control's
// window with a clock that fires its timer, and records of every event,
// box, trace and pause.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/tarvox_ctrl.h"
#include "core/tarvox_module.h"
#include "core/tarvox_ports.h"

namespace tarvox_test {

// The agent as the control meets it: a window that exists or not, and its
// two areas, which it makes anew when it starts again.
struct FakeAgentState {
  bool window = true;
  bool answer_area = true;
  bool flag_area = true;
  bool flag_area_maps = true;
  // Every time the agent starts it makes new areas: views of an earlier
  // generation show the old bytes and are no longer current.
  int generation = 1;
  // The areas' bytes; an old view keeps the bytes of its generation.
  std::shared_ptr<std::vector<unsigned char>> answer = std::make_shared<std::vector<unsigned char>>(3000, 0);
  std::shared_ptr<std::vector<unsigned char>> flag = std::make_shared<std::vector<unsigned char>>(1024, 0);
  // What the agent does with WM_SP_MSG 5: the flag back to "0".
  bool clears_flag_on_ack = true;

  void SetAnswer(const std::string& text);
  void SetFlag(char digit);
  // The agent ends (window and areas gone) or starts again (new areas,
  // zeroed, the flag "0": old views still show the old bytes).
  void Stop();
  void Restart();
};

class FakeAgentWindow final : public tarvox::IAgentWindow {
 public:
  struct Sent {
    std::uint32_t message = 0;
    std::uint64_t wparam = 0;
    std::int64_t lparam = 0;
    std::uint64_t dwdata = 0;
    std::string bytes;
  };
  explicit FakeAgentWindow(FakeAgentState& agent) : agent_(agent) {}
  bool Find(std::string_view title) override;
  bool SendCopyData(std::string_view title, std::uint64_t wparam, std::uint64_t dwdata,
                    const std::uint8_t* bytes, std::size_t count) override;
  bool SendSpMsg(std::string_view title, std::uint64_t wparam, std::int64_t lparam) override;

  std::vector<Sent> sent;
  int finds = 0;
  // A window that exists but never takes the message (it broke off).
  bool drops_messages = false;
  // Runs while the window handles a WM_COPYDATA, before the sender returns.
  std::function<void()> on_copy_data;

 private:
  FakeAgentState& agent_;
};

class FakeAreaOpener final : public tarvox::IAreaOpener {
 public:
  explicit FakeAreaOpener(FakeAgentState& agent) : agent_(agent) {}
  std::unique_ptr<tarvox::IAreaView> NewView() override;
  int opens = 0;
  int open_views = 0;

 private:
  FakeAgentState& agent_;
};

class FakeStatusFile final : public tarvox::IStatusFile {
 public:
  std::size_t Read(std::string_view section, std::string_view key, std::string_view fallback, char* out,
                   std::size_t size) override;
  bool Write(std::string_view section, std::string_view key, std::string_view value) override;
  std::map<std::string, std::string> values;  // "SECTION/key" -> value
  std::vector<std::string> writes;            // "key=value" in order
  void Set(const std::string& key, const std::string& value) { values["LUMOCHK/" + key] = value; }
  std::string Get(const std::string& key) const;
};

class FakeFileReader final : public tarvox::IFileReader {
 public:
  long ReadPrefix(std::string_view path, void* buffer, std::size_t capacity) override;
  std::map<std::string, std::string> files;
  std::vector<std::string> reads;
};

// The control's window with a clock: Advance fires the timer once for every
// period that passes while it is set.
class FakeControlWindow final : public tarvox::IControlWindow {
 public:
  void SetTimer(unsigned id, unsigned period_ms) override;
  void KillTimer(unsigned id) override;
  bool running() const { return running_; }
  unsigned period() const { return period_; }
  int sets = 0;
  // Moves the clock on by `ms`, calling `on_timer` at each expiry.
  template <typename F>
  void Advance(unsigned ms, F&& on_timer) {
    for (unsigned t = 0; t < ms; ++t) {
      if (!running_) continue;
      if (++elapsed_ >= period_) {
        elapsed_ = 0;
        on_timer(id_);
      }
    }
  }

 private:
  bool running_ = false;
  unsigned id_ = 0;
  unsigned period_ = 0;
  unsigned elapsed_ = 0;
};

class RecordingEvents final : public tarvox::IEventSink {
 public:
  void FireRecvData(std::string_view recv_data) override { fired.emplace_back(recv_data); }
  std::vector<std::string> fired;
};

class RecordingBox final : public tarvox::IMessageBox {
 public:
  void Show(std::string_view text) override { shown.emplace_back(text); }
  std::vector<std::string> shown;
};

class RecordingTrace final : public tarvox::ITrace {
 public:
  void Trace(std::string_view label, std::string_view text) override {
    points.push_back(std::string(label) + std::string(text));
  }
  std::vector<std::string> points;
};

class RecordingSleeper final : public tarvox::ISleeper {
 public:
  void Sleep(unsigned milliseconds) override { slept.push_back(milliseconds); }
  std::vector<unsigned> slept;
};

inline constexpr char kAnswerFile[] = "/install/log/lumo_app.txt";

// One control's own fakes.
struct ControlRig {
  FakeControlWindow window;
  RecordingEvents events;
  RecordingBox box;
  RecordingTrace trace;
  tarvox::ControlSite Site() { return {window, events, box, trace}; }
};

// The world of a module's controls.
struct TarvoxRig {
  FakeAgentState agent;
  FakeAgentWindow window{agent};
  FakeAreaOpener areas{agent};
  FakeStatusFile status;
  FakeFileReader files;
  RecordingSleeper sleeper;
  tarvox::TarvoxServices services{window, areas, status, files, sleeper, kAnswerFile};
  tarvox::TarvoxModule module;

  // A control whose window was created, as a host creates it.
  struct Control {
    ControlRig rig;
    std::unique_ptr<tarvox::CTarvoxCtrl> ctrl;
  };
  std::unique_ptr<Control> NewControl(bool create_window = true);
  // The control sends a request, so that the agent's next answer is its
  // own; what the request left in the records is cleared.
  void Ask(Control& control);
  // Advances the clock of the control's window by `ms`.
  static void Advance(Control& control, unsigned ms);
};

std::string Bytes(const std::vector<unsigned char>& v);

}  // namespace tarvox_test
