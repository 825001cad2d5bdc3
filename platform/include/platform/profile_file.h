// Profile strings: the Windows WritePrivateProfileString /
// GetPrivateProfileString semantics the system relies on, over INI files whose
// bytes are CP949 text with CR LF line ends.
//
// Sections and keys match without regard to ASCII case; other sections, keys
// and comment lines are kept as they stand. A write creates the file and the
// section when missing. Each write is a read-modify-write under a lock file
// beside the profile ("<file>.lock"), published by an atomic rename, so a
// reader never sees half a file and two writers never lose each other's keys.
#pragma once

#include <cstddef>
#include <string_view>

namespace platform {

// Sets `key` in `section` to `value`. Returns false when the file could not
// be written (the old file is then unchanged).
bool WriteProfileString(std::string_view path, std::string_view section,
                        std::string_view key, std::string_view value);

// Copies the value of `key` in `section` (or `fallback` when the file, the
// section or the key is missing) into `out`, cut to `size` - 1 bytes and
// ended with a NUL. Returns the number of bytes copied, without the NUL. A
// `size` of 0 copies nothing and returns 0.
std::size_t GetProfileString(std::string_view path, std::string_view section,
                             std::string_view key, std::string_view fallback,
                             char* out, std::size_t size);

}  // namespace platform
