// The VAN relay's five operations and the closing of the connection, as the
// terminal transaction machine calls them. Results are 16-bit signed.
#pragma once

#include <cstdint>

#include "core/van_relay_key.h"

namespace varnik {

class IVanRelay {
 public:
  virtual ~IVanRelay() = default;
  // Writes "DESTINATION:" to the terminal; 1.
  virtual std::int16_t SendDestinationPrompt() = 0;
  // Connects and greets in the session's mode. For the modes "E", "N" and
  // "S" the destination text is in the session's message buffer. Marks the
  // connection up once connected, before the greeting. Not negative:
  // connected and the greeting passed on; negative: failure.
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

 protected:
  // What a relay shows TerminalSession::MarkVanConnected.
  static VanRelayKey RelayKey() { return VanRelayKey(); }
};

}  // namespace varnik
