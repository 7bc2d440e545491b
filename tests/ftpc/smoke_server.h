// The tree the FTP smoke tests serve, the pyftpdlib servers that serve it on loopback
// (smoke_server.py, and tests/servers' scripted faults), and loopback ports that never answer,
// for the client's tests and the native adapter's (tests/nativeftp) alike.
#ifndef KELVOR_TESTS_FTPC_SMOKE_SERVER_H
#define KELVOR_TESTS_FTPC_SMOKE_SERVER_H

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#include <string>
#include <vector>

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
// MakeTree's tree with what the scripted server's modes look for: misc/sub and a file beside it.
std::string MakeScriptedTree();
// tests/servers/scripted_server.py on 127.0.0.1, serving `root`: the user name picks the fault
// (any password); its manybad mode lists `manyBad` refused directories in /misc (0: its
// default, 3000).
Server StartScriptedServer(const std::string& root, int manyBad);
// tls_fault_server.py: implicit TLS on 127.0.0.1, its certificates made in `certs` (an empty
// folder; ca.pem is their authority); the user name picks how listing data ends.
Server StartTlsFaultServer(const std::string& certs);
void StopServer(Server* s);
// SIGSTOP, returning once every thread of the server has stopped (a signal sent is not yet a
// signal taken); ResumeServer lets it go on.
void PauseServer(Server* s);
void ResumeServer(Server* s);
// The program-wide server for (host, mlsd), started on first use and stopped at exit; NULL
// when it did not start.
Server* SharedServer(const std::string& host, int mlsd);

int HasIPv6Loopback();

// A loopback port with nobody behind it (bound, then closed), or (`listen` 1) a listening socket
// in *keep that accepts through the kernel's backlog and never says a word. 0 on failure.
unsigned LoopbackPort(int listen, int* keep);
// A loopback listener whose accept queue is full, its sockets in *keep: the kernel drops further
// connections' SYNs, so a connect to it stalls. 0 on failure.
unsigned FullPort(std::vector<int>* keep);

#endif
