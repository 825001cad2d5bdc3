#include "disk_flushes.h"

#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

namespace testing_support {

std::optional<int> DiskFlushesOf(const std::function<void()>& work) {
  const pid_t child = ::fork();
  if (child == 0) {
    if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) ::_exit(99);
    ::raise(SIGSTOP);
    work();
    ::_exit(0);
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFSTOPPED(status)) return std::nullopt;
  ::ptrace(PTRACE_SETOPTIONS, child, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
  int flushes = 0;
  int pass_signal = 0;
  for (;;) {
    if (::ptrace(PTRACE_SYSCALL, child, nullptr, pass_signal) != 0) return std::nullopt;
    pass_signal = 0;
    if (::waitpid(child, &status, 0) != child) return std::nullopt;
    if (WIFEXITED(status)) return WEXITSTATUS(status) == 0 ? std::optional<int>(flushes) : std::nullopt;
    if (WIFSIGNALED(status)) return std::nullopt;
    if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
      pass_signal = WSTOPSIG(status);  // the child's own signal, handed on
      continue;
    }
    __ptrace_syscall_info info{};
    if (::ptrace(PTRACE_GET_SYSCALL_INFO, child, sizeof info, &info) <= 0 ||
        info.op != PTRACE_SYSCALL_INFO_ENTRY) {
      continue;
    }
    const auto nr = static_cast<long>(info.entry.nr);
    if (nr == SYS_fsync || nr == SYS_fdatasync || nr == SYS_syncfs || nr == SYS_sync ||
        nr == SYS_sync_file_range) {
      ++flushes;
    }
  }
}

}  // namespace testing_support
