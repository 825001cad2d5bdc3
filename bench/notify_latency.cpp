// Time from bytes written on the far end of a pseudo-terminal to the watch
// thread's notification reaching the main loop, as median and 99th
// percentile over many samples.
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "link/terminal_port.h"
#include "platform/message_queue.h"
#include "platform/notifier.h"
#include "platform/serial_device.h"
#include "platform/wait_handle.h"
#include "pty_pair.h"
#include "term_peer.h"

namespace {

// Microseconds on the monotonic clock, so a change of the system time cannot distort a difference
// between two readings.
double NowUs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
}

}  // namespace

int main() {
  termsim::PtyPair line;
  std::string error;
  if (!line.Create(&error)) {
    std::fprintf(stderr, "notify_latency: %s\n", error.c_str());
    return 1;
  }
  platform::StderrNotifier notifier;
  platform::PostedMessageQueue main_loop;
  varnik::CTerminalPort port(platform::CreateSerialDevice(), notifier);
  port.SetNotifyTarget(&main_loop);
  if (port.Open(line.slave_path(), 115200, 1, 1) != 1) {
    std::fprintf(stderr, "notify_latency: cannot open %s\n", line.slave_path().c_str());
    return 1;
  }
  termsim::TermPeer terminal(line.master(), nullptr);
  const std::vector<std::uint8_t> frame = {0x02, '1', '2', '3', '4', 0x03, 0x07};
  constexpr int kSamples = 3000;
  std::vector<double> samples;
  samples.reserve(kSamples);
  for (int i = 0; i < kSamples + 100; ++i) {
    const double start = NowUs();
    terminal.Send(frame);
    int queued = 0;
    while (queued < static_cast<int>(frame.size())) {
      if (platform::WaitForHandle(main_loop.wait_handle(), 2000) != 1) {
        std::fprintf(stderr, "notify_latency: no notification\n");
        return 1;
      }
      platform::WindowMessage m;
      while (main_loop.Take(m)) {
      }
      queued = port.m_QueueRead.Count();
    }
    const double end = NowUs();
    port.m_QueueRead.Clear();
    if (i >= 100) samples.push_back(end - start);  // the first ones warm up
  }
  port.Close();
  std::sort(samples.begin(), samples.end());
  const double median = samples[samples.size() / 2];
  const double p99 = samples[samples.size() * 99 / 100];
  std::printf("pty write -> notification in main loop, %d samples of %zu bytes:\n", kSamples, frame.size());
  std::printf("  median %.1f us, 99th percentile %.1f us, max %.1f us\n", median, p99, samples.back());
  std::printf("  (line time of the same %zu bytes at 115200 bit/s: %.1f us)\n", frame.size(),
              static_cast<double>(frame.size()) * 10.0 / 115200.0 * 1e6);
  return 0;
}
