/* Quillo: turns a signature record captured by the card terminal into the
 * bitmap file "SignBmp.bmp" (128 x 64, one bit per pixel) in the install
 * folder ($RURIVO_D1_DIR, else /opt/rurivo_d1).
 *
 *   length     bytes in the record (at most 1,198)
 *   record     the record's first byte (may be null when length is 0)
 *   reserved3  ignored
 *   reserved4  ignored
 *
 * Results:
 *    1  the bitmap file was written
 *   -1  the record carries a digest that its image does not match
 *   -2  the record was refused: a plain record of a form other than '0' and
 *       '1', a compressed image that does not decompress, an enciphered
 *       record without a valid key in Quillo.ini, or a record longer than
 *       1,198 bytes
 *   -3  the bitmap file could not be created or written; an earlier file is
 *       kept as it was
 *
 * Enciphered records need the key in the install folder's Quillo.ini:
 *   [Signature]
 *   Key=<16 hexadecimal digits>
 *
 * Not reentrant with respect to the file: every call replaces the same path.
 */
#ifndef QUILLO_QUILLO_H
#define QUILLO_QUILLO_H

#include <stdint.h>

#if defined(QUILLO_BUILDING_LIBRARY)
#define QUILLO_API __attribute__((visibility("default")))
#else
#define QUILLO_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

QUILLO_API int32_t GetBmp(uint32_t length, const void* record, int32_t reserved3, int32_t reserved4);

/* The type of GetBmp, for programs that load the library at run time. */
typedef int32_t (*GetBmpFunction)(uint32_t, const void*, int32_t, int32_t);

#ifdef __cplusplus
}
#endif

#endif
