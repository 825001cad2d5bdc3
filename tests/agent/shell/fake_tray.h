// A notification area that records what it is asked (add, modify, delete,
// balloons) and plays the user's choice in a pop-up menu.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/message_window.h"
#include "platform/tray.h"

namespace shell_test {

class FakeTray final : public platform::ITray {
 public:
  struct Call {
    std::string what;  // "add", "modify", "delete"
    platform::TrayIconData data;
  };
  struct Balloon {
    std::string title;
    std::string text;
    unsigned milliseconds;
  };
  struct Menu {
    std::vector<std::string> items;
    std::vector<std::uint32_t> commands;
    int default_position;
  };

  bool Add(const platform::TrayIconData& data) override {
    Record({"add", data});
    if (shown || !accept) return false;
    shown = true;
    current = data;
    return true;
  }
  bool Modify(const platform::TrayIconData& data) override {
    Record({"modify", data});
    if (!shown) return false;
    if ((data.flags & platform::kTrayFlagIcon) != 0) current.icon = data.icon;
    if ((data.flags & platform::kTrayFlagTip) != 0) current.tip = data.tip;
    return true;
  }
  bool Delete(const platform::TrayIconData& data) override {
    Record({"delete", data});
    const bool was = shown;
    shown = false;
    return was;
  }
  bool HostPresent() override { return host; }
  bool ShowBalloon(const platform::TrayIconData& /*data*/, std::string_view title, std::string_view text,
                   unsigned milliseconds) override {
    if (!shown) return false;
    balloons.push_back({std::string(title), std::string(text), milliseconds});
    return true;
  }
  platform::IconHandle LoadIcon(int number) override {
    loaded.push_back(number);
    return number == 132 ? kIcon132 : platform::kNoIcon;
  }
  std::uint32_t TrackPopupMenu(const platform::TrayOwner& /*owner*/,
                               const platform::PopupMenu& menu) override {
    Menu shown_menu;
    for (const platform::MenuItem& item : menu.items) {
      shown_menu.items.emplace_back(item.text);
      shown_menu.commands.push_back(item.command);
    }
    shown_menu.default_position = menu.default_position;
    menus.push_back(shown_menu);
    return choose ? choose(shown_menu) : 0;
  }

  std::string tip() const { return current.tip.data(); }
  void Record(const Call& call) {
    calls.push_back(call);
    if (on_call) on_call(call);
  }

  static constexpr platform::IconHandle kIcon132 = 7;
  bool accept = true;
  bool host = true;
  bool shown = false;
  platform::TrayIconData current;
  std::vector<Call> calls;
  std::vector<Balloon> balloons;
  std::vector<int> loaded;
  std::vector<Menu> menus;
  // The user's choice in a pop-up menu: the command, or 0 for none.
  std::function<std::uint32_t(const Menu&)> choose;
  // Told of every add, modify and delete as it is asked.
  std::function<void(const Call&)> on_call;
};

// The owner window: records the messages sent to it.
class RecordingWindow final : public platform::IWindowHandler {
 public:
  std::int64_t OnWindowMessage(const platform::WindowRequest& request) override {
    sent.push_back(request);
    if (on_message) on_message(request);
    return 0;
  }
  std::vector<platform::WindowRequest> sent;
  std::function<void(const platform::WindowRequest&)> on_message;
};

}  // namespace shell_test
