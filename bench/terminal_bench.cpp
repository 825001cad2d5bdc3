// Throughput of the receive queue: bytes per second through PutAll/Get as the
// watch thread and the terminal byte handler use them.
#include <benchmark/benchmark.h>

#include <thread>
#include <vector>

#include "core/frame.h"
#include "link/receive_queue.h"

namespace {

// One thread: a 2,048-byte read queued at once, then taken byte by byte.
void BM_QueueBurstThenDrain(benchmark::State& state) {
  varnik::CReceiveQueue queue;
  std::vector<std::uint8_t> burst(static_cast<std::size_t>(state.range(0)), 0x5A);
  std::uint8_t b = 0;
  for (auto _ : state) {
    queue.PutAll(burst.data(), static_cast<int>(burst.size()));
    while (queue.Get(b) == 1) benchmark::DoNotOptimize(b);
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_QueueBurstThenDrain)->Arg(64)->Arg(2048);

// Two threads: a producer queues 2,048-byte reads while the consumer drains.
void BM_QueueConcurrentFillAndDrain(benchmark::State& state) {
  constexpr std::int64_t kBytes = 4 << 20;
  for (auto _ : state) {
    varnik::CReceiveQueue queue;
    std::thread producer([&] {
      std::vector<std::uint8_t> burst(2048, 0x11);
      std::int64_t sent = 0;
      while (sent < kBytes) {
        if (queue.PutAll(burst.data(), 2048)) {
          sent += 2048;
        } else {
          std::this_thread::yield();
        }
      }
    });
    std::int64_t taken = 0;
    std::uint8_t b = 0;
    while (taken < kBytes) {
      if (queue.Get(b) == 1) ++taken;
    }
    producer.join();
  }
  state.SetBytesProcessed(state.iterations() * kBytes);
}
BENCHMARK(BM_QueueConcurrentFillAndDrain)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ComputeLrc(benchmark::State& state) {
  std::vector<std::uint8_t> frame(static_cast<std::size_t>(state.range(0)), 0x37);
  for (auto _ : state) {
    benchmark::DoNotOptimize(varnik::ComputeLrc(frame.data(), static_cast<int>(frame.size())));
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ComputeLrc)->Arg(18)->Arg(3000);

}  // namespace

BENCHMARK_MAIN();
