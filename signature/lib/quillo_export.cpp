// The library's single export.
#include "core/get_bmp.h"
#include "core/platform_host.h"
#include "quillo/quillo.h"

extern "C" QUILLO_API int32_t GetBmp(uint32_t length, const void* record, int32_t reserved3,
                                     int32_t reserved4) {
  (void)reserved3;
  (void)reserved4;
  // Nothing may leave a C entry point by exception. Decoding allocates
  // nothing; only building the install-folder paths can run out of memory,
  // and then no file was written.
  try {
    quillo::InstallFolderHost host;
    return quillo::RunGetBmp(length, record, host);
  } catch (...) {
    return quillo::kGetBmpCannotWrite;
  }
}
