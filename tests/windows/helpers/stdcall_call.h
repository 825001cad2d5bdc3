// Calls GetBmp through the address GetProcAddress gave, as a stdcall
// function of four 32-bit arguments, and says how many bytes of arguments
// the call left on the stack (0 when the callee took them off, as stdcall
// does; 16 for a cdecl function).
#pragma once

#include <windows.h>

#include <cstdint>

std::int32_t CallGetBmp(FARPROC function, std::uint32_t length, const void* record, std::int32_t reserved3,
                        std::int32_t reserved4, long& stack_left);
