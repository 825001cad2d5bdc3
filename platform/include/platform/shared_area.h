// Named shared memory: the answer and flag areas that the agent creates and
// the POS side reads. On Linux a POSIX shm object "/<ns><name>", mode 0600,
// where <ns> is $RURIVO_D1_NAMESPACE (empty in production).
//
// The owner holds an OFD write lock on byte 0 for as long as it has the area,
// readers an OFD read lock on byte 1 while they have it mapped. A name that
// is taken while nobody holds byte 0 is a stale object of an owner that died:
// the next owner removes it and creates a new one, also when a reader still
// maps the old one. Readers notice that by the object's identity (inode).
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace platform {

// The system-wide object name of an area: "/" + namespace + name.
std::string SharedAreaObjectName(std::string_view name);

enum class AreaStatus {
  kOk = 0,
  kCreateFailed,   // the object cannot be made (bad name, no room, no access)
  kAlreadyExists,  // a live owner has it: ERROR_ALREADY_EXISTS
  kMapFailed,      // made, but it cannot be mapped
};

// The owner's side: creates the area zero-filled and keeps it until Release
// or destruction, which unmap it, remove the name and close the object.
class SharedArea {
 public:
  SharedArea();
  ~SharedArea();
  SharedArea(const SharedArea&) = delete;
  SharedArea& operator=(const SharedArea&) = delete;

  // A held area is released first. On failure nothing is left behind: no
  // mapping, no descriptor, and no name of this owner's making.
  AreaStatus Create(std::string_view name, std::size_t size);
  // Safe to call twice, and on an area that was never created.
  void Release();

  unsigned char* data() const { return m_Data; }
  std::size_t size() const { return m_Size; }
  bool is_open() const { return m_Data != nullptr; }
  // errno of the last failure, kept for the process's exit code
  // (EEXIST for kAlreadyExists).
  int last_error() const { return m_LastError; }
  // After a failed Create: the user id that owns the object holding the
  // name, when that is another user (who can keep the agent from starting);
  // -1 otherwise.
  long foreign_owner() const { return m_ForeignOwner; }
  // The system-wide name of the area ("/MemMapDouble2").
  const std::string& object_name() const { return m_ObjectName; }
  // True while some reader has the area mapped (its lock on byte 1).
  bool ReadersAttached() const;

 private:
  struct Object;  // the open object, as the system knows it
  std::unique_ptr<Object> m_Object;
  unsigned char* m_Data = nullptr;
  std::size_t m_Size = 0;
  int m_LastError = 0;
  long m_ForeignOwner = -1;
  std::string m_ObjectName;
};

enum class ViewStatus {
  kOk = 0,
  kMissing,   // no area of that name
  kTooSmall,  // smaller than asked for (or still being made)
  kFailed,    // no access, no lock, or it cannot be mapped
};

// A reader's side: a read-only mapping of the whole area.
class SharedAreaView {
 public:
  SharedAreaView();
  ~SharedAreaView();
  SharedAreaView(const SharedAreaView&) = delete;
  SharedAreaView& operator=(const SharedAreaView&) = delete;

  // Maps the area read-only; it must hold at least `minimum_size` bytes, so
  // that a reader of that many bytes never reads past the mapping. An open
  // view is closed first.
  ViewStatus Open(std::string_view name, std::size_t minimum_size);
  void Close();

  const unsigned char* data() const { return m_Data; }
  std::size_t size() const { return m_Size; }
  bool is_open() const { return m_Data != nullptr; }
  int last_error() const { return m_LastError; }

  // True when the name no longer leads to the object this view maps: the
  // owner released it, or a new owner made a new one. The reader then closes
  // and opens again. False while it cannot tell (no view, no descriptors).
  bool IsStale() const;
  // True while an owner holds the mapped object (its lock on byte 0).
  bool OwnerAlive() const;

 private:
  struct Object;
  std::unique_ptr<Object> m_Object;
  const unsigned char* m_Data = nullptr;
  std::size_t m_Size = 0;
  int m_LastError = 0;
  std::string m_ObjectName;
};

}  // namespace platform
