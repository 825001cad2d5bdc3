#include "core/get_bmp.h"

#include <span>

namespace quillo {

std::int32_t RunGetBmp(std::uint32_t length, const void* record, ISignatureHost& host,
                       GetBmpWorkspace& workspace) {
  // A record longer than the work area, or bytes that are not there, are
  // refused like a record of a bad form: nothing is read, no file touched.
  if (record == nullptr && length != 0) return kGetBmpRefused;
  const std::span<const std::uint8_t> bytes(static_cast<const std::uint8_t*>(record), length);
  if (!LoadRecord(bytes, workspace.decode.work)) return kGetBmpRefused;

  switch (DecodeSignatureRecord(workspace.decode, host)) {
    case DecodeOutcome::kRasterReady:
      return WriteRasterBmp(RasterField(workspace.decode.work), workspace.file, host) == 1
                 ? kGetBmpWritten
                 : kGetBmpCannotWrite;
    case DecodeOutcome::kBandsReady:
      return WriteSignatureBmp(workspace.decode.bands, workspace.file, host) == 1 ? kGetBmpWritten
                                                                                  : kGetBmpCannotWrite;
    case DecodeOutcome::kDigestMismatch: return kGetBmpDigestMismatch;
    case DecodeOutcome::kBadForm:
    case DecodeOutcome::kNoKey:
    case DecodeOutcome::kExpandFailed: break;
  }
  return kGetBmpRefused;
}

std::int32_t RunGetBmp(std::uint32_t length, const void* record, ISignatureHost& host) {
  GetBmpWorkspace workspace;
  return RunGetBmp(length, record, host, workspace);
}

}  // namespace quillo
