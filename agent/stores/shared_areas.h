// The hand-off to the POS side: the answer area "MemMapDouble2", the flag
// area "MemMapInt" and the status keys of "Reqstatus.ini".
#pragma once

#include <string>

#include "core/log_writer.h"
#include "core/pos_handoff.h"
#include "platform/profile_file.h"
#include "platform/shared_area.h"
#include "stores/write_failure_log.h"

namespace varnik {

class SharedAreas final : public IPosHandoff {
 public:
  // What CreateSharedAreas found: on failure, the message to show (CP949:
  // the system's text, and the object and its owner when another user's
  // object holds the name) and the system's error code to end the agent with.
  struct Outcome {
    bool ok = true;
    std::string message;
    int error = 0;
  };

  // `status_file` is the full path of "Reqstatus.ini".
  explicit SharedAreas(std::string status_file);
  ~SharedAreas() override;
  SharedAreas(const SharedAreas&) = delete;
  SharedAreas& operator=(const SharedAreas&) = delete;

  // Creates both areas zeroed, sets the flag to "0" and "AppStatus" to "0".
  // An area that is already open is released first. On failure the caller
  // shows the message and ends the agent with the error code.
  Outcome CreateSharedAreas();
  // Unmaps and closes the answer area, then the flag area.
  void Release();

  void SetFlag(char digit) override;
  void StoreAnswer(const std::uint8_t* body, std::size_t length, bool card_answer) override;
  // A failed write leaves the file as it was and is said in the log once
  // per kind of failure (see WriteFailureLog).
  bool WriteStatus(const char* key, const char* value) override;
  bool WriteStatusPair(const char* first_key, const char* first_value, const char* then_key,
                       const char* then_value) override;
  // Removes "Reqstatus.ini" (a link at its place, never the link's target);
  // true also when no file is there, or a folder or FIFO stands at its
  // place, from which no reader takes a key. The next write that succeeds
  // makes the file anew.
  bool ForgetStatusFile() override;
  // The note behind the flag, cut to its room.
  void SetNote(std::string_view text) override;

  // Where failed status writes are said (null: nowhere).
  void SetLog(ILogWriter* log) { m_StatusFailures.SetLog(log); }

  bool answer_open() const { return m_bAnswerOpen != 0; }
  bool flag_open() const { return m_bFlagOpen != 0; }
  const std::string& status_file() const { return m_StatusFile; }

 private:
  // The three messages of one area's failures.
  struct AreaTexts {
    const char* exists;
    const char* map_failed;
    const char* create_failed;
  };
  static Outcome CreateOne(platform::SharedArea& area, const char* name, std::size_t size,
                           const AreaTexts& texts);
  // The keys in one write; a failure is said as the keys and values written.
  bool WriteStatusKeys(const platform::ProfileKeyValue* pairs, std::size_t count);

  platform::SharedArea m_AnswerMap;
  platform::SharedArea m_FlagMap;
  int m_bAnswerOpen = 0;
  int m_bFlagOpen = 0;
  std::string m_StatusFile;
  WriteFailureLog m_StatusFailures;
};

}  // namespace varnik
