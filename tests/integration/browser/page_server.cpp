#include "page_server.h"

#include <QJsonDocument>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstring>

namespace integration {
namespace {

// How long GET /next waits for a command before the page asks again.
constexpr auto kLongPoll = std::chrono::seconds(5);

// One accepted connection, plain or TLS.
class Connection {
 public:
  Connection(int fd, SSL_CTX* tls) : fd_(fd) {
    if (tls == nullptr) return;
    ssl_ = SSL_new(tls);
    SSL_set_fd(ssl_, fd_);
    // The socket blocks; a browser that never finishes its handshake is
    // given up by the receive time limit.
    timeval limit{10, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    if (SSL_accept(ssl_) != 1) failed_ = true;
  }
  ~Connection() {
    if (ssl_ != nullptr) {
      if (!failed_) SSL_shutdown(ssl_);
      SSL_free(ssl_);
    }
    ::close(fd_);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  bool failed() const { return failed_; }
  ssize_t Receive(char* buffer, std::size_t size) {
    if (ssl_ == nullptr) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 10000) <= 0) return -1;
      return ::recv(fd_, buffer, size, 0);
    }
    if (SSL_pending(ssl_) == 0) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 10000) <= 0) return -1;
    }
    return SSL_read(ssl_, buffer, static_cast<int>(size));
  }
  bool SendAll(const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
      const ssize_t n = ssl_ != nullptr
                            ? SSL_write(ssl_, bytes.data() + sent, static_cast<int>(bytes.size() - sent))
                            : ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return false;
      sent += static_cast<std::size_t>(n);
    }
    return true;
  }

 private:
  int fd_;
  SSL* ssl_ = nullptr;
  bool failed_ = false;
};

std::string Response(int code, const char* status, const std::string& type, const std::string& body) {
  return "HTTP/1.1 " + std::to_string(code) + " " + status + "\r\nContent-Type: " + type +
         "\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n" + body;
}

std::string PageOf(const std::string& target) {
  const std::size_t at = target.find("page=");
  if (at == std::string::npos) return "main";
  return target.substr(at + 5, target.find('&', at) - (at + 5));
}

}  // namespace

PageServer::PageServer() { Listen(); }

PageServer::PageServer(const std::string& certificate_file, const std::string& key_file) {
  tls_ = SSL_CTX_new(TLS_server_method());
  if (tls_ == nullptr || SSL_CTX_use_certificate_chain_file(tls_, certificate_file.c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(tls_, key_file.c_str(), SSL_FILETYPE_PEM) != 1) {
    return;  // port() stays 0
  }
  Listen();
}

void PageServer::Listen() {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int on = 1;
  ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_, 32) != 0) {
    return;
  }
  socklen_t size = sizeof address;
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
  port_ = ntohs(address.sin_port);
  if (::pipe2(stop_pipe_, O_CLOEXEC) != 0) return;
  acceptor_ = std::thread([this] { Accept(); });
}

PageServer::~PageServer() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    stopping_ = true;
  }
  changed_.notify_all();
  if (stop_pipe_[1] >= 0) (void)!::write(stop_pipe_[1], "x", 1);
  if (acceptor_.joinable()) acceptor_.join();
  std::vector<std::thread> connections;
  {
    std::lock_guard<std::mutex> guard(lock_);
    connections.swap(connections_);
  }
  for (auto& t : connections) t.join();
  if (listener_ >= 0) ::close(listener_);
  if (stop_pipe_[0] >= 0) ::close(stop_pipe_[0]);
  if (stop_pipe_[1] >= 0) ::close(stop_pipe_[1]);
  if (tls_ != nullptr) SSL_CTX_free(tls_);
}

void PageServer::AddPage(const std::string& path, const std::string& html) {
  std::lock_guard<std::mutex> guard(lock_);
  pages_[path] = html;
}

void PageServer::Command(const std::string& page, const std::string& json) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    commands_[page].push_back(json);
  }
  changed_.notify_all();
}

QJsonObject PageServer::WaitReport(const std::string& page,
                                   const std::function<bool(const QJsonObject&)>& match,
                                   std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> guard(lock_);
  const auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    for (Report& report : reports_[page]) {
      if (!report.taken && match(report.json)) {
        report.taken = true;
        return report.json;
      }
    }
    if (changed_.wait_until(guard, until) == std::cv_status::timeout) return {};
  }
}

std::vector<QJsonObject> PageServer::Reports(const std::string& page) const {
  std::lock_guard<std::mutex> guard(lock_);
  std::vector<QJsonObject> all;
  const auto it = reports_.find(page);
  if (it != reports_.end()) {
    for (const Report& report : it->second) all.push_back(report.json);
  }
  return all;
}

void PageServer::Accept() {
  for (;;) {
    pollfd fds[2] = {{listener_, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents != 0) return;
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::lock_guard<std::mutex> guard(lock_);
    if (stopping_) {
      ::close(fd);
      return;
    }
    connections_.emplace_back([this, fd] { Serve(fd); });
  }
}

void PageServer::Serve(int fd) {
  Connection connection(fd, tls_);
  if (connection.failed()) return;
  std::string request;
  char chunk[4096];
  std::size_t head_end = std::string::npos;
  std::size_t length = 0;
  for (;;) {
    const ssize_t n = connection.Receive(chunk, sizeof chunk);
    if (n <= 0) break;
    request.append(chunk, static_cast<std::size_t>(n));
    if (head_end == std::string::npos) {
      head_end = request.find("\r\n\r\n");
      if (head_end != std::string::npos) {
        const std::size_t at = request.find("Content-Length:");
        if (at != std::string::npos && at < head_end) length = std::stoul(request.substr(at + 15));
      }
    }
    if (head_end != std::string::npos && request.size() >= head_end + 4 + length) break;
  }
  if (head_end != std::string::npos) {
    const std::size_t space = request.find(' ');
    const std::size_t second = request.find(' ', space + 1);
    const std::string method = request.substr(0, space);
    const std::string target = request.substr(space + 1, second - space - 1);
    connection.SendAll(Respond(method, target, request.substr(head_end + 4, length)));
  }
}

std::string PageServer::Respond(const std::string& method, const std::string& target,
                                const std::string& body) {
  const std::string path = target.substr(0, target.find('?'));
  if (method == "POST" && path == "/report") {
    const QJsonObject report = QJsonDocument::fromJson(QByteArray::fromStdString(body)).object();
    {
      std::lock_guard<std::mutex> guard(lock_);
      reports_[PageOf(target)].push_back({report, false});
    }
    changed_.notify_all();
    return Response(204, "No Content", "text/plain", "");
  }
  if (method == "GET" && path == "/next") {
    std::unique_lock<std::mutex> guard(lock_);
    auto& queue = commands_[PageOf(target)];
    changed_.wait_for(guard, kLongPoll, [&] { return stopping_ || !queue.empty(); });
    if (queue.empty()) return Response(204, "No Content", "text/plain", "");
    const std::string command = queue.front();
    queue.pop_front();
    return Response(200, "OK", "application/json", command);
  }
  std::lock_guard<std::mutex> guard(lock_);
  const auto it = pages_.find(path);
  if (method == "GET" && it != pages_.end())
    return Response(200, "OK", "text/html; charset=utf-8", it->second);
  return Response(404, "Not Found", "text/plain", "not found");
}

}  // namespace integration
