#include "shell/daily_log_writer.h"

#include "stores/daily_log.h"

namespace varnik {

void DailyLogWriter::TakeHome(const std::array<char, kHomeDirBytes>& home_dir) {
  std::lock_guard<std::mutex> guard(m_LogLock);
  m_LogHome = home_dir;
}

int DailyLogWriter::WriteLog(std::string_view text) {
  std::array<char, kHomeDirBytes> home{};
  {
    std::lock_guard<std::mutex> guard(m_LogLock);
    home = m_LogHome;
  }
  return WriteDailyLog(m_Clock, home, text);
}

}  // namespace varnik
