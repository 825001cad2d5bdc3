// Modal dialogs built from a template, as DialogBoxIndirect builds them: the
// template lists the controls (kind, identifier, place, caption); a handler
// fills and reads them through a small set of control operations (combo
// box, tab control, text, show and hide) while the dialog is up. The logic
// of a dialog is its handler and holds no widget; the desktop draws the
// template (Qt Widgets on Linux, platform/qt). Main thread only.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string_view>

namespace platform {

enum class ControlKind {
  kTabStrip,           // tabs across the top of its rectangle, a page frame below
  kGroupBox,           // a frame; its text is the caption (may be empty)
  kLabel,              // static text
  kIcon,               // an icon resource of the program (`resource`)
  kDropList,           // a combo box with a drop-down list: only a choice counts
  kIpAddress,          // an IPv4 address field: four dotted numbers of 0 to 255
  kNumberEdit,         // an edit field that takes digits only
  kEdit,               // an edit field
  kPushButton,         // a push button
  kDefaultPushButton,  // the push button that Enter presses
};

// A place in dialog units: a horizontal unit is a quarter of the dialog
// font's average character width, a vertical unit an eighth of its height.
struct DialogRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

struct DialogControl {
  int id = 0;
  ControlKind kind = ControlKind::kLabel;
  DialogRect rect;
  std::string_view text;                    // caption, CP949
  std::span<const std::string_view> items;  // a drop-down list's entries, in order
  std::size_t max_bytes = 0;                // edit fields: the most CP949 bytes taken (0: no limit)
  int resource = 0;                         // kIcon: the icon resource
  bool visible = true;
};

struct DialogTemplate {
  int resource = 0;
  std::string_view title;  // CP949
  int width = 0;           // dialog units
  int height = 0;
  std::span<const DialogControl> controls;
};

// The results of a modal dialog: closed with OK or Cancel, or ended by the
// program ending while it was up (or never shown).
inline constexpr int kIdOk = 1;
inline constexpr int kIdCancel = 2;
inline constexpr int kDialogEnded = -1;

// The controls of a dialog that is up, by identifier. An identifier that is
// not there, or of another kind, does nothing (reads give -1 or 0 bytes).
class IDialogControls {
 public:
  virtual ~IDialogControls() = default;

  // Drop-down lists (CB_SETCURSEL, CB_GETCURSEL, CB_GETLBTEXT). A position
  // out of range selects nothing; -1 is no selection.
  virtual void SetListSelection(int id, int position) = 0;
  virtual int ListSelection(int id) = 0;
  // The entry's text (CP949) into `buffer`, NUL-ended and cut to fit; its
  // length, 0 when there is no such entry.
  virtual std::size_t ListItemText(int id, int position, char* buffer, std::size_t size) = 0;

  // Tab strips (TCM_INSERTITEM, TCM_GETCURSEL).
  virtual void InsertTab(int id, int position, std::string_view caption) = 0;
  virtual int TabSelection(int id) = 0;

  // The text of a field or label (CP949). GetText cuts it to fit `buffer`
  // (never inside a character), NUL-ends it and returns its length.
  virtual void SetText(int id, std::string_view text) = 0;
  virtual std::size_t GetText(int id, char* buffer, std::size_t size) = 0;

  virtual void ShowControl(int id, bool shown) = 0;
  virtual bool IsControlShown(int id) = 0;
  virtual void SetFocus(int id) = 0;

  // A modal message box with an OK button over the dialog.
  virtual void MessageBox(std::string_view text, std::string_view caption) = 0;
};

class IDialogHandler {
 public:
  virtual ~IDialogHandler() = default;
  // The controls exist; true gives the focus to the first control.
  virtual bool OnInitDialog(IDialogControls& controls) = 0;
  // The user chose another entry of a drop-down list (CBN_SELCHANGE) or
  // another tab (TCN_SELCHANGE) of the control `id`.
  virtual void OnSelectionChanged(int id, IDialogControls& controls) = 0;
  // OK (or Enter): true closes the dialog with kIdOk, false keeps it up.
  virtual bool OnOK(IDialogControls& controls) = 0;
  // Cancel (or Escape): the dialog closes with kIdCancel.
  virtual void OnCancel(IDialogControls& controls) = 0;
};

class IDialogRunner {
 public:
  virtual ~IDialogRunner() = default;
  // Shows the dialog of `dialog` modally and returns how it closed. While it
  // is up the main loop keeps serving its handles and timers.
  virtual int RunModal(const DialogTemplate& dialog, IDialogHandler& handler) = 0;
};

// The desktop's dialogs; null where the program has no desktop.
std::unique_ptr<IDialogRunner> CreateDialogRunner();

}  // namespace platform
