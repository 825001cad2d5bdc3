// What is module-wide for the controls: one module per page process where the
// control was born (on Windows the loaded DLL; in the Linux host one page's
// connection). It names the most recently constructed control, through
// which every OnRecvData event of the module's controls is fired.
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

  // The control that events go through; null while the module has none.
  CTarvoxCtrl* last_ctrl() const { return m_GPLastCtrl; }
  std::size_t live_controls() const { return m_Live.size(); }

  // The control's constructor: it becomes the one events go through.
  void Constructed(CTarvoxCtrl& ctrl);
  // The control's destructor. When the control that events go through is
  // destroyed while others live, events go through the most recently
  // constructed of those, so that they still reach the page; with none
  // left, nothing is named.
  void Destroyed(CTarvoxCtrl& ctrl);

 private:
  CTarvoxCtrl* m_GPLastCtrl = nullptr;
  std::vector<CTarvoxCtrl*> m_Live;  // in the order they were constructed
};

}  // namespace tarvox
