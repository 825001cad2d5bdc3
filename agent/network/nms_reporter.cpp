#include "network/nms_reporter.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>

#include "engines/server_address.h"
#include "platform/files.h"
#include "platform/install_folder.h"
#include "platform/process.h"
#include "rurivo/shared.h"
#include "texts/varnik_texts.h"

namespace varnik {
namespace {

// The value up to its NUL, at most `limit` bytes.
std::string_view Bounded(const char* text, std::size_t limit) {
  if (text == nullptr) return {};
  std::size_t n = 0;
  while (n < limit && text[n] != '\0') ++n;
  return {text, n};
}

template <std::size_t N>
void CopyCut(std::array<char, N>& field, const char* text) {
  field.fill('\0');
  const std::string_view value = Bounded(text, N - 1);
  std::memcpy(field.data(), value.data(), value.size());
}

}  // namespace

NmsReporter::NmsReporter(platform::IClock& clock, const std::array<char, kHomeDirBytes>& home_dir,
                         std::chrono::milliseconds period)
    : m_Clock(clock), m_HomeDir(home_dir), m_Period(period) {}

NmsReporter::~NmsReporter() { Stop(); }

int NmsReporter::Start(const char* server_address, std::int32_t server_port, const char* cat_id,
                       const char* shop_name, const char* shop_phone, const char* version) {
  // A Start that follows another without a Stop would otherwise leave a
  // second thread reporting beside the first.
  Stop();

  CopyCut(m_ServerAddress, server_address);
  m_ServerPort = server_port;
  CopyCut(m_CatId, cat_id);
  CopyCut(m_ShopName, shop_name);
  CopyCut(m_ShopPhone, shop_phone);
  CopyCut(m_Version, version);
  // The reporter thread logs into the folder of this moment: it must not
  // read the view's home folder while the main thread reloads it.
  MakeLogFolder(m_HomeDir, m_LogFolder);
  // No server set (blanks, or "0.0.0.0"): no report, and nothing to log.
  if (ServerAddress(m_ServerAddress.data()).empty()) return 0;

  // Sockets need no library start-up here (WSAStartup on Windows).

  std::array<platform::Ipv4Text16, platform::kMaxHostAddresses> addresses{};
  const std::size_t found = platform::HostIpv4Addresses(addresses);
  std::string_view pc_address = ReportAddress(addresses, found);
  platform::Ipv4Text16 local{};
  if (pc_address.empty() &&
      platform::LocalAddressToward(
          platform::MakeIpv4SocketAddress(m_ServerAddress.data(), static_cast<std::uint16_t>(m_ServerPort)),
          local)) {
    pc_address = local.data();
  }
  BuildNmsReport(m_CatId.data(), pc_address, m_ShopName.data(), m_ShopPhone.data(), m_Report);

  // The port must fit the 16 bits of a UDP port; a larger number would
  // silently name another port.
  if (m_ServerPort < 0 || m_ServerPort > 65535) {
    char line[64];
    std::snprintf(line, sizeof line, "NMS server port %d is out of range", static_cast<int>(m_ServerPort));
    WriteLog(line);
    return 0;
  }

  if (!m_Socket.Open()) {
    LogSocketError("socket()");
    return 0;
  }
  m_ServerSocketAddress =
      platform::MakeIpv4SocketAddress(m_ServerAddress.data(), static_cast<std::uint16_t>(m_ServerPort));

  m_Reporting.store(true);
  try {
    m_Thread = std::jthread([this](std::stop_token stop) { NmsReportThread(stop); });
  } catch (const std::system_error&) {
    m_Reporting.store(false);
    return 0;
  }
  return 1;
}

int NmsReporter::NmsReportThread(std::stop_token stop) {
  platform::NameThisThread("varnik-nms");
  std::unique_lock<std::mutex> lock(m_WaitLock);
  for (;;) {
    if (m_Socket.SendTo(m_Report.data(), m_Report.size(), m_ServerSocketAddress) == -1) {
      LogErrorTo(m_LogFolder, text::kNmsSendFailedLabel, m_Socket.last_error());
      break;
    }
    // Stop ends the thread "at once" by a stop request that cuts this wait
    // short, never by a forced kill: the thread is never cut off inside a
    // send or a log write. The predicate never holds, so only the period or
    // the stop request ends the wait.
    m_Wake.wait_for(lock, stop, m_Period, [] { return false; });
    if (stop.stop_requested()) break;
  }
  m_Reporting.store(false);
  return 0;
}

void NmsReporter::Stop() {
  if (m_Thread.joinable()) {
    m_Thread.request_stop();
    try {
      m_Thread.join();
    } catch (const std::system_error& failure) {
      // Only a join from the reporter thread itself could fail; the handle
      // is given up all the same.
      LogErrorTo(CurrentLogFolder(), "CloseHandle", failure.code().value());
      m_Thread.detach();
    }
    m_Thread = std::jthread();
  }
  m_Socket.Close();
  m_Reporting.store(false);
}

// The error the socket captured at its failure stands for the thread's last
// socket error (WSAGetLastError), which later calls could overwrite.
void NmsReporter::LogSocketError(const char* label) {
  LogErrorTo(CurrentLogFolder(), label, m_Socket.last_error());
}

// The label goes into the line before the system's text, so that a line
// tells which step failed ("socket()", the send, "CloseHandle").
void NmsReporter::LogErrorTo(const LogFolder& folder, const char* label, int code) {
  std::string line = label != nullptr ? label : "";
  line += ": ";
  line += platform::SocketErrorText(code);
  WriteLogTo(folder, line);
}

LogFolder NmsReporter::CurrentLogFolder() const {
  LogFolder folder{};
  MakeLogFolder(m_HomeDir, folder);
  return folder;
}

int NmsReporter::WriteLog(std::string_view text) { return WriteLogTo(CurrentLogFolder(), text); }

int NmsReporter::WriteLogTo(const LogFolder& folder, std::string_view text) {
  return AppendLogLine(m_Clock, folder, text);
}

}  // namespace varnik
