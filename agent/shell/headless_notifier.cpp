#include "shell/headless_notifier.h"

#include <array>
#include <cstring>

namespace varnik {

void HeadlessNotifier::ShowMessage(std::string_view text, std::string_view caption) {
  stderr_.ShowMessage(text, caption);
  ILogWriter* log = log_.load();
  if (log == nullptr) return;
  // The log holds one line per entry: line breaks of the box become blanks.
  std::array<char, 1024> line{};
  const std::size_t n = text.size() < line.size() ? text.size() : line.size();
  for (std::size_t i = 0; i < n; ++i) line[i] = (text[i] == '\n' || text[i] == '\r') ? ' ' : text[i];
  log->WriteLog(std::string_view(line.data(), n));
}

}  // namespace varnik
