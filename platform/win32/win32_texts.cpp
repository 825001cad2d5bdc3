// Text table of the Windows platform layer: written in UTF-8, compiled into
// CP949 (see rurivo_text_table).
#include "win32/win32_texts.h"

namespace platform::win32 {

const char kInstallFolder[] = "C:\\Program Files\\루모정보통신(주)\\RURIVO_D1";

}  // namespace platform::win32
