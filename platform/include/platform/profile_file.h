// Profile strings: the Windows WritePrivateProfileString /
// GetPrivateProfileString semantics the system relies on, over INI files whose
// bytes are CP949 text with CR LF line ends.
//
// Sections and keys match without regard to ASCII case (a CP949 double-byte
// character matches only itself); names are trimmed of blanks. The first
// section of a name and its first key of a name are the ones used. Other
// sections, keys, comment lines (';' or '#') and lines that are neither are
// kept byte for byte, with their own line ends; lines the module writes end
// with CR LF, and a file with LF-only lines reads the same. A write creates
// the file and the section when missing: a new section goes at the end of the
// file, a new key after the last key of its section.
//
// Each write is a read-modify-write under the writers' lock, an exclusive
// flock on "<file>.lock" beside the profile (made when missing, openable by
// exactly those who may write the profile), published by a temporary that
// takes the profile's name at once, so a reader never sees half a file and
// two writers never lose each other's keys. A symbolic link is followed and
// its target written (and locked), when root or the writer's own user made
// it. Each process keeps the lock files it has used open. Where the folder
// takes no new file but the profile is writable, the profile itself is locked and rewritten in
// place: a reader that reads just then can see the new bytes over the old
// ones, with the old file's tail behind them when the file got shorter.
// Reads take no lock. A program of another maker that writes the same file
// must take the same lock (flock on "<file>.lock", or on the file itself
// where no lock file can be had).
#pragma once

#include <cstddef>
#include <string_view>

#include "platform/files.h"

namespace platform {

// A profile larger than this is not one of ours (the status file holds a few
// dozen bytes): reads of it give the fallback and writes to it are refused
// and leave it as it is, rather than reading or rewriting without bound.
inline constexpr std::size_t kMaxProfileFileBytes = 1024 * 1024;

enum class ProfileWriteResult {
  kWritten = 0,
  // Nothing was touched: the names or the value would break the file's lines
  // (an empty name, a line break or NUL anywhere, ']' in the section, '=' in
  // the key or a key that starts like a section or a comment: '[', ';', '#'),
  // or the file would grow past kMaxProfileFileBytes.
  kRefused,
  // The file is not one to rewrite: not a regular file, larger than
  // kMaxProfileFileBytes, or unreadable. It is left as it is.
  kUnusable,
  // The file cannot be written: a missing folder, or no permission to write
  // either the file or its folder, or a read-only file system.
  kCannotWrite,
  // Writing failed part way (a full disk). Replaced through a temporary, the
  // file is as it was; rewritten in place, it may be partly new.
  kWriteFailed,
  // The path leads through a symbolic link that neither root nor the
  // writer's own user made (see platform::FileResult::kLinkRefused);
  // nothing was touched.
  kLinkRefused,
};

// Sets `key` in `section` to `value`, with the durability the caller needs.
// With Durability::kVisible, a key that holds the value already leaves the
// file as it is (its bytes would not change; its modification time does
// not either).
ProfileWriteResult WriteProfileValue(std::string_view path, std::string_view section, std::string_view key,
                                     std::string_view value, Durability durability);

// One key and its value, for WriteProfileValues.
struct ProfileKeyValue {
  std::string_view key;
  std::string_view value;
};

// Sets several keys of `section` as WriteProfileValue sets one, in the order
// given. On Linux they are all in one new file: a reader sees none of them
// or all, never a later one without an earlier one. On Windows each is one
// WritePrivateProfileString, in that order. Nothing is written when any
// name or value is refused.
ProfileWriteResult WriteProfileValues(std::string_view path, std::string_view section,
                                      const ProfileKeyValue* pairs, std::size_t count, Durability durability);

// As WritePrivateProfileString: the write of WriteProfileValue with
// Durability::kVisible (the new file is whole for readers at once, and not
// forced to disk), true when it was written.
bool WriteProfileString(std::string_view path, std::string_view section, std::string_view key,
                        std::string_view value);

// Copies the value of `key` in `section` (or `fallback` when the file, the
// section or the key is missing) into `out`, cut to `size` - 1 bytes and
// ended with a NUL. Returns the number of bytes copied, without the NUL. A
// `size` of 0 copies nothing and returns 0.
//
// As GetPrivateProfileString does: the value is trimmed of blanks, one pair of
// matching quotes around it (' or ") is dropped, and trailing blanks of the
// fallback are dropped. A value holding a NUL byte reads as far as the NUL.
std::size_t GetProfileString(std::string_view path, std::string_view section, std::string_view key,
                             std::string_view fallback, char* out, std::size_t size);

// Where a lookup of `key` in `section` ended, for callers that must tell a
// missing section from a missing key (the registry file does).
enum class ProfileLookup {
  kNoSection = 0,  // no readable file, or no such section in it
  kNoKey,          // the section is there, the key is not
  kFound,
};

// Finds the value of `key` in `section`, read as GetProfileString reads it
// (trimmed, one pair of quotes dropped, up to a NUL), into `value`.
ProfileLookup FindProfileValue(std::string_view path, std::string_view section, std::string_view key,
                               std::string& value);

}  // namespace platform
