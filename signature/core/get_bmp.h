// GetBmp's work, over a host: decode the record, then replace the bitmap
// file. Results: 1 written, -1 digest mismatch, -2 record refused, -3 the
// bitmap file could not be created or written.
#pragma once

#include <cstdint>

#include "core/signature_bitmap.h"
#include "core/signature_host.h"
#include "core/signature_record.h"

namespace quillo {

enum GetBmpResult : std::int32_t {
  kGetBmpWritten = 1,
  kGetBmpDigestMismatch = -1,
  kGetBmpRefused = -2,
  kGetBmpCannotWrite = -3,
};

struct GetBmpWorkspace {
  SignatureWorkspace decode;
  BitmapFile file;
};

// `record` may be null only when `length` is 0.
std::int32_t RunGetBmp(std::uint32_t length, const void* record, ISignatureHost& host,
                       GetBmpWorkspace& workspace);

// The same with a workspace on the stack.
std::int32_t RunGetBmp(std::uint32_t length, const void* record, ISignatureHost& host);

}  // namespace quillo
