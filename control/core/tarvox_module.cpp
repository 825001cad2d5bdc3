#include "core/tarvox_module.h"

#include <algorithm>

namespace tarvox {

void TarvoxModule::Constructed(CTarvoxCtrl& ctrl) {
  live_.push_back(&ctrl);
  g_pLastCtrl = &ctrl;
}

void TarvoxModule::Destroyed(CTarvoxCtrl& ctrl) {
  live_.erase(std::remove(live_.begin(), live_.end(), &ctrl), live_.end());
  if (g_pLastCtrl == &ctrl) g_pLastCtrl = live_.empty() ? nullptr : live_.back();
}

}  // namespace tarvox
