// The VAN dialogue's rules and the relay over a link whose answers come from
// the input: the destination conversion, the reply classes, the greetings,
// SEED and the mode "E" prefix. The terminal never receives more than a
// reply holds, and a destination always converts to a dotted address and a
// port of five digits at most.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine_fakes.h"
#include "engines/van_rules.h"
#include "network/van_relay.h"
#include "session_test_setter.h"

namespace {

class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool empty() const { return at_ >= size_; }
  std::uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  std::string Bytes(std::size_t most) {
    const std::size_t n = most < size_ - at_ ? most : size_ - at_;
    std::string out(reinterpret_cast<const char*>(data_ + at_), n);
    at_ += n;
    return out;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// Every receive hands out the next piece of the input.
class InputLink final : public varnik::IVanLink {
 public:
  explicit InputLink(Input& in) : in_(in) {}
  std::int16_t Connect(varnik::VanLinkKind, const char* address, std::int32_t) override {
    if (std::strlen(address) > 20) std::abort();
    return in_.Byte() % 8 == 0 ? -1 : 0;
  }
  void Close() override {}
  std::int16_t SendText(const char* text) override { return std::strlen(text) > 0 ? 0 : -1; }
  std::int16_t SendData(const std::uint8_t*, int length) override {
    if (length < 1 || length > varnik::kNetBufferBytes) std::abort();
    return static_cast<std::int16_t>(length);
  }
  std::string ReceiveText() override { return in_.Bytes(in_.Byte() % 40); }
  std::int16_t ReceiveData(varnik::NetBuffer& destination) override { return Fill(destination, kAny); }
  std::int16_t ReceiveExactly(varnik::NetBuffer& destination, int length, int) override {
    return Fill(destination, length);
  }

 private:
  static constexpr int kAny = -1;
  std::int16_t Fill(varnik::NetBuffer& destination, int length) {
    const std::uint8_t how = in_.Byte();
    if (how % 7 == 0) return static_cast<std::int16_t>(-(how % 3));
    const std::size_t want = length == kAny ? (static_cast<std::size_t>(how) << 3) % destination.size() + 1
                                            : static_cast<std::size_t>(length);
    const std::string got = in_.Bytes(want);
    if (got.empty()) return 0;
    std::memcpy(destination.data(), got.data(), got.size());
    return static_cast<std::int16_t>(got.size());
  }
  Input& in_;
};

class NoStore final : public varnik::ISettingsStore {
 public:
  int LoadSettings() override { return 0; }
  int SaveSettings() override { return 0; }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  engine_fakes::LogEvents(false);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const varnik::VanDestination d = varnik::ConvertDestination(data, static_cast<int>(size < 40 ? size : 40));
  if (strnlen(d.address.data(), d.address.size()) >= d.address.size() || d.port < 0 || d.port > 99999)
    std::abort();
  (void)varnik::ClassifyReply(data, static_cast<int>(size));

  Input in(data, size);
  engine_fakes::Events events;
  engine_fakes::RecordingTerminal terminal(events);
  varnik::TerminalSession session;
  varnik::Settings settings;
  NoStore store;
  InputLink link(in);
  varnik::VanRelay relay(session, terminal, settings, store, link, 1);
  while (!in.empty()) {
    const std::uint8_t action = in.Byte();
    const std::size_t before = terminal.written.size();
    switch (action % 4) {
      case 0: {
        static constexpr std::uint8_t kModes[] = {'N', 'E', 'S', 0x06};
        session.ResetSession();
        varnik::SessionTestSetter::SetVanMode(session, kModes[in.Byte() % 4]);
        const std::string destination = in.Bytes(17);
        varnik::SessionTestSetter::HoldMessage(session, destination.data(), destination.size());
        relay.OpenVanSession();
        break;
      }
      case 1: {
        // As the machine collects it: never more than its buffer holds.
        const std::string message = in.Bytes(
            std::min((static_cast<std::size_t>(in.Byte()) << 4) + 1, session.machine().msg_buf().size()));
        varnik::SessionTestSetter::HoldMessage(session, message.data(), message.size());
        relay.RelayToVan(session.machine().msg_buf().data(), session.machine().msg_len());
        break;
      }
      case 2: relay.RelayNak("\x15"); break;
      case 3: relay.RelayAck("\x06"); break;
    }
    if (terminal.written.size() - before > 2 * static_cast<std::size_t>(varnik::kNetBufferBytes))
      std::abort();
    events.clear();
    terminal.written.clear();
  }
  return 0;
}
