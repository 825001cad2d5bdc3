// How many calls that force data to disk a piece of work makes, for the
// tests that check which writes wait for the disk and which do not.
#pragma once

#include <functional>
#include <optional>

namespace testing_support {

// How many calls that force data to disk (fsync, fdatasync, syncfs, sync,
// sync_file_range) `work` makes, counted by tracing a child process that
// runs it; nothing when this system lets no process trace its child.
std::optional<int> DiskFlushesOf(const std::function<void()>& work);

}  // namespace testing_support
