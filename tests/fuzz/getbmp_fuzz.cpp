// Any bytes as a signature record through GetBmp's whole decoding, with the
// key always available so the enciphered forms are reached too, and the same
// bytes as a bare compressed image of any length. The bitmap file is kept in
// memory.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "core/expand_signature.h"
#include "core/get_bmp.h"
#include "core/signature_bitmap.h"

namespace {

// The key the seed corpus was made with (quillo-make --key 133457799BBCDFF1).
constexpr quillo::DesKey kFuzzKey = {0x13, 0x34, 0x57, 0x79, 0x9B, 0xBC, 0xDF, 0xF1};

class MemoryHost final : public quillo::ISignatureHost {
 public:
  bool ReadSignatureKey(quillo::DesKey& key) override {
    key = kFuzzKey;
    return true;
  }
  platform::FileResult ReplaceBitmapFile(const std::uint8_t* bytes, std::size_t count) override {
    ++writes;
    size = count;
    if (count <= file.size()) std::memcpy(file.data(), bytes, count);
    return platform::FileResult::kOk;
  }

  int writes = 0;
  std::size_t size = 0;
  quillo::BitmapFile file{};
};

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > UINT32_MAX) return 0;
  MemoryHost host;
  const std::int32_t result = quillo::RunGetBmp(static_cast<std::uint32_t>(size), data, host);
  Check(result == 1 || result == -1 || result == -2);
  Check(host.writes == (result == 1 ? 1 : 0));
  if (size > quillo::kWorkAreaBytes) Check(result == -2);
  if (result == 1) {
    Check(host.size == quillo::kBmpFileBytes);
    Check(host.file[0] == 'B' && host.file[1] == 'M');
  }

  quillo::BandImage bands;
  quillo::Intermediate intermediate;
  const int expanded = quillo::ExpandSignature(std::span(data, size), bands, intermediate);
  Check(expanded >= quillo::kExpandDone && expanded <= quillo::kExpandInputEnded);
  return 0;
}
