// The control's texts. This file is UTF-8; the build compiles its strings
// into CP949, and a character that CP949 cannot hold stops the build.
#include "texts/tarvox_texts.h"

namespace tarvox::text {

const char kNoHistory[] = "거래내역없음";

}  // namespace tarvox::text
