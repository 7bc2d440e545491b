// An FTP server in memory behind the FTP calls of platform/platform.h, for tests: link
// the object library kelvor_memftp instead of the FTP calls (natively in place of
// kelvor_wininet; on Windows it also takes the place of WinINet's import entries). A test
// describes a tree and the faults to inject; the calls behave as posix/win32.h describes for
// everything not injected, and every call is recorded.
//
// One scenario for the whole process: MemFtpReset() at the start of each test. The calls may
// come from any thread, one test at a time.
#ifndef KELVOR_TESTS_MEMFTP_MEMFTP_H
#define KELVOR_TESTS_MEMFTP_MEMFTP_H

#include <stdint.h>

#include <string>
#include <vector>

#include "platform/platform.h"

// ---- the tree
// Paths are absolute, '/'-separated; each name is raw bytes (any byte but '/' and NUL). A name
// longer than cFileName holds is handed out as the platform's library does it: cut to 259
// bytes where kPlatformFindNamesCut (WinINet), else as a problem record of its name.
// Missing parents are made as directories dated 0. Each directory lists its entries in the
// order they were added. Adding an existing path changes its size or date in place.
void MemFtpAddDirectory(const std::string& path, FILETIME written = FILETIME());
void MemFtpAddFile(const std::string& path, uint64_t size = 0, FILETIME written = FILETIME());

// A FILETIME from calendar fields (no time zone: the time as a server lists it).
FILETIME MemFtpTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);

// A problem record (platform.h) in the listing of the directory `path`, in its place among the
// entries: `bits` as kFindProblem* and `text` as the line the server sent. Handed out whatever
// the search text.
void MemFtpAddProblem(const std::string& path, DWORD bits, const std::string& text);

// CWD into the directory `path` (or through it) is refused (ERROR_INTERNET_EXTENDED_ERROR).
void MemFtpRefuseDirectory(const std::string& path);

// Listing the directory `path` breaks: handing out its entry number `after` (from 0) fails
// with `error` instead, so 0 makes find-first fail (error 0 as Wine's WinINet gives for an
// empty listing). Past the last entry, the end fails with `error` in place of
// ERROR_NO_MORE_FILES. The count is of the entries a search text selects.
void MemFtpBreakListing(const std::string& path, unsigned after, DWORD error);

// ---- the server's behaviour, written directly by a test after MemFtpReset()
struct MemFtpServer {
    int openFails;               // InternetOpenA fails (ERROR_NOT_ENOUGH_MEMORY)
    DWORD connectError;          // InternetConnectA fails with it (0: logs in)
    std::string loginDirectory;  // where a connection starts ("/")
    // Calls are numbered from 1 in the order they arrive, as in MemFtpCalls(). From call
    // number `dropAtCall` on (0: never), every call but InternetOpenA and InternetCloseHandle
    // fails with ERROR_INTERNET_CONNECTION_ABORTED, as after a dropped connection.
    unsigned dropAtCall;
    // The connection that call number `dropConnectionAtCall` goes over is dropped: it and every
    // later call on that connection fail with ERROR_INTERNET_CONNECTION_ABORTED; other
    // connections go on.
    unsigned dropConnectionAtCall;
    // The call numbered `failCall` alone (0: none) fails with `failError`, whatever it is.
    unsigned failCall;
    DWORD failError;
    // PWD: refused (ERROR_INTERNET_EXTENDED_ERROR); or answering `pwdText` wherever the
    // connection stands; and, with too small a buffer, leaving *length as it was, as Wine's
    // WinINet does (instead of the size needed).
    int pwdRefused;
    int pwdOverride;
    std::string pwdText;
    int pwdKeepsLength;
    int dotEntries;              // "." and ".." first in every listing, as directories
    // What InternetGetLastResponseInfoA hands out: the server's reply to the failed call.
    std::string lastReply;
    // Connections open at once (0: no limit); one more is refused (ERROR_INTERNET_EXTENDED_ERROR,
    // "421 Too many connections").
    unsigned connectionsMax;
};

extern MemFtpServer g_memFtp;

// Back to an empty tree (only "/"), default behaviour, no calls recorded; live handles closed.
void MemFtpReset(void);

// ---- what the server received
struct MemFtpCall {
    std::string name;  // "FtpSetCurrentDirectoryA", ...
    // The arguments as text: InternetConnectA "server port user password flags" (flags in
    // decimal); FtpGetCurrentDirectoryA the buffer size given; FtpSetCurrentDirectoryA the
    // directory; FtpFindFirstFileA the search text ("(null)" for NULL); InternetCloseHandle the
    // kind closed ("internet", "connection", "find", or "invalid"); the others "".
    std::string args;
    int ok;            // the call succeeded
    DWORD error;       // the last error it left when it failed
};

std::vector<MemFtpCall> MemFtpCalls(void);
// "name args" of each call, in order; only those named `name` when it is not NULL.
std::vector<std::string> MemFtpCallLines(const char* name = NULL);

// HintNextDirectory (platform.h), natively: on each connection, the hint given before a CWD
// names the CWD after it. Hints followed so, and hints another CWD came after instead.
struct MemFtpHintCounts {
    unsigned followed;
    unsigned missed;
};
MemFtpHintCounts MemFtpHints(void);

// Handles handed out and not closed yet.
int MemFtpOpenHandles(void);

#endif
