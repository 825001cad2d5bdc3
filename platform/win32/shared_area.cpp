// Named shared memory with CreateFileMappingA on the paging file: the name
// lives as long as any process holds the object, which is how the system
// knows that an area "already exists" (ERROR_ALREADY_EXISTS) while a web page
// or POS program that opened it before the agent still holds it.
//
// What Windows does not say by itself is whether the owner still lives: a
// reader's handle keeps the object (and its name) after the agent has ended.
// The owner therefore holds a second named object beside the area, the event
// "<name>#owner", for exactly as long as it holds the area (the system
// closes it with a process that dies); readers hold "<name>#reader" while
// they have a view. Neither event is ever signalled: only their existence
// counts.
#include "platform/shared_area.h"

#include <windows.h>

#include <cstring>

#include "common/area_name.h"

namespace platform {
namespace {

constexpr char kOwnerSuffix[] = "#owner";
constexpr char kReaderSuffix[] = "#reader";

// Whether a named event exists now (somebody holds it).
bool EventExists(const std::string& name) {
  const HANDLE event = ::OpenEventA(SYNCHRONIZE, FALSE, name.c_str());
  if (event == nullptr) return ::GetLastError() == ERROR_ACCESS_DENIED;  // it exists, not ours to open
  ::CloseHandle(event);
  return true;
}

// A name the object namespace takes: no backslash (which would name another
// namespace), and room within MAX_PATH for the marks' suffixes.
bool UsableName(const std::string& name) {
  return common::CheckAreaName(name, '\\', MAX_PATH - sizeof kReaderSuffix - 1) ==
         common::AreaNameCheck::kUsable;
}

}  // namespace

struct SharedArea::Object {
  HANDLE mapping = nullptr;
  HANDLE owner_mark = nullptr;
};

struct SharedAreaView::Object {
  HANDLE mapping = nullptr;
  HANDLE reader_mark = nullptr;
};

SharedArea::SharedArea() : m_Object(std::make_unique<Object>()) {}
SharedArea::~SharedArea() { Release(); }

SharedAreaView::SharedAreaView() : m_Object(std::make_unique<Object>()) {}
SharedAreaView::~SharedAreaView() { Close(); }

// The name in the session's namespace ("MemMapDouble2"), after the tests'
// namespace when one is set.
std::string SharedAreaObjectName(std::string_view name) { return common::NamespacedAreaName("", name); }

AreaStatus SharedArea::Create(std::string_view name, std::size_t size) {
  Release();
  m_ForeignOwner = -1;
  m_ObjectName = SharedAreaObjectName(name);
  if (!UsableName(m_ObjectName) || !common::UsableAreaSize(size, 0x7FFFFFFFu)) {
    m_LastError = ERROR_INVALID_PARAMETER;
    return AreaStatus::kCreateFailed;
  }
  const HANDLE mapping = ::CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                              static_cast<DWORD>(size), m_ObjectName.c_str());
  if (mapping == nullptr) {
    m_LastError = static_cast<int>(::GetLastError());
    return AreaStatus::kCreateFailed;
  }
  if (::GetLastError() == ERROR_ALREADY_EXISTS) {
    ::CloseHandle(mapping);
    m_LastError = ERROR_ALREADY_EXISTS;
    return AreaStatus::kAlreadyExists;
  }
  void* view = ::MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, size);
  if (view == nullptr) {
    m_LastError = static_cast<int>(::GetLastError());
    ::CloseHandle(mapping);
    return AreaStatus::kMapFailed;
  }
  const std::string mark = m_ObjectName + kOwnerSuffix;
  const HANDLE owner_mark = ::CreateEventA(nullptr, TRUE, FALSE, mark.c_str());
  if (owner_mark == nullptr) {
    m_LastError = static_cast<int>(::GetLastError());
    ::UnmapViewOfFile(view);
    ::CloseHandle(mapping);
    return AreaStatus::kCreateFailed;
  }
  std::memset(view, 0, size);  // the paging file's pages are zero; said once more
  m_Object->mapping = mapping;
  m_Object->owner_mark = owner_mark;
  m_Data = static_cast<unsigned char*>(view);
  m_Size = size;
  m_LastError = 0;
  return AreaStatus::kOk;
}

void SharedArea::Release() {
  if (m_Data != nullptr) ::UnmapViewOfFile(m_Data);
  m_Data = nullptr;
  m_Size = 0;
  // The mark goes first: a reader that looks now finds no owner.
  if (m_Object->owner_mark != nullptr) ::CloseHandle(m_Object->owner_mark);
  m_Object->owner_mark = nullptr;
  if (m_Object->mapping != nullptr) ::CloseHandle(m_Object->mapping);
  m_Object->mapping = nullptr;
}

bool SharedArea::ReadersAttached() const {
  return m_Object->mapping != nullptr && EventExists(m_ObjectName + kReaderSuffix);
}

ViewStatus SharedAreaView::Open(std::string_view name, std::size_t minimum_size) {
  Close();
  m_ObjectName = SharedAreaObjectName(name);
  if (!UsableName(m_ObjectName)) {
    m_LastError = ERROR_INVALID_PARAMETER;
    return ViewStatus::kFailed;
  }
  const HANDLE mapping = ::OpenFileMappingA(FILE_MAP_READ, FALSE, m_ObjectName.c_str());
  if (mapping == nullptr) {
    const DWORD error = ::GetLastError();
    m_LastError = static_cast<int>(error);
    return error == ERROR_FILE_NOT_FOUND ? ViewStatus::kMissing : ViewStatus::kFailed;
  }
  void* view = ::MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
  if (view == nullptr) {
    m_LastError = static_cast<int>(::GetLastError());
    ::CloseHandle(mapping);
    return ViewStatus::kFailed;
  }
  // The view covers the whole object, rounded up to whole pages.
  MEMORY_BASIC_INFORMATION region{};
  if (::VirtualQuery(view, &region, sizeof region) == 0 || region.RegionSize < minimum_size) {
    m_LastError = ERROR_INVALID_PARAMETER;
    ::UnmapViewOfFile(view);
    ::CloseHandle(mapping);
    return ViewStatus::kTooSmall;
  }
  const std::string mark = m_ObjectName + kReaderSuffix;
  m_Object->reader_mark = ::CreateEventA(nullptr, TRUE, FALSE, mark.c_str());
  m_Object->mapping = mapping;
  m_Data = static_cast<const unsigned char*>(view);
  m_Size = region.RegionSize;
  m_LastError = 0;
  return ViewStatus::kOk;
}

void SharedAreaView::Close() {
  if (m_Data != nullptr) ::UnmapViewOfFile(m_Data);
  m_Data = nullptr;
  m_Size = 0;
  if (m_Object->reader_mark != nullptr) ::CloseHandle(m_Object->reader_mark);
  m_Object->reader_mark = nullptr;
  if (m_Object->mapping != nullptr) ::CloseHandle(m_Object->mapping);
  m_Object->mapping = nullptr;
}

// While this view holds the object, nobody can make a new one of the name;
// the view is out of date once its owner has let go.
bool SharedAreaView::IsStale() const { return m_Object->mapping != nullptr && !OwnerAlive(); }

bool SharedAreaView::OwnerAlive() const {
  return m_Object->mapping != nullptr && EventExists(m_ObjectName + kOwnerSuffix);
}

}  // namespace platform
