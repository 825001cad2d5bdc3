// A POS program at its simplest: finds the top-level window "Varnik" with
// FindWindowA and sends it one message with SendMessageTimeoutA.
//
//   pos_client find                      found HWND / not found
//   pos_client owner                     pid=<process> class=<name> of the window found
//   pos_client copydata HEX [WPARAM]     WM_COPYDATA with those bytes
//   pos_client send MESSAGE WPARAM LPARAM (numbers: decimal or 0x..)
//   pos_client post MESSAGE WPARAM LPARAM PostMessageA: for a command whose
//                                        handler runs a modal dialog
//   pos_client close                     WM_CLOSE
//
// Prints "result=<n>" with the window's result, or "error=<reason>"; exit
// status 0 only when the message was delivered.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr UINT kTimeoutMs = 15000;

bool ParseHex(const char* text, std::vector<unsigned char>& bytes) {
  std::string digits;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p != ' ') digits += *p;
  }
  if (digits.size() % 2 != 0) return false;
  for (std::size_t i = 0; i < digits.size(); i += 2) {
    char* end = nullptr;
    const std::string pair = digits.substr(i, 2);
    const unsigned long value = std::strtoul(pair.c_str(), &end, 16);
    if (end == nullptr || *end != '\0') return false;
    bytes.push_back(static_cast<unsigned char>(value));
  }
  return true;
}

int Send(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  DWORD_PTR result = 0;
  if (SendMessageTimeoutA(window, message, wparam, lparam, SMTO_NORMAL, kTimeoutMs, &result) == 0) {
    std::printf("error=send %lu\n", static_cast<unsigned long>(GetLastError()));
    return 1;
  }
  std::printf("result=%lld\n", static_cast<long long>(static_cast<LRESULT>(result)));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr,
                 "usage: pos_client find|owner|copydata HEX [WPARAM]|send MSG WPARAM LPARAM|post MSG WPARAM "
                 "LPARAM|close\n");
    return 2;
  }
  const std::string command = argv[1];
  const HWND window = FindWindowA(nullptr, "Varnik");
  if (command == "find") {
    if (window == nullptr) {
      std::printf("not found\n");
      return 1;
    }
    char name[64] = {};
    GetClassNameA(window, name, sizeof name);
    std::printf("found class=%s visible=%d\n", name, IsWindowVisible(window) ? 1 : 0);
    return 0;
  }
  if (command == "owner" && window != nullptr) {
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    char name[64] = {};
    GetClassNameA(window, name, sizeof name);
    std::printf("pid=%lu class=%s\n", static_cast<unsigned long>(process), name);
    return 0;
  }
  if (window == nullptr) {
    std::printf("error=not found\n");
    return 1;
  }
  if (command == "copydata" && argc >= 3) {
    std::vector<unsigned char> bytes;
    if (!ParseHex(argv[2], bytes)) return 2;
    COPYDATASTRUCT copied{};
    copied.dwData = 0;
    copied.cbData = static_cast<DWORD>(bytes.size());
    copied.lpData = bytes.empty() ? nullptr : bytes.data();
    const WPARAM wparam = argc >= 4 ? static_cast<WPARAM>(std::strtoull(argv[3], nullptr, 0)) : bytes.size();
    return Send(window, WM_COPYDATA, wparam, reinterpret_cast<LPARAM>(&copied));
  }
  if (command == "send" && argc >= 5) {
    return Send(window, static_cast<UINT>(std::strtoul(argv[2], nullptr, 0)),
                static_cast<WPARAM>(std::strtoull(argv[3], nullptr, 0)),
                static_cast<LPARAM>(std::strtoll(argv[4], nullptr, 0)));
  }
  if (command == "post" && argc >= 5) {
    if (PostMessageA(window, static_cast<UINT>(std::strtoul(argv[2], nullptr, 0)),
                     static_cast<WPARAM>(std::strtoull(argv[3], nullptr, 0)),
                     static_cast<LPARAM>(std::strtoll(argv[4], nullptr, 0))) == 0) {
      std::printf("error=post %lu\n", static_cast<unsigned long>(GetLastError()));
      return 1;
    }
    std::printf("posted\n");
    return 0;
  }
  if (command == "close") return Send(window, WM_CLOSE, 0, 0);
  return 2;
}
