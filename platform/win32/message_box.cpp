// The desktop's message box: MessageBoxA with an OK button. Its own modal
// loop keeps serving the main loop (whose work arrives as window messages).
// Its caption is never the program's bare window title (see ShowMessageBox);
// the text inside is the program's own.
#include "platform/message_box.h"

#include <windows.h>

#include <memory>

#include "win32/box_buttons.h"

namespace platform {
namespace {

class Win32MessageBoxNotifier final : public INotifier {
 public:
  void ShowMessage(std::string_view text, std::string_view caption) override {
    // The agent's main window is hidden: the box comes to the front itself.
    win32::ShowMessageBox(nullptr, text, caption, MB_OK | MB_SETFOREGROUND);
  }
};

}  // namespace

std::unique_ptr<INotifier> CreateMessageBoxNotifier() { return std::make_unique<Win32MessageBoxNotifier>(); }

}  // namespace platform
