// One window message with everything SendMessage can carry: the message
// number, wParam and lParam, and for WM_COPYDATA its COPYDATASTRUCT (dwData
// and the bytes). The agent's window receives it; POS programs send it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

struct WindowRequest {
  std::uint32_t message = 0;
  std::uint64_t wparam = 0;
  std::int64_t lparam = 0;
  std::uint64_t dwdata = 0;            // WM_COPYDATA only
  const std::uint8_t* data = nullptr;  // WM_COPYDATA only: cbData bytes
  std::size_t size = 0;
};

}  // namespace platform
