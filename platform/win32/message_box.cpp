// The desktop's message box: MessageBoxA with an OK button. Its own modal
// loop keeps serving the main loop (whose work arrives as window messages).
// POS programs find the agent by its exact title with FindWindowA, which
// takes the first top-level window of that title in Z order, and a box is
// above every other window of its program (an owned one too): so the box
// never carries the program's bare title. Its caption is the program's name
// followed by kCaptionSuffix, whatever its owner; the text inside is the
// program's own.
#include "platform/message_box.h"

#include <windows.h>

#include <memory>
#include <string>

#include "win32/box_buttons.h"

namespace platform {
namespace {

constexpr char kCaptionSuffix[] = " - Message";

class Win32MessageBoxNotifier final : public INotifier {
 public:
  void ShowMessage(std::string_view text, std::string_view caption) override {
    const std::string body(text.substr(0, text.find('\0')));
    std::string title(caption.substr(0, caption.find('\0')));
    title += kCaptionSuffix;
    // The agent's main window is hidden: the box comes to the front itself.
    const win32::KoreanBoxButtons korean_buttons;
    ::MessageBoxA(nullptr, body.c_str(), title.c_str(), MB_OK | MB_SETFOREGROUND);
  }
};

}  // namespace

std::unique_ptr<INotifier> CreateMessageBoxNotifier() { return std::make_unique<Win32MessageBoxNotifier>(); }

}  // namespace platform
