// The hand-off to the POS side: the flag area, the answer area and the
// status keys of "Reqstatus.ini".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace varnik {

class IPosHandoff {
 public:
  virtual ~IPosHandoff() = default;
  // Writes the digit and a NUL at the start of the flag area.
  virtual void SetFlag(char digit) = 0;
  // Stores an answer body with a closing NUL: for a card answer only the
  // first 40 bytes are cleared first, for the others the whole area.
  virtual void StoreAnswer(const std::uint8_t* body, std::size_t length, bool card_answer) = 0;
  // Writes one key of the status file; false when it could not be written
  // (the file then holds what it held).
  virtual bool WriteStatus(const char* key, const char* value) = 0;
  // Writes two keys as one change where the file allows it: a reader that
  // sees the second key's new value sees the first's too. False when it
  // could not be written.
  virtual bool WriteStatusPair(const char* first_key, const char* first_value, const char* then_key,
                               const char* then_value) {
    const bool first = WriteStatus(first_key, first_value);
    return WriteStatus(then_key, then_value) && first;
  }
  // Takes the status file away, so that no key of an earlier request can be
  // read any more (removing a file needs no free space). True when none can:
  // the file was removed, or there is no file at its place at all. A
  // hand-off that cannot take it away says false: requests are then refused.
  virtual bool ForgetStatusFile() { return false; }
  // Puts a line for people behind the flag (empty: none): what keeps the
  // agent from doing its whole work, for a status check to show.
  virtual void SetNote(std::string_view /*text*/) {}
};

}  // namespace varnik
