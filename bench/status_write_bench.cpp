// What a status write and a result write cost on the file system the tree
// is built on (the build tree's bench folder, or $VARNIK_BENCH_DIR): the
// whole write, kept whole for readers only (a new file each time, and the
// agent's reuse of the displaced file) and synced to disk, and each of
// its steps done alone with the same calls: following links, the writers'
// lock, reading the file, the temporary written and renamed over the file,
// and the flushes that the synced write adds.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "bench_support.h"
#include "platform/files.h"
#include "platform/profile_file.h"

namespace {

// One folder for the whole run, removed at the end.
const std::string& Folder() {
  static const std::string folder = [] {
    const std::string made = bench::MakeRunFolder("status-write");
    std::fprintf(stderr, "status_write_bench: %s on %s\n", made.c_str(), bench::FileSystemOf(made).c_str());
    return made;
  }();
  return folder;
}

std::string File(const char* name) { return Folder() + "/" + name; }

const std::string kStatus = "[LUMOCHK]\r\nAppStatus=1\r\nCardStatus=1\r\nSignStatus=2\r\n";

void PrepareStatusFile() {
  const std::string path = File("Reqstatus.ini");
  platform::ReplaceFile(path, kStatus.data(), kStatus.size(), platform::Durability::kVisible);
  platform::WriteProfileString(path, "LUMOCHK", "AppStatus", "0");  // and its lock file
}

// Reuse on or off for one benchmark: off is a new file for every write, on
// is the agent's way (each write into the file the last one displaced).
class ReuseFor {
 public:
  explicit ReuseFor(const benchmark::State& state, int arg) : m_On(state.range(arg) != 0) {
    platform::ReuseDisplacedFiles(m_On);
  }
  ~ReuseFor() { platform::ReuseDisplacedFiles(false); }
  ReuseFor(const ReuseFor&) = delete;
  ReuseFor& operator=(const ReuseFor&) = delete;

 private:
  bool m_On;
};

void BM_StatusWrite(benchmark::State& state) {
  PrepareStatusFile();
  const auto durability = static_cast<platform::Durability>(state.range(0));
  const ReuseFor reuse(state, 1);
  const std::string path = File("Reqstatus.ini");
  int i = 0;
  for (auto _ : state) {
    const char* value = (++i & 1) != 0 ? "1" : "0";
    if (platform::WriteProfileValue(path, "LUMOCHK", "AppStatus", value, durability) !=
        platform::ProfileWriteResult::kWritten) {
      state.SkipWithError("the status write failed");
      break;
    }
  }
}
BENCHMARK(BM_StatusWrite)
    ->Args({static_cast<int>(platform::Durability::kVisible), 0})
    ->Args({static_cast<int>(platform::Durability::kVisible), 1})
    ->ArgNames({"visible", "reuse"});
BENCHMARK(BM_StatusWrite)
    ->Args({static_cast<int>(platform::Durability::kSynced), 0})
    ->ArgNames({"synced", "reuse"})
    ->Iterations(200);

void BM_ResultWrite(benchmark::State& state) {
  const auto durability = static_cast<platform::Durability>(state.range(0));
  const std::string body(static_cast<std::size_t>(state.range(1)), 'r');
  const ReuseFor reuse(state, 2);
  const std::string path = File("CardData.txt");
  for (auto _ : state) {
    if (platform::ReplaceFile(path, body.data(), body.size(), durability) != platform::FileResult::kOk) {
      state.SkipWithError("the result write failed");
      break;
    }
  }
}
// A card result, and the 1,086 bytes of a signature bitmap.
BENCHMARK(BM_ResultWrite)
    ->Args({static_cast<int>(platform::Durability::kVisible), 30, 0})
    ->Args({static_cast<int>(platform::Durability::kVisible), 30, 1})
    ->Args({static_cast<int>(platform::Durability::kVisible), 1086, 0})
    ->Args({static_cast<int>(platform::Durability::kVisible), 1086, 1})
    ->ArgNames({"visible", "bytes", "reuse"});
BENCHMARK(BM_ResultWrite)
    ->Args({static_cast<int>(platform::Durability::kSynced), 30, 0})
    ->ArgNames({"synced", "bytes", "reuse"})
    ->Iterations(200);

// ---- The steps of a status write, each alone --------------------------------------

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// lstat: is the status file a link to follow?
void BM_Step_FollowLinks(benchmark::State& state) {
  PrepareStatusFile();
  const std::string path = File("Reqstatus.ini");
  for (auto _ : state) {
    struct stat st {};
    benchmark::DoNotOptimize(::lstat(path.c_str(), &st));
  }
}
BENCHMARK(BM_Step_FollowLinks);

// The writers' lock: the lock file opened, locked, closed.
void BM_Step_Lock(benchmark::State& state) {
  PrepareStatusFile();
  const std::string lock = File("Reqstatus.ini.lock");
  for (auto _ : state) {
    const int fd = ::open(lock.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    ::flock(fd, LOCK_EX);
    ::close(fd);
  }
}
BENCHMARK(BM_Step_Lock);

// The read: the file opened, its status taken, read, closed.
void BM_Step_Read(benchmark::State& state) {
  PrepareStatusFile();
  const std::string path = File("Reqstatus.ini");
  char buffer[256];
  for (auto _ : state) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    struct stat st {};
    ::fstat(fd, &st);
    benchmark::DoNotOptimize(::pread(fd, buffer, sizeof buffer, 0));
    ::close(fd);
  }
}
BENCHMARK(BM_Step_Read);

// The temporary: made, given the file's permissions, written, closed.
void BM_Step_WriteTemporary(benchmark::State& state) {
  PrepareStatusFile();
  const std::string temporary = File("Reqstatus.ini.tmp.bench");
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    ::fchmod(fd, 0644);
    benchmark::DoNotOptimize(::pwrite(fd, kStatus.data(), kStatus.size(), 0));
    ::close(fd);
    state.SetIterationTime(SecondsSince(start));
    ::unlink(temporary.c_str());
  }
}
BENCHMARK(BM_Step_WriteTemporary)->UseManualTime();

// The rename of a written temporary over the file (ext4 starts writing the
// new file out here, when it replaces one).
void BM_Step_Rename(benchmark::State& state) {
  PrepareStatusFile();
  const std::string path = File("Reqstatus.ini");
  const std::string temporary = File("Reqstatus.ini.tmp.bench");
  for (auto _ : state) {
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    (void)!::pwrite(fd, kStatus.data(), kStatus.size(), 0);
    ::close(fd);
    const auto start = std::chrono::steady_clock::now();
    ::rename(temporary.c_str(), path.c_str());
    state.SetIterationTime(SecondsSince(start));
  }
}
BENCHMARK(BM_Step_Rename)->UseManualTime();

// What the visible write does instead of the rename: the two names swapped
// at once and the old file, now under the temporary's name, removed.
void BM_Step_ExchangeAndRemove(benchmark::State& state) {
  PrepareStatusFile();
  const std::string path = File("Reqstatus.ini");
  const std::string temporary = File("Reqstatus.ini.tmp.bench");
  for (auto _ : state) {
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    (void)!::pwrite(fd, kStatus.data(), kStatus.size(), 0);
    ::close(fd);
    const auto start = std::chrono::steady_clock::now();
    if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, path.c_str(), RENAME_EXCHANGE) != 0) {
      state.SkipWithError("this file system swaps no names");
      break;
    }
    ::unlink(temporary.c_str());
    state.SetIterationTime(SecondsSince(start));
  }
}
BENCHMARK(BM_Step_ExchangeAndRemove)->UseManualTime();

// What the synced write adds: the temporary and the folder flushed.
void BM_Step_Flushes(benchmark::State& state) {
  PrepareStatusFile();
  const std::string temporary = File("Reqstatus.ini.tmp.bench");
  for (auto _ : state) {
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    (void)!::pwrite(fd, kStatus.data(), kStatus.size(), 0);
    const auto start = std::chrono::steady_clock::now();
    ::fsync(fd);
    const int folder = ::open(Folder().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::fsync(folder);
    ::close(folder);
    state.SetIterationTime(SecondsSince(start));
    ::close(fd);
  }
}
BENCHMARK(BM_Step_Flushes)->UseManualTime()->Iterations(200);

// The fallback where the folder takes no new file: the file rewritten in
// place (same length), without the temporary and the rename.
void BM_Step_RewriteInPlace(benchmark::State& state) {
  PrepareStatusFile();
  const std::string path = File("Reqstatus.ini");
  for (auto _ : state) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    benchmark::DoNotOptimize(::pwrite(fd, kStatus.data(), kStatus.size(), 0));
    ::ftruncate(fd, static_cast<off_t>(kStatus.size()));
    ::close(fd);
  }
}
BENCHMARK(BM_Step_RewriteInPlace);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (Folder().empty()) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  bench::RemoveFolder(Folder());
  return 0;
}
