#include "core/tarvox_module.h"

#include <algorithm>

namespace tarvox {

void TarvoxModule::Constructed(CTarvoxCtrl& ctrl) {
  m_Live.push_back(&ctrl);
  m_GPLastCtrl = &ctrl;
}

void TarvoxModule::Destroyed(CTarvoxCtrl& ctrl) {
  m_Live.erase(std::remove(m_Live.begin(), m_Live.end(), &ctrl), m_Live.end());
  if (m_GPLastCtrl == &ctrl) m_GPLastCtrl = m_Live.empty() ? nullptr : m_Live.back();
}

}  // namespace tarvox
