#include "platform/shared_area.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <limits>
#include <memory>

#include "common/area_name.h"

namespace platform {
namespace {

// The owner's byte and the readers' byte of the OFD locks.
constexpr off_t kOwnerByte = 0;
constexpr off_t kReaderByte = 1;

// Losing the race for a stale name this often means someone keeps making it
// anew; give up rather than loop.
constexpr int kCreateAttempts = 8;

bool SetLock(int fd, short type, off_t byte) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = byte;
  lock.l_len = 1;
  return ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

// Whether a lock of `type` on `byte` would be refused by someone else's.
bool LockTaken(int fd, short type, off_t byte) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = byte;
  lock.l_len = 1;
  if (::fcntl(fd, F_OFD_GETLK, &lock) != 0) return false;
  return lock.l_type != F_UNLCK;
}

struct Identity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool operator==(const Identity&) const = default;
};

bool IdentityOf(int fd, Identity& id) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return false;
  id = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
  return true;
}

enum class NameLeads { kToIt, kElsewhere, kNowhere, kUnknown };

// Where `object_name` leads now, compared with the object `id`.
NameLeads WhereNameLeads(const std::string& object_name, const Identity& id) {
  const int fd = ::shm_open(object_name.c_str(), O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0) return errno == ENOENT ? NameLeads::kNowhere : NameLeads::kUnknown;
  Identity now;
  const bool known = IdentityOf(fd, now);
  ::close(fd);
  if (!known) return NameLeads::kUnknown;
  return now == id ? NameLeads::kToIt : NameLeads::kElsewhere;
}

// One leading slash, no other, and within the file system's name limit.
int CheckObjectName(const std::string& object_name) {
  switch (common::CheckAreaName(std::string_view(object_name).substr(1), '/', NAME_MAX)) {
    case common::AreaNameCheck::kUsable: return 0;
    case common::AreaNameCheck::kTooLong: return ENAMETOOLONG;
    case common::AreaNameCheck::kInvalid: break;
  }
  return EINVAL;
}

// The owner of the object behind `object_name` when it is another user's
// (POSIX shared memory lives in /dev/shm on Linux); -1 otherwise.
long ForeignOwnerOf(const std::string& object_name) {
  struct stat st {};
  const std::string path = "/dev/shm" + object_name;
  if (::stat(path.c_str(), &st) != 0 || st.st_uid == ::geteuid()) return -1;
  return static_cast<long>(st.st_uid);
}

}  // namespace

// The object's descriptor and its identity, by which the name is told to
// lead to it still (or to an object made anew).
struct SharedArea::Object {
  int fd = -1;
  Identity id;
};

struct SharedAreaView::Object {
  int fd = -1;
  Identity id;
};

SharedArea::SharedArea() : m_Object(std::make_unique<Object>()) {}
SharedArea::~SharedArea() { Release(); }

SharedAreaView::SharedAreaView() : m_Object(std::make_unique<Object>()) {}
SharedAreaView::~SharedAreaView() { Close(); }

std::string SharedAreaObjectName(std::string_view name) { return common::NamespacedAreaName("/", name); }

// The owner's protocol. Whoever makes the name holds byte 0 of its object and
// then checks that the name still leads there. Whoever finds the name taken
// tries to take byte 0 itself: if it can, the owner is gone, and it removes
// the name while holding that byte. Taking the byte, not only asking whether
// it is free (F_OFD_GETLK), keeps two agents starting together from both
// believing they own the area: between a maker's shm_open and its lock the
// byte looks free, and a second agent would remove the first one's new area.
AreaStatus SharedArea::Create(std::string_view name, std::size_t size) {
  Release();
  m_ForeignOwner = -1;
  m_ObjectName = SharedAreaObjectName(name);
  if (const int bad = CheckObjectName(m_ObjectName); bad != 0) {
    m_LastError = bad;
    return AreaStatus::kCreateFailed;
  }
  if (!common::UsableAreaSize(size, static_cast<std::size_t>(std::numeric_limits<off_t>::max()))) {
    m_LastError = EINVAL;
    return AreaStatus::kCreateFailed;
  }
  const char* object = m_ObjectName.c_str();
  for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
    const int fd = ::shm_open(object, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      Identity id;
      if (!SetLock(fd, F_WRLCK, kOwnerByte)) {
        const int e = errno;
        if (e == EAGAIN || e == EACCES) {
          // Another agent took our new object for stale in the instant
          // before our lock; the name is its now.
          ::close(fd);
          m_LastError = EEXIST;
          return AreaStatus::kAlreadyExists;
        }
        if (IdentityOf(fd, id) && WhereNameLeads(m_ObjectName, id) == NameLeads::kToIt) {
          ::shm_unlink(object);
        }
        ::close(fd);
        m_LastError = e;
        return AreaStatus::kCreateFailed;
      }
      if (!IdentityOf(fd, id) || WhereNameLeads(m_ObjectName, id) != NameLeads::kToIt) {
        // Removed as stale in that instant, and perhaps made anew by the
        // other agent.
        ::close(fd);
        m_LastError = EEXIST;
        return AreaStatus::kAlreadyExists;
      }
      // The umask may have narrowed the mode; the owner must read and write.
      (void)::fchmod(fd, 0600);
      AreaStatus status = AreaStatus::kOk;
      void* p = MAP_FAILED;
      if (::ftruncate(fd, static_cast<off_t>(size)) != 0) {
        status = AreaStatus::kCreateFailed;
      } else {
        p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (p == MAP_FAILED) status = AreaStatus::kMapFailed;
      }
      if (status != AreaStatus::kOk) {
        m_LastError = errno;
        ::shm_unlink(object);  // still ours: we hold byte 0
        ::close(fd);
        return status;
      }
      m_Object->fd = fd;
      m_Object->id = id;
      m_Data = static_cast<unsigned char*>(p);
      m_Size = size;
      m_LastError = 0;
      return AreaStatus::kOk;
    }
    if (errno != EEXIST) {
      m_LastError = errno;
      return AreaStatus::kCreateFailed;
    }

    const int old = ::shm_open(object, O_RDWR | O_CLOEXEC, 0);
    if (old < 0) {
      if (errno == ENOENT) continue;  // gone meanwhile: make it again
      // Somebody else's object (another user): the name is taken.
      m_LastError = errno;
      m_ForeignOwner = ForeignOwnerOf(m_ObjectName);
      return AreaStatus::kAlreadyExists;
    }
    if (!SetLock(old, F_WRLCK, kOwnerByte)) {
      const int e = errno;
      struct stat held {};
      if (::fstat(old, &held) == 0 && held.st_uid != ::geteuid())
        m_ForeignOwner = static_cast<long>(held.st_uid);
      ::close(old);
      if (e == EAGAIN || e == EACCES) {
        m_LastError = EEXIST;
        return AreaStatus::kAlreadyExists;
      }
      m_LastError = e;
      return AreaStatus::kCreateFailed;
    }
    // Byte 0 is ours: the owner is gone. Readers keep their mapping of the
    // old object; only the name goes.
    Identity stale;
    if (IdentityOf(old, stale) && WhereNameLeads(m_ObjectName, stale) == NameLeads::kToIt) {
      ::shm_unlink(object);
    }
    ::close(old);
  }
  m_LastError = EEXIST;
  return AreaStatus::kAlreadyExists;
}

void SharedArea::Release() {
  if (m_Data != nullptr) ::munmap(m_Data, m_Size);
  m_Data = nullptr;
  m_Size = 0;
  if (m_Object->fd >= 0) {
    // Remove the name before closing (closing drops byte 0, after which a
    // new owner may make the name again), and only if it is still ours.
    if (WhereNameLeads(m_ObjectName, m_Object->id) == NameLeads::kToIt) {
      ::shm_unlink(m_ObjectName.c_str());
    }
    ::close(m_Object->fd);
    m_Object->fd = -1;
  }
  m_Object->id = {};
}

bool SharedArea::ReadersAttached() const {
  return m_Object->fd >= 0 && LockTaken(m_Object->fd, F_WRLCK, kReaderByte);
}

ViewStatus SharedAreaView::Open(std::string_view name, std::size_t minimum_size) {
  Close();
  m_ObjectName = SharedAreaObjectName(name);
  if (const int bad = CheckObjectName(m_ObjectName); bad != 0) {
    m_LastError = bad;
    return ViewStatus::kFailed;
  }
  const int fd = ::shm_open(m_ObjectName.c_str(), O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0) {
    m_LastError = errno;
    return errno == ENOENT ? ViewStatus::kMissing : ViewStatus::kFailed;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    m_LastError = errno;
    ::close(fd);
    return ViewStatus::kFailed;
  }
  const auto size = static_cast<std::size_t>(st.st_size);
  // An owner between its shm_open and its ftruncate shows a size of 0.
  if (st.st_size <= 0 || size < minimum_size) {
    m_LastError = EINVAL;
    ::close(fd);
    return ViewStatus::kTooSmall;
  }
  if (!SetLock(fd, F_RDLCK, kReaderByte)) {
    m_LastError = errno;
    ::close(fd);
    return ViewStatus::kFailed;
  }
  void* p = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
  if (p == MAP_FAILED) {
    m_LastError = errno;
    ::close(fd);
    return ViewStatus::kFailed;
  }
  m_Object->fd = fd;
  m_Object->id = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
  m_Data = static_cast<const unsigned char*>(p);
  m_Size = size;
  m_LastError = 0;
  return ViewStatus::kOk;
}

void SharedAreaView::Close() {
  if (m_Data != nullptr) ::munmap(const_cast<unsigned char*>(m_Data), m_Size);
  m_Data = nullptr;
  m_Size = 0;
  if (m_Object->fd >= 0) ::close(m_Object->fd);  // drops the read lock
  m_Object->fd = -1;
  m_Object->id = {};
}

bool SharedAreaView::IsStale() const {
  if (m_Object->fd < 0) return false;
  const NameLeads leads = WhereNameLeads(m_ObjectName, m_Object->id);
  return leads == NameLeads::kNowhere || leads == NameLeads::kElsewhere;
}

bool SharedAreaView::OwnerAlive() const {
  return m_Object->fd >= 0 && LockTaken(m_Object->fd, F_RDLCK, kOwnerByte);
}

}  // namespace platform
