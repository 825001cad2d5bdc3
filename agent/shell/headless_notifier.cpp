#include "shell/headless_notifier.h"

#include <array>
#include <cstring>

namespace varnik {

void HeadlessNotifier::ShowMessage(std::string_view text, std::string_view caption) {
  // A repeat within its minute writes nothing; the first after it, the
  // count (and counts of other texts whose minute is over go out first).
  for (const RepeatFilter::Line& line : m_Repeats.Take(caption, text, m_Clock.TickCount())) {
    m_Stderr.ShowMessage(line.text, line.tag);
    ILogWriter* log = m_Log.load();
    if (log == nullptr) continue;
    // The log holds one line per entry: line breaks of the box become blanks.
    std::array<char, kLineBytes> flat{};
    const std::size_t n = line.text.size() < flat.size() ? line.text.size() : flat.size();
    for (std::size_t i = 0; i < n; ++i) {
      flat[i] = (line.text[i] == '\n' || line.text[i] == '\r') ? ' ' : line.text[i];
    }
    log->WriteLog(std::string_view(flat.data(), n));
  }
}

}  // namespace varnik
