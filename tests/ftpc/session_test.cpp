// The client's session API on its own against pyftpdlib servers: what a listing carries, the
// results of failures and the server's words kept with a refusal, and an abort from another
// thread.
#include <gtest/gtest.h>
#include <dirent.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ftpc/filetime.h"
#include "ftpc/ftp_listing.h"
#include "ftpc/ftp_session.h"
#include "tests/ftpc/smoke_server.h"

// Drives the FTP client's session calls against local servers and checks results, entries and the
// state the session is left in. The parameterised tests run once for each combination of address,
// data connection mode and listing command in the case table, and read listings through a helper
// that sets problem records apart from entries. The remaining tests open their own sessions to
// provoke refusals, failed opens, lost connections and aborts; several compare the session's
// command counter before and after to show that nothing was sent. Tests that pause or kill a
// server start a private one, since the shared ones serve other tests too.
void PrintTo(FtpResult r, std::ostream* os) { *os << r << " (" << FtpResultText(r) << ")"; }

namespace {

// Owns its text, so the map that List returns does not depend on the listing, which is local to
// List.
struct Listed {
    int isDirectory;
    uint64_t size;
    uint64_t time;
    std::string unique;
};

// The entries by name; the problem records (bits and line) into *problems when given.
std::map<std::string, Listed> List(FtpSession* s, const char* search, size_t nameMax,
                                   FtpResult* result,
                                   std::vector<std::pair<unsigned, std::string>>* problems = NULL) {
    FtpListing listing;
    *result = FtpListDirectory(s, search, nameMax, &listing);
    std::map<std::string, Listed> out;
    // Walked even when the call failed, so a caller that expects an empty map after an error also
    // checks that no entry was handed out.
    for (size_t i = 0; i < FtpListingCount(&listing); i++) {
        FtpEntry e = FtpListingEntry(&listing, i);
        if (e.problem) {
            // A caller that passes no vector expects no problems, so a record then fails the test;
            // the loop still goes on to the remaining entries.
            EXPECT_TRUE(problems) << "problem " << e.problem << ": " << e.name;
            if (problems) problems->push_back({e.problem, std::string(e.name, e.nameLength)});
            continue;
        }
        // Equal lengths show that the text is terminated where its length says and holds no zero
        // byte inside.
        EXPECT_EQ(strlen(e.name), e.nameLength);
        EXPECT_EQ(strlen(e.unique), e.uniqueLength);
        Listed l = {e.isDirectory, e.size, e.time, std::string(e.unique, e.uniqueLength)};
        // On a repeated name emplace keeps the first entry and returns false, which is reported as
        // a failure.
        EXPECT_TRUE(out.emplace(std::string(e.name, e.nameLength), l).second) << "twice: " << e.name;
    }
    return out;
}

// pyftpdlib's unique fact: the device and inode numbers in hex.
std::string UniqueOf(const std::string& path) {
    struct stat st;
    // The text returned for a missing path can't equal a real fact, so the comparison fails and
    // names the path.
    if (stat(path.c_str(), &st) != 0) return "<no " + path + ">";
    char text[64];
    // Device 0x801 and inode 0x2a give "801g2a".
    snprintf(text, sizeof text, "%llxg%llx", (unsigned long long)st.st_dev,
             (unsigned long long)st.st_ino);
    return text;
}

// The count includes "." and ".." and the descriptor of the directory being read, so it has
// meaning only as a difference between two calls.
int OpenDescriptors() {
    int n = 0;
    DIR* d = opendir("/proc/self/fd");
    while (d && readdir(d)) n++;
    if (d) closedir(d);
    return n;
}

struct SessionCase {
    const char* id;
    const char* host;
    int passive;
    int mlsd;
};

// Each test gets a fresh session, so a changed directory does not carry over to the next; the
// server behind it is shared.
class Session : public ::testing::TestWithParam<SessionCase> {
  protected:
    FtpSession s;
    Server* server = NULL;

    void SetUp() override {
        const SessionCase& c = GetParam();
        // A colon occurs only in the IPv6 hosts of the case table, so it selects the cases that
        // need "::1" on this machine.
        if (strchr(c.host, ':') && !HasIPv6Loopback()) GTEST_SKIP() << "no IPv6 loopback";
        server = SharedServer(c.host, c.mlsd);
        ASSERT_NE(server, nullptr) << "pyftpdlib did not start";
        FtpOptions o;
        o.passive = c.passive;
        ASSERT_EQ(FtpSessionOpen(&s, c.host, server->port, "user", "pass", o), kFtpOk);
    }
    // gtest runs this after a skip or a failed assertion in SetUp too, when the session may never
    // have been opened.
    void TearDown() override { FtpSessionClose(&s); }
};

TEST_P(Session, EntriesCarryTheirFacts) {
    FtpResult r;
    std::map<std::string, Listed> all = List(&s, NULL, 0, &r);
    ASSERT_EQ(r, kFtpOk);
    // The count catches entries that should not be there; the loop below, which looks up each
    // expected name, catches missing or wrong ones.
    ASSERT_EQ(all.size(), kRootEntryCount);
    // MLSD gives the second; LIST prints a date this old with its year only.
    uint64_t expected = GetParam().mlsd ? FileTimeFromUnix(kTreeTime, 0)
                                        : FileTimeFromCivil(2021, 3, 4, 0, 0, 0, 0);
    for (size_t i = 0; i < kRootEntryCount; i++) {
        const TreeEntry& e = kRootEntries[i];
        auto it = all.find(e.name);
        ASSERT_NE(it, all.end()) << e.name;
        EXPECT_EQ(it->second.isDirectory, e.dir) << e.name;
        // A directory's size is left unchecked, since the table's 0 is only a filler for it.
        if (!e.dir) {
            EXPECT_EQ(it->second.size, e.size) << e.name;
        }
        // With LIST the time of day is lost: 05:06:07 on 4 March 2021 comes back as midnight of
        // that day.
        EXPECT_EQ(it->second.time, expected) << e.name;
        // The expected fact is computed from the served file itself, which works because the
        // server runs on this machine; a LIST entry must have an empty one.
        EXPECT_EQ(it->second.unique, GetParam().mlsd ? UniqueOf(server->root + "/" + e.name) : "")
            << e.name;
    }
}

// A limit of 0 means none, and the limit itself is still allowed: with 259 the name of 259 bytes
// is listed, while those of 260 and 5000 become problem records.
TEST_P(Session, NameLimitIsTheCallers) {
    ASSERT_EQ(FtpChangeDirectory(&s, "long"), kFtpOk);
    const std::string n259(259, 'L'), n260(260, 'L'), n5000(5000, 'L');
    struct {
        size_t nameMax;
        std::set<std::string> names;
        std::set<std::string> tooLong;  // reported, each by its line
    } cases[] = {{0, {n259, n260, n5000}, {}},
                 {259, {n259}, {n260, n5000}},
                 {260, {n259, n260}, {n5000}}};
    for (auto& c : cases) {
        FtpResult r;
        std::vector<std::pair<unsigned, std::string>> problems;
        std::map<std::string, Listed> all = List(&s, NULL, c.nameMax, &r, &problems);
        EXPECT_EQ(r, kFtpOk);
        std::set<std::string> names;
        for (auto& e : all) {
            if (e.first[0] != 'L') continue;  // a.txt
            names.insert(e.first);
            EXPECT_EQ(e.second.size, 6u);
        }
        EXPECT_EQ(names, c.names) << "nameMax " << c.nameMax;
        std::set<std::string> reported;
        // A problem record carries the server's whole line, not just the name. The name is taken
        // to start after the first " L" and must run to the end of the line, which shows that the
        // line was not cut short.
        for (auto& p : problems) {
            EXPECT_EQ(p.first, (unsigned)kFtpProblemLong) << p.second.substr(0, 80);
            // the line ends in the name
            size_t at = p.second.find_first_not_of('L', p.second.find(" L") + 1);
            EXPECT_EQ(at, std::string::npos) << p.second.substr(0, 80);
            reported.insert(p.second.substr(p.second.find(" L") + 1));
        }
        EXPECT_EQ(reported, c.tooLong) << "nameMax " << c.nameMax;
    }
}

// IPv6 has no active LIST case; the other seven combinations are here.
const SessionCase kSessionCases[] = {
    {"ipv4_active_mlsd", "127.0.0.1", 0, 1},  {"ipv4_passive_mlsd", "127.0.0.1", 1, 1},
    {"ipv4_active_list", "127.0.0.1", 0, 0},  {"ipv4_passive_list", "127.0.0.1", 1, 0},
    {"ipv6_active_mlsd", "::1", 0, 1},        {"ipv6_passive_mlsd", "::1", 1, 1},
    {"ipv6_passive_list", "::1", 1, 0},
};

INSTANTIATE_TEST_SUITE_P(Pyftpdlib, Session, ::testing::ValuesIn(kSessionCases),
                         [](const ::testing::TestParamInfo<SessionCase>& info) {
                             // The id becomes part of the test's name, so it must be unique and
                             // hold only letters, digits and underscores.
                             return std::string(info.param.id);
                         });

TEST(SessionResults, RefusalsKeepTheServersReplyAndTheSession) {
    Server* server = SharedServer("127.0.0.1", 1);
    ASSERT_NE(server, nullptr);
    FtpSession s;
    ASSERT_EQ(FtpSessionOpen(&s, "127.0.0.1", server->port, "user", "pass", FtpOptions()), kFtpOk);
    EXPECT_EQ(FtpChangeDirectory(&s, "missing"), kFtpRefused);
    EXPECT_EQ(FtpLastReplyText(&s).substr(0, 4), "550 ");

    // Refused before anything is sent: a CR or LF would smuggle in a command of its own.
    unsigned long sent = s.commands.load();
    FtpReply reply;
    EXPECT_EQ(FtpChangeDirectory(&s, "sub dir\r\nDELE a.txt"), kFtpInvalidParameter);
    EXPECT_EQ(FtpChangeDirectory(&s, ""), kFtpInvalidParameter);
    // The argument alone is kCommandMax long, so with the verb in front of it the command exceeds
    // the limit.
    EXPECT_EQ(FtpCommand(&s, "NOOP", std::string(kCommandMax, 'x').c_str(), &reply),
              kFtpInvalidParameter);
    EXPECT_EQ(s.commands.load(), sent);

    // None of these broke the session.
    std::string path;
    // A reply left unread by the calls above would be taken as the answer to this one, so the
    // right path shows that commands and replies still pair up.
    EXPECT_EQ(FtpPrintWorkingDirectory(&s, &path), kFtpOk);
    EXPECT_EQ(path, "/");
    EXPECT_EQ(FtpChangeDirectory(&s, "sub dir"), kFtpOk);
    EXPECT_EQ(FtpPrintWorkingDirectory(&s, &path), kFtpOk);
    EXPECT_EQ(path, "/sub dir");
    FtpSessionClose(&s);
}

// Every failed open ends with nothing left open.
TEST(SessionResults, FailedOpens) {
    Server* server = SharedServer("127.0.0.1", 1);
    ASSERT_NE(server, nullptr);
    int silent = -1;
    // This port listens but nobody accepts: the kernel completes the connection, and the client
    // then waits in vain for a greeting.
    unsigned silentPort = LoopbackPort(1, &silent);
    // The socket is closed again once its number is known, so a connection to it is refused.
    unsigned deadPort = LoopbackPort(0, NULL);
    ASSERT_NE(silentPort, 0u);
    ASSERT_NE(deadPort, 0u);
    // Keeps the silent case to 300 ms; the other cases don't depend on this limit.
    FtpOptions quick;
    quick.replyTimeoutMs = 300;
    FtpOptions noTimeout;
    noTimeout.replyTimeoutMs = 0;
    struct {
        const char* id;
        const char* host;
        unsigned port;
        const char* password;
        FtpOptions options;
        FtpResult result;
        const char* reply;  // the start of FtpLastReplyText, or NULL
    } cases[] = {
        {"wrong password", "127.0.0.1", server->port, "wrong", FtpOptions(), kFtpLoginFailed, "530 "},
        {"nobody listens", "127.0.0.1", deadPort, "pass", FtpOptions(), kFtpCannotConnect, NULL},
        {"no such name", "name.invalid", 21, "pass", FtpOptions(), kFtpNameNotResolved, NULL},
        {"silent server", "127.0.0.1", silentPort, "pass", quick, kFtpNoGreeting, NULL},
        {"time-out out of range", "127.0.0.1", server->port, "pass", noTimeout,
         kFtpInvalidParameter, NULL},
        {"line end in the password", "127.0.0.1", server->port, "pass\r\nDELE a.txt", FtpOptions(),
         kFtpInvalidParameter, NULL},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.id);
        int before = OpenDescriptors();
        FtpSession s;
        EXPECT_EQ(FtpSessionOpen(&s, c.host, c.port, "user", c.password, c.options), c.result);
        if (c.reply) {
            EXPECT_EQ(FtpLastReplyText(&s).substr(0, strlen(c.reply)), c.reply);
        }
        // Compared before FtpSessionClose, so the failed open itself must have released its
        // descriptors, not the close that follows.
        EXPECT_EQ(OpenDescriptors(), before);
        FtpSessionClose(&s);
    }
    close(silent);
}

// A server that stops answering (SIGSTOP) or vanishes (SIGKILL) mid-session: the call that meets
// it fails, and every later one fails at once as lost.
TEST(SessionResults, LostConnectionsFailEveryLaterCall) {
    struct {
        const char* id;
        int signal;
        // Either result is accepted for the first call; a case with just one possible outcome
        // repeats it.
        FtpResult first, firstOr;
    } cases[] = {
        {"stalled", SIGSTOP, kFtpTimeout, kFtpTimeout},
        // The server's end closes (FIN) or resets: which one arrives first is the kernel's.
        {"vanished", SIGKILL, kFtpConnectionLost, kFtpConnectionReset},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.id);
        // A private tree and server, because this one gets paused or killed.
        std::string root = MakeTree();
        Server server = StartServer("127.0.0.1", root, 1);
        ASSERT_NE(server.port, 0u);
        FtpOptions o;
        o.replyTimeoutMs = 500;
        FtpSession s;
        ASSERT_EQ(FtpSessionOpen(&s, "127.0.0.1", server.port, "user", "pass", o), kFtpOk);
        if (c.signal == SIGKILL)
            StopServer(&server);  // and waits for it to be gone
        else
            PauseServer(&server);
        FtpResult r;
        List(&s, NULL, 0, &r);
        EXPECT_TRUE(r == c.first || r == c.firstOr) << FtpResultText(r);
        // Taken after the call that met the loss, which may itself have sent something; from here
        // on the counter must stand still.
        unsigned long sent = s.commands.load();
        std::string path;
        EXPECT_EQ(FtpChangeDirectory(&s, "sub dir"), kFtpConnectionLost);
        EXPECT_EQ(FtpPrintWorkingDirectory(&s, &path), kFtpConnectionLost);
        EXPECT_EQ(List(&s, NULL, 0, &r).size(), 0u);
        EXPECT_EQ(r, kFtpConnectionLost);
        EXPECT_EQ(s.commands.load(), sent) << "nothing more is sent";
        FtpSessionClose(&s);
        // Only the paused server is resumed. After StopServer the pid is -1, and kill with -1
        // addresses every process the caller may signal.
        if (c.signal == SIGSTOP) ResumeServer(&server);
        // Ends the resumed server; for the killed one this does nothing, as its pid is already -1.
        StopServer(&server);
        RemoveTree(root);
    }
}

TEST(SessionResults, AbortFromAnotherThreadEndsABlockedCall) {
    std::string root = MakeTree();
    Server server = StartServer("127.0.0.1", root, 1);
    ASSERT_NE(server.port, 0u);
    FtpOptions o;
    o.replyTimeoutMs = 240000;  // far beyond the test's own time-out
    FtpSession s;
    ASSERT_EQ(FtpSessionOpen(&s, "127.0.0.1", server.port, "user", "pass", o), kFtpOk);
    std::string cwd;  // the PWD sent with the login read: the listing's command is what waits
    ASSERT_EQ(FtpPrintWorkingDirectory(&s, &cwd), kFtpOk);
    unsigned long before = s.commands.load();
    // Paused before the worker starts, so its command cannot be answered and the call is sure to
    // block.
    PauseServer(&server);
    FtpResult r = kFtpOk;
    std::thread worker([&] { List(&s, NULL, 0, &r); });
    // The worker has sent its first command and waits for the answer.
    for (int i = 0; i < 6000 && s.commands.load() == before; i++) usleep(10000);
    EXPECT_GT(s.commands.load(), before);
    FtpSessionAbort(&s);
    // The worker writes r, so it may be read only after the join.
    worker.join();
    EXPECT_NE(r, kFtpOk);
    // The reply limit is 240 seconds, so a time-out here would mean that the abort did not wake
    // the call.
    EXPECT_NE(r, kFtpTimeout);
    FtpSessionClose(&s);
    ResumeServer(&server);
    StopServer(&server);
    RemoveTree(root);
}

}  // namespace

namespace {

TEST(SessionResults, AbortEndsTheWaitsOfOpen) {
    // These sockets must stay open through all the cases: they keep the queue full and the silent
    // port listening.
    std::vector<int> keep;
    int silent = -1;
    unsigned silentPort = LoopbackPort(1, &silent);
    keep.push_back(silent);
    std::string error;
    TlsConfig* tls = TlsConfigNew(NULL, 0, &error);
    ASSERT_TRUE(tls) << error;
    struct {
        const char* wait;
        unsigned port;
        int tls;
    } cases[] = {
        {"connect", FullPort(&keep), kFtpTlsNever},
        {"greeting", silentPort, kFtpTlsNever},
        {"TLS handshake", silentPort, kFtpTlsImplicit},  // no answer to the ClientHello
    };
    const long kBoundMs = 100;  // loose: the wake itself takes microseconds
    for (auto& c : cases) {
        SCOPED_TRACE(c.wait);
        ASSERT_NE(c.port, 0u);
        FtpOptions o;
        o.connectTimeoutMs = o.replyTimeoutMs = 240000;  // only the abort ends these waits
        o.tls = c.tls;
        o.tlsConfig = tls;
        // The worker uses the session, the options and r by reference, so they are declared before
        // it and it is joined before they go out of scope.
        FtpSession s;
        FtpResult r = kFtpOk;
        std::thread worker([&] { r = FtpSessionOpen(&s, "127.0.0.1", c.port, "user", "pass", o); });
        // Gives the worker 300 ms to get into the wait that the case names.
        usleep(300000);
        // The clock runs from just before the abort until the worker has ended, so it covers the
        // wake and the open's own cleaning up.
        auto aborted = std::chrono::steady_clock::now();
        FtpSessionAbort(&s);
        worker.join();
        long ms = (long)std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - aborted).count();
        EXPECT_EQ(r, kFtpAborted) << FtpResultText(r);
        EXPECT_LT(ms, kBoundMs);
        FtpSessionClose(&s);
    }
    for (int fd : keep) close(fd);
    // Freed last, after each session that was given it has been closed.
    TlsConfigFree(tls);
}

TEST(SessionResults, AfterAnAbortEveryCallFailsAtOnce) {
    Server* server = SharedServer("127.0.0.1", 1);
    ASSERT_NE(server, nullptr);
    FtpSession s;
    ASSERT_EQ(FtpSessionOpen(&s, "127.0.0.1", server->port, "user", "pass", FtpOptions()), kFtpOk);
    std::string path;
    // Asked once with success, so the failure of the same question below can only come from the
    // abort.
    ASSERT_EQ(FtpPrintWorkingDirectory(&s, &path), kFtpOk);
    FtpSessionAbort(&s);  // between calls: the next one meets it
    unsigned long sent = s.commands.load();
    FtpResult r;
    EXPECT_EQ(FtpChangeDirectory(&s, "sub dir"), kFtpAborted);
    EXPECT_EQ(FtpPrintWorkingDirectory(&s, &path), kFtpAborted) << "the kept answer too";
    EXPECT_EQ(List(&s, NULL, 0, &r).size(), 0u);
    EXPECT_EQ(r, kFtpAborted);
    EXPECT_EQ(s.commands.load(), sent) << "nothing is sent";
    FtpSessionClose(&s);
}

}  // namespace
