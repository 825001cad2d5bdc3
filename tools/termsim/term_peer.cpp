#include "term_peer.h"

#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "byte_text.h"

namespace termsim {

// The monotonic clock keeps deadlines right when the system time is changed during a run.
long long NowMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

TermPeer::TermPeer(int fd, std::FILE* trace, std::string label)
    : m_Fd(fd), m_Trace(trace), m_Label(std::move(label)) {}

void TermPeer::Note(const std::string& text) {
  if (m_Trace == nullptr) return;
  std::fprintf(m_Trace, "%s %s\n", m_Label.c_str(), text.c_str());
  std::fflush(m_Trace);
}

void TermPeer::Trace(const char* direction, const std::uint8_t* bytes, std::size_t count) {
  if (m_Trace == nullptr || count == 0) return;
  std::fprintf(m_Trace, "%s %s %s\n", m_Label.c_str(), direction, tools::FormatTrace(bytes, count).c_str());
  std::fflush(m_Trace);
}

bool TermPeer::Send(const std::vector<std::uint8_t>& bytes) { return Send(bytes.data(), bytes.size()); }

bool TermPeer::Send(const std::uint8_t* bytes, std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    const ssize_t n = ::write(m_Fd, bytes + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      m_HungUp = true;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  Trace("->", bytes, count);
  return true;
}

bool TermPeer::SendFrame(const std::vector<std::uint8_t>& body, bool corrupt_lrc) {
  std::vector<std::uint8_t> frame;
  frame.reserve(body.size() + 3);
  frame.push_back(0x02);
  frame.insert(frame.end(), body.begin(), body.end());
  frame.push_back(0x03);
  std::uint8_t lrc = 0;
  // The sum skips STX and includes ETX: body 41 gives 41 ^ 03 = 42, and the corrupted form is BD.
  for (std::size_t i = 1; i < frame.size(); ++i) lrc ^= frame[i];
  frame.push_back(corrupt_lrc ? static_cast<std::uint8_t>(lrc ^ 0xFF) : lrc);
  return Send(frame);
}

int TermPeer::ReadByte(long long deadline_ms) {
  if (!m_Pending.empty()) {
    const int c = m_Pending.front();
    m_Pending.pop_front();
    return c;
  }
  for (;;) {
    const long long left = deadline_ms - NowMs();
    if (left <= 0) return -1;
    pollfd watched{m_Fd, POLLIN, 0};
    const int ready = ::poll(&watched, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return -1;
    std::uint8_t chunk[4096];
    const ssize_t n = ::read(m_Fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      m_HungUp = true;
      return -1;
    }
    m_Pending.insert(m_Pending.end(), chunk, chunk + n);
    const int c = m_Pending.front();
    m_Pending.pop_front();
    return c;
  }
}

bool TermPeer::TakeByteAhead(std::uint8_t wanted, int timeout_ms) {
  const long long deadline = NowMs() + timeout_ms;
  for (;;) {
    for (auto at = m_Pending.begin(); at != m_Pending.end(); ++at) {
      if (*at != wanted) continue;
      m_Pending.erase(at);
      Trace("<- (ahead)", &wanted, 1);
      return true;
    }
    const long long left = deadline - NowMs();
    if (left <= 0 || m_HungUp) return false;
    pollfd watched{m_Fd, POLLIN, 0};
    const int ready = ::poll(&watched, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    std::uint8_t chunk[4096];
    const ssize_t n = ::read(m_Fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      m_HungUp = true;
      return false;
    }
    m_Pending.insert(m_Pending.end(), chunk, chunk + n);
  }
}

std::vector<std::uint8_t> TermPeer::ReadBurst(int timeout_ms, int quiet_ms) {
  std::vector<std::uint8_t> out;
  int c = ReadByte(NowMs() + timeout_ms);
  while (c >= 0) {
    out.push_back(static_cast<std::uint8_t>(c));
    // Each byte restarts the quiet time, so a steady stream can keep this loop going well beyond
    // timeout_ms.
    c = ReadByte(NowMs() + quiet_ms);
  }
  Trace("<-", out.data(), out.size());
  return out;
}

bool TermPeer::ReadExactly(std::size_t count, std::vector<std::uint8_t>& out, int timeout_ms) {
  out.clear();
  const long long deadline = NowMs() + timeout_ms;
  while (out.size() < count) {
    const int c = ReadByte(deadline);
    if (c < 0) break;
    out.push_back(static_cast<std::uint8_t>(c));
  }
  Trace("<-", out.data(), out.size());
  return out.size() == count;
}

bool TermPeer::ReadFrame(std::vector<std::uint8_t>& frame, int timeout_ms) {
  frame.clear();
  const long long deadline = NowMs() + timeout_ms;
  std::vector<std::uint8_t> skipped;
  int c = 0;
  while ((c = ReadByte(deadline)) >= 0 && c != 0x02) skipped.push_back(static_cast<std::uint8_t>(c));
  Trace("<- (skipped)", skipped.data(), skipped.size());
  if (c < 0) return false;
  frame.push_back(0x02);
  while ((c = ReadByte(deadline)) >= 0) {
    frame.push_back(static_cast<std::uint8_t>(c));
    if (c == 0x03) break;
  }
  // The LRC is read apart from the loop because it may itself equal ETX: body 41 41 gives 41 ^ 41
  // ^ 03 = 03.
  if (c == 0x03 && (c = ReadByte(deadline)) >= 0) frame.push_back(static_cast<std::uint8_t>(c));
  Trace("<-", frame.data(), frame.size());
  return c >= 0 && frame.size() >= 3 && frame[frame.size() - 2] == 0x03;
}

}  // namespace termsim
