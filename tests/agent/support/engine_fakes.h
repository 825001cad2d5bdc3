// Recording fakes for the engines: every effect on the world goes into one
// event log, in order, so a test can check what the terminal received and
// the order of the writes to the areas, the status keys and the files.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "core/agent_files.h"
#include "core/pos_handoff.h"
#include "core/terminal_session.h"
#include "core/terminal_writer.h"
#include "core/van_relay_port.h"
#include "platform/message_queue.h"

namespace engine_fakes {

using Events = std::vector<std::string>;

// Whether the fakes write their event log (on by default; the fuzz targets,
// which never read it, turn it off for speed).
void LogEvents(bool on);
bool EventsLogged();

std::string Hex(const std::uint8_t* bytes, std::size_t count);
std::string Hex(const std::vector<std::uint8_t>& bytes);

// "term 02 4D 53 1C 03 01" for each write, "purge" for each purge.
// The main loop's posted messages, in memory: the machine's notifications
// to itself, taken by the test as the loop would.
class RecordingPoster final : public platform::IMessagePoster {
 public:
  bool Post(const platform::WindowMessage& message) override {
    posted.push_back(message);
    return true;
  }
  bool Take(platform::WindowMessage& message) {
    if (posted.empty()) return false;
    message = posted.front();
    posted.pop_front();
    return true;
  }
  std::deque<platform::WindowMessage> posted;
};

class RecordingTerminal final : public varnik::ITerminalWriter {
 public:
  explicit RecordingTerminal(Events& events) : events_(events) {}
  int Write(const std::uint8_t* bytes, int count) override;
  void Purge() override;
  // Every byte written, in order.
  std::vector<std::uint8_t> written;
  // Runs inside each write, before it returns: a terminal that answers while
  // the request's last bytes are still on the line.
  std::function<void()> during_write;

 private:
  Events& events_;
};

// "flag 2", "answer card 31 32", "answer whole 31 32", "status CardStatus=1"
// ("status AppStatus=0 FAILED" while status writes fail); also keeps the
// areas' bytes as the real areas would hold them.
class RecordingHandoff final : public varnik::IPosHandoff {
 public:
  explicit RecordingHandoff(Events& events);
  void SetFlag(char digit) override;
  void StoreAnswer(const std::uint8_t* body, std::size_t length, bool card_answer) override;
  bool WriteStatus(const char* key, const char* value) override;
  // "forget status" ("forget status FAILED" while that fails).
  bool ForgetStatusFile() override;
  void SetNote(std::string_view text) override { note = std::string(text); }

  std::vector<std::uint8_t> answer_area;  // 3,000 bytes
  char flag = '0';
  // Status writes fail (a full disk) while this is set.
  bool fail_status_writes = false;
  // The status file cannot be taken away either (a read-only disk).
  bool fail_forget = false;
  std::string note;  // the note behind the flag

 private:
  Events& events_;
};

// "file card 31 32" for each result written; "print-file" for each read.
class RecordingFiles final : public varnik::IAgentFiles {
 public:
  explicit RecordingFiles(Events& events) : events_(events) {}
  bool WriteResult(varnik::ResultFile which, const std::uint8_t* body, std::size_t length) override;
  long ReadPrintFile(std::uint8_t* buffer, std::size_t capacity) override;

  bool fail_writes = false;
  bool print_file_exists = true;
  std::vector<std::uint8_t> print_file;

 private:
  Events& events_;
};

// The relay as the transaction machine relies on it, with scripted results:
// OpenVanSession sets m_VanConnected when it succeeds, RelayToVan runs
// ResetSession between send and reply, RelayAck and CloseVanConnection close
// and reset. Each call is logged ("relay open E dest=...", "relay msg 02 ..",
// "relay ack 06", "relay nak 15", "relay close", "relay prompt").
class ScriptedRelay final : public varnik::IVanRelay {
 public:
  ScriptedRelay(Events& events, varnik::TerminalSession& session, varnik::ITerminalWriter& terminal)
      : events_(events), session_(session), terminal_(terminal) {}

  std::int16_t SendDestinationPrompt() override;
  std::int16_t OpenVanSession() override;
  std::int16_t RelayToVan(const std::uint8_t* message, int length) override;
  std::int16_t RelayAck(const char* batch_text) override;
  std::int16_t RelayNak(const char* batch_text) override;
  void CloseVanConnection() override;

  // Results handed out in order; when a queue is empty the result is 1.
  std::deque<std::int16_t> open_results;
  std::deque<std::int16_t> relay_results;
  std::deque<std::int16_t> nak_results;
  // What the real relay does to the terminal on success, so traces read
  // naturally: the greeting's first byte, and the reply.
  std::vector<std::uint8_t> greeting{0x06};
  std::vector<std::uint8_t> reply{0x02, 'O', 'K', 0x03, 0x00, 0x00};
  bool open = false;

 private:
  Events& events_;
  varnik::TerminalSession& session_;
  varnik::ITerminalWriter& terminal_;
};

}  // namespace engine_fakes
