// The notification area of the desktop (the "tray"), as Shell_NotifyIconA
// offers it: an icon with a tip, added, modified and deleted by its owner;
// mouse messages on the icon are posted to the owner as its notification
// message; a pop-up menu tracked at the mouse position; icons loaded from
// the program's own resources. Linux realises it over QSystemTrayIcon
// (platform/qt), Windows will over Shell_NotifyIconA. Main thread only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "platform/message_queue.h"
#include "platform/message_window.h"

namespace platform {

// The mouse messages a tray icon's owner receives in lParam (the Windows
// values). On Linux: a right click is kWmRButtonUp, a left double click
// kWmLButtonDblClk (after the kWmLButtonUp of its first click), a middle
// click kWmMButtonUp.
inline constexpr std::int64_t kWmMouseMove = 0x0200;
inline constexpr std::int64_t kWmLButtonUp = 0x0202;
inline constexpr std::int64_t kWmLButtonDblClk = 0x0203;
inline constexpr std::int64_t kWmRButtonUp = 0x0205;
inline constexpr std::int64_t kWmMButtonUp = 0x0208;

// An icon loaded from the program's resources; 0 is no icon.
using IconHandle = std::uintptr_t;
inline constexpr IconHandle kNoIcon = 0;

// What a record's flags say is valid (NIF_MESSAGE, NIF_ICON, NIF_TIP).
enum TrayFlag : std::uint32_t {
  kTrayFlagMessage = 0x1,
  kTrayFlagIcon = 0x2,
  kTrayFlagTip = 0x4,
};

// The tip holds at most 63 bytes of CP949 text and its NUL.
inline constexpr std::size_t kTrayTipBytes = 64;

// The owner of an icon: the window that receives its notifications (posted)
// and the commands of its menu (sent).
struct TrayOwner {
  IWindowHandler* window = nullptr;
  IMessagePoster* queue = nullptr;
  bool IsWindow() const { return window != nullptr && queue != nullptr; }
};

// The record of one icon (NOTIFYICONDATAA, its first version).
struct TrayIconData {
  std::uint32_t size = 0;  // 88 on Windows
  TrayOwner owner;
  std::uint32_t id = 0;
  std::uint32_t flags = 0;
  std::uint32_t callback_message = 0;
  IconHandle icon = kNoIcon;
  std::array<char, kTrayTipBytes> tip{};  // CP949, NUL-ended
};

// One item of a pop-up menu: its text (CP949; '&' marks the mnemonic) and
// the command it sends.
struct MenuItem {
  std::string_view text;
  std::uint32_t command = 0;
};

// A pop-up menu: its items in order and the position of its default item
// (drawn in bold), or -1 for none.
struct PopupMenu {
  std::string_view caption;  // never shown
  std::span<const MenuItem> items;
  int default_position = -1;
};

class ITray {
 public:
  virtual ~ITray() = default;

  // NIM_ADD, NIM_MODIFY (only what the flags name), NIM_DELETE. True when
  // the system took the request. An icon is added even when no notification
  // area shows icons right now: it appears when one starts.
  virtual bool Add(const TrayIconData& data) = 0;
  virtual bool Modify(const TrayIconData& data) = 0;
  virtual bool Delete(const TrayIconData& data) = 0;

  // A notification area is there to show the icon now.
  virtual bool HostPresent() = 0;

  // A balloon beside the icon (text and title CP949) for up to
  // `milliseconds`; false when the icon is not shown or no balloon can be.
  virtual bool ShowBalloon(const TrayIconData& data, std::string_view title, std::string_view text,
                           unsigned milliseconds) = 0;

  // LoadIconA: the icon resource `number` of the program, or kNoIcon when it
  // has none. On Linux icon N is the Qt resource ":/icons/N.png" compiled
  // into the program. The tray keeps the icon for its own lifetime.
  virtual IconHandle LoadIcon(int number) = 0;

  // Brings `owner` to the foreground where the system needs that, shows
  // `menu` at the mouse position (left- and top-aligned, tracking the left
  // button) and returns the command of the item chosen, or 0 when the menu
  // was closed without a choice.
  virtual std::uint32_t TrackPopupMenu(const TrayOwner& owner, const PopupMenu& menu) = 0;
};

// The desktop's tray; null where the program has no desktop (headless).
std::unique_ptr<ITray> CreateTray();

}  // namespace platform
