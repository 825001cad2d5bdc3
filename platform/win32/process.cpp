#include "platform/process.h"

#include <windows.h>

#include <cstdio>
#include <string>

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

// Windows cannot replace a process's program: the program beside this one
// starts with this process's own command line (argv unchanged, argv[0]
// included), its standard handles and its folder, and this process waits
// for it and ends with its exit code.
std::string ReplaceWithProgramBeside(const char* name, char** argv) {
  (void)argv;  // the command line the system keeps is the same text
  char self[MAX_PATH] = {};
  const DWORD length = ::GetModuleFileNameA(nullptr, self, sizeof self);
  if (length == 0 || length >= sizeof self) return "its own path is unknown";
  std::string path(self, length);
  const std::size_t slash = path.find_last_of("\\/");
  path.resize(slash == std::string::npos ? 0 : slash + 1);
  path += name;
  if (path.size() < 4 || path.compare(path.size() - 4, 4, ".exe") != 0) path += ".exe";
  std::string command_line = ::GetCommandLineA();
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  std::fflush(nullptr);
  if (::CreateProcessA(path.c_str(), command_line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                       &startup, &started) == 0) {
    return path + ": error " + std::to_string(::GetLastError());
  }
  ::CloseHandle(started.hThread);
  ::WaitForSingleObject(started.hProcess, INFINITE);
  DWORD exit_code = 1;
  ::GetExitCodeProcess(started.hProcess, &exit_code);
  ::CloseHandle(started.hProcess);
  EndProcess(static_cast<int>(exit_code));
  return {};  // not reached
}

}  // namespace platform
