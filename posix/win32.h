// The Win32 and WinINet calls the engine makes, for POSIX systems: the types, the kernel and
// string calls (kernel.cpp, kernel_handles.cpp) and WinINet's seven FTP calls over our own FTP
// client (wininet.cpp over ftpc/). Above posix/, only platform/platform.h includes it. Each comment
// states the behaviour the engine relies on. Texts are UTF-8 here, so no byte of a multibyte
// character is 0x5C.
#ifndef KELVOR_POSIX_WIN32_H
#define KELVOR_POSIX_WIN32_H

#include <stdarg.h>
#include <stdio.h>
#include <stddef.h>
#include <stdint.h>

#include <string>

typedef int BOOL;
typedef uint32_t DWORD;
typedef uint16_t WORD;
typedef unsigned int UINT;
typedef int32_t LONG;
typedef uint16_t INTERNET_PORT;
typedef uintptr_t DWORD_PTR;
typedef uintptr_t WPARAM;
typedef intptr_t LPARAM;
typedef void* LPVOID;
typedef void* HANDLE;
typedef void* HWND;
typedef void* HINTERNET;
typedef void* HGLOBAL;
typedef char* LPSTR;
typedef const char* LPCSTR;
typedef DWORD* LPDWORD;

#define TRUE 1
#define FALSE 0
#define MAX_PATH 260
// Bytes of WIN32_FIND_DATAA's cFileName here: more than Windows' MAX_PATH, so that names of 260
// bytes and more are handed out whole.
#define KELVOR_FIND_NAME_SIZE 4096
#define INVALID_HANDLE_VALUE ((HANDLE)(intptr_t)-1)

#define FILE_ATTRIBUTE_DIRECTORY 0x10
#define FILE_ATTRIBUTE_NORMAL 0x80

#define ERROR_SUCCESS 0
#define ERROR_FILE_NOT_FOUND 2
#define ERROR_NOT_ENOUGH_MEMORY 8
#define ERROR_INVALID_HANDLE 6
#define ERROR_NO_MORE_FILES 18
#define ERROR_INVALID_PARAMETER 87
#define ERROR_INSUFFICIENT_BUFFER 122
#define ERROR_INTERNET_TIMEOUT 12002
#define ERROR_INTERNET_EXTENDED_ERROR 12003
#define ERROR_INTERNET_NAME_NOT_RESOLVED 12007
#define ERROR_INTERNET_INCORRECT_HANDLE_TYPE 12018
#define ERROR_INTERNET_LOGIN_FAILURE 12015
#define ERROR_INTERNET_OPERATION_CANCELLED 12017
#define ERROR_INTERNET_CONNECTION_ABORTED 12030
#define ERROR_INTERNET_CONNECTION_RESET 12031
#define ERROR_INTERNET_CANNOT_CONNECT 12029
#define ERROR_FTP_TRANSFER_IN_PROGRESS 12110
#define ERROR_INTERNET_SEC_CERT_DATE_INVALID 12037
#define ERROR_INTERNET_SEC_CERT_CN_INVALID 12038
#define ERROR_INTERNET_INVALID_CA 12045
#define ERROR_INTERNET_SEC_CERT_ERRORS 12055
#define ERROR_INTERNET_SECURITY_CHANNEL_ERROR 12157

#define INTERNET_OPEN_TYPE_PRECONFIG 0
#define INTERNET_SERVICE_FTP 1
#define INTERNET_DEFAULT_FTP_PORT 21
#define INTERNET_FLAG_PASSIVE 0x08000000
#define INTERNET_FLAG_NO_CACHE_WRITE 0x04000000

#define GMEM_FIXED 0x0000
#define GMEM_ZEROINIT 0x0040
#define GPTR (GMEM_FIXED | GMEM_ZEROINIT)

#define MB_OK 0x00000000
#define MB_ICONERROR 0x00000010
#define MB_ICONWARNING 0x00000030

#define SEE_MASK_NOCLOSEPROCESS 0x00000040
#define SW_SHOWDEFAULT 10

typedef struct {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
} FILETIME;

typedef struct {
    WORD wYear, wMonth, wDayOfWeek, wDay, wHour, wMinute, wSecond, wMilliseconds;
} SYSTEMTIME;

typedef struct {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD dwReserved0;
    DWORD dwReserved1;
    char cFileName[KELVOR_FIND_NAME_SIZE];
    char cAlternateFileName[14];
} WIN32_FIND_DATAA;

typedef struct {
    DWORD cbSize;
    DWORD fMask;
    HWND hwnd;
    LPCSTR lpVerb;
    LPCSTR lpFile;
    LPCSTR lpParameters;
    LPCSTR lpDirectory;
    int nShow;
    HANDLE hInstApp;
    void* lpIDList;
    LPCSTR lpClass;
    void* hkeyClass;
    DWORD dwHotKey;
    HANDLE hIcon;
    HANDLE hProcess;
} SHELLEXECUTEINFOA;

// ---- kernel and strings (kernel.cpp) ----
// The calling thread's last-error value, as the FTP calls below leave it.
DWORD GetLastError(void);
void SetLastError(DWORD code);

// Zero-filled heap blocks when GMEM_ZEROINIT is given; NULL on failure. GlobalFree returns NULL.
HGLOBAL GlobalAlloc(UINT flags, size_t bytes);
HGLOBAL GlobalFree(HGLOBAL block);

// Case-insensitive comparison (ASCII letters folded, other bytes as unsigned values): <0, 0, >0.
int lstrcmpiA(LPCSTR a, LPCSTR b);
int lstrlenA(LPCSTR s);

// printf-style formatting into at most 1024 bytes, as wsprintfA; returns the length written.
// As on Windows, 'l' means 32 bits: "%lu" takes a DWORD, "%ld" a LONG.
int wsprintfA(LPSTR out, LPCSTR format, ...);

// UTF-8 texts have no double-byte lead bytes: always FALSE.
BOOL IsDBCSLeadByte(unsigned char c);

// FILETIME (100 ns since 1601-01-01) to calendar fields, no time-zone conversion.
BOOL FileTimeToSystemTime(const FILETIME* in, SYSTEMTIME* out);

// The per-user directory for temporary files, with a trailing '/': $XDG_RUNTIME_DIR when set,
// else $TMPDIR, else /tmp. Returns its length, or 0 when it does not fit `size`.
DWORD GetTempPathA(DWORD size, LPSTR out);

// Existence check as OpenInViewer uses it: a handle when `path` names an existing file (the
// record filled from stat), else INVALID_HANDLE_VALUE with ERROR_FILE_NOT_FOUND. No wildcards.
HANDLE FindFirstFileA(LPCSTR path, WIN32_FIND_DATAA* out);
BOOL FindClose(HANDLE find);

// Verb "open" (or NULL): starts the desktop's default program for lpFile (xdg-open, found on
// PATH, given lpFile as its one argument, no shell). FALSE when it cannot be started. With
// SEE_MASK_NOCLOSEPROCESS, hProcess receives the started process; CloseHandle releases it and
// reaps the child without waiting for it (no zombie stays either way).
BOOL ShellExecuteExA(SHELLEXECUTEINFOA* info);
BOOL CloseHandle(HANDLE h);

// ---- WinINet's FTP calls, over our own client (wininet.cpp) ----
// Handles are ours; NULL means failure with the reason in GetLastError(). Calls block until the
// server answers or a time-out ends them; a stalled or vanished server makes them fail.
// Time-outs, read at InternetConnectA: KELVOR_FTP_CONNECT_TIMEOUT_MS (each connect, default
// 15000) and KELVOR_FTP_TIMEOUT_MS (each reply, each wait for the server's data connection and
// each wait for listing data; default 30000). A listing is also bounded as a whole: once one
// KELVOR_FTP_TIMEOUT_MS has passed since its data connection opened, its bytes must average at
// least kDataMinBytesPerSecond (128, ftpc/ftp_limits.h) a second since then, so a server
// trickling a byte a second fails with ERROR_INTERNET_TIMEOUT one time-out in.
// KELVOR_FTP_TRACE=1 prints the commands and replies to stderr (never the password), control
// characters and broken UTF-8 written as \xNN.
// Errors: ERROR_INTERNET_NAME_NOT_RESOLVED, _CANNOT_CONNECT (refused, or a greeting other than
// 220), _TIMEOUT, _LOGIN_FAILURE, _EXTENDED_ERROR (the server refused a command; its reply is
// InternetGetLastResponseInfoA's), _CONNECTION_ABORTED / _RESET (the connection dropped, is out
// of step after a time-out, or the server sent a reply that cannot answer the command sent:
// every later call on it fails the same way), _OPERATION_CANCELLED (the connection was closed
// from another thread while the call waited), ERROR_NOT_ENOUGH_MEMORY (the connection is then
// still in step, or lost), ERROR_INVALID_HANDLE (not a live handle of ours),
// ERROR_INTERNET_INCORRECT_HANDLE_TYPE (a live one of the wrong kind). Text a server sends after
// a reply is read and thrown away before the next command, never taken for its reply. Different
// connections may be used from different threads at once; closing a connection from another
// thread ends at once whatever a call on it waits for (a connect, a reply, the server's data
// connection, listing data).
HINTERNET InternetOpenA(LPCSTR agent, DWORD accessType, LPCSTR proxy, LPCSTR bypass, DWORD flags);
// Connects and logs in (USER/PASS; no user means anonymous), then asks FEAT once and sends
// OPTS UTF8 ON when offered. TLS as SetFtpTls last set it (by default AUTH TLS when FEAT before
// login offers it, the certificate then required to verify): a refused certificate fails with
// ERROR_INTERNET_INVALID_CA, _SEC_CERT_CN_INVALID, _SEC_CERT_DATE_INVALID or _SEC_CERT_ERRORS, a
// failed handshake with _SECURITY_CHANNEL_ERROR, TLS required and not offered (or AUTH TLS,
// PBSZ, PROT P refused) with _EXTENDED_ERROR; LastFtpTlsFailure tells more. INTERNET_FLAG_PASSIVE in `flags` selects passive data connections
// (EPSV, then PASV, always to the server's own address); without it active ones (EPRT, then
// PORT, accepted only from the server's address). Port 0 means 21.
HINTERNET InternetConnectA(HINTERNET internet, LPCSTR server, INTERNET_PORT port, LPCSTR user,
                           LPCSTR password, DWORD service, DWORD flags, DWORD_PTR context);
// *length: buffer size in; the text's length out. Too small: FALSE, ERROR_INSUFFICIENT_BUFFER
// and *length set to the size needed (terminator included). The answer is kept until the next
// CWD, so asking again (a retry with a bigger buffer) costs no round trip.
// Both fail with ERROR_FTP_TRANSFER_IN_PROGRESS while an enumeration is open on the connection.
BOOL FtpGetCurrentDirectoryA(HINTERNET connection, LPSTR directory, LPDWORD length);
// TRUE when the server accepted CWD. The empty text stays where it is and asks the server
// nothing. In passive mode the EPSV of the listing that usually follows goes out in the same
// write, and its port is kept for that listing: one round trip fewer per directory.
BOOL FtpSetCurrentDirectoryA(HINTERNET connection, LPCSTR directory);
// Lists the current directory (MLSD when FEAT offers it, else LIST; always without an argument)
// and hands the entries out of memory. search NULL, "*" or "*.*": every entry; otherwise matched
// by us, '*' and '?' as wildcards, ASCII case-insensitively, a trailing ".*" also matching names
// without a dot. A search text with '/' fails with ERROR_INVALID_PARAMETER.
// "." and ".." are never delivered. Names are handed out whole up to cFileName's size less the
// terminator (4095 bytes). A listing line that gives no whole entry is handed out in its place,
// whatever the search text, as a problem record (kFindProblemMark below): a line of no listing
// form (a VMS name whose facts never came on the next line among them), an entry's size or
// time that could not be read (the entry itself comes first, with 0 there), a name with '/' or
// NUL, a name longer than cFileName holds, a line past the client's line cap. Directories
// have FILE_ATTRIBUTE_DIRECTORY, everything else FILE_ATTRIBUTE_NORMAL: symbolic links are never
// directories. A server whose MLSD follows links (pyftpdlib) calls a link to a directory a
// directory: one that leads back to the listed directory or any directory above it, up to "/"
// (above where a walk began too), is told by its "unique" fact and handed out as a file; a link
// to elsewhere stays a directory. A directory's fact comes from its parent's listing, or costs
// one MLST, once per connection (the first directory of a walk and each one above it). Sizes
// are 64 bits; ftLastWriteTime is the server's time (MLSD: UTC, LIST: its clock; a LIST date
// without a time is midnight). No match: NULL with ERROR_NO_MORE_FILES. A listing that did not
// come whole fails, never passes as empty or complete: a refusal of it or while it comes (425,
// 426, 450, 451, ...: _EXTENDED_ERROR), a data connection that stalls, trickles (_TIMEOUT) or
// resets, a dropped control connection.
// At most one enumeration per connection: another call while one is open fails with
// ERROR_FTP_TRANSFER_IN_PROGRESS.
HINTERNET FtpFindFirstFileA(HINTERNET connection, LPCSTR search, WIN32_FIND_DATAA* out,
                            DWORD flags, DWORD_PTR context);
// FALSE with ERROR_NO_MORE_FILES at the end.
BOOL InternetFindNextFileA(HINTERNET find, LPVOID out);
// The last reply the server sent on a call of this thread that failed with
// ERROR_INTERNET_EXTENDED_ERROR, as text with its line ends. *length: buffer size in, text
// length out; too small: FALSE, ERROR_INSUFFICIENT_BUFFER, *length the size needed.
BOOL InternetGetLastResponseInfoA(LPDWORD error, LPSTR buffer, LPDWORD length);
BOOL InternetCloseHandle(HINTERNET handle);

// Beyond WinINet: the directory the FtpSetCurrentDirectoryA after the coming one will enter
// ("" for none). In passive mode, where the server keeps commands in order while a listing
// comes, its CWD, EPSV and listing command are then sent while the coming directory lists,
// and the server goes on to it without waiting for us. A hint not followed costs its listing,
// read and dropped; a refused CWD's listing (of the directory the server stayed in) is dropped
// too: neither is ever handed out.
void HintNextDirectory(HINTERNET connection, const std::string& path);

// ---- beyond Win32: the platform values of platform/platform.h (listing_file.cpp) ----
const int kPlatformListingCp932 = 0;
const int kPlatformListingCrlf = 0;
const DWORD kPlatformConnectFlags = INTERNET_FLAG_PASSIVE;
// Our client fails a listing cut short, so a lost connection can be replaced mid-walk.
const int kPlatformReplacesLostConnections = 1;

FILE* OpenListingFile(const char* path, int isSharedDefault);

// TLS for the FTP connections (wininet.cpp, platform.h's contract): SetFtpTls's modes and the
// reasons LastFtpTlsFailure gives.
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

const int kPlatformHasTls = 1;
int SetFtpTls(int mode, const char* caFile, int insecure, std::string* error);
int LastFtpTlsFailure(std::string* detail);

// A find record that is no entry but a listing line that gave no whole entry: dwReserved0 is
// kFindProblemMark, dwReserved1 holds kFindProblem* bits saying why, cFileName the line as the
// server sent it (its bytes unchanged, cut at a NUL byte or where cFileName ends: then with
// kFindProblemCut), dwFileAttributes FILE_ATTRIBUTE_NORMAL, no size or time.
const DWORD kFindProblemMark = 0x4B4C5052;
const DWORD kFindProblemLine = 1;  // no listing form
const DWORD kFindProblemSize = 2;  // the entry handed out before it: its size was not read
const DWORD kFindProblemTime = 4;  // the entry handed out before it: its time was not read
const DWORD kFindProblemName = 8;  // a name with '/' or NUL
const DWORD kFindProblemLong = 16;  // a name longer than cFileName holds, or a line too long
const DWORD kFindProblemCut = 32;   // cFileName holds only the start of the line
// Natively no name is cut to fit a find record: a longer one comes as a problem record.
const int kPlatformFindNamesCut = 0;

// Converts `length` bytes of `in` from the character set `from` to `to` ("UTF-8", "CP932",
// "EUC-JP", "ISO-8859-1"), with iconv. 1 with *out set when every character converted;
// 0 (and *out empty) when any byte is no character of `from`, any character has no form in
// `to`, or a set is unknown: nothing is replaced or guessed (charset.cpp).
int ConvertNameText(const char* from, const char* to, const char* in, size_t length,
                    std::string* out);

#endif
