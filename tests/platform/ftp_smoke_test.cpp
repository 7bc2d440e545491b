// Our FTP client against a pyftpdlib server the test starts on loopback: active and passive
// data connections, MLSD and LIST, IPv4 and (when the machine has it) IPv6.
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
#include <arpa/inet.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/filetime.h"
#include "platform/ftp_stats.h"
#include "platform/platform.h"

// Runs the WinINet FTP calls against pyftpdlib processes that serve a small file tree from a
// temporary directory. The parameterised tests take their server from g_servers, which starts one
// per host and MLSD setting on first use and stops them after the last test. Tests that kill or
// pause a server make a tree and server of their own, so the shared ones keep running. A test
// opens an internet handle, connects, then lists or changes directories, and reads GetLastError
// right after a call that fails.
extern char** environ;

namespace {

// The tree every server serves; all times 2021-03-04 05:06:07 UTC.
struct TreeEntry {
    const char* name;
    int dir;
    // Ignored for directories: MakeTree makes them with mkdir, and the listing test compares the
    // sizes of files only.
    uint64_t size;
};
// Covers upper and lower case, a blank, a name without a dot, UTF-8 bytes and an empty file.
// big.bin is 5 << 30 = 5368709120 bytes, more than 32 bits hold, so its size comes out right only
// if both halves of the find data are used.
const TreeEntry kRootEntries[] = {
    {"a.txt", 0, 6},      {"B.TXT", 0, 3},           {"noext", 0, 0},
    {"sub dir", 1, 0},    {"big.bin", 0, 5ULL << 30}, {"\xe8\xa1\xa8 x.txt", 0, 1},
};
const int64_t kTreeTime = 1614834367;  // 2021-03-04 05:06:07 UTC

// Returns void because ASSERT_* needs it. A failed assertion leaves this helper only, and MakeTree
// carries on with the next entry.
void WriteFile(const std::string& path, uint64_t size) {
    int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(ftruncate(fd, (off_t)size), 0);  // sparse: 5 GiB cost nothing
    close(fd);
}

// The first element is the access time and the second the modification time, which is the one a
// listing shows.
void SetTime(const std::string& path) {
    struct timespec times[2] = {{kTreeTime, 0}, {kTreeTime, 0}};
    utimensat(AT_FDCWD, path.c_str(), times, 0);
}

std::string MakeTree() {
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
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
    // Times come last, after all files exist. Creating inner.txt updates the modification time of
    // "sub dir", so a time set in the first loop would be lost.
    for (const TreeEntry& e : kRootEntries) SetTime(root + "/" + e.name);
    return root;
}

struct Server {
    // -1 means no process. StopServer tests for a value above 0 because kill with -1 would signal
    // every process the user may signal.
    pid_t pid = -1;
    // 0 means that no port was reported; callers take it as a server that did not start.
    unsigned port = 0;
};

// Starts smoke_server.py and waits (polling, generous time-out) for the port it reports.
Server StartServer(const std::string& host, const std::string& root, int mlsd) {
    Server s;
    int out[2];
    if (pipe(out) != 0) return s;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard output becomes the pipe's write end, which is how the script's port
    // line gets back here.
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::string script = std::string(KELVOR_TEST_DIR) + "/smoke_server.py";
    // Holds bare pointers into script, host and root, so those strings must stay alive and
    // unchanged until posix_spawn returns.
    std::vector<const char*> argv = {"/usr/bin/python3", script.c_str(), "--host", host.c_str(),
                                     "--root", root.c_str()};
    if (!mlsd) argv.push_back("--no-mlsd");
    argv.push_back(NULL);
    int rc = posix_spawn(&s.pid, argv[0], &actions, NULL, (char* const*)argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent has to drop its own write end. While it is open, a child that dies early causes
    // no end of file, and the loop below would sit out the full poll time-out.
    close(out[1]);
    if (rc != 0) {
        close(out[0]);
        s.pid = -1;
        return s;
    }
    std::string text;
    struct pollfd p = {out[0], POLLIN, 0};
    // Reads until a whole line has come, since a pipe may deliver it in pieces. Each wait lasts up
    // to 60 seconds; a time-out, an error or end of file ends the loop with whatever text there
    // is.
    while (text.find('\n') == std::string::npos && poll(&p, 1, 60000) == 1) {
        char buf[256];
        ssize_t n = read(out[0], buf, sizeof buf);
        if (n <= 0) break;
        text.append(buf, (size_t)n);
    }
    close(out[0]);
    // "PORT 2121" gives 2121 and anything else gives 0. The pid is kept in both cases, so
    // StopServer can still end a process that reported nothing.
    if (sscanf(text.c_str(), "PORT %u", &s.port) != 1) s.port = 0;
    return s;
}

// SIGKILL also ends a process that is stopped by SIGSTOP. waitpid then reaps it so no zombie is
// left, and the reset pid makes a second call do nothing.
void StopServer(Server* s) {
    if (s->pid > 0) {
        kill(s->pid, SIGKILL);
        waitpid(s->pid, NULL, 0);
    }
    s->pid = -1;
}

// Binds to ::1 instead of only creating a socket, because a system can support the address family
// and yet have no loopback address configured. Port 0 lets the kernel choose, so the probe cannot
// clash with a port in use.
int HasIPv6Loopback() {
    int fd = socket(AF_INET6, SOCK_STREAM, 0);
    if (fd < 0) return 0;
    sockaddr_in6 a;
    memset(&a, 0, sizeof a);
    a.sin6_family = AF_INET6;
    a.sin6_addr = in6addr_loopback;
    int ok = bind(fd, (sockaddr*)&a, sizeof a) == 0;
    close(fd);
    return ok;
}

// One tree and one server per (host, MLSD) for the whole test program.
struct Servers : ::testing::Environment {
    std::string root;
    std::map<std::pair<std::string, int>, Server> running;
    // googletest calls this once after the last test. The servers go first because they are still
    // serving the tree that is then deleted.
    void TearDown() override {
        for (auto& r : running) StopServer(&r.second);
        if (!root.empty()) {
            std::string cmd = "rm -rf '" + root + "'";
            if (system(cmd.c_str()) != 0) fprintf(stderr, "could not remove %s\n", root.c_str());
        }
    }
    // A failed start is stored too, so later callers get NULL at once instead of waiting for
    // another start. The returned pointer stays valid as the map grows, because std::map does not
    // move its elements.
    Server* Get(const std::string& host, int mlsd) {
        if (root.empty()) root = MakeTree();
        auto key = std::make_pair(host, mlsd);
        auto it = running.find(key);
        if (it == running.end()) it = running.emplace(key, StartServer(host, root, mlsd)).first;
        return it->second.port ? &it->second : NULL;
    }
};
// Registered during static initialisation, before main runs the tests. googletest owns the object
// and deletes it; this pointer only gives the tests access to Get.
Servers* g_servers = static_cast<Servers*>(::testing::AddGlobalTestEnvironment(new Servers));

struct Found {
    int dir;
    uint64_t size;
    uint64_t time;
};

// All entries of one enumeration, by name; *error gets the last error that ended it.
std::map<std::string, Found> ListAll(HINTERNET connection, const char* search, DWORD* error) {
    std::map<std::string, Found> out;
    WIN32_FIND_DATAA fd;
    HINTERNET find = FtpFindFirstFileA(connection, search, &fd, INTERNET_FLAG_NO_CACHE_WRITE, 0);
    if (!find) {
        *error = GetLastError();
        return out;
    }
    // The find-first call has already filled fd with the first entry, so the body runs before the
    // first find-next.
    do {
        Found f;
        f.dir = (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        // The cast comes before the shift because shifting a 32-bit value by 32 is undefined. For
        // big.bin the halves are 1 and 1073741824, and 4294967296 + 1073741824 = 5368709120.
        f.size = ((uint64_t)fd.nFileSizeHigh << 32) | fd.nFileSizeLow;
        f.time = ((uint64_t)fd.ftLastWriteTime.dwHighDateTime << 32) | fd.ftLastWriteTime.dwLowDateTime;
        EXPECT_TRUE(out.emplace(fd.cFileName, f).second) << "twice: " << fd.cFileName;
    } while (InternetFindNextFileA(find, &fd));
    *error = GetLastError();
    // Closed only after the error has been saved, since a further call may change the last error.
    EXPECT_TRUE(InternetCloseHandle(find));
    return out;
}

// A failure becomes text starting with "<", which cannot equal an absolute path, so a plain
// comparison in a test fails and shows the error code.
std::string Pwd(HINTERNET connection) {
    char buf[MAX_PATH];
    DWORD len = sizeof buf;
    if (!FtpGetCurrentDirectoryA(connection, buf, &len)) return "<failed " + std::to_string(GetLastError()) + ">";
    // On success the length leaves out the terminator: 1 for "/". When the buffer is too small it
    // counts the terminator, as DirectoriesAndRoundTrips checks.
    EXPECT_EQ(len, strlen(buf));
    return buf;
}

// id becomes part of the test's name, so it must be unique and made of letters, digits and
// underscores only.
struct SmokeCase {
    const char* id;
    const char* host;
    int passive;
    int mlsd;
};

// Each test gets a new connection to a shared server. The current directory belongs to the
// connection, so a test that changes it does not disturb the next one.
class Smoke : public ::testing::TestWithParam<SmokeCase> {
  protected:
    HINTERNET internet = NULL;
    HINTERNET connection = NULL;

    void SetUp() override {
        const SmokeCase& c = GetParam();
        // A colon marks an IPv6 address. The check comes before Get, so no server is started on an
        // address the machine lacks.
        if (strchr(c.host, ':') && !HasIPv6Loopback()) GTEST_SKIP() << "no IPv6 loopback";
        Server* server = g_servers->Get(c.host, c.mlsd);
        ASSERT_NE(server, nullptr) << "pyftpdlib did not start";
        internet = InternetOpenA(NULL, INTERNET_OPEN_TYPE_PRECONFIG, NULL, NULL, 0);
        ASSERT_NE(internet, nullptr);
        // 1 is what the program passes: no INTERNET_FLAG_PASSIVE, so active mode.
        connection = InternetConnectA(internet, c.host, (INTERNET_PORT)server->port, "user", "pass",
                                      INTERNET_SERVICE_FTP, c.passive ? INTERNET_FLAG_PASSIVE : 1, 1);
        ASSERT_NE(connection, nullptr) << "error " << GetLastError();
    }
    void TearDown() override {
        // Also runs after SetUp was skipped or failed, hence the NULL checks. The connection goes
        // first: closing the internet handle closes its connections too, and closing this one
        // afterwards would fail.
        if (connection) {
            EXPECT_TRUE(InternetCloseHandle(connection));
        }
        if (internet) {
            EXPECT_TRUE(InternetCloseHandle(internet));
        }
    }
};

TEST_P(Smoke, ListsTheTreeWithSizesTimesAndDirectoryBits) {
    EXPECT_EQ(Pwd(connection), "/");
    DWORD error = 0;
    std::map<std::string, Found> all = ListAll(connection, NULL, &error);
    EXPECT_EQ(error, (DWORD)ERROR_NO_MORE_FILES);
    // An exact count catches extra entries such as "." and "..", which the loop over the expected
    // names would not notice.
    ASSERT_EQ(all.size(), sizeof kRootEntries / sizeof kRootEntries[0]);
    // MLSD gives the second; LIST prints a date this old with its year only.
    uint64_t expected = GetParam().mlsd ? FileTimeFromUnix(kTreeTime, 0)
                                        : FileTimeFromCivil(2021, 3, 4, 0, 0, 0, 0);
    for (const TreeEntry& e : kRootEntries) {
        auto it = all.find(e.name);
        ASSERT_NE(it, all.end()) << e.name;
        EXPECT_EQ(it->second.dir, e.dir) << e.name;
        if (!e.dir) {
            EXPECT_EQ(it->second.size, e.size) << e.name;
        }
        EXPECT_EQ(it->second.time, expected) << e.name;
    }
    // "*.*" must also take names without a dot, here "noext" and "sub dir", so the count stays the
    // same.
    EXPECT_EQ(ListAll(connection, "*.*", &error).size(), all.size());
}

// Matching ignores case, and "?" stands for one character: "?.TXT" takes a.txt and B.TXT but not
// the longer UTF-8 name. "n*.*" finds noext although it has no dot, and a name without wildcards
// selects just itself.
TEST_P(Smoke, SearchTextsAreMatchedByTheClient) {
    DWORD error = 0;
    struct {
        const char* search;
        std::set<std::string> names;
    } cases[] = {
        {"*.txt", {"a.txt", "B.TXT", "\xe8\xa1\xa8 x.txt"}},
        {"?.TXT", {"a.txt", "B.TXT"}},
        {"n*.*", {"noext"}},
        {"sub dir", {"sub dir"}},
    };
    for (auto& c : cases) {
        std::set<std::string> names;
        for (auto& e : ListAll(connection, c.search, &error)) names.insert(e.first);
        EXPECT_EQ(names, c.names) << c.search;
    }
    // When nothing matches, find-first itself fails, and with the same code that ends a normal
    // enumeration. Callers need no separate case for an empty result.
    EXPECT_TRUE(ListAll(connection, "zzz*", &error).empty());
    EXPECT_EQ(error, (DWORD)ERROR_NO_MORE_FILES);
}

// Differences in FtpCommandCount show which calls reach the server. The first value is taken after
// SetUp, so the login commands are not in it.
TEST_P(Smoke, DirectoriesAndRoundTrips) {
    unsigned long atStart = FtpCommandCount(connection);
    EXPECT_EQ(Pwd(connection), "/");
    EXPECT_EQ(Pwd(connection), "/");  // kept until the next CWD
    EXPECT_EQ(FtpCommandCount(connection), atStart + 1);

    char tiny[1];
    DWORD len = sizeof tiny;
    EXPECT_FALSE(FtpGetCurrentDirectoryA(connection, tiny, &len));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(len, 2u);  // "/" and its terminator

    ASSERT_TRUE(FtpSetCurrentDirectoryA(connection, "sub dir"));
    EXPECT_EQ(Pwd(connection), "/sub dir");
    // Taken after Pwd, because the first Pwd after a change of directory has to ask the server and
    // would add to the count.
    unsigned long before = FtpCommandCount(connection);
    EXPECT_TRUE(FtpSetCurrentDirectoryA(connection, ""));  // stays, asks nothing
    EXPECT_EQ(FtpCommandCount(connection), before);
    DWORD error = 0;
    auto inner = ListAll(connection, NULL, &error);
    ASSERT_EQ(inner.size(), 1u);
    EXPECT_EQ(inner.begin()->first, "inner.txt");
    EXPECT_EQ(inner.begin()->second.size, 42u);

    // Measures a second listing of the same directory, so anything the connection had to send just
    // once is not in the difference.
    before = FtpCommandCount(connection);
    ListAll(connection, NULL, &error);
    EXPECT_EQ(FtpCommandCount(connection) - before, 2u) << "EPSV/EPRT and MLSD/LIST, nothing more";

    // The server's refusal appears as the extended error, and the connection stays usable in the
    // directory it was in before.
    EXPECT_FALSE(FtpSetCurrentDirectoryA(connection, "missing"));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INTERNET_EXTENDED_ERROR);
    EXPECT_EQ(Pwd(connection), "/sub dir");
    EXPECT_TRUE(FtpSetCurrentDirectoryA(connection, ".."));
    EXPECT_EQ(Pwd(connection), "/");
}

// An open find handle occupies its connection: a second find and a directory change are both
// refused with the transfer code. Closing the handle frees the connection even though the entries
// were not read to the end, which the last find proves.
TEST_P(Smoke, OneEnumerationPerConnection) {
    WIN32_FIND_DATAA fd;
    HINTERNET find = FtpFindFirstFileA(connection, NULL, &fd, INTERNET_FLAG_NO_CACHE_WRITE, 0);
    ASSERT_NE(find, nullptr);
    EXPECT_EQ(FtpFindFirstFileA(connection, NULL, &fd, 0, 0), nullptr);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_FTP_TRANSFER_IN_PROGRESS);
    EXPECT_FALSE(FtpSetCurrentDirectoryA(connection, "sub dir"));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_FTP_TRANSFER_IN_PROGRESS);
    // A live handle of the wrong kind and a closed handle give different codes; the closed one is
    // tried further down.
    EXPECT_FALSE(InternetFindNextFileA(connection, &fd));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
    EXPECT_TRUE(InternetCloseHandle(find));
    EXPECT_FALSE(InternetFindNextFileA(find, &fd));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_HANDLE);
    find = FtpFindFirstFileA(connection, NULL, &fd, 0, 0);
    EXPECT_NE(find, nullptr);
    EXPECT_TRUE(InternetCloseHandle(find));
}

// Fields are id, host, passive and mlsd. The id spells out the other three, so change them
// together.
const SmokeCase kSmokeCases[] = {
    {"ipv4_active_mlsd", "127.0.0.1", 0, 1},  {"ipv4_passive_mlsd", "127.0.0.1", 1, 1},
    {"ipv4_active_list", "127.0.0.1", 0, 0},  {"ipv4_passive_list", "127.0.0.1", 1, 0},
    {"ipv6_active_mlsd", "::1", 0, 1},        {"ipv6_passive_mlsd", "::1", 1, 1},
    {"ipv6_passive_list", "::1", 1, 0},
};

INSTANTIATE_TEST_SUITE_P(Pyftpdlib, Smoke, ::testing::ValuesIn(kSmokeCases),
                         [](const ::testing::TestParamInfo<SmokeCase>& info) {
                             return std::string(info.param.id);
                         });

// Returns 0 when the shared server did not start, so callers assert on the port before they
// connect.
unsigned ServerPort(int mlsd) {
    Server* s = g_servers->Get("127.0.0.1", mlsd);
    return s ? s->port : 0;
}

// Three causes, three codes: wrong password, refused connection, unknown host name. All attempts
// share one internet handle, which a failed connect leaves usable.
TEST(SmokeFailures, RefusedLoginAndUnreachableServer) {
    unsigned port = ServerPort(1);
    ASSERT_NE(port, 0u);
    HINTERNET internet = InternetOpenA(NULL, INTERNET_OPEN_TYPE_PRECONFIG, NULL, NULL, 0);
    EXPECT_EQ(InternetConnectA(internet, "127.0.0.1", (INTERNET_PORT)port, "user", "wrong",
                               INTERNET_SERVICE_FTP, 1, 1),
              nullptr);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INTERNET_LOGIN_FAILURE);

    // A port nobody listens on: bound, then closed.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a;
    memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t alen = sizeof a;
    // The port is still 0 from memset, so the kernel picks a free one and getsockname reads it
    // back.
    ASSERT_EQ(bind(fd, (sockaddr*)&a, sizeof a), 0);
    getsockname(fd, (sockaddr*)&a, &alen);
    close(fd);
    EXPECT_EQ(InternetConnectA(internet, "127.0.0.1", ntohs(a.sin_port), "user", "pass",
                               INTERNET_SERVICE_FTP, 1, 1),
              nullptr);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INTERNET_CANNOT_CONNECT);
    // The .invalid domain is reserved and never resolves, so this fails in name lookup before any
    // port matters.
    EXPECT_EQ(InternetConnectA(internet, "name.invalid", 21, "user", "pass", INTERNET_SERVICE_FTP, 1, 1),
              nullptr);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INTERNET_NAME_NOT_RESOLVED);
    EXPECT_TRUE(InternetCloseHandle(internet));
}

TEST(SmokeFailures, SilentServerTimesOut) {
    // Accepts (the kernel's backlog does) and never says a word.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a;
    memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t alen = sizeof a;
    ASSERT_EQ(bind(fd, (sockaddr*)&a, sizeof a), 0);
    // Without listen the connect would be refused and give ERROR_INTERNET_CANNOT_CONNECT. With it
    // the connect succeeds, and the wait for the greeting is what times out.
    ASSERT_EQ(listen(fd, 4), 0);
    getsockname(fd, (sockaddr*)&a, &alen);
    setenv("KELVOR_FTP_TIMEOUT_MS", "300", 1);
    HINTERNET internet = InternetOpenA(NULL, INTERNET_OPEN_TYPE_PRECONFIG, NULL, NULL, 0);
    EXPECT_EQ(InternetConnectA(internet, "127.0.0.1", ntohs(a.sin_port), "user", "pass",
                               INTERNET_SERVICE_FTP, 1, 1),
              nullptr);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INTERNET_TIMEOUT);
    // The environment belongs to the whole process, so the short time-out is removed before other
    // tests connect.
    unsetenv("KELVOR_FTP_TIMEOUT_MS");
    InternetCloseHandle(internet);
    close(fd);
}

TEST(SmokeFailures, VanishedServerFailsEveryLaterCall) {
    std::string root = MakeTree();
    Server s = StartServer("127.0.0.1", root, 1);
    ASSERT_NE(s.port, 0u);
    HINTERNET internet = InternetOpenA(NULL, INTERNET_OPEN_TYPE_PRECONFIG, NULL, NULL, 0);
    HINTERNET c = InternetConnectA(internet, "127.0.0.1", (INTERNET_PORT)s.port, "user", "pass",
                                   INTERNET_SERVICE_FTP, INTERNET_FLAG_PASSIVE, 1);
    ASSERT_NE(c, nullptr);
    // Killed after the login, so the client holds an established connection whose other end is
    // gone.
    StopServer(&s);
    WIN32_FIND_DATAA fd;
    EXPECT_EQ(FtpFindFirstFileA(c, NULL, &fd, 0, 0), nullptr);
    // Only a non-zero code is required of the first call that meets the break. The call after it
    // must report exactly an aborted connection.
    EXPECT_NE(GetLastError(), 0u);
    EXPECT_FALSE(FtpSetCurrentDirectoryA(c, "sub dir"));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INTERNET_CONNECTION_ABORTED);
    char buf[MAX_PATH];
    DWORD len = sizeof buf;
    // The path was not asked for before the server died, so there is no kept answer to return.
    EXPECT_FALSE(FtpGetCurrentDirectoryA(c, buf, &len));
    EXPECT_TRUE(InternetCloseHandle(c));
    EXPECT_TRUE(InternetCloseHandle(internet));
    std::string cmd = "rm -rf '" + root + "'";
    EXPECT_EQ(system(cmd.c_str()), 0);
}

// A real server that stops answering (SIGSTOP): the call ends with a time-out, never hangs.
TEST(SmokeFailures, StalledServerTimesOut) {
    std::string root = MakeTree();
    Server s = StartServer("127.0.0.1", root, 1);
    ASSERT_NE(s.port, 0u);
    setenv("KELVOR_FTP_TIMEOUT_MS", "500", 1);
    HINTERNET internet = InternetOpenA(NULL, INTERNET_OPEN_TYPE_PRECONFIG, NULL, NULL, 0);
    HINTERNET c = InternetConnectA(internet, "127.0.0.1", (INTERNET_PORT)s.port, "user", "pass",
                                   INTERNET_SERVICE_FTP, 1, 1);
    // Unset right after connecting, yet the find below must still time out: the connection has to
    // have taken its time-out by now.
    unsetenv("KELVOR_FTP_TIMEOUT_MS");
    ASSERT_NE(c, nullptr);
    // The stopped process keeps its sockets open, so the client sees silence and not a closed
    // connection. That is what separates this from the vanished server.
    kill(s.pid, SIGSTOP);
    WIN32_FIND_DATAA fd;
    EXPECT_EQ(FtpFindFirstFileA(c, NULL, &fd, 0, 0), nullptr);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INTERNET_TIMEOUT);
    // Out of step with the server from here on: later calls fail at once.
    EXPECT_FALSE(FtpSetCurrentDirectoryA(c, "sub dir"));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INTERNET_CONNECTION_ABORTED);
    EXPECT_TRUE(InternetCloseHandle(c));
    EXPECT_TRUE(InternetCloseHandle(internet));
    kill(s.pid, SIGCONT);
    StopServer(&s);
    std::string cmd = "rm -rf '" + root + "'";
    EXPECT_EQ(system(cmd.c_str()), 0);
}

// Closing a connection from another thread wakes a call waiting on a stalled server.
TEST(SmokeFailures, CloseFromAnotherThreadEndsABlockedCall) {
    std::string root = MakeTree();
    Server s = StartServer("127.0.0.1", root, 1);
    ASSERT_NE(s.port, 0u);
    setenv("KELVOR_FTP_TIMEOUT_MS", "240000", 1);  // far beyond the test's own time-out
    HINTERNET internet = InternetOpenA(NULL, INTERNET_OPEN_TYPE_PRECONFIG, NULL, NULL, 0);
    HINTERNET c = InternetConnectA(internet, "127.0.0.1", (INTERNET_PORT)s.port, "user", "pass",
                                   INTERNET_SERVICE_FTP, INTERNET_FLAG_PASSIVE, 1);
    unsetenv("KELVOR_FTP_TIMEOUT_MS");
    ASSERT_NE(c, nullptr);
    unsigned long before = FtpCommandCount(c);
    kill(s.pid, SIGSTOP);
    // Starts as a non-null dummy, so the nullptr check below proves that the worker stored a
    // result.
    HINTERNET find = (HINTERNET)1;
    DWORD error = 0;
    std::thread worker([&] {
        WIN32_FIND_DATAA fd;
        find = FtpFindFirstFileA(c, NULL, &fd, 0, 0);
        // Read inside the worker because the last error is kept per thread; the main thread would
        // see its own.
        error = GetLastError();
    });
    // The worker has sent its first command and waits for the answer.
    for (int i = 0; i < 6000 && FtpCommandCount(c) == before; i++) usleep(10000);
    EXPECT_GT(FtpCommandCount(c), before);
    EXPECT_TRUE(InternetCloseHandle(c));
    // The worker writes find and error without a lock, so they may be read only after the join.
    worker.join();
    EXPECT_EQ(find, nullptr);
    // With a time-out of 240 seconds, a time-out code here would mean that the close did not wake
    // the call.
    EXPECT_NE(error, (DWORD)ERROR_INTERNET_TIMEOUT);
    EXPECT_NE(error, 0u);
    EXPECT_TRUE(InternetCloseHandle(internet));
    kill(s.pid, SIGCONT);
    StopServer(&s);
    std::string cmd = "rm -rf '" + root + "'";
    EXPECT_EQ(system(cmd.c_str()), 0);
}

// Handles form a tree of internet, connection and find. Closing the root invalidates everything
// below it, so later use of find and c gives ERROR_INVALID_HANDLE and closing c again fails.
TEST(SmokeHandles, ClosingTheInternetHandleClosesItsConnections) {
    unsigned port = ServerPort(1);
    ASSERT_NE(port, 0u);
    HINTERNET internet = InternetOpenA(NULL, INTERNET_OPEN_TYPE_PRECONFIG, NULL, NULL, 0);
    HINTERNET c = InternetConnectA(internet, "127.0.0.1", (INTERNET_PORT)port, "user", "pass",
                                   INTERNET_SERVICE_FTP, 1, 1);
    ASSERT_NE(c, nullptr);
    WIN32_FIND_DATAA fd;
    HINTERNET find = FtpFindFirstFileA(c, NULL, &fd, 0, 0);
    ASSERT_NE(find, nullptr);
    EXPECT_EQ(InternetConnectA(c, "127.0.0.1", (INTERNET_PORT)port, "user", "pass",
                               INTERNET_SERVICE_FTP, 1, 1),
              nullptr);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
    EXPECT_TRUE(InternetCloseHandle(internet));
    EXPECT_FALSE(InternetFindNextFileA(find, &fd));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_HANDLE);
    char buf[MAX_PATH];
    DWORD len = sizeof buf;
    EXPECT_FALSE(FtpGetCurrentDirectoryA(c, buf, &len));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_HANDLE);
    EXPECT_FALSE(InternetCloseHandle(c));
}

// Six connections under one internet handle list the same shared server at once. Threads 0, 2 and
// 4 use active mode, and 1, 3 and 5 use passive mode.
TEST(SmokeThreads, ConnectionsInParallel) {
    unsigned port = ServerPort(1);
    ASSERT_NE(port, 0u);
    HINTERNET internet = InternetOpenA(NULL, INTERNET_OPEN_TYPE_PRECONFIG, NULL, NULL, 0);
    const int kThreads = 6;
    // Each thread writes only its own element and the main thread reads after the joins, so no
    // lock is needed.
    int listed[kThreads] = {};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++)
        threads.emplace_back([&, t] {
            HINTERNET c = InternetConnectA(internet, "127.0.0.1", (INTERNET_PORT)port, "user", "pass",
                                           INTERNET_SERVICE_FTP, t % 2 ? INTERNET_FLAG_PASSIVE : 1, 1);
            // Leaves the count at 0, so a failed connect shows up in the check for 5 after the
            // joins.
            if (!c) return;
            for (int round = 0; round < 5; round++) {
                DWORD error = 0;
                if (ListAll(c, NULL, &error).size() == sizeof kRootEntries / sizeof kRootEntries[0] &&
                    error == ERROR_NO_MORE_FILES)
                    listed[t]++;
            }
            InternetCloseHandle(c);
        });
    for (auto& th : threads) th.join();
    for (int t = 0; t < kThreads; t++) EXPECT_EQ(listed[t], 5) << "thread " << t;
    InternetCloseHandle(internet);
}

}  // namespace
