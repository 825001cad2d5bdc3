// A POS program's use of Quillo.dll: LoadLibraryA, GetProcAddress("GetBmp")
// and a stdcall call for each record, copying the bitmap it wrote.
//
//   getbmp_call DLL BITMAP OUTDIR RECORD...
//
// For record number i (from 0) prints "record=<i> result=<r> stack=<n>",
// and when GetBmp returned 1 copies BITMAP (SignBmp.bmp in the install
// folder) to OUTDIR\<i>.bmp. Exit status 0 when every record was called.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "stdcall_call.h"

namespace {

bool ReadWhole(const char* path, std::vector<unsigned char>& bytes) {
  const HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  const DWORD size = GetFileSize(file, nullptr);
  bytes.resize(size);
  DWORD got = 0;
  const bool ok = size == 0 || (ReadFile(file, bytes.data(), size, &got, nullptr) != 0 && got == size);
  CloseHandle(file);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: getbmp_call DLL BITMAP OUTDIR RECORD...\n");
    return 2;
  }
  const HMODULE library = LoadLibraryA(argv[1]);
  if (library == nullptr) {
    std::printf("error=load %lu\n", static_cast<unsigned long>(GetLastError()));
    return 1;
  }
  const FARPROC get_bmp = GetProcAddress(library, "GetBmp");
  if (get_bmp == nullptr) {
    std::printf("error=no GetBmp\n");
    return 1;
  }
  for (int i = 4; i < argc; ++i) {
    std::vector<unsigned char> record;
    if (!ReadWhole(argv[i], record)) {
      std::printf("error=read %s\n", argv[i]);
      return 1;
    }
    long stack_left = -1;
    const std::int32_t result = CallGetBmp(get_bmp, static_cast<std::uint32_t>(record.size()),
                                           record.empty() ? nullptr : record.data(), 7, -7, stack_left);
    std::printf("record=%d result=%d stack=%ld\n", i - 4, static_cast<int>(result), stack_left);
    if (result == 1) {
      const std::string copy = std::string(argv[3]) + "\\" + std::to_string(i - 4) + ".bmp";
      if (CopyFileA(argv[2], copy.c_str(), FALSE) == 0) {
        std::printf("error=copy %lu\n", static_cast<unsigned long>(GetLastError()));
        return 1;
      }
    }
  }
  std::fflush(stdout);
  return 0;
}
