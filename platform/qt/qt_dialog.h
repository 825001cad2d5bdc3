// A dialog template drawn with Qt Widgets: one widget per control, placed by
// the template's dialog units over the dialog font, named "control-<id>".
// The handler sees the widgets only through IDialogControls. Programmatic
// changes (a selection set by the handler, a tab inserted) notify nobody,
// as CB_SETCURSEL and TCM_INSERTITEM notify nobody on Windows; the user's
// choices reach OnSelectionChanged.
#pragma once

#include <QDialog>

#include <map>
#include <string_view>

#include "platform/dialog.h"

class QWidget;

namespace platform::qt {

class TemplateDialog final : public QDialog, public IDialogControls {
 public:
  TemplateDialog(const DialogTemplate& dialog, IDialogHandler& handler, QWidget* parent = nullptr);
  ~TemplateDialog() override;
  TemplateDialog(const TemplateDialog&) = delete;
  TemplateDialog& operator=(const TemplateDialog&) = delete;

  // WM_INITDIALOG: runs the handler's OnInitDialog (and gives the focus to
  // the first control when it asks for that). Call once, before showing.
  void Initialize();
  // kIdOk or kIdCancel once the user closed the dialog, else kDialogEnded.
  int closed_with() const { return m_ClosedWith; }
  // The widget of a control, for tests; null when there is none.
  QWidget* Control(int id) const;

  void SetListSelection(int id, int position) override;
  int ListSelection(int id) override;
  std::size_t ListItemText(int id, int position, char* buffer, std::size_t size) override;
  void InsertTab(int id, int position, std::string_view caption) override;
  int TabSelection(int id) override;
  void SetText(int id, std::string_view text) override;
  std::size_t GetText(int id, char* buffer, std::size_t size) override;
  void ShowControl(int id, bool shown) override;
  bool IsControlShown(int id) override;
  void SetFocus(int id) override;
  void MessageBox(std::string_view text, std::string_view caption) override;

  void reject() override;

 private:
  struct Placed {
    ControlKind kind;
    QWidget* widget;
    QWidget* page;  // a tab strip's page frame, shown and hidden with it
  };

  void Build(const DialogTemplate& dialog);
  QRect Pixels(const DialogRect& rect) const;
  void OnOkPressed();
  void Notify(int id);
  const Placed* Find(int id, ControlKind kind) const;

  IDialogHandler& m_Handler;
  std::map<int, Placed> m_Controls;
  int m_FirstControl = 0;
  int m_ClosedWith = kDialogEnded;
  int m_InHandler = 0;  // > 0 while the handler runs: its own changes notify nobody
  int m_UnitX = 1;      // pixels per four horizontal dialog units
  int m_UnitY = 1;      // pixels per eight vertical dialog units
};

}  // namespace platform::qt
