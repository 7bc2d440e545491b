// Directory snapshots against a real server: contents, order, counts and limits.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "listing/remote.h"
#include "listing/snapshot.h"
#include "tests/engine/engine_env.h"
#include "tests/engine/real_server_test.h"
#include "tests/engine/test_host.h"

namespace {

// Opens snapshots of directories on the fixture's live servers and checks their names, order,
// counts and failures. A test connects with Connect, moves with Enter, because a snapshot lists
// the connection's current directory, and opens the snapshot there. Drain copies the names out and
// closes the snapshot; a test that does not drain closes it itself. The session is closed last,
// and the failure it carries tells why there is no connection.
struct Session {
    RemoteClient* client;
    RemoteConnection* connection;
    RemoteFailure failure;  // why the connect failed
};

// Logged in to `s` as the job logs in: active mode, no TLS.
Session Connect(const TestServer& s)
{
    Session out;
    // Cleared first, so that a session whose client could not be opened comes back with a
    // connection that can be checked for NULL.
    out.connection = NULL;
    out.client = RemoteOpenClient(&out.failure);
    if (!out.client)
        return out;
    RemoteLogin login;
    login.host = s.address.substr(0, s.address.rfind(':'));
    login.port = (unsigned)atoi(s.address.substr(s.address.rfind(':') + 1).c_str());
    login.user = TestUser();
    login.password = TestPassword();
    login.passive = 0;
    login.tlsMode = kRemoteTlsNever;
    out.connection = RemoteConnect(out.client, &login, &out.failure);
    return out;
}

void Close(Session& session)
{
    // The connection was made from the client, so it goes first; either may be NULL after a failed
    // Connect.
    if (session.connection)
        RemoteClose(session.connection);
    if (session.client)
        RemoteCloseClient(session.client);
}

// Reports a refusal with its words but does not end the test: the caller's ASSERT_TRUE on the
// result does that, since a snapshot of the wrong directory would prove nothing.
int Enter(RemoteConnection* c, const char* directory)
{
    RemoteFailure failure;
    int ok = RemoteChangeDirectory(c, directory, &failure);
    EXPECT_TRUE(ok) << directory << ": " << failure.words;
    return ok;
}

// Every name a snapshot holds, in its order; closes it.
std::vector<std::string> Drain(DirSnapshot* snap)
{
    std::vector<std::string> names;
    for (uint32_t i = 0; i < snap->count; i++)
        names.push_back(SnapshotName(snap, i));
    // Only after the loop: the names were copied into strings, so they outlive the snapshot, which
    // must not be used after this.
    CloseSnapshot(snap);
    return names;
}

class Snapshot : public RealServerTest {};

TEST_P(Snapshot, PlainAndFilteredForms)
{
    Session session = Connect(Server());
    ASSERT_TRUE(session.connection) << session.failure.words;
    RemoteConnection* c = session.connection;
    RemoteFailure failure;
    std::vector<ListingProblem> problems;

    ASSERT_TRUE(Enter(c, "/patterns"));
    DirSnapshot* snap = OpenSnapshot(c, "*.*", 1, &failure, &problems);
    ASSERT_TRUE(snap) << failure.words;
    EXPECT_EQ(failure.kind, kRemoteOk);
    EXPECT_TRUE(problems.empty());
    // "*.*" takes "noext" too, a name without a dot. One of the seven, "sub", is a directory;
    // sorted, it stands among the files by name, and "UPPER.HTML" falls between "sub" and "w.txt"
    // because case does not count.
    EXPECT_EQ(snap->count, 7u);
    EXPECT_EQ(snap->dirCount, 1u);
    EXPECT_STREQ(snap->search, "*.*");
    EXPECT_EQ(Drain(snap), (std::vector<std::string>{"noext", "sub", "UPPER.HTML", "w.txt",
                                                     "x.html", "y.jpg", "z.gif"}));

    // directories first, then each pattern's files in turn, before sorting
    snap = OpenFilteredSnapshot(c, "*.*", 0, "*.gif;x.*", &failure, &problems);
    ASSERT_TRUE(snap) << failure.words;
    EXPECT_EQ(snap->count, 3u);
    EXPECT_EQ(snap->dirCount, 1u);
    EXPECT_EQ(snap->entries[0].type, kRemoteDirectory);
    EXPECT_EQ(snap->entries[1].type, kRemoteFile);
    // "z.gif" precedes "x.html" because "*.gif" is the first pattern; the directory is kept though
    // its name matches neither.
    EXPECT_EQ(Drain(snap), (std::vector<std::string>{"sub", "z.gif", "x.html"}));

    // only files, none matching: nothing at all, and no failure
    ASSERT_TRUE(Enter(c, "/pub/docs"));
    // Set to a failure beforehand, so that kRemoteOk afterwards proves the call wrote it: NULL
    // with kRemoteOk means nothing to show, NULL with another kind a failed listing.
    failure.kind = kRemoteLost;
    EXPECT_FALSE(OpenFilteredSnapshot(c, "*.*", 1, "*.zip", &failure, &problems));
    EXPECT_EQ(failure.kind, kRemoteOk) << failure.words;
    ASSERT_TRUE(Enter(c, "/empty"));
    failure.kind = kRemoteLost;
    EXPECT_FALSE(OpenSnapshot(c, "*.*", 1, &failure, NULL));
    EXPECT_EQ(failure.kind, kRemoteOk) << failure.words;
    failure.kind = kRemoteLost;
    EXPECT_FALSE(OpenFilteredSnapshot(c, "*.*", 1, ";", &failure, NULL));
    EXPECT_EQ(failure.kind, kRemoteOk) << failure.words;
    Close(session);
}

TEST_P(Snapshot, EntriesKeepTheListingsFacts)
{
    Session session = Connect(Server());
    ASSERT_TRUE(session.connection) << session.failure.words;
    RemoteConnection* c = session.connection;
    RemoteFailure failure;
    ASSERT_TRUE(Enter(c, "/pub"));
    DirSnapshot* snap = OpenSnapshot(c, "*.*", 1, &failure, NULL);
    ASSERT_TRUE(snap) << failure.words;
    ASSERT_EQ(snap->count, 2u);
    EXPECT_STREQ(SnapshotName(snap, 0), "docs");
    EXPECT_EQ(snap->entries[0].type, kRemoteDirectory);
    EXPECT_STREQ(SnapshotName(snap, 1), "readme.txt");
    EXPECT_STREQ(SnapshotShownName(snap, 1), "readme.txt");
    EXPECT_STREQ(SnapshotTarget(snap, 1), "");
    EXPECT_EQ(snap->entries[1].type, kRemoteFile);
    EXPECT_TRUE(snap->entries[1].sizeKnown);
    EXPECT_EQ(snap->entries[1].size, 12u);
    // Only that a time is there: its value and precision depend on the server, to the second with
    // MLSD, to the minute or day with LIST.
    EXPECT_NE(snap->entries[1].time, 0u);
    EXPECT_NE(snap->entries[1].timePrecision, kRemoteTimeNone);
    EXPECT_GT(SnapshotBytes(snap), 0u);
    CloseSnapshot(snap);
    Close(session);
}

TEST_P(Snapshot, OneEntry)
{
    Session session = Connect(Server());
    ASSERT_TRUE(session.connection) << session.failure.words;
    RemoteConnection* c = session.connection;
    ASSERT_TRUE(Enter(c, "/engine/deep40"));
    RemoteFailure failure;
    DirSnapshot* snap = OpenSnapshot(c, "*.*", 1, &failure, NULL);
    ASSERT_TRUE(snap) << failure.words;
    EXPECT_EQ(snap->count, 1u);
    EXPECT_EQ(snap->dirCount, 1u);
    EXPECT_STREQ(SnapshotName(snap, 0), "d");
    CloseSnapshot(snap);
    Close(session);
}

TEST_P(Snapshot, FailedListingKeepsNothing)
{
    // An aborted connection: the listing fails, and no part of one is kept.
    Session session = Connect(Server());
    ASSERT_TRUE(session.connection) << session.failure.words;
    RemoteConnection* c = session.connection;
    ASSERT_TRUE(Enter(c, "/pub"));
    RemoteAbort(c);
    RemoteFailure failure;
    std::vector<ListingProblem> problems;
    EXPECT_FALSE(OpenSnapshot(c, "*.*", 1, &failure, &problems));
    EXPECT_EQ(failure.kind, kRemoteAborted) << failure.words;
    EXPECT_TRUE(problems.empty());
    // Emptied, so that the second check cannot pass on the kind left by the first; the connection
    // stays aborted for later calls.
    failure = RemoteFailure();
    EXPECT_FALSE(OpenFilteredSnapshot(c, "*.*", 1, "*.txt", &failure, &problems));
    EXPECT_EQ(failure.kind, kRemoteAborted) << failure.words;
    Close(session);
}

#ifndef _WIN32
// Natively only (Wine's WinINet lists at about 10 ms an entry), on the servers that list more
// than 10000 entries.
class SnapshotBig : public RealServerTest {};

TEST_P(SnapshotBig, NoEntryIsDroppedPast10240)
{
    Session session = Connect(Server());
    ASSERT_TRUE(session.connection) << session.failure.words;
    ASSERT_TRUE(Enter(session.connection, "/big"));
    RemoteFailure failure;
    DirSnapshot* snap = OpenSnapshot(session.connection, "*.*", 1, &failure, NULL);
    ASSERT_TRUE(snap) << failure.words;
    EXPECT_EQ(snap->count, 10300u);
    EXPECT_EQ(snap->dirCount, 0u);
    std::vector<std::string> names = Drain(snap);
    ASSERT_EQ(names.size(), 10300u);
    // Names numbered from 0 with five digits, so name order is number order and the 10300th is
    // f10299; 60 of them lie past 10240.
    EXPECT_EQ(names.front(), "f00000");
    EXPECT_EQ(names.back(), "f10299");
    Close(session);
}

INSTANTIATE_TEST_SUITE_P(RealServers, SnapshotBig, KELVOR_UNCUT_SERVERS, RealServerName);
#endif

INSTANTIATE_TEST_SUITE_P(RealServers, Snapshot, KELVOR_REAL_SERVERS, RealServerName);

}  // namespace
