// Helpers of the WinINet adapter's smoke tests: a whole enumeration and the current directory
// through the FTP calls, against the servers of tests/ftpc/smoke_server.h.
#ifndef KELVOR_TESTS_POSIX_SMOKE_FIXTURE_H
#define KELVOR_TESTS_POSIX_SMOKE_FIXTURE_H

#include <map>
#include <string>

#include "platform/platform.h"
#include "tests/ftpc/smoke_server.h"

struct Found {
    DWORD attributes;
    uint64_t size;
    uint64_t time;
};
// One whole enumeration by name; *error: the last error that ended it (or of the find-first).
std::map<std::string, Found> ListAll(HINTERNET connection, const char* search, DWORD* error);
// The current directory, or "<failed N>".
std::string Pwd(HINTERNET connection);

#endif
