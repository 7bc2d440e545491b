// The engine's calls to an FTP server over our client when things go wrong with a real server
// (refused, silent, stalled, vanished) or its listing holds more than files and directories
// (links, lines that give no entry): the failures and entries they leave; aborts, TLS settings
// per client, and several connections on several threads.
#include <gtest/gtest.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "nativeftp/remote_stats.h"
#include "tests/nativeftp/smoke_fixture.h"

namespace {

unsigned ServerPort(int mlsd) {
    Server* s = SharedServer("127.0.0.1", mlsd);
    return s ? s->port : 0;
}

// A client for one test, closed with it.
struct Client {
    RemoteClient* client;
    Client() {
        RemoteFailure failure;
        client = RemoteOpenClient(&failure);
        EXPECT_NE(client, nullptr);
    }
    ~Client() { RemoteCloseClient(client); }
};

TEST(SmokeFailures, RefusedLoginAndUnreachableServer) {
    unsigned port = ServerPort(1);
    ASSERT_NE(port, 0u);
    Client c;
    RemoteFailure failure;
    RemoteLogin login = SmokeLogin("127.0.0.1", port, 0, "wrong");
    EXPECT_EQ(RemoteConnect(c.client, &login, &failure), nullptr);
    EXPECT_EQ(failure.kind, kRemoteLogin);
    EXPECT_EQ(failure.reply.compare(0, 4, "530 "), 0) << failure.reply;
    EXPECT_EQ(failure.words, failure.reply);

    login = SmokeLogin("127.0.0.1", LoopbackPort(0, NULL), 0);
    EXPECT_EQ(RemoteConnect(c.client, &login, &failure), nullptr);
    EXPECT_EQ(failure.kind, kRemoteCannotConnect);
    EXPECT_EQ(failure.words, "no connection could be made");
    EXPECT_EQ(failure.reply, "");

    login = SmokeLogin("name.invalid", 21, 0);
    EXPECT_EQ(RemoteConnect(c.client, &login, &failure), nullptr);
    EXPECT_EQ(failure.kind, kRemoteNotResolved);

    // Arguments no command can carry are refused before anything is sent.
    struct {
        const char* host;
        std::string user;
        std::string password;
    } bad[] = {{"", "user", "pass"},
               {"127.0.0.1", std::string("us\0er", 5), "pass"},
               {"127.0.0.1", "user", "pa\r\nss"}};
    for (auto& b : bad) {
        login = SmokeLogin(b.host, port, 0);
        login.user = b.user;
        login.password = b.password;
        EXPECT_EQ(RemoteConnect(c.client, &login, &failure), nullptr) << b.host;
        EXPECT_EQ(failure.kind, kRemoteBadArgument) << b.host;
    }
}

// A server that takes the connection and turns it down at once, with the words it sends.
TEST(SmokeFailures, GreetingOtherThan220) {
    int fd = -1;
    unsigned port = LoopbackPort(1, &fd);
    ASSERT_NE(port, 0u);
    std::thread server([fd] {
        int peer = accept(fd, NULL, NULL);
        if (peer < 0) return;
        const char text[] = "421 Too many users \x1b[2J\r\n";
        ssize_t n = write(peer, text, sizeof text - 1);
        (void)n;
        close(peer);
    });
    Client c;
    RemoteFailure failure;
    RemoteLogin login = SmokeLogin("127.0.0.1", port, 0);
    EXPECT_EQ(RemoteConnect(c.client, &login, &failure), nullptr);
    server.join();
    close(fd);
    EXPECT_EQ(failure.kind, kRemoteNoGreeting);
    EXPECT_EQ(failure.reply, "421 Too many users \\x1B[2J");
    EXPECT_EQ(failure.words, failure.reply);
}

// A server that takes the connection and never greets says so; a connect that never completes
// is a time-out, as before.
TEST(SmokeFailures, NoGreetingIsNotATimeOut) {
    std::vector<int> keep;
    int silent = -1, closing = -1;
    unsigned silentPort = LoopbackPort(1, &silent);
    unsigned closingPort = LoopbackPort(1, &closing);
    unsigned fullPort = FullPort(&keep);
    ASSERT_TRUE(silentPort && closingPort && fullPort);
    keep.push_back(silent);
    keep.push_back(closing);
    // This one closes each connection it takes without a word.
    std::thread closer([closing] {
        int peer = accept(closing, NULL, NULL);
        if (peer >= 0) close(peer);
    });
    const char* kNoGreeting = "the server accepted the connection but sent no greeting";
    struct {
        const char* id;
        unsigned port;
        RemoteFailureKind kind;
        const char* words;
    } cases[] = {
        {"silent for the reply time-out", silentPort, kRemoteNoGreeting, kNoGreeting},
        {"closed at once", closingPort, kRemoteNoGreeting, kNoGreeting},
        {"the connect never completes", fullPort, kRemoteTimedOut,
         "the server did not answer in time"},
    };
    setenv("KELVOR_FTP_TIMEOUT_MS", "300", 1);
    setenv("KELVOR_FTP_CONNECT_TIMEOUT_MS", "300", 1);
    Client c;
    for (auto& k : cases) {
        SCOPED_TRACE(k.id);
        RemoteFailure failure;
        RemoteLogin login = SmokeLogin("127.0.0.1", k.port, 0);
        EXPECT_EQ(RemoteConnect(c.client, &login, &failure), nullptr);
        EXPECT_EQ(failure.kind, k.kind);
        EXPECT_EQ(failure.words, k.words);
        EXPECT_EQ(failure.reply, "");
    }
    unsetenv("KELVOR_FTP_TIMEOUT_MS");
    unsetenv("KELVOR_FTP_CONNECT_TIMEOUT_MS");
    closer.join();
    for (int fd : keep) close(fd);
}

// The end of a walk: a connect waiting for a greeting that never comes ends at once, and no
// connection can be opened under the client after it.
TEST(SmokeFailures, StopConnectingEndsALoginUnderWay) {
    int silent = -1;
    unsigned port = LoopbackPort(1, &silent);
    ASSERT_NE(port, 0u);
    setenv("KELVOR_FTP_TIMEOUT_MS", "240000", 1);  // far beyond the test's own time-out
    Client c;
    RemoteLogin login = SmokeLogin("127.0.0.1", port, 0);
    RemoteFailure failure;
    RemoteConnection* connection = reinterpret_cast<RemoteConnection*>(1);
    std::thread connecting([&] { connection = RemoteConnect(c.client, &login, &failure); });
    // the listener turns readable once the connect is through: the greeting is waited for
    struct pollfd p = {silent, POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, 60000), 1);
    RemoteStopConnecting(c.client);
    connecting.join();
    unsetenv("KELVOR_FTP_TIMEOUT_MS");
    EXPECT_EQ(connection, nullptr);
    EXPECT_EQ(failure.kind, kRemoteAborted);
    RemoteFailure later;
    EXPECT_EQ(RemoteConnect(c.client, &login, &later), nullptr);
    EXPECT_EQ(later.kind, kRemoteAborted);
    close(silent);
}

TEST(SmokeFailures, VanishedServerFailsEveryLaterCall) {
    std::string root = MakeTree();
    Server s = StartServer("127.0.0.1", root, 1);
    ASSERT_NE(s.port, 0u);
    Client c;
    RemoteFailure failure;
    RemoteLogin login = SmokeLogin("127.0.0.1", s.port, 1);
    RemoteConnection* connection = RemoteConnect(c.client, &login, &failure);
    ASSERT_NE(connection, nullptr);
    StopServer(&s);
    EXPECT_FALSE(ListAll(connection, NULL).ok);
    EXPECT_FALSE(RemoteChangeDirectory(connection, "sub dir", &failure));
    EXPECT_EQ(failure.kind, kRemoteLost);
    EXPECT_EQ(failure.words, "the connection was lost");
    EXPECT_TRUE(RemoteFailureEndsConnection(&failure));
    std::string path;
    EXPECT_FALSE(RemoteCurrentDirectory(connection, &path, &failure));
    EXPECT_EQ(failure.kind, kRemoteLost);
    RemoteClose(connection);
    RemoveTree(root);
}

// A real server that stops answering (SIGSTOP): the call ends with a time-out, never hangs.
TEST(SmokeFailures, StalledServerTimesOut) {
    std::string root = MakeTree();
    Server s = StartServer("127.0.0.1", root, 1);
    ASSERT_NE(s.port, 0u);
    setenv("KELVOR_FTP_TIMEOUT_MS", "500", 1);
    Client c;
    RemoteFailure failure;
    RemoteLogin login = SmokeLogin("127.0.0.1", s.port, 0);
    RemoteConnection* connection = RemoteConnect(c.client, &login, &failure);
    unsetenv("KELVOR_FTP_TIMEOUT_MS");
    ASSERT_NE(connection, nullptr);
    PauseServer(&s);
    Listing l = ListAll(connection, NULL);
    EXPECT_FALSE(l.ok);
    EXPECT_EQ(l.failure.kind, kRemoteTimedOut);
    EXPECT_EQ(l.failure.words, "the server did not answer in time");
    // Out of step with the server from here on: later calls fail at once.
    EXPECT_FALSE(RemoteChangeDirectory(connection, "sub dir", &failure));
    EXPECT_EQ(failure.kind, kRemoteLost);
    RemoteClose(connection);
    ResumeServer(&s);
    StopServer(&s);
    RemoveTree(root);
}

// An abort from another thread wakes a call waiting on a stalled server; that call and every
// later one fail as aborted, those that would ask the server nothing too.
TEST(SmokeFailures, AbortFromAnotherThreadEndsABlockedCall) {
    std::string root = MakeTree();
    Server s = StartServer("127.0.0.1", root, 1);
    ASSERT_NE(s.port, 0u);
    setenv("KELVOR_FTP_TIMEOUT_MS", "240000", 1);  // far beyond the test's own time-out
    Client c;
    RemoteFailure failure;
    RemoteLogin login = SmokeLogin("127.0.0.1", s.port, 1);
    RemoteConnection* connection = RemoteConnect(c.client, &login, &failure);
    unsetenv("KELVOR_FTP_TIMEOUT_MS");
    ASSERT_NE(connection, nullptr);
    EXPECT_EQ(Pwd(connection), "/");  // known from here on, asked no more
    unsigned long before = RemoteCommandCount(connection);
    PauseServer(&s);
    Listing l;
    l.ok = 1;
    std::thread worker([&] { l = ListAll(connection, NULL); });
    // The worker has sent its first command and waits for the answer.
    for (int i = 0; i < 6000 && RemoteCommandCount(connection) == before; i++) usleep(10000);
    EXPECT_GT(RemoteCommandCount(connection), before);
    RemoteAbort(connection);
    worker.join();
    EXPECT_FALSE(l.ok);
    EXPECT_EQ(l.failure.kind, kRemoteAborted);
    EXPECT_EQ(l.failure.words, "the connection was closed");
    EXPECT_TRUE(RemoteFailureEndsConnection(&l.failure));
    std::string path;
    EXPECT_FALSE(RemoteCurrentDirectory(connection, &path, &failure));
    EXPECT_EQ(failure.kind, kRemoteAborted);
    EXPECT_FALSE(RemoteChangeDirectory(connection, "", &failure));
    EXPECT_EQ(failure.kind, kRemoteAborted);
    RemoteClose(connection);
    ResumeServer(&s);
    StopServer(&s);
    RemoveTree(root);
}

// An abort before any call, or one that comes while the owner's calls follow one another: the
// first call it meets fails as aborted, and so does every one after it.
TEST(SmokeFailures, AbortAtAnyMomentFailsTheCallsAfterIt) {
    unsigned port = ServerPort(1);
    ASSERT_NE(port, 0u);
    Client c;
    RemoteFailure failure;
    RemoteLogin login = SmokeLogin("127.0.0.1", port, 1);
    RemoteConnection* idle = RemoteConnect(c.client, &login, &failure);
    ASSERT_NE(idle, nullptr);
    EXPECT_EQ(Pwd(idle), "/");  // known from here on, asked no more
    RemoteAbort(idle);
    RemoteAbort(idle);  // twice is the same
    std::string path;
    EXPECT_FALSE(RemoteCurrentDirectory(idle, &path, &failure));
    EXPECT_EQ(failure.kind, kRemoteAborted);
    EXPECT_FALSE(ListAll(idle, NULL).ok);
    EXPECT_FALSE(RemoteChangeDirectory(idle, "sub dir", &failure));
    EXPECT_EQ(failure.kind, kRemoteAborted);
    RemoteClose(idle);

    for (int round = 0; round < 4; round++) {
        RemoteConnection* busy = RemoteConnect(c.client, &login, &failure);
        ASSERT_NE(busy, nullptr);
        std::atomic<int> listed{0}, done{0};
        std::vector<int> kinds;  // every failure of the worker, in order
        std::thread worker([&] {
            for (int call = 0; call < 400 && kinds.size() < 3; call++) {
                Listing l = ListAll(busy, NULL);
                if (l.ok) {
                    listed++;
                    EXPECT_TRUE(kinds.empty()) << "a listing after an abort";
                } else {
                    kinds.push_back(l.failure.kind);
                }
                RemoteHintNext(busy, "/sub dir");
                RemoteFailure changed;
                if (!RemoteChangeDirectory(busy, call % 2 ? "/" : "/sub dir", &changed))
                    kinds.push_back(changed.kind);
            }
            done = 1;
        });
        // Aborted once the worker is under way: after its first listings, then sooner.
        while (round < 2 && listed.load() < round + 1 && !done.load()) std::this_thread::yield();
        RemoteAbort(busy);
        worker.join();
        ASSERT_FALSE(kinds.empty()) << "round " << round;
        for (int kind : kinds) EXPECT_EQ(kind, kRemoteAborted) << "round " << round;
        RemoteClose(busy);
    }
}

// Links, and lines that give no entry: pyftpdlib lists a link "name -> target" in LIST and
// follows it in MLSD; a name holding a line end splits into an entry and a line of no form.
TEST(SmokeListings, LinksAndLinesWithoutEntries) {
    char pattern[] = "/tmp/kelvor-links-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    std::string root = pattern;
    std::string file = root + "/a.txt", split = root + "/two\nlines";
    FILE* f = fopen(file.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fputs("abc", f);
    fclose(f);
    ASSERT_EQ(symlink("a.txt", (root + "/to-a").c_str()), 0);
    ASSERT_EQ(symlink(".", (root + "/here").c_str()), 0);
    f = fopen(split.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fclose(f);
    struct {
        int mlsd;
        int linkType;            // what to-a and here come as
        const char* toTarget;    // their targets
        const char* hereTarget;
        int precision;
        int utc;
    } cases[] = {
        // MLSD: the server follows links; "here" leads back to the listed directory, which the
        // link guard never hands out as a directory
        {1, kRemoteFile, "", "", kRemoteTimeSecond, 1},
        {0, kRemoteLink, "a.txt", ".", kRemoteTimeMinute, 0},
    };
    Client c;
    for (auto& k : cases) {
        Server s = StartServer("127.0.0.1", root, k.mlsd);
        ASSERT_NE(s.port, 0u);
        RemoteFailure failure;
        RemoteLogin login = SmokeLogin("127.0.0.1", s.port, 1);
        RemoteConnection* connection = RemoteConnect(c.client, &login, &failure);
        ASSERT_NE(connection, nullptr);
        Listing l = ListAll(connection, NULL);
        EXPECT_TRUE(l.ok) << l.failure.words;
        ASSERT_EQ(l.entries.count("a.txt"), 1u);
        ASSERT_EQ(l.entries.count("to-a"), 1u);
        ASSERT_EQ(l.entries.count("here"), 1u);
        ASSERT_EQ(l.entries.count("two"), 1u);
        EXPECT_EQ(l.entries.size(), 4u);
        const Found& a = l.entries["a.txt"];
        EXPECT_EQ(a.type, kRemoteFile);
        EXPECT_EQ(a.size, 3u);
        EXPECT_TRUE(a.sizeKnown);
        EXPECT_EQ(a.timePrecision, k.precision) << "mlsd " << k.mlsd;
        EXPECT_EQ(a.timeUtc, k.utc) << "mlsd " << k.mlsd;
        EXPECT_EQ(l.entries["to-a"].type, k.linkType) << "mlsd " << k.mlsd;
        EXPECT_EQ(l.entries["to-a"].target, k.toTarget) << "mlsd " << k.mlsd;
        EXPECT_NE(l.entries["here"].type, kRemoteDirectory) << "mlsd " << k.mlsd;
        EXPECT_EQ(l.entries["here"].target, k.hereTarget) << "mlsd " << k.mlsd;
        ASSERT_EQ(l.problems.size(), 1u) << "mlsd " << k.mlsd;
        EXPECT_EQ(l.problems[0].bits, (unsigned)kRemoteProblemLine);
        EXPECT_EQ(l.problems[0].text, "lines");
        // problem lines come whatever the search says
        Listing some = ListAll(connection, "t*");
        EXPECT_EQ(some.entries.size(), 2u) << "to-a and two";
        EXPECT_EQ(some.problems.size(), 1u);
        RemoteClose(connection);
        StopServer(&s);
    }
    RemoveTree(root);
}

// TLS settings are the client's: made from its first TLS login, an unreadable CA file fails
// the login it came with and leaves the next login to make them.
TEST(SmokeTls, SettingsPerClientAndRefusedAuth) {
    unsigned port = ServerPort(1);
    ASSERT_NE(port, 0u);
    RemoteLogin login = SmokeLogin("127.0.0.1", port, 1);
    std::string error;
    EXPECT_TRUE(RemoteCheckTls(&login, &error));  // Never needs nothing
    login.tlsMode = kRemoteTlsRequire;
    EXPECT_TRUE(RemoteCheckTls(&login, &error)) << error;
    login.tlsCaFile = "/nonexistent/ca.pem";
    EXPECT_FALSE(RemoteCheckTls(&login, &error));
    EXPECT_NE(error, "");

    Client c;
    RemoteFailure failure;
    EXPECT_EQ(RemoteConnect(c.client, &login, &failure), nullptr);
    EXPECT_EQ(failure.kind, kRemoteTls);
    EXPECT_EQ(failure.tlsReason, kRemoteTlsSettings);
    EXPECT_NE(failure.detail, "");
    // pyftpdlib without TLS answers AUTH TLS with a 500
    login.tlsCaFile = "";
    EXPECT_EQ(RemoteConnect(c.client, &login, &failure), nullptr);
    EXPECT_EQ(failure.kind, kRemoteTls);
    EXPECT_EQ(failure.tlsReason, kRemoteTlsNotOffered);
    EXPECT_EQ(failure.detail.compare(0, 4, "500 "), 0) << failure.detail;
    // Auto stays plain where AUTH TLS is not offered
    login.tlsMode = kRemoteTlsAuto;
    RemoteConnection* plain = RemoteConnect(c.client, &login, &failure);
    EXPECT_NE(plain, nullptr) << failure.words;
    if (plain) {
        EXPECT_EQ(Pwd(plain), "/");
        RemoteClose(plain);
    }
    // a client of its own makes its own settings from its own first login
    Client other;
    login.tlsMode = kRemoteTlsRequire;
    login.tlsCaFile = "/nonexistent/ca.pem";
    EXPECT_EQ(RemoteConnect(other.client, &login, &failure), nullptr);
    EXPECT_EQ(failure.tlsReason, kRemoteTlsSettings);
}

TEST(SmokeThreads, ConnectionsInParallel) {
    unsigned port = ServerPort(1);
    ASSERT_NE(port, 0u);
    Client c;
    const int kThreads = 6;
    int listed[kThreads] = {};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++)
        threads.emplace_back([&, t] {
            RemoteFailure failure;
            RemoteLogin login = SmokeLogin("127.0.0.1", port, t % 2);
            RemoteConnection* connection = RemoteConnect(c.client, &login, &failure);
            if (!connection) return;
            for (int round = 0; round < 5; round++) {
                Listing l = ListAll(connection, NULL);
                if (l.ok && l.entries.size() == kRootEntryCount) listed[t]++;
            }
            RemoteClose(connection);
        });
    for (auto& th : threads) th.join();
    for (int t = 0; t < kThreads; t++) EXPECT_EQ(listed[t], 5) << "thread " << t;
}

}  // namespace
