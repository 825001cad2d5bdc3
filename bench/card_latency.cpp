// The agent-added latency of a card request: from the simulated terminal's
// LRC byte written to the answer visible, with the flag "1", to a POS reader
// of the shared areas — through the real agent, its watch thread, main loop,
// reply reader and areas. Median and 99th percentile, beside the time the
// same frame takes on the line at 115,200 bits per second.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "agent_harness.h"
#include "varnik_pos.h"

int main() {
  bench::AgentHarness harness;
  std::string error;
  if (!harness.Start(VARNIK_AGENT_PATH, error)) {
    std::fprintf(stderr, "card_latency: %s\n", error.c_str());
    return 1;
  }
  termsim::TermPeer& terminal = harness.terminal();

  const std::string request = "\x02" "B0010ABCDEFGHIJ\x03";
  const std::vector<std::uint8_t> answer = bench::Frame("00APPROVED 12345678 0000");

  varnik_pos_reader* reader = varnik_pos_reader_new();
  constexpr int kSamples = 400;
  std::vector<double> samples;
  for (int i = 0; i < kSamples + 20; ++i) {
    std::int64_t result = 0;
    if (varnik_pos_copy_data(request.size(), 0, request.data(), request.size(), 5000, &result) != 0) {
      std::fprintf(stderr, "card_latency: the request did not reach the agent\n");
      break;
    }
    std::vector<std::uint8_t> framed;
    if (!terminal.ReadFrame(framed, 5000)) break;
    terminal.Send(std::vector<std::uint8_t>{0x06});
    ::usleep(2000);  // the acceptance first, as a terminal sends it
    terminal.Send(answer);
    const double start = bench::NowUs();
    int flag = 0;
    // The reader polls as a POS program does, if much more often: a reader
    // spinning flat out on this machine slows the agent's threads down.
    while (varnik_pos_read_flag(reader, &flag) == 0 && flag != 1) {
      ::usleep(20);
      if (bench::NowUs() - start > 5e6) break;
    }
    const double end = bench::NowUs();
    std::vector<std::uint8_t> ack;
    terminal.ReadExactly(1, ack, 5000);
    varnik_pos_sp_msg(0, 5, 5000, &result);
    if (flag != 1) {
      std::fprintf(stderr, "card_latency: no answer\n");
      break;
    }
    if (i >= 20) samples.push_back(end - start);
  }
  varnik_pos_reader_free(reader);
  if (samples.empty()) return 1;

  std::sort(samples.begin(), samples.end());
  std::printf("card request, terminal's LRC byte written -> flag \"1\" seen by a POS reader (%zu samples):\n",
              samples.size());
  std::printf("  median %.1f us, 99th percentile %.1f us, max %.1f us\n", samples[samples.size() / 2],
              samples[samples.size() * 99 / 100], samples.back());
  std::printf("  (the %zu-byte answer frame takes %.1f us on the line at 115200 bit/s)\n", answer.size(),
              static_cast<double>(answer.size()) * 10.0 / 115200.0 * 1e6);
  return 0;
}
