// The browser control's two roads through the real tarvox-host, timed where
// the agent and the page see them, against the same control run in-process
// (the host's logic without the host) in the same run:
//   - ReqVan -> frame at the agent: from a WebSocket client's invoke to the
//     WM_COPYDATA arriving at the agent's window, and on to the result back
//     at the client;
//   - answer in shared memory -> OnRecvData: from the flag "1" to the event
//     at the client, split at the start of the 200 ms tick that found it
//     (the tick's lookup of the agent's window), so that the wait for the
//     tick and what the host adds after it show apart.
// The agent is a stand-in in this process: its two shared areas and its
// window's socket, which answers every message at once and takes the
// acknowledgement as the agent does (the flag back to "0").
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <QWebSocket>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/tarvox_ctrl.h"
#include "platform/profile_file.h"
#include "platform/shared_area.h"
#include "ports/platform_ports.h"
#include "rurivo/shared.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRequests = 200;
constexpr int kAnswers = 25;
constexpr char kOrigin[] = "http://127.0.0.1:1";
constexpr char kAnswer[] = "I0005HELLOtrailing";

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct Figures {
  double median = 0;
  double p99 = 0;
};

Figures Of(std::vector<double> samples) {
  if (samples.empty()) return {};
  std::sort(samples.begin(), samples.end());
  const auto at = [&](double q) {
    return samples[std::min(samples.size() - 1, static_cast<std::size_t>(q * samples.size()))];
  };
  return {at(0.5), at(0.99)};
}

// The agent's window: a SOCK_SEQPACKET socket that notes when each
// connection came (a lookup) and when each WM_COPYDATA arrived.
class AgentWindow {
 public:
  AgentWindow(const std::string& path, std::function<void(std::int64_t)> on_sp_msg)
      : path_(path), on_sp_msg_(std::move(on_sp_msg)) {
    listener_ = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    ::unlink(path.c_str());
    ok_ = ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
          ::listen(listener_, 64) == 0;
    if (::pipe2(stop_, O_CLOEXEC) != 0) ok_ = false;
    if (ok_) thread_ = std::thread([this] { Serve(); });
  }
  ~AgentWindow() {
    if (thread_.joinable()) {
      (void)!::write(stop_[1], "x", 1);
      thread_.join();
    }
    ::close(listener_);
    ::close(stop_[0]);
    ::close(stop_[1]);
    ::unlink(path_.c_str());
  }
  bool ok() const { return ok_; }

  // The first connection at or after `from`.
  Clock::time_point LookupAfter(Clock::time_point from) {
    std::lock_guard<std::mutex> guard(lock_);
    for (const auto t : connections_) {
      if (t >= from) return t;
    }
    return {};
  }
  Clock::time_point FrameAfter(Clock::time_point from) {
    std::lock_guard<std::mutex> guard(lock_);
    for (const auto t : frames_) {
      if (t >= from) return t;
    }
    return {};
  }

 private:
  void Serve() {
    std::vector<pollfd> fds = {{stop_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
    for (;;) {
      if (::poll(fds.data(), fds.size(), -1) < 0) continue;
      if (fds[0].revents != 0) break;
      if (fds[1].revents & POLLIN) {
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) {
          {
            std::lock_guard<std::mutex> guard(lock_);
            connections_.push_back(Clock::now());
          }
          fds.push_back({fd, POLLIN, 0});
        }
      }
      for (std::size_t i = 2; i < fds.size();) {
        if (fds[i].revents == 0) {
          ++i;
          continue;
        }
        std::uint8_t packet[rurivo::kMaxPacketBytes];
        const ssize_t n = ::recv(fds[i].fd, packet, sizeof packet, 0);
        if (n < static_cast<ssize_t>(rurivo::kPacketHeaderBytes)) {
          ::close(fds[i].fd);
          fds.erase(fds.begin() + static_cast<std::ptrdiff_t>(i));
          continue;
        }
        std::uint32_t message = 0;
        std::int64_t lparam = 0;
        std::memcpy(&message, packet, 4);
        std::memcpy(&lparam, packet + 16, 8);
        if (message == rurivo::kWmCopyData) {
          std::lock_guard<std::mutex> guard(lock_);
          frames_.push_back(Clock::now());
        } else if (message == rurivo::kWmSpMsg) {
          on_sp_msg_(lparam);
        }
        const std::int64_t result = 0;
        (void)!::send(fds[i].fd, &result, sizeof result, MSG_NOSIGNAL);
        ++i;
      }
    }
    for (std::size_t i = 2; i < fds.size(); ++i) ::close(fds[i].fd);
  }

  std::string path_;
  std::function<void(std::int64_t)> on_sp_msg_;
  int listener_ = -1;
  int stop_[2] = {-1, -1};
  bool ok_ = false;
  std::thread thread_;
  std::mutex lock_;
  std::vector<Clock::time_point> connections_;
  std::vector<Clock::time_point> frames_;
};

// The agent's areas, written as the agent writes them: the answer first,
// then the flag with a release store.
class AgentAreas {
 public:
  bool Create() {
    return answer_.Create(rurivo::kAnswerAreaName, rurivo::kAnswerAreaSize) == platform::AreaStatus::kOk &&
           flag_.Create(rurivo::kFlagAreaName, rurivo::kFlagAreaSize) == platform::AreaStatus::kOk;
  }
  void Answer(const char* text) {
    std::memset(answer_.data(), 0, answer_.size());
    std::memcpy(answer_.data(), text, std::strlen(text));
    SetFlag('1');
  }
  void SetFlag(char digit) {
    std::atomic_ref<unsigned char>(flag_.data()[0])
        .store(static_cast<unsigned char>(digit), std::memory_order_release);
  }

 private:
  platform::SharedArea answer_;
  platform::SharedArea flag_;
};

bool WaitUntil(const std::function<bool()>& done, int limit_ms) {
  QElapsedTimer elapsed;
  elapsed.start();
  while (!done()) {
    if (elapsed.elapsed() > limit_ms) return false;
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
  }
  return true;
}

// Lets the loop run (the in-process control's timer) for `ms`.
void Pause(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
  loop.exec();
}

// The control of the first party: in this process, over the same ports the
// host uses, its timer on this loop.
class InProcessControl final : public tarvox::IControlWindow,
                               public tarvox::IEventSink,
                               public tarvox::IMessageBox,
                               public tarvox::ITrace {
 public:
  explicit InProcessControl(tarvox::TarvoxServices& services)
      : ctrl_(module_, services, tarvox::ControlSite{*this, *this, *this, *this}) {
    QObject::connect(&timer_, &QTimer::timeout, [this] { ctrl_.OnTimer(tarvox::kPollTimerId); });
    timer_.setTimerType(Qt::PreciseTimer);
    ctrl_.OnCreate();
  }
  ~InProcessControl() override { ctrl_.OnDestroy(); }
  void SetTimer(unsigned, unsigned period_ms) override { timer_.start(static_cast<int>(period_ms)); }
  void KillTimer(unsigned) override { timer_.stop(); }
  void FireRecvData(std::string_view) override { fired = Clock::now(); }
  void Show(std::string_view text) override {
    std::fprintf(stderr, "tarvox_latency: box: %.*s\n", static_cast<int>(text.size()), text.data());
  }
  void Trace(std::string_view, std::string_view) override {}
  tarvox::CTarvoxCtrl& ctrl() { return ctrl_; }
  Clock::time_point fired{};

 private:
  QTimer timer_;
  tarvox::TarvoxModule module_;
  tarvox::CTarvoxCtrl ctrl_;
};

// A WebSocket client of the host, as a page's script is.
class HostClient {
 public:
  bool Open(int port) {
    QObject::connect(&socket_, &QWebSocket::textMessageReceived, [this](const QString& text) {
      const QJsonObject message = QJsonDocument::fromJson(text.toUtf8()).object();
      if (message["type"] == "hello") hello_ = true;
      if (message["type"] == "result") results_[message["id"].toInt()] = {Clock::now(), message["value"]};
      if (message["type"] == "event") fired = Clock::now();
    });
    socket_.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/tarvox").arg(port)));
    if (!WaitUntil([this] { return hello_; }, 10000)) return false;
    const int id = Send(QJsonObject{{"op", "create"}});
    if (!WaitUntil([&] { return results_.count(id) > 0; }, 10000)) return false;
    ctrl_ = results_[id].value.toInt();
    return true;
  }
  // ReqVan: the moment the result came, or nothing.
  bool ReqVan(const QString& text, Clock::time_point& result_at) {
    const int id =
        Send(QJsonObject{{"op", "invoke"}, {"ctrl", ctrl_}, {"dispid", 1}, {"args", QJsonArray{text}}});
    if (!WaitUntil([&] { return results_.count(id) > 0; }, 10000)) return false;
    result_at = results_[id].at;
    return results_[id].value.toInt() == 1;
  }
  Clock::time_point fired{};

 private:
  int Send(QJsonObject message) {
    const int id = next_id_++;
    message["id"] = id;
    socket_.sendTextMessage(QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
    socket_.flush();
    return id;
  }
  struct Result {
    Clock::time_point at;
    QJsonValue value;
  };
  QWebSocket socket_{QString::fromLatin1(kOrigin)};
  bool hello_ = false;
  int next_id_ = 1;
  int ctrl_ = 0;
  std::map<int, Result> results_;
};

// tarvox-host as a child, its standard output read for its port.
class HostProcess {
 public:
  int Start() {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return 0;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], 1);
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 2);
      ::execl(TARVOX_HOST_PATH, TARVOX_HOST_PATH, "--port", "0", "--allow-origin", kOrigin, nullptr);
      ::_exit(127);
    }
    ::close(out[1]);
    std::string text;
    char chunk[256];
    const auto until = Clock::now() + std::chrono::seconds(20);
    const std::string marker = "listening on 127.0.0.1:";
    while (text.find('\n') == std::string::npos && Clock::now() < until) {
      pollfd p{out[0], POLLIN, 0};
      if (::poll(&p, 1, 200) <= 0) continue;
      const ssize_t n = ::read(out[0], chunk, sizeof chunk);
      if (n <= 0) break;
      text.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    const std::size_t at = text.find(marker);
    return at == std::string::npos ? 0 : std::atoi(text.c_str() + at + marker.size());
  }
  ~HostProcess() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }

 private:
  pid_t pid_ = -1;
};

struct AnswerRoad {
  std::vector<double> total, wait, after_tick;
};

// One answer: at a random moment within a tick the agent stores it; `fired`
// tells when the event came.
bool TimeAnswer(AgentAreas& areas, AgentWindow& window, const std::string& status_file, std::mt19937& random,
                const std::function<Clock::time_point()>& fired, AnswerRoad& road) {
  // Not suspended: "AppStatus" reads "0" at a tick.
  platform::WriteProfileString(status_file, rurivo::kStatusSection, rurivo::kAppStatusKey, "0");
  areas.SetFlag('0');
  Pause(450);
  Pause(std::uniform_int_distribution<int>(0, 199)(random));
  const Clock::time_point before = fired();
  const Clock::time_point stored = Clock::now();
  areas.Answer(kAnswer);
  platform::WriteProfileString(status_file, rurivo::kStatusSection, rurivo::kAppStatusKey, "1");
  if (!WaitUntil([&] { return fired() != before; }, 2000)) return false;
  const Clock::time_point event = fired();
  const Clock::time_point tick = window.LookupAfter(stored);
  road.total.push_back(Ms(event - stored));
  if (tick != Clock::time_point{} && tick <= event) {
    road.wait.push_back(Ms(tick - stored));
    road.after_tick.push_back(Ms(event - tick));
  }
  return true;
}

void Line(const char* what, const Figures& host, const Figures& base, bool added = true) {
  std::printf("  %-38s median %7.2f ms  p99 %7.2f ms", what, host.median, host.p99);
  if (added) {
    std::printf("   in-process %6.2f / %6.2f ms; the host adds %+.2f ms (median)", base.median, base.p99,
                host.median - base.median);
  }
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  // A private install folder, runtime folder and area names.
  char pattern[] = "/tmp/tarvox-latency-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) return 1;
  const std::string dir = pattern;
  std::filesystem::create_directories(dir + "/install/log");
  std::filesystem::create_directories(dir + "/run");
  ::chmod((dir + "/run").c_str(), 0700);
  ::setenv("RURIVO_D1_DIR", (dir + "/install").c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", (dir + "/run").c_str(), 1);
  ::setenv("RURIVO_D1_NAMESPACE", ("tvbench" + std::to_string(::getpid()) + "-").c_str(), 1);
  ::unsetenv("DISPLAY");
  ::unsetenv("WAYLAND_DISPLAY");
  const std::string status_file = dir + "/install/Reqstatus.ini";
  int status = 0;
  {
    QCoreApplication app(argc, argv);
    AgentAreas areas;
    if (!areas.Create()) {
      std::fprintf(stderr, "tarvox_latency: the areas cannot be made\n");
      return 1;
    }
    AgentWindow window(dir + "/run/Varnik", [&](std::int64_t lparam) {
      if (lparam == rurivo::kSpAnswerTaken) areas.SetFlag('0');
    });
    if (!window.ok()) {
      std::fprintf(stderr, "tarvox_latency: the window's socket cannot be made\n");
      return 1;
    }
    std::mt19937 random(20240305);

    // The first party: the control in this process.
    std::vector<double> base_frame, base_result;
    AnswerRoad base_answer;
    {
      tarvox::PlatformAgentWindow agent;
      tarvox::PlatformAreaOpener opener;
      tarvox::PlatformStatusFile status_port;
      tarvox::PlatformFileReader files;
      struct : tarvox::ISleeper {
        void Sleep(unsigned ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
      } sleeper;
      tarvox::TarvoxServices services{agent, opener, status_port, files, sleeper, tarvox::AnswerFilePath()};
      InProcessControl control(services);
      for (int i = 0; i < kRequests; ++i) {
        const Clock::time_point sent = Clock::now();
        if (control.ctrl().ReqVan("B0010ABCDEFGHIJ") != 1) status = 1;
        const Clock::time_point returned = Clock::now();
        base_frame.push_back(Ms(window.FrameAfter(sent) - sent));
        base_result.push_back(Ms(returned - sent));
      }
      for (int i = 0; i < kAnswers; ++i) {
        if (!TimeAnswer(
                areas, window, status_file, random, [&] { return control.fired; }, base_answer))
          status = 1;
      }
    }

    // The second party: tarvox-host and a WebSocket client.
    std::vector<double> host_frame, host_result;
    AnswerRoad host_answer;
    HostProcess host;
    const int port = host.Start();
    HostClient client;
    if (port == 0 || !client.Open(port)) {
      std::fprintf(stderr, "tarvox_latency: tarvox-host did not serve (%s)\n", TARVOX_HOST_PATH);
      return 1;
    }
    for (int i = 0; i < kRequests; ++i) {
      const Clock::time_point sent = Clock::now();
      Clock::time_point result_at{};
      if (!client.ReqVan("B0010ABCDEFGHIJ", result_at)) status = 1;
      host_frame.push_back(Ms(window.FrameAfter(sent) - sent));
      host_result.push_back(Ms(result_at - sent));
    }
    for (int i = 0; i < kAnswers; ++i) {
      if (!TimeAnswer(
              areas, window, status_file, random, [&] { return client.fired; }, host_answer))
        status = 1;
    }

    std::printf(
        "tarvox: ReqVan and OnRecvData through tarvox-host (a WebSocket client), against the same\n"
        "control in-process; %d requests, %d answers each (the poll period is %u ms)\n",
        kRequests, kAnswers, tarvox::kPollPeriodMs);
    Line("ReqVan -> frame at the agent", Of(host_frame), Of(base_frame));
    Line("ReqVan -> result at the client", Of(host_result), Of(base_result));
    // The totals differ mostly by where in the period each answer fell.
    Line("answer in memory -> OnRecvData", Of(host_answer.total), Of(base_answer.total), false);
    Line("  of which the wait for the tick", Of(host_answer.wait), Of(base_answer.wait), false);
    Line("  from the tick to OnRecvData", Of(host_answer.after_tick), Of(base_answer.after_tick));
    const Figures host_tick = Of(host_answer.after_tick);
    const Figures base_tick = Of(base_answer.after_tick);
    std::printf(
        "beyond the %u ms tick the host adds %.2f ms to an answer (median; %.2f ms at p99), and %.2f ms to "
        "a request\n",
        tarvox::kPollPeriodMs, host_tick.median - base_tick.median, host_tick.p99 - base_tick.p99,
        Of(host_frame).median - Of(base_frame).median);
    if (status != 0) std::printf("  (some samples failed)\n");
  }
  std::filesystem::remove_all(dir);
  return status;
}
