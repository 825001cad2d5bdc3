// How a file is replaced whole on Linux, shared by the whole-file writes and
// the profile strings: a temporary beside the file renamed over it, or, where
// the folder takes no new file, the file rewritten in place.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <string>

#include "platform/files.h"

namespace platform::posix {

// Whether a write may go through a symbolic link owned by `link_owner` for
// a writer running as `writer`: the link's owner is root or the writer
// itself, as the kernel's protected-links rule has it. A link that anyone
// else made (another member of a group-writable folder's group) could
// point the write at a file of the writer's own that the link's maker may
// not write.
bool TrustedLinkOwner(uid_t link_owner, uid_t writer);

enum class LinkOutcome {
  kFollowed,
  // The links go round in a circle or run deeper than the system allows.
  kTooDeep,
  // A link on the way is neither root's nor the writer's (see
  // TrustedLinkOwner); nothing was followed.
  kUntrustedLink,
};

// The file that `path` names once its symbolic links are followed (a link to
// a link too, relative targets taken from the link's folder); `path` itself
// when it is no link. A target that does not exist yet is still named, so a
// write through a dangling link creates it. `found`, when given, gets the
// status of what `target` names (as lstat gives it: the target is no link),
// or st_mode 0 when nothing is there (or it cannot be looked at).
LinkOutcome FollowFileLinks(const std::string& path, std::string& target, struct stat* found = nullptr);

enum class TemporaryOutcome {
  kReplaced,
  // The folder takes no new file (no permission, a read-only file system):
  // nothing was changed, and a rewrite in place may still be possible.
  kFolderRefuses,
  // No temporary for another reason (a missing folder, a name too long).
  kCannotCreate,
  // The temporary could not be written, flushed or renamed; it is removed
  // again and the file is as it was.
  kWriteFailed,
};

// Writes the bytes to a new temporary in the folder of `target` and renames
// it over `target`. With FileAccess::kAsReplaced the temporary gets the
// permission bits of `replaced` when it is given (the file it replaces),
// otherwise what a new file gets; with kPrivate it is private from its
// creation on, before any byte is in it. kSynced flushes the temporary
// before the rename and the folder after it.
//
// The displaced file is removed, or, where SetDisplacedFileReuse asked for
// it, kept for the next replacement of the same file while nobody else has
// it open (see KeptFiles in file_replace.cpp).
TemporaryOutcome ReplaceThroughTemporary(const std::string& target, const void* bytes, std::size_t count,
                                         Durability durability, const struct stat* replaced,
                                         FileAccess access = FileAccess::kAsReplaced);

// See platform::ReuseDisplacedFiles.
void SetDisplacedFileReuse(bool on);

// Where the file at `target` (its status, as stat gives it, in `named`) is
// the one this process's last replacement put there and still holds, runs
// `read` on that descriptor, under the lock of the kept files, and returns
// what it returns: no open and no close for a writer that reads the file
// before it writes it. False, without calling it, otherwise (and without
// looking at the file at all where reuse is off).
bool ReadKeptFile(const std::string& target, struct stat& named,
                  bool (*read)(int fd, const struct stat& named, void* context), void* context);

// open(2) with O_NONBLOCK added, for readers that must never wait (a FIFO in
// a file's place). An open that would wait for a lease (EWOULDBLOCK, which
// an open of a file meets for nothing else) is tried again: it found a
// displaced file being rewritten, and the name leads to the current one.
int OpenWithoutWaiting(const char* path, int flags, mode_t mode = 0);

// The folder part of a path ("." for a bare name).
std::string FolderOf(const std::string& path);

// The permission bits of a kPrivate file: 0660 when `folder` is shared with
// its group (setgid, group-writable) and the open file `fd` has that group,
// else 0600.
mode_t PrivateMode(int fd, const std::string& folder);

// Gives the open file `fd` the kPrivate bits; false when it may not (not
// ours).
bool MakePrivate(int fd, const std::string& folder);

// Removes the stale temporaries of ReplaceThroughTemporary in `folder`, of
// the file `of_file` alone when it is not empty (see
// platform::RemoveStaleTemporaries).
std::size_t RemoveStaleTemporariesIn(const std::string& folder, const std::string& of_file);

// The errors with which a folder refuses a new file, for which a rewrite in
// place is the way left.
bool FolderRefusal(int error);

// Rewrites the open regular file `fd` with the bytes: written from offset 0,
// then cut to their length, so a reader of a file that keeps its size never
// sees it shorter. kSynced flushes the data before returning. False when a
// write, the cut or the flush fails (the file may then be partly new).
bool RewriteInPlace(int fd, const void* bytes, std::size_t count, Durability durability);

// Waits for an exclusive flock on `fd`; false on an error other than EINTR.
bool LockExclusive(int fd);

}  // namespace platform::posix
