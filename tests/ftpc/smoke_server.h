// The tree the FTP smoke tests serve and the pyftpdlib servers (smoke_server.py) that serve it
// on loopback, for the client's tests and the native adapter's (tests/nativeftp) alike.
#ifndef KELVOR_TESTS_FTPC_SMOKE_SERVER_H
#define KELVOR_TESTS_FTPC_SMOKE_SERVER_H

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#include <string>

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
    std::string root;   // the tree it serves
};
// smoke_server.py on `host`, serving `root`; without MLSD when `mlsd` is 0.
Server StartServer(const std::string& host, const std::string& root, int mlsd);
void StopServer(Server* s);
// SIGSTOP, returning once every thread of the server has stopped (a signal sent is not yet a
// signal taken); ResumeServer lets it go on.
void PauseServer(Server* s);
void ResumeServer(Server* s);
// The program-wide server for (host, mlsd), started on first use and stopped at exit; NULL
// when it did not start.
Server* SharedServer(const std::string& host, int mlsd);

int HasIPv6Loopback();

#endif
