#include "fake_dialog_controls.h"

#include <algorithm>

#include "ui/text_fit.h"

namespace ui_test {
namespace {

std::size_t CopyOut(std::string_view text, char* buffer, std::size_t size) {
  if (buffer == nullptr || size == 0) return 0;
  const std::size_t n = varnik::Cp949Fit(text, size - 1);
  text.copy(buffer, n);
  buffer[n] = '\0';
  return n;
}

}  // namespace

FakeDialogControls::FakeDialogControls(const platform::DialogTemplate& dialog) {
  for (const platform::DialogControl& c : dialog.controls) {
    Control control;
    control.kind = c.kind;
    control.shown = c.visible;
    if (c.kind == platform::ControlKind::kLabel || c.kind == platform::ControlKind::kPushButton ||
        c.kind == platform::ControlKind::kDefaultPushButton || c.kind == platform::ControlKind::kGroupBox) {
      control.text = std::string(c.text);
    }
    for (std::string_view item : c.items) control.items.emplace_back(item);
    controls_[c.id] = control;
  }
}

void FakeDialogControls::SetListSelection(int id, int position) {
  auto found = controls_.find(id);
  if (found == controls_.end() || found->second.kind != platform::ControlKind::kDropList) return;
  const int count = static_cast<int>(found->second.items.size());
  found->second.selection = position >= 0 && position < count ? position : -1;
}

int FakeDialogControls::ListSelection(int id) {
  const auto found = controls_.find(id);
  return found == controls_.end() ? -1 : found->second.selection;
}

std::size_t FakeDialogControls::ListItemText(int id, int position, char* buffer, std::size_t size) {
  if (buffer != nullptr && size > 0) buffer[0] = '\0';
  const auto found = controls_.find(id);
  if (found == controls_.end() || position < 0 || position >= static_cast<int>(found->second.items.size()))
    return 0;
  return CopyOut(found->second.items[static_cast<std::size_t>(position)], buffer, size);
}

void FakeDialogControls::InsertTab(int id, int position, std::string_view caption) {
  auto found = controls_.find(id);
  if (found == controls_.end() || found->second.kind != platform::ControlKind::kTabStrip) return;
  auto& tabs = found->second.tabs;
  const auto at = std::min(static_cast<std::size_t>(std::max(position, 0)), tabs.size());
  tabs.insert(tabs.begin() + static_cast<std::ptrdiff_t>(at), std::string(caption));
  // As a tab control does: the first tab inserted is the selected one.
  if (found->second.selection < 0) found->second.selection = 0;
}

int FakeDialogControls::TabSelection(int id) {
  const auto found = controls_.find(id);
  return found == controls_.end() ? -1 : found->second.selection;
}

void FakeDialogControls::SetText(int id, std::string_view text) {
  auto found = controls_.find(id);
  if (found != controls_.end()) found->second.text = std::string(text);
}

std::size_t FakeDialogControls::GetText(int id, char* buffer, std::size_t size) {
  if (buffer != nullptr && size > 0) buffer[0] = '\0';
  const auto found = controls_.find(id);
  if (found == controls_.end()) return 0;
  return CopyOut(found->second.text, buffer, size);
}

void FakeDialogControls::ShowControl(int id, bool shown) {
  auto found = controls_.find(id);
  if (found != controls_.end()) found->second.shown = shown;
}

bool FakeDialogControls::IsControlShown(int id) {
  const auto found = controls_.find(id);
  return found != controls_.end() && found->second.shown;
}

void FakeDialogControls::MessageBox(std::string_view text, std::string_view caption) {
  messages_.emplace_back(text);
  captions_.emplace_back(caption);
}

void FakeDialogControls::Choose(platform::IDialogHandler& handler, int id, int position) {
  controls_.at(id).selection = position;
  handler.OnSelectionChanged(id, *this);
}

void FakeDialogControls::PickTab(platform::IDialogHandler& handler, int id, int tab) {
  controls_.at(id).selection = tab;
  handler.OnSelectionChanged(id, *this);
}

std::vector<int> FakeDialogControls::ShownIds() const {
  std::vector<int> ids;
  for (const auto& [id, control] : controls_) {
    if (control.shown) ids.push_back(id);
  }
  return ids;
}

}  // namespace ui_test
