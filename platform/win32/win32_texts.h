// The Windows realisations' own texts that are not ASCII, compiled into CP949
// (win32_texts.cpp is a text table).
#pragma once

namespace platform::win32 {

// "C:\Program Files\<company>\RURIVO_D1", the fixed install folder of every
// deliverable.
extern const char kInstallFolder[];

}  // namespace platform::win32
