// The agent's daily log: one file a day, "VURyyyymmdd.log" in the home
// folder's log folder (never created by the agent), one line an entry.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "platform/clock.h"
#include "stores/settings_store.h"

namespace varnik {

// A log line: "HH:MM:SS > " and the text and CR LF, at most this many bytes
// with its line end.
inline constexpr std::size_t kLogLineBytes = 1039;

// Appends "HH:MM:SS > text" and CR LF to the day's log file in the log
// folder of `home_dir`, at the time `clock` gives; 1 when the line was
// written, 0 when the file could not be opened (the folder is never made).
int WriteDailyLog(platform::IClock& clock, const std::array<char, kHomeDirBytes>& home_dir, std::string_view text);

// The home folder's log folder, as the reporter thread keeps it; empty when
// it does not fit, so that its lines are lost like those of a missing folder.
inline constexpr std::size_t kLogFolderBytes = 256;  // 255 bytes
using LogFolder = std::array<char, kLogFolderBytes>;
void MakeLogFolder(const std::array<char, kHomeDirBytes>& home_dir, LogFolder& folder);
// Appends "HH:MM:SS > text" and CR LF to the day's file of the log folder.
int AppendLogLine(platform::IClock& clock, const LogFolder& folder, std::string_view text);

}  // namespace varnik
