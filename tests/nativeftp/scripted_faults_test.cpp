// The engine's calls over our client against scripted faults: tests/servers' scripted server (a
// PWD without quotes, runs of directories the server refuses to enter) and tests/ftpc's TLS
// fault server (data connections closed without close_notify).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "nativeftp/remote_stats.h"
#include "tests/nativeftp/smoke_fixture.h"

namespace {

// The scripted server for one test, on a tree of its own.
struct Scripted {
    std::string root;
    Server server;
    explicit Scripted(int manyBad) : root(MakeScriptedTree()) {
        server = StartScriptedServer(root, manyBad);
    }
    ~Scripted() {
        StopServer(&server);
        RemoveTree(root);
    }
};

// A client and one connection logged in as `mode` (the scripted server's user name).
struct Connection {
    RemoteClient* client = nullptr;
    RemoteConnection* c = nullptr;
    Connection(unsigned port, const char* mode, int passive) {
        RemoteFailure failure;
        client = RemoteOpenClient(&failure);
        RemoteLogin login;
        login.host = "127.0.0.1";
        login.port = port;
        login.user = mode;
        login.password = "x";
        login.passive = passive;
        if (client) c = RemoteConnect(client, &login, &failure);
        EXPECT_NE(c, nullptr) << failure.words;
    }
    ~Connection() {
        RemoteClose(c);
        RemoteCloseClient(client);
    }
};

// "257 no quotes here": the path is the first word, as servers that send no quotes mean it.
TEST(ScriptedFaults, PwdWithoutQuotesGivesItsFirstWord) {
    Scripted s(0);
    ASSERT_NE(s.server.port, 0u);
    for (int passive : {0, 1}) {
        Connection k(s.server.port, "malformed", passive);
        ASSERT_NE(k.c, nullptr);
        EXPECT_EQ(Pwd(k.c), "no");
        unsigned long sent = RemoteCommandCount(k.c);
        EXPECT_EQ(Pwd(k.c), "no");
        EXPECT_EQ(RemoteCommandCount(k.c), sent) << "kept until the next CWD";
    }
}

// The walk enters each directory by its absolute path with the next one hinted, so a listing
// may go out behind each CWD, and where the server keeps commands in order while a listing
// comes (queuedbad, as vsftpd), the next directory's CWD too. Behind a refused CWD that listing
// lists the directory the server stayed in, read for nothing: in a run of refused siblings only
// the first may cost that, the others cost their CWD and EPSV alone, however large the
// directory the server stayed in.
TEST(ScriptedFaults, RefusedDirectoriesInARowCostTheirCwdAlone) {
    const int kBad = 300;
    Scripted s(kBad);
    ASSERT_NE(s.server.port, 0u);
    struct {
        const char* mode;
        int passive;
    } cases[] = {{"manybad", 1}, {"manybad", 0}, {"queuedbad", 1}, {"queuedbad", 0}};
    for (auto& m : cases) {
        const int passive = m.passive;
        SCOPED_TRACE(std::string(m.mode) + (passive ? " passive" : " active"));
        Connection k(s.server.port, m.mode, passive);
        ASSERT_NE(k.c, nullptr);
        RemoteFailure failure;
        RemoteHintNext(k.c, "/misc/bad0000");
        ASSERT_TRUE(RemoteChangeDirectory(k.c, "/misc", &failure)) << failure.words;
        Listing misc = ListAll(k.c, NULL);
        ASSERT_TRUE(misc.ok) << misc.failure.words;
        std::vector<std::string> bad;
        for (auto& e : misc.entries)
            if (e.first.compare(0, 3, "bad") == 0 && e.second.type == kRemoteDirectory)
                bad.push_back("/misc/" + e.first);
        ASSERT_EQ(bad.size(), (size_t)kBad);
        unsigned long before = RemoteCommandCount(k.c);
        for (size_t i = 0; i < bad.size(); i++) {
            RemoteHintNext(k.c, i + 1 < bad.size() ? bad[i + 1].c_str() : "/misc/sub");
            EXPECT_FALSE(RemoteChangeDirectory(k.c, bad[i].c_str(), &failure)) << bad[i];
            EXPECT_EQ(failure.kind, kRemoteRefused) << bad[i];
            EXPECT_EQ(failure.reply, "550 No such directory.") << bad[i];
        }
        unsigned long sent = RemoteCommandCount(k.c) - before;
        EXPECT_GE(sent, (unsigned long)kBad);
        // CWD and EPSV each (passive), and at most one listing behind the first
        EXPECT_LE(sent, 2ul * kBad + 1);
        // Still in step, and where the last accepted CWD left it.
        EXPECT_EQ(Pwd(k.c), "/misc");
        RemoteHintNext(k.c, "");
        ASSERT_TRUE(RemoteChangeDirectory(k.c, "/misc/sub", &failure)) << failure.words;
        Listing sub = ListAll(k.c, NULL);
        EXPECT_TRUE(sub.ok) << sub.failure.words;
        EXPECT_TRUE(sub.entries.empty());
    }
}

// Many servers close a TLS data connection without its close_notify: with a whole last line and
// a 226 the listing passes; cut mid-line it is lost, whatever the server says.
TEST(ScriptedFaults, TlsDataClosedWithoutCloseNotify) {
    char folder[] = "/tmp/kelvor-tls-fault-XXXXXX";
    ASSERT_TRUE(mkdtemp(folder));
    Server server = StartTlsFaultServer(folder);
    struct {
        const char* mode;
        int listed;
        RemoteFailureKind kind;
    } cases[] = {{"unsaid226", 1, kRemoteOk}, {"unsaidhalf226", 0, kRemoteLost}};
    for (auto& m : cases) {
        SCOPED_TRACE(m.mode);
        if (!server.port) break;
        RemoteFailure failure;
        RemoteClient* client = RemoteOpenClient(&failure);
        ASSERT_NE(client, nullptr);
        RemoteLogin login;
        login.host = "127.0.0.1";
        login.port = server.port;
        login.user = m.mode;
        login.password = "x";
        login.passive = 1;
        login.tlsMode = kRemoteTlsImplicit;
        login.tlsCaFile = std::string(folder) + "/ca.pem";
        RemoteConnection* c = RemoteConnect(client, &login, &failure);
        EXPECT_NE(c, nullptr) << failure.words;
        if (c) {
            Listing l = ListAll(c, NULL);
            EXPECT_EQ(l.ok, m.listed);
            EXPECT_EQ(l.failure.kind, m.kind) << l.failure.words;
            EXPECT_EQ(l.entries.size(), m.listed ? 3u : 0u);
        }
        RemoteClose(c);
        RemoteCloseClient(client);
    }
    EXPECT_NE(server.port, 0u);
    StopServer(&server);
    RemoveTree(folder);
}

}  // namespace
