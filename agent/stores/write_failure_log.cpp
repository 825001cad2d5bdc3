#include "stores/write_failure_log.h"

namespace varnik {

void WriteFailureLog::NoteFailure(std::string_view what, const char* reason) {
  ++failures_;
  if (reported_ == reason) return;
  reported_ = reason;
  if (log_ == nullptr) return;
  std::string line = file_name_;
  line += ": ";
  line += what;
  line += " not written: ";
  line += reason;
  line += " (said once until a write succeeds)";
  log_->WriteLog(line);
}

void WriteFailureLog::NoteSuccess() {
  if (reported_ != nullptr && log_ != nullptr) {
    log_->WriteLog(file_name_ + ": a write succeeded again, after " + std::to_string(failures_) + " failed");
  }
  reported_ = nullptr;
  failures_ = 0;
}

}  // namespace varnik
