// What the FTP smoke tests share: the served tree, pyftpdlib servers started on loopback, and
// helpers that list a directory through the WinINet calls.
#ifndef KELVOR_TESTS_PLATFORM_SMOKE_FIXTURE_H
#define KELVOR_TESTS_PLATFORM_SMOKE_FIXTURE_H

#include <sys/types.h>

#include <map>
#include <string>

#include "platform/platform.h"

struct TreeEntry {
    const char* name;
    int dir;
    uint64_t size;
};
// The root of the served tree; "sub dir" holds inner.txt (42 bytes); "long" lists files named
// with 259 and 260 'L's (smoke_server.py), 6 bytes each. All times kTreeTime.
extern const TreeEntry kRootEntries[];
extern const size_t kRootEntryCount;
extern const int64_t kTreeTime;

// A fresh copy of the tree in a temporary directory; RemoveTree deletes it.
std::string MakeTree();
void RemoveTree(const std::string& root);

struct Server {
    pid_t pid = -1;
    unsigned port = 0;  // 0: it did not start
};
// smoke_server.py on `host`, serving `root`; without MLSD when `mlsd` is 0.
Server StartServer(const std::string& host, const std::string& root, int mlsd);
void StopServer(Server* s);
// The program-wide server for (host, mlsd), started on first use and stopped at exit; NULL
// when it did not start.
Server* SharedServer(const std::string& host, int mlsd);

int HasIPv6Loopback();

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
