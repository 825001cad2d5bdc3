// The control's Korean texts, as CP949 bytes. They are defined in
// tarvox_texts.cpp, which is written in UTF-8 and compiled into CP949.
#pragma once

namespace tarvox::text {

// The word of the no-history answer of ReqLastData: six Hangul syllables,
// 12 bytes.
extern const char kNoHistory[];

}  // namespace tarvox::text
