// Message boxes. The logic asks for a plain box with an OK button; the
// desktop build shows one, the headless build writes the text to standard
// error (and the daily log) and carries on as if OK had been pressed, and
// tests record the texts.
#pragma once

#include <string_view>

namespace platform {

class INotifier {
 public:
  virtual ~INotifier() = default;
  // Shows `text` (CP949) with the caption `caption` (CP949) and returns when
  // the user has closed the box. Safe to call from any thread; a box asked
  // for by a worker thread blocks only that thread.
  virtual void ShowMessage(std::string_view text, std::string_view caption) = 0;
};

// Writes each message, converted to UTF-8, as one block to standard error.
class StderrNotifier final : public INotifier {
 public:
  void ShowMessage(std::string_view text, std::string_view caption) override;
};

}  // namespace platform
