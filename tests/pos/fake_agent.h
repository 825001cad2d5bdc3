// A stand-in for the agent's window in tests: a SOCK_SEQPACKET server at
// <folder>/Varnik that records every packet and answers each with a result
// chosen by the test.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {

class FakeAgent {
 public:
  enum class Reply {
    kResult,  // the 8-byte result from the handler
    kNone,    // never answer (the sender must time out)
    kClose,   // close the connection without answering
    kShort,   // answer with 3 bytes
  };
  using Packet = std::vector<std::uint8_t>;
  // Gives the result for a packet; runs on the agent's thread before the reply.
  using Handler = std::function<std::int64_t(const Packet&)>;

  explicit FakeAgent(const std::string& folder);
  ~FakeAgent();
  FakeAgent(const FakeAgent&) = delete;
  FakeAgent& operator=(const FakeAgent&) = delete;

  void SetReply(Reply reply);
  void SetHandler(Handler handler);

  std::vector<Packet> packets() const;
  int connections() const;
  bool WaitForPackets(std::size_t n, std::chrono::milliseconds timeout) const;

 private:
  void Serve();
  void ServeConnection(int fd);

  std::string path_;
  int listener_ = -1;
  int stop_[2] = {-1, -1};
  std::thread thread_;
  mutable std::mutex lock_;
  mutable std::condition_variable changed_;
  std::vector<Packet> packets_;
  int connections_ = 0;
  Reply reply_ = Reply::kResult;
  Handler handler_;
};

// The packet the window protocol gives for a message (little-endian header
// of 36 bytes, then the data), spelled out for the tests' expectations.
std::vector<std::uint8_t> PacketOf(std::uint32_t message, std::uint64_t wparam, std::int64_t lparam,
                                   std::uint64_t dwdata, const std::vector<std::uint8_t>& data);

}  // namespace testing_support
