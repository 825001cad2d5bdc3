// Start-up to the first answer, with the terminal on the first port the
// agent probes (COM1): from the moment the agent is started to a POS
// program seeing the flag "1" of its first card request, which the
// terminal answers at once; with the moments the probe reached the line and
// the window took its first message. Against bare_agent started the same
// way (areas, the probe, a window socket: the same steps with nothing
// else), the two taken in turn.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "agent_harness.h"
#include "pos_side.h"

namespace {

constexpr int kRounds = 15;

struct Times {
  std::vector<double> probe, window, answer;
};

bool OneStart(bool bare, const bench::CpuPlan& plan, Times& times, std::string& error) {
  bench::AgentHarness harness;
  bench::AgentOptions options;
  options.com_port = 1;
  options.cpu = plan.agent;
  options.label = bare ? "startbare" : "start";
  if (!harness.Prepare(options, error)) return false;
  const std::vector<std::string> arguments =
      bare ? std::vector<std::string>{harness.line().slave_path(), harness.window_socket(),
                                      harness.area_namespace()}
           : std::vector<std::string>{"--headless"};
  const char* program = bare ? BARE_AGENT_PATH : bench::AgentHarness::AgentPath(VARNIK_AGENT_PATH);

  const double start = bench::NowUs();
  if (!harness.Launch(program, arguments, error) || !harness.AnswerProbe(error)) return false;
  const double probed = bench::NowUs();
  bench::RawWindow window;
  while (!window.Connect(harness.window_socket())) {
    if (bench::NowUs() - start > 5e6) {
      error = "no window";
      return false;
    }
    ::usleep(50);
  }
  std::int64_t result = 0;
  if (!window.CopyData("\x02"
                       "B0010ABCDEFGHIJ\x03",
                       result)) {
    error = "the first request was not taken";
    return false;
  }
  const double taken = bench::NowUs();
  std::vector<std::uint8_t> frame;
  if (!harness.terminal().ReadFrame(frame, 5000)) {
    error = "the request did not reach the line";
    return false;
  }
  std::vector<std::uint8_t> answer = {0x06};
  const std::vector<std::uint8_t> body = bench::Frame("00APPROVED");
  answer.insert(answer.end(), body.begin(), body.end());
  harness.terminal().Send(answer);
  bench::MappedArea flag;
  if (!flag.Open(harness.flag_area_name(), 1024)) {
    error = "no flag area";
    return false;
  }
  while (flag.Flag() != '1') {
    if (bench::NowUs() - start > 5e6) {
      error = "no answer";
      return false;
    }
  }
  const double answered = bench::NowUs();
  times.probe.push_back(probed - start);
  times.window.push_back(taken - start);
  times.answer.push_back(answered - start);
  return true;
}

}  // namespace

int main() {
  const bench::CpuPlan plan = bench::CpuPlan::Make();
  bench::PinThisThread(plan.terminal);
  Times agent, bare;
  for (int round = 0; round < kRounds + 1; ++round) {
    Times ignored;
    std::string error;
    // The first round of each only warms the caches of the file system.
    if (!OneStart(false, plan, round == 0 ? ignored : agent, error) ||
        !OneStart(true, plan, round == 0 ? ignored : bare, error)) {
      std::fprintf(stderr, "startup_latency: %s\n", error.c_str());
      return 1;
    }
  }
  std::printf("start-up, the terminal on COM1, %d starts each, taken in turn; %s\n", kRounds,
              plan.Describe().c_str());
  bench::PrintComparison("started -> probe on the line", bench::Summarise(agent.probe), "bare_agent",
                         bench::Summarise(bare.probe));
  bench::PrintComparison("started -> first request taken", bench::Summarise(agent.window), "bare_agent",
                         bench::Summarise(bare.window));
  const bench::Figures answer = bench::Summarise(agent.answer);
  bench::PrintComparison("started -> first answer seen", answer, "bare_agent", bench::Summarise(bare.answer));
  std::printf("  target: first answer within 15 ms of the start: %.1f ms at the median (%s)\n",
              answer.median / 1000, answer.median <= 15000 ? "met" : "NOT met");
  return 0;
}
