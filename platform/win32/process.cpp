#include "platform/process.h"

#include <windows.h>

#include <cstdio>

namespace platform {

// TerminateProcess on the process itself: no atexit handler, no static
// destructor and no DLL detach runs, and the other threads end with it.
void EndProcess(int exit_code) {
  std::fflush(nullptr);
  ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(exit_code));
  ::ExitProcess(static_cast<UINT>(exit_code));  // not reached
}

// SetThreadDescription (Windows 10 and later), looked up at run time so that
// the program still starts on older systems, where the name is simply not
// given. Up to 15 characters, as on Linux.
void NameThisThread(const char* name) {
  using Describe = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  const HMODULE kernel = ::GetModuleHandleA("kernel32.dll");
  if (kernel == nullptr || name == nullptr) return;
  const auto describe = reinterpret_cast<Describe>(
      reinterpret_cast<void (*)()>(::GetProcAddress(kernel, "SetThreadDescription")));
  if (describe == nullptr) return;
  wchar_t wide[16] = {};
  for (std::size_t i = 0; i + 1 < sizeof wide / sizeof wide[0] && name[i] != '\0'; ++i) {
    wide[i] = static_cast<unsigned char>(name[i]);  // ASCII names
  }
  describe(::GetCurrentThread(), wide);
}

}  // namespace platform
