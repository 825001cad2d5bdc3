// The POS side at its barest, for the harnesses: the window's socket spoken
// directly over one kept connection, and the areas mapped read-only, so
// that the agent and the floor it is measured against are reached the same
// way and nothing of the client's own stands in the figures.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace bench {

class RawWindow {
 public:
  RawWindow() = default;
  ~RawWindow();
  RawWindow(const RawWindow&) = delete;
  RawWindow& operator=(const RawWindow&) = delete;

  bool Connect(const std::string& socket_path);
  // One message as the window protocol frames it; the reply's result, or
  // false when the connection failed.
  bool Send(std::uint32_t message, std::uint64_t wparam, std::int64_t lparam, const void* data,
            std::uint32_t count, std::int64_t& result);
  bool CopyData(const std::string& frame, std::int64_t& result) {
    return Send(0x004A, frame.size(), 0, frame.data(), static_cast<std::uint32_t>(frame.size()), result);
  }
  // WM_SP_MSG with lParam 5: the answer was taken.
  bool AnswerTaken() {
    std::int64_t result = 0;
    return Send(0x0464, 0, 5, nullptr, 0, result);
  }

 private:
  int fd_ = -1;
};

class MappedArea {
 public:
  MappedArea() = default;
  ~MappedArea();
  MappedArea(const MappedArea&) = delete;
  MappedArea& operator=(const MappedArea&) = delete;

  bool Open(const std::string& name, std::size_t size);
  // The flag digit, read as a POS program must: with acquire ordering.
  char Flag() const;
  const unsigned char* data() const { return data_; }

 private:
  unsigned char* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace bench
