#include "engine_driver.h"

#include <algorithm>
#include <vector>

#include "rurivo/shared.h"

namespace engine_fakes {
namespace {

// A cursor over bytes it does not own, so the data must outlive it. pos_ never passes size_, which
// keeps the subtraction in Take from wrapping.
class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool empty() const { return pos_ >= size_; }
  std::uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  // The next `count` bytes, or fewer at the end.
  std::vector<std::uint8_t> Take(std::size_t count) {
    count = std::min(count, size_ - pos_);
    std::vector<std::uint8_t> out(data_ + pos_, data_ + pos_ + count);
    pos_ += count;
    return out;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

// The bytes that steer the machine, so random input reaches deep states.
constexpr std::uint8_t kInteresting[] = {0x02, 0x03, 0x04, 0x05, 0x06, 0x0A, 0x0D, 0x10,
                                         0x15, 0x1C, 'P',  'N',  'E',  'S',  'D',  'C',
                                         '0',  '5',  'N',  'I',  'T',  'S',  'E',  'L'};

// The long messages of one input together, in terminal bytes.
constexpr std::size_t kLongMessageBudget = 2 * 4096;

}  // namespace

void DriveEngines(EngineRig& rig, const std::uint8_t* data, std::size_t size) {
  Input in(data, size);
  std::size_t long_bytes = 0;
  while (!in.empty()) {
    const std::uint8_t action = in.Byte();
    switch (action % 8) {
      case 0:
      case 1: {  // a burst from the terminal
        std::vector<std::uint8_t> burst = in.Take(1 + in.Byte() % 64);
        rig.Terminal(burst, action % 2 == 0 ? Feed::kWhole : Feed::kBytewise);
        break;
      }
      case 2: {  // a burst of steering bytes
        std::vector<std::uint8_t> burst = in.Take(1 + in.Byte() % 16);
        for (auto& b : burst) b = kInteresting[b % sizeof kInteresting];
        rig.Terminal(burst);
        break;
      }
      case 3: {  // a POS request, framed or not
        std::vector<std::uint8_t> request = in.Take(in.Byte() % 24);
        if (action & 0x10) {
          request.insert(request.begin(), 0x02);
          request.push_back(0x03);
        }
        rig.channel.OnCopyData(request.size(), request.data(), request.size());
        break;
      }
      case 4:  // a control message
        rig.channel.OnSpMsg(in.Byte() * 16u, static_cast<std::int8_t>(in.Byte()) % 8);
        break;
      case 5:  // time passes
        rig.clock.Advance(static_cast<std::uint32_t>(in.Byte()) * 50u);
        break;
      case 6: {  // the relay's next results
        const std::int16_t r = static_cast<std::int16_t>(static_cast<std::int8_t>(in.Byte()) % 3);
        rig.relay.relay_results.push_back(r);
        rig.relay.open_results.push_back(static_cast<std::int16_t>(in.Byte() % 4 == 0 ? -1 : 1));
        rig.relay.nak_results.push_back(static_cast<std::int16_t>(in.Byte() % 4 == 0 ? -2 : 1));
        break;
      }
      case 7: {  // a long message, to reach the buffer's end
        const std::size_t length = static_cast<std::size_t>(in.Byte()) * 16u;
        const std::uint8_t fill = in.Byte();
        // Three bytes of input make up to 4,080 terminal bytes: without a
        // budget, inputs made of little else feed megabytes each and the
        // fuzzer crawls. Two buffers' worth per input still reaches every
        // end (the message buffer holds 3,000).
        if (long_bytes + length > kLongMessageBudget) break;
        long_bytes += length;
        rig.Terminal(std::vector<std::uint8_t>(length, fill));
        break;
      }
    }
    rig.events.clear();
    rig.terminal.written.clear();
  }
}

std::string CheckInvariants(const EngineRig& rig) {
  const varnik::MachineState& m = rig.session.machine();
  const varnik::PosRequestState& p = rig.session.pos();
  if (m.term_state() < varnik::TS_IDLE || m.term_state() > varnik::TS_WAIT_ACK) return "bad state";
  if (m.msg_len() < 0 || m.msg_len() > varnik::TerminalSession::kMsgBufBytes)
    return "message length out of the buffer";
  if (p.frame_len() < 0 || p.frame_len() > varnik::PosRequestState::kFrameBytes)
    return "frame length out of the frame";
  if (p.pos_stage() != varnik::POS_WAIT_ACK && p.pos_stage() != varnik::POS_ACCEPTED &&
      p.pos_stage() != varnik::POS_COLLECT && p.pos_stage() != varnik::POS_WAIT_LRC) {
    return "bad reader stage";
  }
  if (p.pos_active() != 0 && p.pos_active() != 1) return "bad POS flag";
  if (m.nak_count() < 0 || m.nak_count() > 3) return "NAK count out of range";
  if (rig.queue.Count() > varnik::CReceiveQueue::kCapacity) return "queue over capacity";
  if (rig.machine.batch()[varnik::TerminalMachine::kMaxBatchTake] != 0) return "batch text not ended";
  return {};
}

bool CrStartsATransaction(EngineRig& rig) {
  rig.channel.OnSpMsg(0, rurivo::kSpCancel);
  rig.events.clear();
  rig.terminal.written.clear();
  rig.Terminal({0x0D});
  // Judged by what the terminal received, which is recorded whether or not
  // the event log is on (the fuzz targets switch it off).
  static constexpr char kPrompt[] = "DESTINATION:";
  const auto& written = rig.terminal.written;
  return std::search(written.begin(), written.end(), kPrompt, kPrompt + sizeof kPrompt - 1) != written.end();
}

}  // namespace engine_fakes
