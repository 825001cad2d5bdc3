// The files of the install folder that the POS exchange uses: the result
// files "CardData.txt" and "SignData.txt" and the print file "printdata.txt".
#pragma once

#include <cstddef>
#include <cstdint>

namespace varnik {

enum class ResultFile { kCard, kSign };

class IAgentFiles {
 public:
  virtual ~IAgentFiles() = default;
  // Replaces the result file with exactly these bytes; false when it could
  // not be written (the old file then stays as it was).
  virtual bool WriteResult(ResultFile which, const std::uint8_t* body, std::size_t length) = 0;
  // Reads at most `capacity` bytes of the print file; -1 when it cannot be
  // opened or read, or is no regular file.
  virtual long ReadPrintFile(std::uint8_t* buffer, std::size_t capacity) = 0;
};

}  // namespace varnik
