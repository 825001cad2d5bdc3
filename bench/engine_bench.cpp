// The engines' cost per terminal byte: the transaction machine cutting a
// network message, and the POS reply reader taking a result frame, with
// fakes that do nothing, so only the engines are measured.
#include <benchmark/benchmark.h>

#include <vector>

#include "core/agent_files.h"
#include "core/pos_handoff.h"
#include "core/terminal_session.h"
#include "core/terminal_writer.h"
#include "core/van_relay_port.h"
#include "engines/pos_reply_reader.h"
#include "engines/terminal_machine.h"
#include "link/receive_queue.h"
#include "platform/clock.h"
#include "platform/notifier.h"

namespace {

using namespace varnik;

// Reports the full count as written, so the engines see a terminal that takes everything at once.
class QuietTerminal final : public ITerminalWriter {
 public:
  int Write(const std::uint8_t*, int count) override { return count; }
  void Purge() override {}
};

class QuietHandoff final : public IPosHandoff {
 public:
  void SetFlag(char) override {}
  void StoreAnswer(const std::uint8_t*, std::size_t, bool) override {}
  bool WriteStatus(const char*, const char*) override { return true; }
};

class QuietFiles final : public IAgentFiles {
 public:
  bool WriteResult(ResultFile, const std::uint8_t*, std::size_t) override { return true; }
  long ReadPrintFile(std::uint8_t*, std::size_t) override { return -1; }
};

class QuietNotifier final : public platform::INotifier {
 public:
  void ShowMessage(std::string_view, std::string_view) override {}
};

// Time stands still: once a wait is started from this clock its elapsed time stays 0, so no
// timeout can end a run midway.
class StillClock final : public platform::IClock {
 public:
  std::uint32_t TickCount() override { return 1000; }
  void Sleep(std::uint32_t) override {}
  platform::LocalTime Now() override { return {2024, 1, 1, 0, 0, 0}; }
};

// A relay that connects at once and accepts every message.
class AcceptingRelay final : public IVanRelay {
 public:
  explicit AcceptingRelay(TerminalSession& session) : session_(session) {}
  std::int16_t SendDestinationPrompt() override { return 1; }
  std::int16_t OpenVanSession() override {
    session_.MarkVanConnected(RelayKey());
    return 1;
  }
  std::int16_t RelayToVan(const std::uint8_t*, int) override {
    session_.ResetSession();
    return 1;
  }
  std::int16_t RelayAck(const char*) override {
    session_.ResetSession();
    return 1;
  }
  std::int16_t RelayNak(const char*) override { return 1; }
  void CloseVanConnection() override { session_.ResetSession(); }

 private:
  TerminalSession& session_;
};

// Members are built in this order and hold references to earlier ones: the relay needs the
// session, the reader the queue and the fakes, the machine the relay and the reader. Keep the
// order when adding one.
struct Engines {
  TerminalSession session;
  CReceiveQueue queue;
  QuietTerminal terminal;
  QuietHandoff handoff;
  QuietFiles files;
  QuietNotifier notifier;
  StillClock clock;
  AcceptingRelay relay{session};
  PosReplyReader reader{session, queue, terminal, handoff, files, clock, notifier};
  TerminalMachine machine{session, queue, terminal, handoff, relay, reader, clock, nullptr};

  void Feed(const std::vector<std::uint8_t>& bytes) {
    // Takes the watch thread's place: the bytes are queued first, then the machine is told on the
    // same thread, so no thread switch is measured.
    queue.PutAll(bytes.data(), static_cast<int>(bytes.size()));
    machine.OnTerminalData();
  }
};

// One transaction of mode "S": CR, mode, destination, a message of the
// given size, the terminal's ACK.
void BM_NetworkMessagePerByte(benchmark::State& state) {
  Engines e;
  std::vector<std::uint8_t> message = {0x02};
  message.insert(message.end(), static_cast<std::size_t>(state.range(0)), 'x');
  message.insert(message.end(), {0x03, '1', '2'});
  const std::vector<std::uint8_t> opening = {0x0D, 'S', '1', '9', '2', '1', '6', '8', '0', '0',
                                             '1',  '0', '1', '0', '0', '0', '4', '4', '3', 0x0A};
  for (auto _ : state) {
    e.Feed(opening);
    for (std::size_t off = 0; off < message.size(); off += 2000) {
      const std::size_t n = std::min<std::size_t>(2000, message.size() - off);
      e.Feed(std::vector<std::uint8_t>(message.begin() + static_cast<long>(off),
                                       message.begin() + static_cast<long>(off + n)));
    }
    e.Feed({0x06});
  }
  state.SetItemsProcessed(state.iterations() * static_cast<long>(message.size() + 21));
  state.SetLabel("items = terminal bytes");
}
BENCHMARK(BM_NetworkMessagePerByte)->Arg(64)->Arg(2000);

// A card answer: ACK, then STX, the body, ETX, LRC.
void BM_PosReplyPerByte(benchmark::State& state) {
  Engines e;
  std::vector<std::uint8_t> reply = {0x06, 0x02};
  reply.insert(reply.end(), static_cast<std::size_t>(state.range(0)), '7');
  reply.push_back(0x03);
  std::uint8_t lrc = 0;
  for (std::size_t i = 2; i < reply.size(); ++i) lrc ^= reply[i];
  reply.push_back(lrc);
  for (auto _ : state) {
    e.reader.Begin(kPosCard);
    e.Feed(reply);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<long>(reply.size()));
  state.SetLabel("items = terminal bytes");
}
BENCHMARK(BM_PosReplyPerByte)->Arg(16)->Arg(1000);

}  // namespace

BENCHMARK_MAIN();
