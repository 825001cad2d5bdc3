#include "platform/registry.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>

#include "platform/text_codec.h"
#include "rurivo/shared.h"

namespace platform {
namespace {

constexpr std::string_view kSerialPortsSection = "SerialPorts";
constexpr std::size_t kMaxRegistryFileBytes = 1 << 20;

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

struct Lookup {
  bool section_found = false;
  std::optional<std::string> value;
};

// Scans the registry file for `section` and, in it, `name`. Registry key and
// value names are matched without regard to ASCII case, as Windows does.
Lookup Find(std::string_view section, std::string_view name) {
  Lookup result;
  std::ifstream file(RegistryFilePath(), std::ios::binary);
  if (!file) return result;
  std::string line;
  bool in_section = false;
  std::size_t read = 0;
  while (std::getline(file, line)) {
    read += line.size() + 1;
    if (read > kMaxRegistryFileBytes) break;
    const std::string_view text = Trim(line);
    if (text.empty() || text.front() == ';' || text.front() == '#') continue;
    if (text.front() == '[') {
      const auto close = text.rfind(']');
      in_section = close != std::string_view::npos &&
                   EqualsIgnoringCase(Trim(text.substr(1, close - 1)), section);
      result.section_found = result.section_found || in_section;
      continue;
    }
    if (!in_section) continue;
    const auto equals = text.find('=');
    if (equals == std::string_view::npos) continue;
    if (EqualsIgnoringCase(Trim(text.substr(0, equals)), name)) {
      result.value = std::string(Trim(text.substr(equals + 1)));
      return result;
    }
  }
  return result;
}

std::string_view RootName(RegistryRoot root) {
  switch (root) {
    case RegistryRoot::kLocalMachine:
      return "HKEY_LOCAL_MACHINE";
  }
  return "HKEY_LOCAL_MACHINE";
}

}  // namespace

std::string RegistryFilePath() {
  const char* overridden = std::getenv(rurivo::kRegistryFileEnv);
  if (overridden != nullptr && *overridden != '\0') return overridden;
  return rurivo::kRegistryFileLinux;
}

RegistryStatus ReadRegistryText(RegistryRoot root, std::string_view key_path,
                                std::string_view name, char* out, std::size_t out_size,
                                std::size_t offered) {
  std::string section_utf8;
  if (!Cp949ToUtf8(key_path, section_utf8)) return RegistryStatus::kKeyMissing;
  const std::string section = std::string(RootName(root)) + "\\" + section_utf8;
  const Lookup found = Find(section, Cp949ToUtf8(name));
  if (!found.section_found) return RegistryStatus::kKeyMissing;
  if (!found.value) return RegistryStatus::kReadFailed;
  std::string value;
  if (!Utf8ToCp949(*found.value, value)) return RegistryStatus::kReadFailed;
  if (value.size() + 1 > offered || value.size() + 1 > out_size) return RegistryStatus::kReadFailed;
  std::memcpy(out, value.data(), value.size());
  out[value.size()] = '\0';
  return RegistryStatus::kOk;
}

std::string SerialDevicePath(std::string_view port_name) {
  const Lookup mapped = Find(kSerialPortsSection, port_name);
  if (mapped.value && !mapped.value->empty()) return *mapped.value;
  if (port_name.size() > 3 && EqualsIgnoringCase(port_name.substr(0, 3), "COM")) {
    const std::string digits(port_name.substr(3));
    char* end = nullptr;
    const long n = std::strtol(digits.c_str(), &end, 10);
    if (end != nullptr && *end == '\0' && n >= 1 && n <= 256) {
      return "/dev/ttyS" + std::to_string(n - 1);
    }
  }
  return std::string(port_name);
}

}  // namespace platform
