#include "platform/named_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "posix/lock_file_name.h"
#include "posix/path_conversion.h"
#include "posix/runtime_folder.h"

namespace platform {
namespace {

constexpr std::size_t kMaxFileNameBytes = 255;
constexpr std::string_view kLockSuffix = ".lock";

bool IsUnsafeInFileName(unsigned char c) { return c == '/' || c == '\\' || c < 0x20 || c == 0x7F; }

}  // namespace

std::string posix::NamedLockFileName(std::string_view cp949_name) {
  if (cp949_name.empty()) return {};
  // The suffix also keeps "." and ".." from naming folders, and a mutex
  // called "Varnik" from meeting the agent's socket.
  std::string name = posix::FileSystemPath(cp949_name);
  for (char& c : name) {
    if (IsUnsafeInFileName(static_cast<unsigned char>(c))) c = '_';
  }
  name.append(kLockSuffix);
  if (name.size() > kMaxFileNameBytes) return {};
  return name;
}

NamedLockStatus NamedLock::Acquire(std::string_view cp949_name) {
  Release();
  m_Path.clear();
  const std::string file_name = posix::NamedLockFileName(cp949_name);
  if (file_name.empty()) {
    m_LastError = cp949_name.empty() ? EINVAL : ENAMETOOLONG;
    return NamedLockStatus::kFailed;
  }
  const posix::RuntimeFolder folder = posix::OpenRuntimeFolder(true);
  if (folder.status != posix::RuntimeFolderStatus::kOk) {
    m_LastError = folder.error != 0 ? folder.error : EACCES;
    return NamedLockStatus::kFailed;
  }
  m_Path = folder.path + "/" + file_name;
  const int fd = ::open(m_Path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    m_LastError = errno;
    return NamedLockStatus::kFailed;
  }
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    m_LastError = errno;
    ::close(fd);
    return m_LastError == EWOULDBLOCK ? NamedLockStatus::kAlreadyExists : NamedLockStatus::kFailed;
  }
  m_Handle = fd;
  m_LastError = 0;
  return NamedLockStatus::kAcquired;
}

void NamedLock::Release() {
  if (m_Handle < 0) return;
  ::close(static_cast<int>(m_Handle));  // closing drops the flock
  m_Handle = -1;
}

}  // namespace platform
