// The test's own web server on 127.0.0.1: it serves the pages a browser
// opens, hands each page its next command (a long poll of GET /next), and
// keeps what the pages report (POST /report), so that a test drives a real
// page step by step and reads its results as JSON.
#pragma once

#include <QJsonObject>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct ssl_ctx_st;  // OpenSSL's SSL_CTX

namespace integration {

class PageServer {
 public:
  // Plain HTTP; or HTTPS with the PEM certificate and key given, as a POS
  // site on the internet is served.
  PageServer();
  PageServer(const std::string& certificate_file, const std::string& key_file);
  ~PageServer();
  PageServer(const PageServer&) = delete;
  PageServer& operator=(const PageServer&) = delete;

  int port() const { return port_; }
  void AddPage(const std::string& path, const std::string& html);

  // The next command of the page named `page` (a JSON object).
  void Command(const std::string& page, const std::string& json);
  // Waits for a report of `page` that `match` accepts and that no earlier
  // wait took (each report is found once); an empty object on time-out.
  QJsonObject WaitReport(const std::string& page, const std::function<bool(const QJsonObject&)>& match,
                         std::chrono::milliseconds limit = std::chrono::seconds(20));
  // Every report of the page so far, taken or not.
  std::vector<QJsonObject> Reports(const std::string& page) const;

 private:
  void Accept();
  void Serve(int fd);
  std::string Respond(const std::string& method, const std::string& target, const std::string& body);

  void Listen();

  ::ssl_ctx_st* tls_ = nullptr;  // an OpenSSL SSL_CTX when serving HTTPS
  int listener_ = -1;
  int port_ = 0;
  int stop_pipe_[2] = {-1, -1};
  std::thread acceptor_;
  mutable std::mutex lock_;
  std::condition_variable changed_;
  bool stopping_ = false;
  std::vector<std::thread> connections_;
  std::map<std::string, std::string> pages_;
  std::map<std::string, std::deque<std::string>> commands_;
  struct Report {
    QJsonObject json;
    bool taken = false;
  };
  std::map<std::string, std::vector<Report>> reports_;
};

}  // namespace integration
