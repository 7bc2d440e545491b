// The engine's one platform header: Windows' own headers on Windows, our POSIX layer (posix/)
// elsewhere, and the few things the engine needs that differ between the two, as named values
// and calls with one declaration each per platform. Nothing above this header uses #ifdef.
#ifndef KELVOR_PLATFORM_H
#define KELVOR_PLATFORM_H

#ifdef _WIN32
#include <windows.h>
#include <wininet.h>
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
// kPlatformConnectFlags: the InternetConnectA flags a console job passes by default. Windows: 1
//   (active, as the GUI passes it). POSIX: INTERNET_FLAG_PASSIVE.
// kPlatformReplacesLostConnections: 1 where a listing cut short by a dropped connection always
//   fails, so a parallel walk may replace the connection and fetch again; 0 (WinINet) where it
//   may pass for whole and only the next call shows the loss: the walk then ends there.
// FILE* OpenListingFile(const char* path, int isSharedDefault): the listing file opened for
//   binary writing ("-": standard output, switched to binary). `isSharedDefault` marks the
//   default path in the temporary directory, which natively other users may write into: it is
//   then opened without following a link and without waiting for a FIFO's reader, must be a
//   regular file we own with no second name (one link), and is truncated only then. NULL on
//   failure.
// kFindProblemMark, kFindProblem*: a find record whose dwReserved0 is kFindProblemMark is no
//   entry but a listing line that gave no whole entry, dwReserved1 its kFindProblem* bits and
//   cFileName the line (posix/win32.h). Our client hands them out; WinINet never does (Wine's
//   cannot tell such lines at all), a test's in-memory server does in both builds.
// kPlatformFindNamesCut: 1 where the FTP library cuts a name to fit cFileName without a word
//   (WinINet, at 259 bytes); 0 where a name that does not fit comes as a problem record.
// void HintNextDirectory(connection, path): the directory the FtpSetCurrentDirectoryA after the
//   coming one on `connection` will enter (an absolute path; "" for none), so that the FTP
//   client can send its commands while the coming directory lists. A hint only: one not
//   followed costs time, never a wrong listing. POSIX: our client (posix/win32.h). Windows:
//   nothing, WinINet has no such call.
// kPlatformTls* modes and kPlatformTls* failure reasons; kPlatformHasTls: 1 where the FTP
//   client speaks FTPS (natively, OpenSSL), 0 on Windows (WinINet).
// int SetFtpTls(mode, caFile, insecure, std::string* error): TLS for the FTP connections opened
//   from now on: a kPlatformTls* mode, a PEM file of authorities trusted beside the system's
//   (NULL: none), insecure 1 to skip the certificate and name checks. 0 with *error set when it
//   cannot be had (the CA file unreadable; on Windows any mode but Never).
// int LastFtpTlsFailure(std::string* detail): why the last connection that failed for TLS
//   failed, a failure reason (kPlatformTlsNoFailure: none yet), *detail the TLS library's words.
// int ConvertNameText(from, to, in, length, std::string* out): the bytes converted from one
//   character set to another ("UTF-8", "CP932", "EUC-JP", "ISO-8859-1") exactly or not at all
//   (1 or 0): iconv natively; on Windows MultiByteToWideChar with MB_ERR_INVALID_CHARS, then
//   WideCharToMultiByte without default characters.

// Asks the server's current directory, whatever its length. FALSE when the server refuses.
BOOL GetServerDirectory(HINTERNET connection, std::string* text);

// 1 when a failed FTP call's last error means the control connection is gone (dropped, reset,
// timed out, or its handle closed by an abort): nothing more can be asked on it.
int IsConnectionLostError(DWORD error);

// A short description of a failed FTP call's last error: the server's last reply (control
// characters shown as \xNN) when the server refused, else what happened ("timed out", ...).
std::string DescribeFtpError(DWORD error);

// The server's last reply on this thread (the last line of a multi-line one), control
// characters shown as \xNN; empty when none came with the last failed FTP call.
std::string LastServerReply(void);

// `text` with every control character (below 0x20, and 0x7F) written as \xNN, so that text
// from a server can be shown on a terminal or in a message without acting on it.
std::string EscapeControls(const std::string& text);

#endif
