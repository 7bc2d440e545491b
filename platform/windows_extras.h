// What the Windows build supplies beyond <windows.h>: see platform/platform.h.
#ifndef KELVOR_PLATFORM_WINDOWS_EXTRAS_H
#define KELVOR_PLATFORM_WINDOWS_EXTRAS_H

#include <stdio.h>

#include <string>

const int kPlatformListingCp932 = 1;
const int kPlatformListingCrlf = 1;
const int kPlatformPassiveByDefault = 0;

FILE* OpenListingFile(const char* path, int isSharedDefault);

// posix/win32.h's ConvertNameText through the code pages of the four sets: MultiByteToWideChar
// with MB_ERR_INVALID_CHARS, then WideCharToMultiByte without default characters (and without
// best-fit ones).
int ConvertNameText(const char* from, const char* to, const char* in, size_t length,
                    std::string* out);

#endif
