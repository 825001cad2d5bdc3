// Dotted IPv4 texts, both ways, in host byte order.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform::win32 {

bool ParseDotted(const char* text, std::uint32_t& host_order);
bool FormatDotted(std::uint32_t host_order, char* out, std::size_t capacity);

}  // namespace platform::win32
