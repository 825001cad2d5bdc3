// The message box's buttons in the program's own words, as the dialogs'
// buttons read: while one of these lives, a box this thread shows names its
// OK and Cancel buttons with the words given to SetBoxButtonTexts
// (MessageBoxA takes the words of Windows' own language otherwise).
#pragma once

#include <windows.h>

namespace platform::win32 {

class KoreanBoxButtons {
 public:
  KoreanBoxButtons();
  ~KoreanBoxButtons();
  KoreanBoxButtons(const KoreanBoxButtons&) = delete;
  KoreanBoxButtons& operator=(const KoreanBoxButtons&) = delete;

 private:
  HHOOK m_Hook = nullptr;
};

}  // namespace platform::win32
