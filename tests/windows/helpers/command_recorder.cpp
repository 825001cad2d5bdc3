// Stands in for a system tool whose effect Wine does not keep (icacls: Wine
// keeps no access lists of files), so that a test can see how a program
// called it: appends its command line, as UTF-8, as one line to the file
// that %RURIVO_RECORD_FILE% names, and ends with the exit code
// %RURIVO_RECORD_EXIT% (0 when unset).
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main() {
  const wchar_t* line = ::GetCommandLineW();
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, line, -1, nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(size > 0 ? size : 1), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, line, -1, utf8.data(), size, nullptr, nullptr);
  utf8.resize(std::char_traits<char>::length(utf8.c_str()));
  char file[MAX_PATH] = {};
  if (::GetEnvironmentVariableA("RURIVO_RECORD_FILE", file, sizeof file) == 0) return 100;
  FILE* out = std::fopen(file, "ab");
  if (out == nullptr) return 101;
  std::fprintf(out, "%s\n", utf8.c_str());
  std::fclose(out);
  char code[16] = {};
  if (::GetEnvironmentVariableA("RURIVO_RECORD_EXIT", code, sizeof code) == 0) return 0;
  return std::atoi(code);
}
