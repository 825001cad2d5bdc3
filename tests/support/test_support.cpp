#include "test_support.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace testing_support {

void RecordingNotifier::ShowMessage(std::string_view text, std::string_view caption) {
  std::lock_guard<std::mutex> guard(lock_);
  boxes_.push_back({std::string(text), std::string(caption)});
  changed_.notify_all();
}

std::vector<RecordingNotifier::Box> RecordingNotifier::boxes() const {
  std::lock_guard<std::mutex> guard(lock_);
  return boxes_;
}

std::size_t RecordingNotifier::count() const {
  std::lock_guard<std::mutex> guard(lock_);
  return boxes_.size();
}

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

std::size_t Occurrences(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

bool RecordingNotifier::WaitForCount(std::size_t n, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> guard(lock_);
  // The count is tested before any waiting, so boxes shown before the call also satisfy it.
  return changed_.wait_for(guard, timeout, [&] { return boxes_.size() >= n; });
}

void FakeClock::Sleep(std::uint32_t milliseconds) {
  slept_.fetch_add(milliseconds);
  if (real_sleep_ms_ > 0) std::this_thread::sleep_for(std::chrono::milliseconds(real_sleep_ms_));
  // The ticks move last, so threads running during the real sleep still see the old time. From the
  // initial 1000, Sleep(50) leaves 1050 ticks and a slept total of 50.
  ticks_.fetch_add(milliseconds);
}

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/rurivo-test-XXXXXX";
  // mkdtemp replaces the six X characters in place, so pattern then holds the real name.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                               ignored);
  std::filesystem::remove_all(path_, ignored);
}

ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
  if (const char* old = std::getenv(name)) {
    // Tells a variable that was set but empty from one that was unset.
    had_old_ = true;
    old_ = old;
  }
  if (value != nullptr) {
    ::setenv(name, value, 1);
  } else {
    ::unsetenv(name);
  }
}

ScopedEnv::~ScopedEnv() {
  if (had_old_) {
    ::setenv(name_.c_str(), old_.c_str(), 1);
  } else {
    ::unsetenv(name_.c_str());
  }
}

std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  // A file that cannot be opened gives an empty string, just as an empty file does.
  return bytes.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::string> Entries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string ToolsDir() {
  const char* dir = std::getenv("RURIVO_TOOLS_DIR");
  return dir != nullptr && *dir != '\0' ? dir : RURIVO_BUILT_TOOLS_DIR;
}

std::string BinaryDir() { return RURIVO_BUILT_BINARY_DIR; }

std::string SourceDir() {
  const char* dir = std::getenv("RURIVO_SOURCE_DIR");
  return dir != nullptr && *dir != '\0' ? dir : RURIVO_SOURCE_TREE;
}

}  // namespace testing_support
