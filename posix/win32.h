// The Win32 calls the engine makes, for POSIX systems: the types and the kernel and string calls
// (kernel.cpp, kernel_handles.cpp). FTP is not here: the engine reaches servers through
// listing/remote.h. Above posix/, only platform/platform.h includes it. Each comment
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
typedef uintptr_t WPARAM;
typedef intptr_t LPARAM;
typedef void* LPVOID;
typedef void* HANDLE;
typedef void* HWND;
typedef void* HGLOBAL;
typedef char* LPSTR;
typedef const char* LPCSTR;
typedef DWORD* LPDWORD;

#define TRUE 1
#define FALSE 0
#define MAX_PATH 260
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


#define GMEM_FIXED 0x0000
#define GMEM_ZEROINIT 0x0040
#define GPTR (GMEM_FIXED | GMEM_ZEROINIT)

#define MB_OK 0x00000000
#define MB_ICONERROR 0x00000010
#define MB_ICONWARNING 0x00000030

#define SEE_MASK_NOCLOSEPROCESS 0x00000040
#define SEE_MASK_FLAG_NO_UI 0x00000400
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
    char cFileName[MAX_PATH];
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
// The calling thread's last-error value.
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

// ---- beyond Win32: the platform values of platform/platform.h (listing_file.cpp) ----
const int kPlatformListingCp932 = 0;
const int kPlatformListingCrlf = 0;
const int kPlatformPassiveByDefault = 1;

FILE* OpenListingFile(const char* path, int isSharedDefault);

// Converts `length` bytes of `in` from the character set `from` to `to` ("UTF-8", "CP932",
// "EUC-JP", "ISO-8859-1"), with iconv. 1 with *out set when every character converted;
// 0 (and *out empty) when any byte is no character of `from`, any character has no form in
// `to`, or a set is unknown: nothing is replaced or guessed (charset.cpp).
int ConvertNameText(const char* from, const char* to, const char* in, size_t length,
                    std::string* out);

#endif
