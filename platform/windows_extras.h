// What the Windows build supplies beyond <windows.h>: see platform/platform.h.
#ifndef KELVOR_PLATFORM_WINDOWS_EXTRAS_H
#define KELVOR_PLATFORM_WINDOWS_EXTRAS_H

#include <stdio.h>

#include <string>

const int kPlatformListingCp932 = 1;
const int kPlatformListingCrlf = 1;
const DWORD kPlatformConnectFlags = 1;
// WinINet (Wine's at least) hands out a listing cut short by a dropped connection as if it were
// whole: only the next call on that connection shows the loss. So a parallel walk does not
// replace a lost connection here, it ends the walk as a sequential one does.
const int kPlatformReplacesLostConnections = 0;

FILE* OpenListingFile(const char* path, int isSharedDefault);

// The problem records of posix/win32.h. WinINet never hands one out; a test's in-memory server
// does.
const DWORD kFindProblemMark = 0x4B4C5052;
const DWORD kFindProblemLine = 1;
const DWORD kFindProblemSize = 2;
const DWORD kFindProblemTime = 4;
const DWORD kFindProblemName = 8;
const DWORD kFindProblemLong = 16;
const DWORD kFindProblemCut = 32;
// WinINet cuts a longer name to cFileName's 259 bytes, and says nothing.
const int kPlatformFindNamesCut = 1;

// WinINet sends nothing ahead: the hint is dropped.
void HintNextDirectory(HINTERNET connection, const std::string& path);

// posix/win32.h's ConvertNameText through the code pages of the four sets: MultiByteToWideChar
// with MB_ERR_INVALID_CHARS, then WideCharToMultiByte without default characters (and without
// best-fit ones).
int ConvertNameText(const char* from, const char* to, const char* in, size_t length,
                    std::string* out);

#endif
