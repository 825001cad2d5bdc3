#include "platform/registry.h"

#include <cstdlib>
#include <cstring>

#include "platform/profile_file.h"
#include "platform/text_codec.h"
#include "posix/registry_file.h"
#include "rurivo/shared.h"

namespace platform {
namespace {

constexpr std::string_view kSerialPortsSection = "SerialPorts";

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The registry file is INI text, read as profile strings are: key paths and
// value names match without regard to ASCII case, as Windows does. Its own
// path is UTF-8; the profile module takes CP949 paths.
ProfileLookup Find(std::string_view section, std::string_view name, std::string& value) {
  return FindProfileValue(Utf8ToCp949(posix::RegistryFilePath()), section, name, value);
}

std::string_view RootName(RegistryRoot root) {
  switch (root) {
    case RegistryRoot::kLocalMachine: return "HKEY_LOCAL_MACHINE";
  }
  return "HKEY_LOCAL_MACHINE";
}

}  // namespace

std::string posix::RegistryFilePath() {
  const char* overridden = std::getenv(rurivo::kRegistryFileEnv);
  if (overridden != nullptr && *overridden != '\0') return overridden;
  return rurivo::kRegistryFileLinux;
}

RegistryStatus ReadRegistryText(RegistryRoot root, std::string_view key_path, std::string_view name,
                                char* out, std::size_t out_size, std::size_t offered) {
  std::string section_utf8;
  if (!Cp949ToUtf8(key_path, section_utf8)) return RegistryStatus::kKeyMissing;
  const std::string section = std::string(RootName(root)) + "\\" + section_utf8;
  std::string found;
  switch (Find(section, Cp949ToUtf8(name), found)) {
    case ProfileLookup::kNoSection: return RegistryStatus::kKeyMissing;
    case ProfileLookup::kNoKey: return RegistryStatus::kReadFailed;
    case ProfileLookup::kFound: break;
  }
  std::string value;
  if (!Utf8ToCp949(found, value)) return RegistryStatus::kReadFailed;
  if (value.size() + 1 > offered || value.size() + 1 > out_size) return RegistryStatus::kReadFailed;
  std::memcpy(out, value.data(), value.size());
  out[value.size()] = '\0';
  return RegistryStatus::kOk;
}

std::string posix::SerialDevicePath(std::string_view port_name) {
  std::string mapped;
  if (Find(kSerialPortsSection, port_name, mapped) == ProfileLookup::kFound && !mapped.empty()) return mapped;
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
