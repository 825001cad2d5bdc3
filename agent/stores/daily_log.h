// The agent's daily log: one file a day, "VURyyyymmdd.log" in the home
// folder's log folder (never created by the agent), one line an entry.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "stores/settings_store.h"

namespace varnik {

// A log line: "HH:MM:SS > " and the text and CR LF, at most this many bytes
// with its line end.
inline constexpr std::size_t kLogLineBytes = 1039;

// Appends "HH:MM:SS > text" and CR LF to the day's log file in the log
// folder of `home_dir`, at the time `clock` gives; 1 when the line was
// written, 0 when the file could not be opened (the folder is never made).
int WriteDailyLog(platform::IClock& clock, const std::array<char, kHomeDirBytes>& home_dir,
                  std::string_view text);

// The home folder's log folder, as the reporter thread keeps it; empty when
// it does not fit, so that its lines are lost like those of a missing folder.
inline constexpr std::size_t kLogFolderBytes = 256;  // 255 bytes
using LogFolder = std::array<char, kLogFolderBytes>;
void MakeLogFolder(const std::array<char, kHomeDirBytes>& home_dir, LogFolder& folder);
// Appends "HH:MM:SS > text" and CR LF to the day's file of the log folder.
int AppendLogLine(platform::IClock& clock, const LogFolder& folder, std::string_view text);

// Repeats of one message held back, so that a message that comes at line
// speed ("m_QueueRead FULL!" on a noisy line) makes one line a minute, not
// one each time: its first occurrence is written at once; those within the
// minute after a written line are only counted; the first one after that
// minute writes "<message> (repeated N times)", N counting every occurrence
// since the last line, itself included. A count still held when the minute
// is over is written with the next message of any kind, or by Flush. Texts
// are CP949 bytes and match byte for byte, together with their tag (a
// message box's caption). Safe to use from several threads.
class RepeatFilter {
 public:
  static constexpr std::uint32_t kWindowMs = 60000;
  // Messages followed at once; the one written longest ago gives its place
  // (and its count, written then) to a new one.
  static constexpr std::size_t kTrackedMessages = 16;

  // Each line is at most `max_line_bytes` long: a message is cut (never
  // inside a double-byte character) to leave room for the count.
  explicit RepeatFilter(std::size_t max_line_bytes);

  struct Line {
    std::string tag;
    std::string text;
  };
  // What to write, in this order, for one occurrence of `text` at `now_ms`
  // (a tick count as IClock::TickCount gives it, which may wrap): nothing
  // while it repeats, or its line, after the counts of other messages whose
  // minute is over.
  std::vector<Line> Take(std::string_view tag, std::string_view text, std::uint32_t now_ms);
  // The counts still held, for the end.
  std::vector<Line> Flush();

 private:
  struct Entry {
    std::string tag;
    std::string text;
    std::uint32_t written_at = 0;  // the tick of its last line
    std::uint32_t held = 0;        // occurrences since, not written
  };
  Line Counted(const Entry& entry, std::uint32_t count) const;

  const std::size_t m_MaxLineBytes;
  std::mutex m_Lock;
  std::vector<Entry> m_Entries;
};

}  // namespace varnik
