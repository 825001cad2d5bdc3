#include "stores/write_failure_log.h"

namespace varnik {

void WriteFailureLog::NoteFailure(std::string_view what, const char* reason) {
  ++m_Failures;
  if (m_Reported == reason) return;
  m_Reported = reason;
  if (m_Log == nullptr) return;
  std::string line = m_FileName;
  line += ": ";
  line += what;
  line += " not written: ";
  line += reason;
  line += " (said once until a write succeeds)";
  m_Log->WriteLog(line);
}

void WriteFailureLog::NoteSuccess() {
  if (m_Reported != nullptr && m_Log != nullptr) {
    m_Log->WriteLog(m_FileName + ": a write succeeded again, after " + std::to_string(m_Failures) +
                    " failed");
  }
  m_Reported = nullptr;
  m_Failures = 0;
}

}  // namespace varnik
