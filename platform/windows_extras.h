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

// WinINet's FTP has no FTPS: the command line refuses every TLS option. The modes and reasons
// are posix/win32.h's.
enum {
    kPlatformTlsAuto = 0,  // AUTH TLS when the server offers it, then a verified certificate
    kPlatformTlsRequire,   // AUTH TLS or fail
    kPlatformTlsNever,
    kPlatformTlsImplicit,  // TLS from the first byte (ftps://)
};
enum {
    kPlatformTlsNoFailure = 0,
    kPlatformTlsNotOffered,   // required, or offered by FEAT, but AUTH TLS, PBSZ or PROT P refused
    kPlatformTlsHandshake,    // no TLS 1.2+ agreed, or the server broke off
    kPlatformTlsUnknownIssuer,
    kPlatformTlsNameMismatch,
    kPlatformTlsExpired,
    kPlatformTlsNotYetValid,
    kPlatformTlsCertificate,  // refused for another reason
};

const int kPlatformHasTls = 0;
inline int SetFtpTls(int mode, const char* caFile, int insecure, std::string* error)
{
    (void)caFile, (void)insecure;
    if (mode == kPlatformTlsNever)  // what WinINet does anyway
        return 1;
    *error = "this build has no TLS";
    return 0;
}
inline int LastFtpTlsFailure(std::string* detail)
{
    detail->clear();
    return 0;
}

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
