// What the Windows build supplies beyond <windows.h>: see platform/platform.h.
#ifndef KELVOR_PLATFORM_WINDOWS_EXTRAS_H
#define KELVOR_PLATFORM_WINDOWS_EXTRAS_H

#include <stdio.h>

const int kPlatformListingCp932 = 1;
const int kPlatformListingCrlf = 1;
const DWORD kPlatformConnectFlags = 1;

FILE* OpenListingFile(const char* path, int isSharedDefault);

#endif
