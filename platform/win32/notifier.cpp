#include "platform/notifier.h"

#include <windows.h>

#include <mutex>
#include <string>

namespace platform {
namespace {

// A console takes UTF-16; anything else (a file, a pipe) takes the program's
// own bytes, CP949 text as every ANSI program writes it.
void WriteBlock(HANDLE to, const std::string& cp949) {
  DWORD mode = 0;
  if (::GetConsoleMode(to, &mode) != 0) {
    const int n = ::MultiByteToWideChar(949, 0, cp949.data(), static_cast<int>(cp949.size()), nullptr, 0);
    if (n > 0) {
      std::wstring wide(static_cast<std::size_t>(n), L'\0');
      ::MultiByteToWideChar(949, 0, cp949.data(), static_cast<int>(cp949.size()), wide.data(), n);
      DWORD written = 0;
      ::WriteConsoleW(to, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
      return;
    }
  }
  const char* p = cp949.data();
  DWORD left = static_cast<DWORD>(cp949.size());
  while (left > 0) {
    DWORD written = 0;
    if (::WriteFile(to, p, left, &written, nullptr) == 0 || written == 0) break;
    p += written;
    left -= written;
  }
}

}  // namespace

void StderrNotifier::ShowMessage(std::string_view text, std::string_view caption) {
  std::string block = "[";
  block += caption.empty() ? std::string("Varnik") : std::string(caption);
  block += "] ";
  block.append(text);
  block += '\n';
  // One write per message so that boxes from two threads never interleave.
  static std::mutex serialise;
  std::lock_guard<std::mutex> lock(serialise);
  const HANDLE to = ::GetStdHandle(STD_ERROR_HANDLE);
  if (to == nullptr || to == INVALID_HANDLE_VALUE) return;  // a program without standard error
  WriteBlock(to, block);
}

}  // namespace platform
