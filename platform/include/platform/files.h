// Whole-file operations on paths given in the system's CP949 text. On Linux
// the path is converted to UTF-8 before it reaches the file system.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace platform {

enum class FileResult {
  kOk = 0,
  // The file cannot be written at all: neither a temporary beside it nor the
  // file itself could be opened (a missing folder, no permission on the
  // folder and the file, a read-only file system, something that is not a
  // regular file). Nothing was changed.
  kCannotOpen,
  // Opened, but writing, flushing or renaming failed (a full disk).
  kWriteFailed,
  // The path leads through a symbolic link that neither root nor the
  // writer's own user made; it is not followed, and nothing was changed.
  kLinkRefused,
};

// What a caller needs of a replaced file beyond "a reader sees the old file
// or the whole new one", which every replacement gives.
enum class Durability {
  // Nothing more: the new file is left to the system's own write-back, so a
  // crash of the machine (not of the program) may bring back the old one or
  // leave an empty one.
  // For the files the POS side and the terminal wait for (the status file,
  // the result files, the signature bitmap), which the next answer writes
  // again anyway, and which the profile-string call they stand for never
  // forced to disk either.
  kVisible,
  // The file and its folder are flushed to disk before the call returns, so
  // the new file survives a power cut: for what would otherwise be lost for
  // good (the settings the user saved).
  kSynced,
};

// Who may open a file that a write makes anew.
enum class FileAccess {
  // Whoever could open the file it replaces; a new file gets what the umask
  // leaves. For files every user of the PC may read (the status file, the
  // settings, the signature bitmap).
  kAsReplaced,
  // Its owner alone (0600), or its owner and the folder's group (0660) where
  // the folder is shared with its group: group-writable with the setgid bit,
  // as the package makes the install folder and its log folder for the
  // group "rurivo", and the file has that group. Whoever else could read
  // the file it replaces cannot read the new one. For card data (the result
  // files) and the log. Those who may write the folder may replace its files
  // anyway, so its group loses nothing it could keep.
  kPrivate,
};

// Reads at most `capacity` bytes from the start of the file into `buffer`.
// Returns the number of bytes read (0 for an empty file), or -1 when the file
// cannot be opened, is not a regular file (a FIFO, a device, a folder: never
// waited for, and a device is never opened), or a read fails part way.
// Never writes past `capacity`.
long ReadFilePrefix(std::string_view path, void* buffer, std::size_t capacity);
// The same for the last `capacity` bytes (or fewer) of the file.
long ReadFileTail(std::string_view path, void* buffer, std::size_t capacity);

// Replaces the file with exactly `count` bytes.
//
// The bytes go to a temporary file in the file's folder, which then takes the
// file's name (renamed over it, or the two names swapped and the old file
// removed): a reader sees either the old file or the whole new one, and a
// failure (a full disk) leaves the old file as it was. The new file keeps
// the permissions of the one it replaces. A symbolic link is followed (its
// target is replaced and the link stays) when root or the writer's own user
// made it; another user's link is refused (kLinkRefused), as the kernel's
// protected links refuse it in a shared folder.
//
// Only where the folder takes no new file (no permission, as in an install
// folder whose files alone were made writable) is the file rewritten in
// place instead, under an exclusive lock on it: the bytes from its start,
// then the file cut to their length. A reader can then catch the file in the
// middle of that rewrite; a failed rewrite leaves it partly new.
//
// `access` says who may open the new file (see FileAccess; a rewrite in place
// narrows the file to kPrivate only where it is ours to change).
FileResult ReplaceFile(std::string_view path, const void* bytes, std::size_t count, Durability durability,
                       FileAccess access = FileAccess::kAsReplaced);

// For a process that writes the same few files again and again and owns its
// signals (the agent): the file that each kVisible replacement displaces is
// kept under a temporary name beside it, and the next replacement of that
// file writes into it instead of making a new one, while nobody else has it
// open (a reader still reading it keeps it, and a new file is made). Readers
// see what they saw before: the old file or the whole new one. Off (the
// default) removes what was kept. Until then one temporary per replaced file
// stays beside it; a crash leaves it to RemoveStaleTemporaries.
void ReuseDisplacedFiles(bool on);

// Removes what a writer killed in the middle of ReplaceFile or
// WriteProfileValue left in `folder`: its temporaries, named
// "<file>.tmp.<process id>.<number>", regular files whose process no longer
// runs (one of another user's processes still counts as running); only
// those of the file named `of_file` when it is given. Returns how many were
// removed. For start-up, before the first write: such a leftover may hold
// card data.
std::size_t RemoveStaleTemporaries(std::string_view folder, std::string_view of_file = {});

bool DirectoryExists(std::string_view path);

// Appends `count` bytes to the file, creating it when missing but never
// creating its folder; a file it creates is FileAccess::kPrivate. Only a
// regular file is appended to, and opening never waits (a FIFO in the file's
// place is refused like a file that cannot be opened). Returns false when the
// file cannot be opened or the write fails.
bool AppendToFile(std::string_view path, const void* bytes, std::size_t count);

// What tells one version of a file from another: replacing the file, writing
// to it, cutting it or touching its times changes the stamp, and so does
// removing it (a missing file has a stamp of its own).
struct FileStamp {
  bool exists = false;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t modified_ns = 0;
  std::int64_t changed_ns = 0;  // the last change of the file's status, which nobody can set

  friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

// The stamp of the file a path names (a symbolic link is followed).
FileStamp StampOf(std::string_view path);

// What RemoveFileAt found and did.
enum class RemoveResult {
  kRemoved,   // a file (or a symbolic link, never its target) was removed
  kNoFile,    // nothing of that name
  kNotAFile,  // a folder, a FIFO or a device stands there: left alone
  kFailed,    // a file is there and could not be removed (read-only, no permission)
};

// Removes the file a path names, so that nobody reads it any more. A symbolic
// link is removed itself, never the file it points to. Removing needs no free
// space: it works on a full disk.
RemoveResult RemoveFileAt(std::string_view path);

}  // namespace platform
