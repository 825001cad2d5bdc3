#include "raw_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace integration {

RawClient::~RawClient() {
  if (fd_ >= 0) ::close(fd_);
}

int RawClient::Connect(const std::string& address, int port) {
  sockaddr_storage storage{};
  socklen_t size = 0;
  int family = AF_INET;
  auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
  if (::inet_pton(AF_INET, address.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(static_cast<std::uint16_t>(port));
    size = sizeof *v4;
  } else if (::inet_pton(AF_INET6, address.c_str(), &v6->sin6_addr) == 1) {
    family = AF_INET6;
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(static_cast<std::uint16_t>(port));
    size = sizeof *v6;
  } else {
    return EINVAL;
  }
  fd_ = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return errno;
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&storage), size) != 0) {
    const int error = errno;
    ::close(fd_);
    fd_ = -1;
    return error;
  }
  return 0;
}

bool RawClient::Send(const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

std::string RawClient::Receive(std::chrono::milliseconds limit, const std::string& until) {
  const auto end = std::chrono::steady_clock::now() + limit;
  std::string got;
  std::swap(got, pending_);
  while (until.empty() || got.find(until) == std::string::npos) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    char chunk[4096];
    const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n <= 0) break;
    got.append(chunk, static_cast<std::size_t>(n));
  }
  // What came after `until` is kept for the next receive.
  if (const std::size_t at = until.empty() ? std::string::npos : got.find(until); at != std::string::npos) {
    pending_ = got.substr(at + until.size());
    got.resize(at + until.size());
  }
  return got;
}

bool RawClient::SendText(const std::string& text, bool masked) {
  std::string frame;
  frame += static_cast<char>(0x81);
  const unsigned char mask[4] = {0x12, 0x34, 0x56, 0x78};
  const char mask_bit = masked ? static_cast<char>(0x80) : 0;
  if (text.size() < 126) {
    frame += static_cast<char>(mask_bit | static_cast<char>(text.size()));
  } else if (text.size() <= 0xFFFF) {
    frame += static_cast<char>(mask_bit | 126);
    frame += static_cast<char>((text.size() >> 8) & 0xFF);
    frame += static_cast<char>(text.size() & 0xFF);
  } else {
    frame += static_cast<char>(mask_bit | 127);
    for (int shift = 56; shift >= 0; shift -= 8) frame += static_cast<char>((text.size() >> shift) & 0xFF);
  }
  if (!masked) return Send(frame + text);
  frame.append(reinterpret_cast<const char*>(mask), 4);
  for (std::size_t i = 0; i < text.size(); ++i) frame += static_cast<char>(text[i] ^ mask[i % 4]);
  return Send(frame);
}

std::optional<std::string> RawClient::ReceiveText(std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    std::optional<Frame> frame = ReceiveFrame(left.count() > 0 ? left : std::chrono::milliseconds(0));
    if (!frame) return std::nullopt;
    if (frame->opcode == 1) return std::move(frame->payload);
  }
}

std::optional<RawClient::Frame> RawClient::ReceiveFrame(std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  std::string buffer = std::move(pending_);
  pending_.clear();
  for (;;) {
    // Unmasked, as a server sends: 2 bytes, then 2 or 8 of length.
    if (buffer.size() >= 2) {
      std::size_t length = static_cast<unsigned char>(buffer[1]) & 0x7F;
      std::size_t header = 2;
      bool known = true;
      if (length == 126) {
        known = buffer.size() >= 4;
        header = 4;
        if (known) {
          length = (static_cast<std::size_t>(static_cast<unsigned char>(buffer[2])) << 8) |
                   static_cast<unsigned char>(buffer[3]);
        }
      } else if (length == 127) {
        known = buffer.size() >= 10;
        header = 10;
        length = 0;
        for (std::size_t i = 2; known && i < 10; ++i) {
          length = (length << 8) | static_cast<unsigned char>(buffer[i]);
        }
      }
      if (known && buffer.size() >= header + length) {
        Frame frame{static_cast<unsigned char>(buffer[0]) & 0x0F, buffer.substr(header, length)};
        buffer.erase(0, header + length);
        pending_ = std::move(buffer);
        return frame;
      }
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      pending_ = std::move(buffer);
      return std::nullopt;
    }
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char chunk[65536];
    const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n <= 0) {
      pending_ = std::move(buffer);
      return std::nullopt;
    }
    buffer.append(chunk, static_cast<std::size_t>(n));
  }
}

std::string Handshake(const std::string& host, const std::string& origin, const std::string& path) {
  std::string head = "GET " + path + " HTTP/1.1\r\nHost: " + host + "\r\n";
  if (!origin.empty()) head += "Origin: " + origin + "\r\n";
  return head +
         "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
         "Sec-WebSocket-Version: 13\r\n\r\n";
}

}  // namespace integration
