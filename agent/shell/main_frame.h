// The agent's main window: the door POS programs find by the title
// "Varnik". It hands WM_COPYDATA, WM_SP_MSG and WM_COMMAND to the view, and
// the watch thread's posted notifications too.
#pragma once

#include "platform/main_loop.h"
#include "platform/message_queue.h"
#include "platform/message_window.h"
#include "shell/varnik_view.h"

namespace varnik {

class CMainFrame final : public platform::IWindowHandler {
 public:
  CMainFrame(CVarnikView& view, platform::IMainLoop& loop);
  ~CMainFrame() override;
  CMainFrame(const CMainFrame&) = delete;
  CMainFrame& operator=(const CMainFrame&) = delete;

  // Makes the window and starts serving it and the posted messages.
  platform::WindowStatus Create();
  // Stops serving and removes the window.
  void Destroy();

  std::int64_t OnWindowMessage(const platform::WindowRequest& request) override;

  platform::PostedMessageQueue& posted() { return posted_; }
  const platform::MessageWindow& window() const { return window_; }

 private:
  void OnPosted();

  CVarnikView& view_;
  platform::IMainLoop& loop_;
  platform::PostedMessageQueue posted_;
  platform::MessageWindow window_;
};

}  // namespace varnik
