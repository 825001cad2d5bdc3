#include "stores/daily_log.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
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

int WriteDailyLog(platform::IClock& clock, const std::array<char, kHomeDirBytes>& home_dir,
                  std::string_view text) {
  LogFolder folder{};
  MakeLogFolder(home_dir, folder);
  return AppendLogLine(clock, folder, text);
}

RepeatFilter::RepeatFilter(std::size_t max_line_bytes) : m_MaxLineBytes(max_line_bytes) {}

RepeatFilter::Line RepeatFilter::Counted(const Entry& entry, std::uint32_t count) const {
  char suffix[48];
  const int n = count == 1 ? std::snprintf(suffix, sizeof suffix, " (repeated once)")
                           : std::snprintf(suffix, sizeof suffix, " (repeated %u times)", count);
  const std::size_t suffix_length = n > 0 ? static_cast<std::size_t>(n) : 0;
  const std::size_t room = m_MaxLineBytes > suffix_length ? m_MaxLineBytes - suffix_length : 0;
  Line line{entry.tag, entry.text.substr(0, Cp949Cut(entry.text, room))};
  line.text.append(suffix, suffix_length);
  return line;
}

std::vector<RepeatFilter::Line> RepeatFilter::Take(std::string_view tag, std::string_view text,
                                                   std::uint32_t now_ms) {
  const std::string_view key = text.substr(0, Cp949Cut(text, m_MaxLineBytes));
  // Ticks wrap: the age is their difference modulo 2^32.
  const auto minute_over = [now_ms](const Entry& e) { return now_ms - e.written_at >= kWindowMs; };
  const auto is_this = [&](const Entry& e) { return e.tag == tag && e.text == key; };
  std::vector<Line> out;
  std::lock_guard<std::mutex> guard(m_Lock);
  // Other messages whose minute is over: their counts go out, and they are
  // forgotten.
  for (auto it = m_Entries.begin(); it != m_Entries.end();) {
    if (is_this(*it) || !minute_over(*it)) {
      ++it;
      continue;
    }
    if (it->held > 0) out.push_back(Counted(*it, it->held));
    it = m_Entries.erase(it);
  }
  const auto found = std::find_if(m_Entries.begin(), m_Entries.end(), is_this);
  if (found == m_Entries.end()) {
    if (m_Entries.size() >= kTrackedMessages) {
      const auto oldest = std::min_element(
          m_Entries.begin(), m_Entries.end(),
          [now_ms](const Entry& a, const Entry& b) { return now_ms - a.written_at > now_ms - b.written_at; });
      if (oldest->held > 0) out.push_back(Counted(*oldest, oldest->held));
      m_Entries.erase(oldest);
    }
    m_Entries.push_back(Entry{std::string(tag), std::string(key), now_ms, 0});
    out.push_back(Line{std::string(tag), std::string(key)});
    return out;
  }
  if (!minute_over(*found)) {
    if (found->held < std::numeric_limits<std::uint32_t>::max()) ++found->held;
    return out;
  }
  out.push_back(found->held == 0 ? Line{found->tag, found->text} : Counted(*found, found->held + 1));
  found->written_at = now_ms;
  found->held = 0;
  return out;
}

std::vector<RepeatFilter::Line> RepeatFilter::Flush() {
  std::vector<Line> out;
  std::lock_guard<std::mutex> guard(m_Lock);
  for (const Entry& e : m_Entries) {
    if (e.held > 0) out.push_back(Counted(e, e.held));
  }
  m_Entries.clear();
  return out;
}

}  // namespace varnik
