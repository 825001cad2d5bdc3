// 32-bit: the four arguments pushed and the call made by hand, with the
// stack pointer read before the pushes and after the call.
#include "stdcall_call.h"

std::int32_t CallGetBmp(FARPROC function, std::uint32_t length, const void* record, std::int32_t reserved3,
                        std::int32_t reserved4, long& stack_left) {
  const std::uint32_t arguments[4] = {
      length, static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(record)),
      static_cast<std::uint32_t>(reserved3), static_cast<std::uint32_t>(reserved4)};
  const std::uint32_t* p = arguments;
  void* target = reinterpret_cast<void*>(function);
  std::int32_t result = 0;
  std::uintptr_t before = 0;
  std::uintptr_t after = 0;
  asm volatile(
      "movl %%esp, %%esi\n\t"
      "pushl 12(%[p])\n\t"
      "pushl 8(%[p])\n\t"
      "pushl 4(%[p])\n\t"
      "pushl 0(%[p])\n\t"
      "call *%[f]\n\t"
      "movl %%esp, %%edi\n\t"
      "movl %%esi, %%esp\n\t"
      : "=a"(result), "=&S"(before), "=&D"(after), [f] "+b"(target), [p] "+d"(p)
      :
      : "ecx", "memory", "cc");
  stack_left = static_cast<long>(before - after);
  return result;
}
