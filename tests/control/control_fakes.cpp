#include "control_fakes.h"

#include <algorithm>
#include <cstring>

#include "rurivo/shared.h"

namespace tarvox_test {
namespace {

class FakeAreaView final : public tarvox::IAreaView {
 public:
  FakeAreaView(FakeAgentState& agent, FakeAreaOpener& opener) : agent_(agent), opener_(opener) {}
  ~FakeAreaView() override { Close(); }

  OpenResult Open(std::string_view name, std::size_t size) override {
    Close();
    ++opener_.opens;
    const bool answer = name == rurivo::kAnswerAreaName;
    if (!(answer ? agent_.answer_area : agent_.flag_area)) return OpenResult::kOpenFailed;
    if (!answer && !agent_.flag_area_maps) return OpenResult::kMapFailed;
    bytes_ = answer ? agent_.answer : agent_.flag;
    if (bytes_->size() < size) {
      bytes_.reset();
      return OpenResult::kMapFailed;
    }
    generation_ = agent_.generation;
    ++opener_.open_views;
    return OpenResult::kOk;
  }
  void Close() override {
    if (bytes_) --opener_.open_views;
    bytes_.reset();
  }
  const unsigned char* view() const override { return bytes_ ? bytes_->data() : nullptr; }
  std::size_t size() const override { return bytes_ ? bytes_->size() : 0; }
  bool IsCurrent() const override {
    return bytes_ && generation_ == agent_.generation && agent_.answer_area && agent_.flag_area;
  }

 private:
  FakeAgentState& agent_;
  FakeAreaOpener& opener_;
  std::shared_ptr<std::vector<unsigned char>> bytes_;
  int generation_ = 0;
};

}  // namespace

void FakeAgentState::SetAnswer(const std::string& text) {
  std::fill(answer->begin(), answer->end(), 0);
  std::memcpy(answer->data(), text.data(), std::min(text.size(), answer->size()));
}

void FakeAgentState::SetFlag(char digit) {
  std::fill(flag->begin(), flag->end(), 0);
  (*flag)[0] = static_cast<unsigned char>(digit);
}

void FakeAgentState::Stop() {
  window = false;
  answer_area = false;
  flag_area = false;
}

void FakeAgentState::Restart() {
  window = true;
  answer_area = true;
  flag_area = true;
  ++generation;
  answer = std::make_shared<std::vector<unsigned char>>(3000, 0);
  flag = std::make_shared<std::vector<unsigned char>>(1024, 0);
  SetFlag('0');
}

bool FakeAgentWindow::Find(std::string_view title) {
  ++finds;
  return title == rurivo::kAgentWindowTitle && agent_.window;
}

bool FakeAgentWindow::SendCopyData(std::string_view title, std::uint64_t wparam, std::uint64_t dwdata,
                                   const std::uint8_t* bytes, std::size_t count) {
  if (title != rurivo::kAgentWindowTitle || !agent_.window || drops_messages) return false;
  sent.push_back(
      {rurivo::kWmCopyData, wparam, 0, dwdata, std::string(reinterpret_cast<const char*>(bytes), count)});
  if (on_copy_data) on_copy_data();
  return true;
}

bool FakeAgentWindow::SendSpMsg(std::string_view title, std::uint64_t wparam, std::int64_t lparam) {
  if (title != rurivo::kAgentWindowTitle || !agent_.window || drops_messages) return false;
  sent.push_back({rurivo::kWmSpMsg, wparam, lparam, 0, {}});
  if (lparam == rurivo::kSpAnswerTaken && agent_.clears_flag_on_ack) agent_.SetFlag('0');
  return true;
}

std::unique_ptr<tarvox::IAreaView> FakeAreaOpener::NewView() {
  return std::make_unique<FakeAreaView>(agent_, *this);
}

std::size_t FakeStatusFile::Read(std::string_view section, std::string_view key, std::string_view fallback,
                                 char* out, std::size_t size) {
  if (size == 0) return 0;
  const auto it = values.find(std::string(section) + "/" + std::string(key));
  const std::string value = it == values.end() ? std::string(fallback) : it->second;
  const std::size_t n = std::min(value.size(), size - 1);
  std::memcpy(out, value.data(), n);
  out[n] = '\0';
  return n;
}

bool FakeStatusFile::Write(std::string_view section, std::string_view key, std::string_view value) {
  values[std::string(section) + "/" + std::string(key)] = std::string(value);
  writes.push_back(std::string(key) + "=" + std::string(value));
  return true;
}

std::string FakeStatusFile::Get(const std::string& key) const {
  const auto it = values.find("LUMOCHK/" + key);
  return it == values.end() ? std::string() : it->second;
}

long FakeFileReader::ReadPrefix(std::string_view path, void* buffer, std::size_t capacity) {
  reads.emplace_back(path);
  const auto it = files.find(std::string(path));
  if (it == files.end()) return -1;
  const std::size_t n = std::min(capacity, it->second.size());
  std::memcpy(buffer, it->second.data(), n);
  return static_cast<long>(n);
}

void FakeControlWindow::SetTimer(unsigned id, unsigned period_ms) {
  ++sets;
  running_ = true;
  id_ = id;
  period_ = period_ms;
  elapsed_ = 0;
}

void FakeControlWindow::KillTimer(unsigned id) {
  if (id == id_) running_ = false;
}

std::unique_ptr<TarvoxRig::Control> TarvoxRig::NewControl(bool create_window) {
  auto control = std::make_unique<Control>();
  control->ctrl = std::make_unique<tarvox::CTarvoxCtrl>(module, services, control->rig.Site());
  if (create_window) control->ctrl->OnCreate();
  return control;
}

void TarvoxRig::Ask(Control& control) {
  if (control.ctrl->ReqVan("F") != tarvox::kReqVanSent) throw std::runtime_error("the request was not sent");
  window.sent.clear();
  status.writes.clear();
  control.rig.trace.points.clear();
}

void TarvoxRig::Advance(Control& control, unsigned ms) {
  control.rig.window.Advance(ms, [&](unsigned id) { control.ctrl->OnTimer(id); });
}

std::string Bytes(const std::vector<unsigned char>& v) { return std::string(v.begin(), v.end()); }

}  // namespace tarvox_test
