// The simulated terminal's side of the line: timed reads and writes on the
// pty master, each traced as a hex line.
#pragma once

#include <cstdint>
#include <cstdio>
#include <deque>
#include <string>
#include <vector>

namespace termsim {

class TermPeer {
 public:
  // `fd` is the pty master; `trace` (may be null) receives one line per
  // exchange, prefixed with `label`.
  TermPeer(int fd, std::FILE* trace, std::string label = "term");

  bool Send(const std::vector<std::uint8_t>& bytes);
  bool Send(const std::uint8_t* bytes, std::size_t count);
  // Sends STX body ETX LRC (the LRC inverted when `corrupt_lrc`).
  bool SendFrame(const std::vector<std::uint8_t>& body, bool corrupt_lrc = false);

  // Waits up to `timeout_ms` for the first byte, then takes what arrives
  // until nothing has come for `quiet_ms`. Returns the bytes (maybe none).
  std::vector<std::uint8_t> ReadBurst(int timeout_ms, int quiet_ms = 30);
  // Reads exactly `count` bytes within `timeout_ms`; false on time-out or a
  // closed line (what did arrive is in `out`).
  bool ReadExactly(std::size_t count, std::vector<std::uint8_t>& out, int timeout_ms);
  // Reads one LRC frame STX ... ETX LRC (bytes before STX are skipped and
  // traced). False on time-out.
  bool ReadFrame(std::vector<std::uint8_t>& frame, int timeout_ms);

  // Waits up to `timeout_ms` for the byte `wanted` and takes it; the bytes
  // that came before or after it stay for the next reads. False on time-out.
  bool TakeByteAhead(std::uint8_t wanted, int timeout_ms);

  // One line of `text` in the trace, for what a test waits for.
  void Note(const std::string& text);

  // True when the other end has hung up (read gives EIO / end of file).
  bool hung_up() const { return m_HungUp; }

 private:
  // One byte within the deadline; -1 on time-out or hang-up.
  int ReadByte(long long deadline_ms);
  void Trace(const char* direction, const std::uint8_t* bytes, std::size_t count);

  int m_Fd;
  std::FILE* m_Trace;
  std::string m_Label;
  bool m_HungUp = false;
  std::deque<std::uint8_t> m_Pending;  // read ahead, not yet handed out
};

long long NowMs();

}  // namespace termsim
