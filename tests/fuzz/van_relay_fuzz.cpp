// The VAN dialogue's rules and the relay over a link whose answers come from
// the input: the destination conversion, the reply classes, the greetings,
// SEED and the mode "E" prefix, and openings given up half-way. The terminal
// never receives more than a reply holds, every action is one the transport
// can carry out, every result is one the machine knows, and a destination
// always converts to a dotted address and a port of five digits at most.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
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

// Carries the relay's actions out: every receive hands out the next piece of
// the input. An action that asks for what the transport cannot do is a
// fault.
class InputLink final : public varnik::IVanLink {
 public:
  explicit InputLink(Input& in) : in_(in) {}
  varnik::VanOutcome Perform(const varnik::VanAction& a) override {
    using Kind = varnik::VanAction::Kind;
    switch (a.kind) {
      case Kind::kConnect:
        if (a.address == nullptr || strnlen(a.address, 21) > 20) std::abort();
        return {static_cast<std::int16_t>(in_.Byte() % 8 == 0 ? -1 : 0)};
      case Kind::kSend:
        if (a.bytes.empty() || a.bytes.size() > static_cast<std::size_t>(varnik::kNetBufferBytes))
          std::abort();
        return {static_cast<std::int16_t>(a.bytes.size())};
      case Kind::kReceiveExactly:
        if (a.length < 1 || static_cast<std::size_t>(a.length) > a.into.size() || a.seconds < 1) std::abort();
        return {Fill(a.into, a.length)};
      case Kind::kReceiveSome:
        if (a.into.size() != static_cast<std::size_t>(varnik::kNetBufferBytes)) std::abort();
        return {Fill(a.into, kAny)};
      case Kind::kClose: return {0};
      case Kind::kDone: std::abort();
    }
    std::abort();
  }

 private:
  static constexpr int kAny = -1;
  std::int16_t Fill(std::span<std::uint8_t> destination, int length) {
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
  const auto prepare_open = [&] {
    static constexpr std::uint8_t kModes[] = {'N', 'E', 'S', 0x06};
    session.ResetSession();
    varnik::SessionTestSetter::SetVanMode(session, kModes[in.Byte() % 4]);
    const std::string destination = in.Bytes(17);
    varnik::SessionTestSetter::HoldMessage(session, destination.data(), destination.size());
  };
  while (!in.empty()) {
    const std::uint8_t action = in.Byte();
    const std::size_t before = terminal.written.size();
    switch (action % 5) {
      case 0: {
        prepare_open();
        const std::int16_t r = relay.OpenVanSession();
        if (r != 1 && r != -1) std::abort();
        break;
      }
      case 1: {
        // As the machine collects it: never more than its buffer holds.
        const std::string message = in.Bytes(
            std::min((static_cast<std::size_t>(in.Byte()) << 4) + 1, session.machine().msg_buf().size()));
        varnik::SessionTestSetter::HoldMessage(session, message.data(), message.size());
        const std::int16_t r =
            relay.RelayToVan(session.machine().msg_buf().data(), session.machine().msg_len());
        if (r < -1 || r > 1) std::abort();
        break;
      }
      case 2: {
        const std::int16_t r = relay.RelayNak("\x15");
        if (r != 1 && r != -1 && r != -2) std::abort();
        break;
      }
      case 3:
        if (relay.RelayAck("\x06") != 1) std::abort();
        break;
      case 4: {
        // An opening given up after a few steps: whatever comes next starts
        // afresh.
        prepare_open();
        varnik::VanAction step = relay.StartOpen();
        for (int left = in.Byte() % 4; left > 0 && step.kind != varnik::VanAction::Kind::kDone; --left) {
          step = relay.Feed(link.Perform(step));
        }
        break;
      }
    }
    if (terminal.written.size() - before > 2 * static_cast<std::size_t>(varnik::kNetBufferBytes))
      std::abort();
    events.clear();
    terminal.written.clear();
  }
  return 0;
}
