// The controls of a dialog template without any widget: what a handler sets
// is recorded, what a user would do is done with the helpers (choose an
// entry, pick a tab, type into a field). Texts are CP949 as on the desktop.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/dialog.h"

namespace ui_test {

class FakeDialogControls final : public platform::IDialogControls {
 public:
  struct Control {
    platform::ControlKind kind = platform::ControlKind::kLabel;
    bool shown = true;
    std::string text;
    std::vector<std::string> items;
    int selection = -1;
    std::vector<std::string> tabs;
  };

  explicit FakeDialogControls(const platform::DialogTemplate& dialog);

  void SetListSelection(int id, int position) override;
  int ListSelection(int id) override;
  std::size_t ListItemText(int id, int position, char* buffer, std::size_t size) override;
  void InsertTab(int id, int position, std::string_view caption) override;
  int TabSelection(int id) override;
  void SetText(int id, std::string_view text) override;
  std::size_t GetText(int id, char* buffer, std::size_t size) override;
  void ShowControl(int id, bool shown) override;
  bool IsControlShown(int id) override;
  void SetFocus(int id) override { focus_ = id; }
  void MessageBox(std::string_view text, std::string_view caption) override;

  // What a user does: the handler is told, as the desktop tells it.
  void Choose(platform::IDialogHandler& handler, int id, int position);
  void PickTab(platform::IDialogHandler& handler, int id, int tab);
  void Type(int id, const std::string& text) { controls_.at(id).text = text; }

  const Control& control(int id) const { return controls_.at(id); }
  bool has(int id) const { return controls_.count(id) != 0; }
  std::vector<int> ShownIds() const;
  int focus() const { return focus_; }
  const std::vector<std::string>& messages() const { return messages_; }
  const std::vector<std::string>& captions() const { return captions_; }

 private:
  std::map<int, Control> controls_;
  int focus_ = 0;
  std::vector<std::string> messages_;
  std::vector<std::string> captions_;
};

}  // namespace ui_test
