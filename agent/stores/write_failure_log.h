// One file's failed writes, said in the daily log once per kind of failure:
// the first failure of a kind is logged, its repeats are not (a full disk
// fails every write, and the log must not fill what is left), and the next
// write that succeeds says so (one that found the value there already
// counts: the file then says what it should).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "core/log_writer.h"

namespace varnik {

class WriteFailureLog {
 public:
  // `file_name` names the file in the log lines ("Reqstatus.ini").
  explicit WriteFailureLog(std::string file_name) : m_FileName(std::move(file_name)) {}

  // Where the lines go (null: nowhere; the failures are still counted).
  void SetLog(ILogWriter* log) { m_Log = log; }

  // A write of `what` (e.g. "AppStatus" = "0") failed for `reason`, a
  // constant text that stands for its kind.
  void NoteFailure(std::string_view what, const char* reason);
  // A write succeeded.
  void NoteSuccess();

  // Failures since the last success.
  std::size_t failures() const { return m_Failures; }

 private:
  std::string m_FileName;
  ILogWriter* m_Log = nullptr;
  const char* m_Reported = nullptr;  // the kind last logged, until a success
  std::size_t m_Failures = 0;
};

}  // namespace varnik
