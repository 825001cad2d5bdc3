// Small helpers shared by the test suites: a recording notifier, a clock the
// test drives, temporary folders and environment overrides.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/notifier.h"

namespace testing_support {

// Records every message box (text and caption, CP949 bytes).
class RecordingNotifier final : public platform::INotifier {
 public:
  struct Box {
    std::string text;
    std::string caption;
  };
  void ShowMessage(std::string_view text, std::string_view caption) override;
  std::vector<Box> boxes() const;
  std::size_t count() const;
  // Waits until at least `n` boxes were shown, up to `timeout`.
  bool WaitForCount(std::size_t n, std::chrono::milliseconds timeout) const;

 private:
  mutable std::mutex lock_;
  mutable std::condition_variable changed_;
  std::vector<Box> boxes_;
};

// A clock that moves only when told to, or when the code under test sleeps.
class FakeClock final : public platform::IClock {
 public:
  std::uint32_t TickCount() override { return ticks_.load(); }
  // Advances the ticks by the time slept; with `real_sleep_ms` set, also
  // yields to other threads for that long in real time, so a thread that the
  // code waits for gets to run.
  void Sleep(std::uint32_t milliseconds) override;
  platform::LocalTime Now() override { return now_; }

  void Advance(std::uint32_t milliseconds) { ticks_.fetch_add(milliseconds); }
  void SetTicks(std::uint32_t ticks) { ticks_.store(ticks); }
  void SetNow(const platform::LocalTime& now) { now_ = now; }
  void SetRealSleep(std::uint32_t real_sleep_ms) { real_sleep_ms_ = real_sleep_ms; }
  std::uint32_t total_slept() const { return slept_.load(); }

 private:
  std::atomic<std::uint32_t> ticks_{1000};
  std::atomic<std::uint32_t> slept_{0};
  std::uint32_t real_sleep_ms_ = 0;
  platform::LocalTime now_{2024, 3, 5, 9, 7, 3};
};

// A fresh folder under $TMPDIR, removed with everything in it at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Sets (or with `value` null, unsets) an environment variable for the scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::string old_;
  bool had_old_ = false;
};

// Asks `condition` every few milliseconds until it holds, up to `limit`:
// whether it held. For what a test would otherwise guess a sleep for.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit);

// How many times `what` stands in `text` (overlaps counted).
std::size_t Occurrences(const std::string& text, const std::string& what);

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);
// The names in a folder, sorted: what a write left behind.
std::vector<std::string> Entries(const std::string& folder);

// The folder of the built tools (or $RURIVO_TOOLS_DIR).
std::string ToolsDir();
// The build folder these tests belong to.
std::string BinaryDir();
// The source tree (or $RURIVO_SOURCE_DIR).
std::string SourceDir();

}  // namespace testing_support
