#include "platform/notifier.h"

#include <unistd.h>

#include <mutex>
#include <string>

#include "platform/text_codec.h"

namespace platform {

void StderrNotifier::ShowMessage(std::string_view text, std::string_view caption) {
  std::string block = "[";
  block += caption.empty() ? std::string("Varnik") : Cp949ToUtf8(caption);
  block += "] ";
  block += Cp949ToUtf8(text);
  block += '\n';
  // One write per message so that boxes from two threads never interleave.
  static std::mutex serialise;
  std::lock_guard<std::mutex> lock(serialise);
  const char* p = block.data();
  size_t left = block.size();
  while (left > 0) {
    ssize_t n = ::write(STDERR_FILENO, p, left);
    if (n <= 0) break;
    p += n;
    left -= static_cast<size_t>(n);
  }
}

}  // namespace platform
