// The engine's one platform header: Windows' own headers on Windows, our POSIX layer (posix/)
// elsewhere, and the few things the engine needs that differ between the two, as named values
// and calls with one declaration each per platform. Nothing above this header uses #ifdef.
#ifndef KELVOR_PLATFORM_H
#define KELVOR_PLATFORM_H

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>
#include "platform/windows_extras.h"
#else
#include "posix/win32.h"
#endif

#include <string>

// Supplied by the extras header of each platform (windows_extras.h, posix/win32.h):
//
// kPlatformListingCp932, kPlatformListingCrlf: the listing's own texts in CP932 (else UTF-8)
//   and CR LF line ends (else LF). Windows: CP932 and CR LF, the GUI's bytes. POSIX: UTF-8, LF.
// kPlatformPassiveByDefault: 1 where a console job uses passive data connections unless told
//   otherwise. Windows: 0 (active, as the GUI connects). POSIX: 1.
// FILE* OpenListingFile(const char* path, int isSharedDefault): the listing file opened for
//   binary writing ("-": standard output, switched to binary). `isSharedDefault` marks the
//   default path in the temporary directory, which natively other users may write into: it is
//   then opened without following a link and without waiting for a FIFO's reader, must be a
//   regular file we own with no second name (one link), and is truncated only then. NULL on
//   failure.
// int ConvertNameText(from, to, in, length, std::string* out): the bytes converted from one
//   character set to another ("UTF-8", "CP932", "EUC-JP", "ISO-8859-1") exactly or not at all
//   (1 or 0): iconv natively; on Windows MultiByteToWideChar with MB_ERR_INVALID_CHARS, then
//   WideCharToMultiByte without default characters.
//
// The FTP calls are not here: the engine reaches servers through listing/remote.h.

#endif
