// What the byte-level engines (request intake, the terminal transaction
// machine, the POS reply reader) need from the world, as small interfaces:
// the real agent plugs in the serial port, the shared areas and status file,
// the result files and the VAN relay; tests plug in recording fakes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace varnik {

// The terminal's serial line, as the main thread uses it.
class ITerminalWriter {
 public:
  virtual ~ITerminalWriter() = default;
  virtual int Write(const std::uint8_t* bytes, int count) = 0;
  // Drops what waits to be sent or read on the device.
  virtual void Purge() = 0;
};

// The hand-off to the POS side: the flag area, the answer area and the
// status keys of "Reqstatus.ini".
class IPosHandoff {
 public:
  virtual ~IPosHandoff() = default;
  // Writes the digit and a NUL at the start of the flag area.
  virtual void SetFlag(char digit) = 0;
  // Stores an answer body with a closing NUL: for a card answer only the
  // first 40 bytes are cleared first, for the others the whole area.
  virtual void StoreAnswer(const std::uint8_t* body, std::size_t length, bool card_answer) = 0;
  virtual void WriteStatus(const char* key, const char* value) = 0;
};

enum class ResultFile { kCard, kSign };

// "CardData.txt" and "SignData.txt", and the print file "printdata.txt".
class IAgentFiles {
 public:
  virtual ~IAgentFiles() = default;
  // Replaces the result file with exactly these bytes; false when it could
  // not be written (the old file then stays as it was).
  virtual bool WriteResult(ResultFile which, const std::uint8_t* body, std::size_t length) = 0;
  // Reads at most `capacity` bytes of the print file; -1 when it cannot be
  // opened.
  virtual long ReadPrintFile(std::uint8_t* buffer, std::size_t capacity) = 0;
};

// The VAN relay's five operations and the closing of the connection, as the
// terminal transaction machine calls them. Results are 16-bit signed.
class IVanRelay {
 public:
  virtual ~IVanRelay() = default;
  // Writes "DESTINATION:" to the terminal; 1.
  virtual std::int16_t SendDestinationPrompt() = 0;
  // Connects and greets in the session's mode. For the modes "E", "N" and
  // "S" the destination text is in the session's message buffer. Not
  // negative: connected and the greeting passed on; negative: failure.
  virtual std::int16_t OpenVanSession() = 0;
  // Relays the session's message. 1: the reply went to the terminal; 0: the
  // server asked for the message again (a NAK went to the terminal);
  // negative: failure. Always runs ResetSession between send and reply.
  virtual std::int16_t RelayToVan(const std::uint8_t* message, int length) = 0;
  // The terminal's ACK or NAK, with the batch text ending in it.
  virtual std::int16_t RelayAck(const char* batch_text) = 0;
  virtual std::int16_t RelayNak(const char* batch_text) = 0;
  // Closes the connection if one is open, then runs ResetSession.
  virtual void CloseVanConnection() = 0;
};

// Brings the terminal byte handler back after a pause without holding up the
// main thread: the shell arms a single-shot timer that runs the handler again.
// Asking while a resumption is already due moves it to the later time.
class IResumeTimer {
 public:
  virtual ~IResumeTimer() = default;
  virtual void ResumeAfter(std::uint32_t milliseconds) = 0;
};

// The view's settings on disk: its own reader and writer of "lumocfg.ini"
// (the port initialisation and the configured-server connection reload).
class ISettingsStore {
 public:
  virtual ~ISettingsStore() = default;
  // 1 when a settings file was read into the view's settings, else 0.
  virtual int LoadSettings() = 0;
  // 1 when the view's settings were written, else 0.
  virtual int SaveSettings() = 0;
};

}  // namespace varnik
