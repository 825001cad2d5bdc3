// A card request through the real agent, timed where a POS program and the
// terminal see it, against the floor in the same run:
//   - request -> WM_COPYDATA reply: from the POS side's send to the reply;
//   - terminal's answer -> flag "1" seen: from just before the terminal
//     writes its answer frame (the LRC is its last byte) to a POS reader,
//     spinning on its own CPU, seeing the flag;
//   - terminal's answer -> ACK on the line: from the same moment to the
//     agent's ACK read back by the terminal.
// Three parties in turn, one cycle each: the agent with its install folder
// on the real file system (the build tree's, or $VARNIK_BENCH_DIR), the same
// agent with it on a tmpfs, and bare_agent, which does the same I/O with
// nothing else (no status file, no result file, no Qt). The harness (POS
// writer and terminal), the reader and the agents each have a CPU of their
// own where the machine has them.
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "agent_harness.h"
#include "pos_side.h"

namespace {

constexpr int kWarmUp = 20;
constexpr int kSamples = 400;

// A POS reader of one party's flag area, spinning on its own CPU: armed
// with an area, it notes the moment the flag shows "1".
class SpinningReader {
 public:
  explicit SpinningReader(int cpu) : thread_([this, cpu] { Run(cpu); }) {}
  ~SpinningReader() {
    stop_.store(true);
    thread_.join();
  }
  void Arm(const bench::MappedArea* flag) {
    seen_us_.store(0);
    armed_.store(flag, std::memory_order_release);
  }
  // The moment seen, or 0 when the flag did not show "1" within a second.
  double Wait() {
    const double give_up = bench::NowUs() + 1e6;
    while (seen_us_.load() == 0 && bench::NowUs() < give_up) {
    }
    armed_.store(nullptr);
    return seen_us_.load();
  }

 private:
  void Run(int cpu) {
    bench::PinThisThread(cpu);
    while (!stop_.load(std::memory_order_relaxed)) {
      const bench::MappedArea* flag = armed_.load(std::memory_order_acquire);
      // Unarmed, it gives way: with every party on one CPU the agent and
      // the terminal must get it while a request is on its way.
      if (flag == nullptr) {
        std::this_thread::yield();
        continue;
      }
      if (flag->Flag() != '1') continue;
      seen_us_.store(bench::NowUs());
      armed_.store(nullptr);
    }
  }

  std::atomic<const bench::MappedArea*> armed_{nullptr};
  std::atomic<double> seen_us_{0};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

struct Party {
  const char* name;
  bench::AgentHarness harness;
  bench::RawWindow window;
  bench::MappedArea flag;
  std::vector<double> reply, flag_seen, ack;
};

bool Cycle(Party& p, SpinningReader& reader, bool keep) {
  static const std::string request =
      "\x02"
      "B0010ABCDEFGHIJ\x03";
  static const std::vector<std::uint8_t> answer = bench::Frame("00APPROVED 12345678 0000");
  termsim::TermPeer& terminal = p.harness.terminal();
  std::int64_t result = 0;
  const double sent = bench::NowUs();
  if (!p.window.CopyData(request, result)) return false;
  const double replied = bench::NowUs();
  std::vector<std::uint8_t> framed;
  if (!terminal.ReadFrame(framed, 5000)) return false;
  terminal.Send(std::vector<std::uint8_t>{0x06});
  ::usleep(2000);  // the acceptance first, as a terminal sends it
  reader.Arm(&p.flag);
  const double start = bench::NowUs();
  terminal.Send(answer);
  std::vector<std::uint8_t> ack;
  const bool acked = terminal.ReadExactly(1, ack, 5000) && ack[0] == 0x06;
  const double acked_at = bench::NowUs();
  const double seen = reader.Wait();
  p.window.AnswerTaken();
  if (!acked || seen == 0) return false;
  if (keep) {
    p.reply.push_back(replied - sent);
    p.flag_seen.push_back(seen - start);
    p.ack.push_back(acked_at - start);
  }
  return true;
}

bool StartParty(Party& p, const bench::AgentOptions& options, bool bare, std::string& error) {
  if (!bare) {
    if (!p.harness.Start(VARNIK_AGENT_PATH, error, options)) return false;
  } else {
    if (!p.harness.Prepare(options, error)) return false;
    if (!p.harness.Launch(
            BARE_AGENT_PATH,
            {p.harness.line().slave_path(), p.harness.window_socket(), p.harness.area_namespace()}, error) ||
        !p.harness.AnswerProbe(error)) {
      return false;
    }
    for (int i = 0; i < 500 && ::access(p.harness.window_socket().c_str(), F_OK) != 0; ++i) ::usleep(1000);
  }
  // Probes sent before the answer came are no part of what follows.
  (void)p.harness.terminal().ReadBurst(50, 20);
  if (!p.window.Connect(p.harness.window_socket()) || !p.flag.Open(p.harness.flag_area_name(), 1024)) {
    error = "cannot reach the window or the flag area";
    return false;
  }
  return true;
}

}  // namespace

int main() {
  const bench::CpuPlan plan = bench::CpuPlan::Make();
  bench::PinThisThread(plan.terminal);
  Party parties[3] = {{"agent, real file system", {}, {}, {}, {}, {}, {}},
                      {"agent, install folder on tmpfs", {}, {}, {}, {}, {}, {}},
                      {"bare_agent (floor)", {}, {}, {}, {}, {}, {}}};
  const bench::AgentOptions options[3] = {
      {3, false, plan.agent, "card"}, {3, true, plan.agent, "cardtmpfs"}, {3, false, plan.agent, "cardbare"}};
  for (int i = 0; i < 3; ++i) {
    std::string error;
    if (!StartParty(parties[i], options[i], i == 2, error)) {
      std::fprintf(stderr, "card_latency: %s: %s\n", parties[i].name, error.c_str());
      return 1;
    }
  }
  SpinningReader reader(plan.reader);
  for (int i = 0; i < kWarmUp + kSamples; ++i) {
    for (Party& p : parties) {
      if (!Cycle(p, reader, i >= kWarmUp)) {
        std::fprintf(stderr, "card_latency: %s: a cycle failed\n", p.name);
        return 1;
      }
    }
  }

  std::printf("card request through the real agent, %d cycles per party, taken in turn\n", kSamples);
  std::printf("  %s\n", plan.Describe().c_str());
  std::printf("  install folder: %s\n", bench::FileSystemOf(parties[0].harness.install_folder()).c_str());
  const struct {
    const char* what;
    std::vector<double> Party::*samples;
  } roads[] = {{"request -> WM_COPYDATA reply", &Party::reply},
               {"answer written -> flag \"1\" seen", &Party::flag_seen},
               {"answer written -> ACK on the line", &Party::ack}};
  for (const auto& road : roads) {
    const bench::Figures agent = bench::Summarise(parties[0].*road.samples);
    std::printf("%s:\n", road.what);
    bench::PrintComparison(parties[0].name, agent, parties[2].name,
                           bench::Summarise(parties[2].*road.samples));
    bench::PrintComparison(parties[0].name, agent, parties[1].name,
                           bench::Summarise(parties[1].*road.samples));
  }
  const bench::Figures ack = bench::Summarise(parties[0].ack);
  const bench::Figures seen = bench::Summarise(parties[0].flag_seen);
  std::printf(
      "targets: answer -> ACK median <= 300 us: %.1f us (%s); answer -> flag seen p99 <= 300 us: %.1f us "
      "(%s)\n",
      ack.median, ack.median <= 300 ? "met" : "NOT met", seen.p99, seen.p99 <= 300 ? "met" : "NOT met");
  return 0;
}
