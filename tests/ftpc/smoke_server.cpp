// The served tree, the pyftpdlib servers and the silent ports of the FTP smoke tests.
#include "tests/ftpc/smoke_server.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <vector>

// Builds the file tree that the FTP tests list, runs Python server scripts as child processes and
// sets up loopback ports that refuse, stay silent or hang. A script reports its port on standard
// output, and a port of 0 in the returned Server means that it did not start. Tests that pause or
// kill a server start their own and then stop it before removing its tree. The rest share servers
// that are started on first request and stopped by a gtest environment when the program ends.
extern char** environ;

// MakeTree creates the files from this table and the tests check listings against it, so a change
// here alters both sides. The size of big.bin, 5368709120, does not fit 32 bits: cut to them it
// would read 1073741824.
const TreeEntry kRootEntries[] = {
    {"a.txt", 0, 6},      {"B.TXT", 0, 3},           {"noext", 0, 0},
    {"sub dir", 1, 0},    {"big.bin", 0, 5ULL << 30}, {"\xe8\xa1\xa8 x.txt", 0, 1},
    {"long", 1, 0},
};
const size_t kRootEntryCount = sizeof kRootEntries / sizeof kRootEntries[0];
const int64_t kTreeTime = 1614834367;  // 2021-03-04 05:06:07 UTC

// The assertions need a void function and return from this one only, so MakeTree carries on after
// a failure.
static void WriteFile(const std::string& path, uint64_t size) {
    int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(ftruncate(fd, (off_t)size), 0);  // sparse: 5 GiB cost nothing
    close(fd);
}

static void SetTime(const std::string& path) {
    struct timespec times[2] = {{kTreeTime, 0}, {kTreeTime, 0}};
    utimensat(AT_FDCWD, path.c_str(), times, 0);
}

std::string MakeTree() {
    // A writable array, since mkdtemp puts the final name into it.
    char pattern[] = "/tmp/kelvor-smoke-XXXXXX";
    if (!mkdtemp(pattern)) return "";
    std::string root = pattern;
    for (const TreeEntry& e : kRootEntries) {
        std::string path = root + "/" + e.name;
        if (e.dir)
            mkdir(path.c_str(), 0755);
        else
            WriteFile(path, e.size);
    }
    WriteFile(root + "/sub dir/inner.txt", 42);
    SetTime(root + "/sub dir/inner.txt");
    // Times are set last, because creating inner.txt changes the modification time of "sub dir".
    for (const TreeEntry& e : kRootEntries) SetTime(root + "/" + e.name);
    return root;
}

std::string MakeScriptedTree() {
    std::string root = MakeTree();
    if (root.empty()) return root;
    // These additions keep the time of their creation; only the entries made by MakeTree have the
    // fixed one.
    mkdir((root + "/misc").c_str(), 0755);
    mkdir((root + "/misc/sub").c_str(), 0755);
    WriteFile(root + "/misc/two words.txt", 5);
    return root;
}

// Starts a server script (argv ends with NULL) and waits (polling, generous time-out) for the
// port it reports; its log, if any, goes to /dev/null.
static Server Spawn(const std::string& root, const std::vector<const char*>& argv) {
    Server s;
    s.root = root;
    int out[2];
    if (pipe(out) != 0) return s;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // posix_spawn does not search PATH, so argv[0] must be a full path.
    int rc = posix_spawn(&s.pid, argv[0], &actions, NULL, (char* const*)argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's copy of the write end has to go, or a script that dies without a word would
    // never show up as end of file.
    close(out[1]);
    if (rc != 0) {
        close(out[0]);
        s.pid = -1;
        return s;
    }
    std::string text;
    struct pollfd p = {out[0], POLLIN, 0};
    // The minute applies to each wait, not to the whole start; a line that arrives in pieces is
    // put together in text.
    while (text.find('\n') == std::string::npos && poll(&p, 1, 60000) == 1) {
        char buf[256];
        ssize_t n = read(out[0], buf, sizeof buf);
        if (n <= 0) break;
        text.append(buf, (size_t)n);
    }
    // A script that writes to standard output after its port line meets a broken pipe.
    close(out[0]);
    // The pid is kept even when no port came, so StopServer can still end the process.
    if (sscanf(text.c_str(), "PORT %u", &s.port) != 1) s.port = 0;
    return s;
}

Server StartServer(const std::string& host, const std::string& root, int mlsd) {
    std::string script = KELVOR_SMOKE_SERVER_SCRIPT;
    std::vector<const char*> argv = {"/usr/bin/python3", script.c_str(), "--host", host.c_str(),
                                     "--root", root.c_str()};
    if (!mlsd) argv.push_back("--no-mlsd");
    argv.push_back(NULL);
    return Spawn(root, argv);
}

Server StartScriptedServer(const std::string& root, int manyBad) {
    std::string script = KELVOR_SCRIPTED_SERVER_SCRIPT;
    // Declared outside the branch because argv holds only a pointer to its text, which must last
    // until Spawn returns.
    std::string count = std::to_string(manyBad);
    std::vector<const char*> argv = {"/usr/bin/python3", script.c_str(), "--host", "127.0.0.1",
                                     "--port", "0", "--root", root.c_str(), "--passive", "0"};
    if (manyBad > 0) {
        argv.push_back("--many-bad");
        argv.push_back(count.c_str());
    }
    argv.push_back(NULL);
    return Spawn(root, argv);
}

Server StartTlsFaultServer(const std::string& certs) {
    std::string script = KELVOR_TLS_FAULT_SERVER_SCRIPT;
    std::vector<const char*> argv = {"/usr/bin/python3", script.c_str(), "--certs", certs.c_str(),
                                     NULL};
    return Spawn(certs, argv);
}

// Binds to port 0 and asks which number the kernel chose. With listen set, the caller gets the
// socket in *keep and must close it; otherwise keep is not touched and may be NULL. Returns 0 on
// failure.
unsigned LoopbackPort(int listen, int* keep) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a;
    memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t alen = sizeof a;
    if (bind(fd, (sockaddr*)&a, sizeof a) != 0 || (listen && ::listen(fd, 4) != 0)) {
        close(fd);
        return 0;
    }
    getsockname(fd, (sockaddr*)&a, &alen);
    if (listen)
        *keep = fd;
    else
        close(fd);
    return ntohs(a.sin_port);
}

unsigned FullPort(std::vector<int>* keep) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a;
    memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t alen = sizeof a;
    if (bind(fd, (sockaddr*)&a, sizeof a) != 0 || ::listen(fd, 0) != 0) {
        close(fd);
        return 0;
    }
    getsockname(fd, (sockaddr*)&a, &alen);
    // Handed over before anything below can fail, so the caller can close the sockets even when
    // the result is 0.
    keep->push_back(fd);
    // The first filler takes the queue's one place; the second's SYN is already dropped.
    for (int i = 0; i < 2; i++) {
        int filler = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        // Non-blocking, so the second attempt, which is never answered, does not hold up this
        // function.
        connect(filler, (sockaddr*)&a, sizeof a);
        keep->push_back(filler);
        if (i == 0) {
            struct pollfd p = {filler, POLLOUT, 0};
            if (poll(&p, 1, 60000) != 1) return 0;  // its handshake done: the queue is full
        }
    }
    return ntohs(a.sin_port);
}

void StopServer(Server* s) {
    if (s->pid > 0) {
        kill(s->pid, SIGKILL);
        waitpid(s->pid, NULL, 0);
    }
    // Makes a second call harmless, since only a positive pid is signalled.
    s->pid = -1;
}

void PauseServer(Server* s) {
    kill(s->pid, SIGSTOP);
    int status;
    // Waits until the process has really stopped; right after kill it might still answer a
    // command.
    waitpid(s->pid, &status, WUNTRACED);
}

void ResumeServer(Server* s) { kill(s->pid, SIGCONT); }

int HasIPv6Loopback() {
    int fd = socket(AF_INET6, SOCK_STREAM, 0);
    if (fd < 0) return 0;
    sockaddr_in6 a;
    memset(&a, 0, sizeof a);
    a.sin6_family = AF_INET6;
    a.sin6_addr = in6addr_loopback;
    // Creating the socket can succeed on a machine without the address, so binding to it is the
    // real test.
    int ok = bind(fd, (sockaddr*)&a, sizeof a) == 0;
    close(fd);
    return ok;
}

void RemoveTree(const std::string& root) {
    // An empty root is how MakeTree reports failure, so there is nothing to remove.
    if (root.empty()) return;
    std::string cmd = "rm -rf '" + root + "'";
    if (system(cmd.c_str()) != 0) fprintf(stderr, "could not remove %s\n", root.c_str());
}

// One tree and one server per (host, MLSD) for the whole test program.
struct Servers : ::testing::Environment {
    std::string root;
    std::map<std::pair<std::string, int>, Server> running;
    void TearDown() override {
        // Servers go first, so that none is still serving the tree while it is removed.
        for (auto& r : running) StopServer(&r.second);
        RemoveTree(root);
    }
    Server* Get(const std::string& host, int mlsd) {
        if (root.empty()) root = MakeTree();
        auto key = std::make_pair(host, mlsd);
        auto it = running.find(key);
        // A failed start is remembered as well, so later requests get NULL at once instead of
        // waiting again. The pointers handed out stay valid as the map grows, because std::map
        // does not move its elements.
        if (it == running.end()) it = running.emplace(key, StartServer(host, root, mlsd)).first;
        return it->second.port ? &it->second : NULL;
    }
};
// Registered before main runs; gtest owns the object and deletes it.
static Servers* g_servers = static_cast<Servers*>(::testing::AddGlobalTestEnvironment(new Servers));

Server* SharedServer(const std::string& host, int mlsd) { return g_servers->Get(host, mlsd); }
