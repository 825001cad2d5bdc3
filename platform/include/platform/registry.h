// The registry values the system reads. On Windows they are registry keys;
// on Linux they come from the system registry file (/etc/rurivo_d1/registry.ini,
// overridden by $RURIVO_D1_REGISTRY), UTF-8 INI text with one section per key
// path, e.g. [HKEY_LOCAL_MACHINE\SOFTWARE\...\RuriVO_D1] with HomeDir=...
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

enum class RegistryRoot { kLocalMachine };

enum class RegistryStatus {
  kOk = 0,
  kKeyMissing,  // the key cannot be opened (no file, no section)
  kReadFailed,  // the key exists, the value is missing or too long
};

// Reads the text value `name` of key `key_path` (CP949, backslash-separated,
// without the root) into `out` as CP949 text ended with a NUL. The value with
// its NUL must fit in `offered` bytes (and in `out_size`), as a registry read
// into a buffer of that size would; a longer value is a failed read and
// leaves `out` untouched.
RegistryStatus ReadRegistryText(RegistryRoot root, std::string_view key_path, std::string_view name,
                                char* out, std::size_t out_size, std::size_t offered);

}  // namespace platform
