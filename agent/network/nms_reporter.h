// The NMS status reporter: while the terminal port is open, one UDP datagram
// of 83 CP949 bytes every 180 seconds tells the network-management server
// that this PC (its CAT-ID, address and merchant) is alive. Socket errors go,
// one line each, to the daily log file in the home folder's log folder.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <stop_token>
#include <string_view>
#include <thread>

#include "engines/nms_report.h"
#include "platform/clock.h"
#include "platform/udp_socket.h"
#include "stores/daily_log.h"
#include "stores/settings_store.h"

namespace varnik {

class NmsReporter {
 public:
  static constexpr std::chrono::milliseconds kReportPeriod{180000};
  // Sizes of the reporter's copies of the settings, each with its NUL.
  static constexpr std::size_t kServerAddressBytes = 20;  // 19 characters
  static constexpr std::size_t kCatIdBytes = 11;
  static constexpr std::size_t kShopNameBytes = 21;
  static constexpr std::size_t kShopPhoneBytes = 17;
  static constexpr std::size_t kVersionBytes = 13;

  // `home_dir` is the view's home folder; its log folder is taken by Start.
  // `period` is the time between two reports (tests shorten it).
  NmsReporter(platform::IClock& clock, const std::array<char, kHomeDirBytes>& home_dir,
              std::chrono::milliseconds period = kReportPeriod);
  // Ends a running reporter as Stop does.
  ~NmsReporter();
  NmsReporter(const NmsReporter&) = delete;
  NmsReporter& operator=(const NmsReporter&) = delete;

  // Copies the settings, builds the report, makes the socket and starts the
  // reporter thread, whose first report leaves at once. 1 when the thread
  // runs, else 0. Texts are NUL-ended CP949; longer ones are cut to the
  // reporter's fields. Main thread only.
  int Start(const char* server_address, std::int32_t server_port, const char* cat_id, const char* shop_name,
            const char* shop_phone, const char* version);
  // Ends the thread at once, also in the middle of its wait, then closes the
  // socket. With nothing held it does nothing. Main thread only.
  void Stop();

  // Logs the platform's text for the reporter socket's last error, after the
  // label naming the step that failed.
  void LogSocketError(const char* label);
  // Appends "HH:MM:SS > text" and CR LF to the day's log file in the log
  // folder of the home folder as it is now; 1 when the line was written, 0
  // when the file could not be opened (the log folder is never created).
  // Called where the home folder is not being changed (the main thread); the
  // reporter thread logs into the folder taken by Start.
  int WriteLog(std::string_view text);

  // A thread is held (started and not yet stopped).
  bool HoldsThread() const { return m_Thread.joinable(); }
  // The thread is still reporting; false once a failed send ended it.
  bool IsReporting() const { return m_Reporting.load(); }
  bool HoldsSocket() const { return m_Socket.IsOpen(); }
  const NmsReport& Report() const { return m_Report; }
  std::string_view Version() const { return m_Version.data(); }

 private:
  int NmsReportThread(std::stop_token stop);
  LogFolder CurrentLogFolder() const;
  void LogErrorTo(const LogFolder& folder, const char* label, int code);
  int WriteLogTo(const LogFolder& folder, std::string_view text);

  platform::IClock& m_Clock;
  const std::array<char, kHomeDirBytes>& m_HomeDir;
  const std::chrono::milliseconds m_Period;

  std::array<char, kServerAddressBytes> m_ServerAddress{};
  std::int32_t m_ServerPort = 0;
  std::array<char, kCatIdBytes> m_CatId{};
  std::array<char, kShopNameBytes> m_ShopName{};
  std::array<char, kShopPhoneBytes> m_ShopPhone{};
  std::array<char, kVersionBytes> m_Version{};  // kept, not sent
  LogFolder m_LogFolder{};                      // the reporter thread's, taken by Start
  NmsReport m_Report{};
  platform::UdpSocket m_Socket;
  platform::Ipv4SocketAddress m_ServerSocketAddress{};

  std::mutex m_WaitLock;
  std::condition_variable_any m_Wake;
  std::atomic<bool> m_Reporting{false};
  std::jthread m_Thread;  // last: ended before the fields it reads go
};

}  // namespace varnik
