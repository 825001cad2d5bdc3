// 64-bit: one calling convention; the stdcall of the pointer's type changes
// nothing and the callee always leaves the stack as it was.
#include "stdcall_call.h"

std::int32_t CallGetBmp(FARPROC function, std::uint32_t length, const void* record, std::int32_t reserved3,
                        std::int32_t reserved4, long& stack_left) {
  using GetBmpFunction = std::int32_t(WINAPI*)(std::uint32_t, const void*, std::int32_t, std::int32_t);
  const auto get_bmp = reinterpret_cast<GetBmpFunction>(reinterpret_cast<void (*)()>(function));
  stack_left = 0;
  return get_bmp(length, record, reserved3, reserved4);
}
