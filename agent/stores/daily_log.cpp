#include "stores/daily_log.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/files.h"
#include "platform/install_folder.h"
#include "rurivo/shared.h"

namespace varnik {
namespace {

// The value up to its NUL, at most `limit` bytes.
std::string_view Bounded(const char* text, std::size_t limit) {
  std::size_t n = 0;
  while (n < limit && text[n] != '\0') ++n;
  return {text, n};
}

// How many bytes of `text` fit in `room` without splitting a CP949
// double-byte character (a lead byte 0x81 to 0xFE and the byte after it).
std::size_t Cp949Cut(std::string_view text, std::size_t room) {
  std::size_t n = 0;
  while (n < text.size()) {
    const auto c = static_cast<unsigned char>(text[n]);
    const std::size_t step = (c >= 0x81 && c <= 0xFE && n + 1 < text.size()) ? 2 : 1;
    if (n + step > room) break;
    n += step;
  }
  return n;
}

}  // namespace

void MakeLogFolder(const std::array<char, kHomeDirBytes>& home_dir, LogFolder& folder) {
  folder.fill('\0');
  const std::string path =
      platform::JoinPath(Bounded(home_dir.data(), home_dir.size() - 1), rurivo::kLogFolderName);
  if (path.size() < folder.size()) std::memcpy(folder.data(), path.data(), path.size());
}

int AppendLogLine(platform::IClock& clock, const LogFolder& folder, std::string_view text) {
  if (folder[0] == '\0') return 0;
  const platform::LocalTime now = clock.Now();
  char day[32];
  std::snprintf(day, sizeof day, "VUR%04d%02d%02d.log", now.year, now.month, now.day);
  const std::string path = platform::JoinPath(folder.data(), day);

  std::array<char, kLogLineBytes> line{};
  char prefix[32];
  const int prefix_length =
      std::snprintf(prefix, sizeof prefix, "%02d:%02d:%02d > ", now.hour, now.minute, now.second);
  std::size_t length = 0;
  if (prefix_length > 0) {
    length = static_cast<std::size_t>(prefix_length);
    if (length > line.size() - 2) length = line.size() - 2;
    std::memcpy(line.data(), prefix, length);
  }
  const std::size_t room = line.size() - 2 - length;
  const std::size_t kept = Cp949Cut(text, room);
  std::memcpy(line.data() + length, text.data(), kept);
  length += kept;
  line[length++] = '\r';
  line[length++] = '\n';
  return platform::AppendToFile(path, line.data(), length) ? 1 : 0;
}

int WriteDailyLog(platform::IClock& clock, const std::array<char, kHomeDirBytes>& home_dir, std::string_view text) {
  LogFolder folder{};
  MakeLogFolder(home_dir, folder);
  return AppendLogLine(clock, folder, text);
}

}  // namespace varnik
