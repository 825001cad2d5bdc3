// Whole-file operations on paths given in the system's CP949 text. On Linux
// the path is converted to UTF-8 before it reaches the file system.
#pragma once

#include <cstddef>
#include <string_view>

namespace platform {

enum class FileResult {
  kOk = 0,
  kCannotOpen,    // the file (or its temporary) could not be opened or created
  kWriteFailed,   // created, but writing, flushing or renaming failed
};

// Reads at most `capacity` bytes from the start of the file into `buffer`.
// Returns the number of bytes read (0 for an empty file), or -1 when the file
// cannot be opened. Never writes past `capacity`.
long ReadFilePrefix(std::string_view path, void* buffer, std::size_t capacity);

// Replaces the file with exactly `count` bytes. The bytes are written to a
// temporary file in the same folder, flushed to disk and renamed over the old
// file, so a reader sees either the old file or the whole new one, and a
// failure (a full disk, a missing folder) leaves the old file as it was.
FileResult ReplaceFile(std::string_view path, const void* bytes, std::size_t count);

bool DirectoryExists(std::string_view path);

// Appends `count` bytes to the file, creating it when missing but never
// creating its folder. Returns false when the file cannot be opened or the
// write fails.
bool AppendToFile(std::string_view path, const void* bytes, std::size_t count);

}  // namespace platform
