// The message box's buttons in the program's own words, as the dialogs'
// buttons read: while one of these lives, a box this thread shows names its
// OK and Cancel buttons with the words given to SetBoxButtonTexts
// (MessageBoxA takes the words of Windows' own language otherwise).
#pragma once

#include <windows.h>

#include <string_view>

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

// A message box of the program, from any of its parts: `text` up to its
// first NUL inside, and a caption that is never the program's bare window
// title. POS programs find the agent by its exact title with FindWindowA,
// which takes the first top-level window of that title in Z order, and a box
// is above every other window of its program (an owned one too): so the
// caption is `caption` followed by " - Message", whatever the box's owner.
// The buttons read in Korean (KoreanBoxButtons). Returns MessageBoxA's result.
int ShowMessageBox(HWND owner, std::string_view text, std::string_view caption, UINT style);

}  // namespace platform::win32
