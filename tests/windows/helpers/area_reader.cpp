// A reader of the agent's areas as a web page's control or a POS program
// reads them: OpenFileMappingA with FILE_MAP_READ, MapViewOfFile.
//
//   area_reader read            prints "flag=<digit> answer=<text>" or
//                               "missing=<area> error=<n>"
//   area_reader hold SECONDS    opens both, prints "holding", keeps them
//                               open that long (or until its input closes)
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct Area {
  HANDLE mapping = nullptr;
  const char* view = nullptr;
};

bool Open(const char* name, Area& area) {
  area.mapping = OpenFileMappingA(FILE_MAP_READ, FALSE, name);
  if (area.mapping == nullptr) {
    std::printf("missing=%s error=%lu\n", name, static_cast<unsigned long>(GetLastError()));
    return false;
  }
  area.view = static_cast<const char*>(MapViewOfFile(area.mapping, FILE_MAP_READ, 0, 0, 0));
  if (area.view == nullptr) {
    std::printf("unmapped=%s error=%lu\n", name, static_cast<unsigned long>(GetLastError()));
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string command = argv[1];
  Area answer;
  Area flag;
  if (!Open("MemMapInt", flag) || !Open("MemMapDouble2", answer)) return 1;
  if (command == "read") {
    // The answer is text ending in a NUL within the area's 3,000 bytes.
    std::printf("flag=%c answer=%.*s\n", flag.view[0] != '\0' ? flag.view[0] : '-',
                static_cast<int>(strnlen(answer.view, 3000)), answer.view);
    return 0;
  }
  if (command == "hold" && argc >= 3) {
    std::printf("holding\n");
    std::fflush(stdout);
    Sleep(static_cast<DWORD>(std::atoi(argv[2])) * 1000u);
    return 0;
  }
  return 2;
}
