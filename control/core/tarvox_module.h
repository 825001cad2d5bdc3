// What is module-wide for the controls: one module per page process where the
// control was born (on Windows the loaded DLL; in the Linux host one page's
// connection). It names the most recently constructed control. Events are
// not fired through it: each control fires the answers to its own requests.
#pragma once

#include <cstddef>
#include <vector>

namespace tarvox {

class CTarvoxCtrl;

class TarvoxModule {
 public:
  TarvoxModule() = default;
  TarvoxModule(const TarvoxModule&) = delete;
  TarvoxModule& operator=(const TarvoxModule&) = delete;

  // The most recently constructed live control; null while the module has
  // none.
  CTarvoxCtrl* last_ctrl() const { return m_GPLastCtrl; }
  std::size_t live_controls() const { return m_Live.size(); }

  // The control's constructor: it becomes the last control.
  void Constructed(CTarvoxCtrl& ctrl);
  // The control's destructor. When the last control is destroyed while
  // others live, the most recently constructed of those is named; with
  // none left, nothing is named.
  void Destroyed(CTarvoxCtrl& ctrl);

 private:
  CTarvoxCtrl* m_GPLastCtrl = nullptr;
  std::vector<CTarvoxCtrl*> m_Live;  // in the order they were constructed
};

}  // namespace tarvox
