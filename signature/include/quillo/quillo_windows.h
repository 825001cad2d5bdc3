/* Quillo.dll for Windows POS programs: GetBmp turns a signature record
 * captured by the card terminal into the bitmap file "SignBmp.bmp"
 * (128 x 64, one bit per pixel) in the install folder, the folder named by
 * the registry value HomeDir (see the README, "Windows").
 *
 * The calling convention is stdcall (WINAPI): on 32-bit Windows the callee
 * takes its 16 bytes of arguments off the stack, and the DLL exports the
 * plain name "GetBmp" (no "_GetBmp@16" decoration), so GetProcAddress finds
 * it by that name. On 64-bit Windows there is one calling convention and the
 * keyword changes nothing.
 *
 *   length     bytes in the record (at most 1,198)
 *   record     the record's first byte (may be null when length is 0)
 *   reserved3  ignored
 *   reserved4  ignored
 *
 * Results: 1 the bitmap was written; -1 the record's digest does not match
 * its image; -2 the record was refused (a form other than '0' and '1' in the
 * clear, an image that does not decompress, an enciphered record without a
 * valid key in the install folder's Quillo.ini, more than 1,198 bytes);
 * -3 the bitmap file could not be written (an earlier file is kept).
 *
 * Loading it at run time:
 *
 *   HMODULE quillo = LoadLibraryA("Quillo.dll");
 *   QuilloGetBmpFunction get_bmp =
 *       (QuilloGetBmpFunction)(void*)GetProcAddress(quillo, "GetBmp");
 *   int32_t result = get_bmp(length, record, 0, 0);
 *
 * Or linking with the import library libQuillo.dll.a (MinGW) and calling
 * GetBmp as declared below.
 */
#ifndef QUILLO_QUILLO_WINDOWS_H
#define QUILLO_QUILLO_WINDOWS_H

#include <stdint.h>

#if defined(QUILLO_BUILDING_DLL)
#define QUILLO_WINDOWS_IMPORT
#else
#define QUILLO_WINDOWS_IMPORT __declspec(dllimport)
#endif

#ifdef __cplusplus
extern "C" {
#endif

QUILLO_WINDOWS_IMPORT int32_t __stdcall GetBmp(uint32_t length, const void* record, int32_t reserved3,
                                               int32_t reserved4);

/* The type of GetBmp, for the address GetProcAddress gives. */
typedef int32_t(__stdcall* QuilloGetBmpFunction)(uint32_t length, const void* record, int32_t reserved3,
                                                 int32_t reserved4);

#ifdef __cplusplus
}
#endif

#endif
