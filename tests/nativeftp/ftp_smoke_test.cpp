// The engine's calls to an FTP server (listing/remote.h) over our client against a pyftpdlib
// server the test starts on loopback: active and passive data connections, MLSD and LIST, IPv4
// and (when the machine has it) IPv6; the entries, failures and round trips the engine sees.
#include <gtest/gtest.h>
#include <string.h>

#include <set>
#include <string>

#include "ftpc/filetime.h"
#include "nativeftp/remote_stats.h"
#include "tests/nativeftp/smoke_fixture.h"

namespace {

// Runs one set of checks against a loopback FTP server, once for each row of a table that pairs an
// address with a data connection mode and a listing command. The fixture skips or connects before
// each test and closes what it opened afterwards, so each test starts on a fresh login in the root
// directory. The tests only list and change directories, so none of them alters the tree that the
// others compare against. What they expect is the same for each row except the entry times, which
// depend on the listing command.
struct SmokeCase {
    const char* id;
    const char* host;
    int passive;
    int mlsd;
};

class Smoke : public ::testing::TestWithParam<SmokeCase> {
  protected:
    // Both start as NULL because gtest runs TearDown even when SetUp skips or fails before they
    // are set.
    RemoteClient* client = NULL;
    RemoteConnection* connection = NULL;

    void SetUp() override {
        const SmokeCase& c = GetParam();
        if (strchr(c.host, ':') && !HasIPv6Loopback()) GTEST_SKIP() << "no IPv6 loopback";
        Server* server = SharedServer(c.host, c.mlsd);
        ASSERT_NE(server, nullptr) << "pyftpdlib did not start";
        RemoteFailure failure;
        client = RemoteOpenClient(&failure);
        ASSERT_NE(client, nullptr);
        // passive 0 is what the program passes by default on Windows: active mode.
        RemoteLogin login = SmokeLogin(c.host, server->port, c.passive);
        connection = RemoteConnect(client, &login, &failure);
        ASSERT_NE(connection, nullptr) << failure.kind << ": " << failure.words;
    }
    void TearDown() override {
        // The connection was opened under the client, so it goes first.
        RemoteClose(connection);
        RemoteCloseClient(client);
    }
};

// The equal count together with the lookup of each expected name leaves no room for an extra
// entry.
TEST_P(Smoke, ListsTheTreeWithSizesTimesAndTypes) {
    EXPECT_EQ(Pwd(connection), "/");
    Listing all = ListAll(connection, NULL);
    ASSERT_TRUE(all.ok) << all.failure.words;
    EXPECT_TRUE(all.problems.empty());
    ASSERT_EQ(all.entries.size(), kRootEntryCount);
    // MLSD gives the second, in UTC; LIST prints a date this old with its year only, on the
    // server's clock.
    int mlsd = GetParam().mlsd;
    // A date without a time of day is expected as midnight, so the LIST case compares with
    // 2021-03-04 00:00:00.
    uint64_t expected =
        mlsd ? FileTimeFromUnix(kTreeTime, 0) : FileTimeFromCivil(2021, 3, 4, 0, 0, 0, 0);
    for (size_t i = 0; i < kRootEntryCount; i++) {
        const TreeEntry& e = kRootEntries[i];
        auto it = all.entries.find(e.name);
        ASSERT_NE(it, all.entries.end()) << e.name;
        const Found& f = it->second;
        EXPECT_EQ(f.type, e.dir ? kRemoteDirectory : kRemoteFile) << e.name;
        EXPECT_EQ(f.target, "") << e.name;
        EXPECT_TRUE(f.sizeKnown) << e.name;
        // A directory must report a known size as well, but its value is left unchecked.
        if (!e.dir) {
            EXPECT_EQ(f.size, e.size) << e.name;
        }
        EXPECT_EQ(f.time, expected) << e.name;
        EXPECT_EQ(f.timePrecision, mlsd ? kRemoteTimeSecond : kRemoteTimeDay) << e.name;
        EXPECT_EQ(f.timeUtc, mlsd) << e.name;
    }
    // "*.*" has to select names without a dot too, such as "noext", or the counts would differ.
    EXPECT_EQ(ListAll(connection, "*.*").entries.size(), all.entries.size());
}

// Matching ignores case both ways: "*.txt" finds "B.TXT" and "?.TXT" finds "a.txt". A "?" stands
// for a single character, which keeps the longer " x.txt" name out of the second case.
TEST_P(Smoke, SearchTextsAreMatchedByTheClient) {
    struct {
        const char* search;
        std::set<std::string> names;
    } cases[] = {
        {"*.txt", {"a.txt", "B.TXT", "\xe8\xa1\xa8 x.txt"}},
        {"?.TXT", {"a.txt", "B.TXT"}},
        {"n*.*", {"noext"}},
        {"sub dir", {"sub dir"}},
        {"zzz*", {}},  // no match: a whole listing all the same
    };
    for (auto& c : cases) {
        Listing l = ListAll(connection, c.search);
        EXPECT_TRUE(l.ok) << c.search << ": " << l.failure.words;
        std::set<std::string> names;
        for (auto& e : l.entries) names.insert(e.first);
        EXPECT_EQ(names, c.names) << c.search;
    }
    // A search applies to the current directory only, so one that holds a path fails as a bad
    // argument instead of giving an empty listing.
    Listing path = ListAll(connection, "sub dir/*");
    EXPECT_FALSE(path.ok);
    EXPECT_EQ(path.failure.kind, kRemoteBadArgument);
}

TEST_P(Smoke, DirectoriesAndRoundTrips) {
    // Counted after the login, so the differences below cover only what the calls themselves send.
    unsigned long atStart = RemoteCommandCount(connection);
    EXPECT_EQ(Pwd(connection), "/");
    EXPECT_EQ(Pwd(connection), "/");
    EXPECT_EQ(RemoteCommandCount(connection), atStart) << "asked with the login, kept until the "
                                                          "next CWD";

    RemoteFailure failure;
    ASSERT_TRUE(RemoteChangeDirectory(connection, "sub dir", &failure)) << failure.words;
    EXPECT_EQ(Pwd(connection), "/sub dir");
    unsigned long before = RemoteCommandCount(connection);
    EXPECT_TRUE(RemoteChangeDirectory(connection, "", &failure));  // stays, asks nothing
    EXPECT_EQ(RemoteCommandCount(connection), before);
    Listing inner = ListAll(connection, NULL);
    ASSERT_TRUE(inner.ok);
    ASSERT_EQ(inner.entries.size(), 1u);
    EXPECT_EQ(inner.entries.begin()->first, "inner.txt");
    EXPECT_EQ(inner.entries.begin()->second.size, 42u);

    // The second listing of the same directory is measured, so anything sent only ahead of a first
    // one stays out of the count.
    before = RemoteCommandCount(connection);
    EXPECT_TRUE(ListAll(connection, NULL).ok);
    EXPECT_EQ(RemoteCommandCount(connection) - before, 2u)
        << "EPSV/EPRT and MLSD/LIST, nothing more";

    // A refused change is an answer, not a broken connection: the current directory stays "/sub
    // dir", and the ".." below still works from there.
    EXPECT_FALSE(RemoteChangeDirectory(connection, "missing", &failure));
    EXPECT_EQ(failure.kind, kRemoteRefused);
    EXPECT_EQ(failure.reply.compare(0, 4, "550 "), 0) << failure.reply;
    EXPECT_EQ(failure.words, failure.reply);
    EXPECT_FALSE(RemoteFailureEndsConnection(&failure));
    EXPECT_EQ(Pwd(connection), "/sub dir");
    EXPECT_TRUE(RemoteChangeDirectory(connection, "..", &failure));
    EXPECT_EQ(Pwd(connection), "/");
}

// The names differ only in length, so a cut would show: at 259 bytes all three would become the
// same name and the set would hold one instead of three.
TEST_P(Smoke, LongNamesComeWhole) {
    RemoteFailure failure;
    ASSERT_TRUE(RemoteChangeDirectory(connection, "long", &failure)) << failure.words;
    Listing all = ListAll(connection, NULL);
    ASSERT_TRUE(all.ok);
    EXPECT_TRUE(all.problems.empty());
    const std::string n259(259, 'L'), n260(260, 'L'), n5000(5000, 'L');
    std::set<std::string> names;
    for (auto& e : all.entries) {
        names.insert(e.first);
        EXPECT_EQ(e.second.size, 6u) << e.first.size();
    }
    EXPECT_EQ(names, (std::set<std::string>{n259, n260, n5000}));
    // Without wildcards the search matches the whole name, so the shorter names, which are
    // prefixes of it, must not come back.
    Listing one = ListAll(connection, n5000.c_str());
    ASSERT_EQ(one.entries.size(), 1u);
    EXPECT_EQ(one.entries.begin()->first, n5000);
}

// A sink that runs out of memory ends the listing, and leaves the connection as it was.
TEST_P(Smoke, SinkOutOfMemoryEndsTheListingOnly) {
    int calls = 0;
    // The entry callback counts through the context pointer, since a lambda passed as a plain
    // function pointer cannot capture. Its return of 0 means out of memory; a count of 1 then
    // proves that no further entry was handed over, though the root holds more.
    RemoteSink sink = {&calls,
                       [](void* context, const RemoteEntry*) {
                           ++*(int*)context;
                           return 0;
                       },
                       [](void*, const RemoteProblem*) { return 1; }};
    RemoteFailure failure;
    EXPECT_FALSE(RemoteList(connection, NULL, &sink, &failure));
    EXPECT_EQ(failure.kind, kRemoteNoMemory);
    EXPECT_EQ(failure.words, "out of memory");
    EXPECT_EQ(calls, 1);
    // A full listing on the same connection shows that nothing of the abandoned one was left to be
    // read as the next answer.
    EXPECT_EQ(ListAll(connection, NULL).entries.size(), kRootEntryCount);
}

// Columns are id, host, passive and mlsd. The ids must be unique and hold only letters, digits and
// underscores, because gtest builds the test names from them.
const SmokeCase kSmokeCases[] = {
    {"ipv4_active_mlsd", "127.0.0.1", 0, 1},  {"ipv4_passive_mlsd", "127.0.0.1", 1, 1},
    {"ipv4_active_list", "127.0.0.1", 0, 0},  {"ipv4_passive_list", "127.0.0.1", 1, 0},
    {"ipv6_active_mlsd", "::1", 0, 1},        {"ipv6_passive_mlsd", "::1", 1, 1},
    {"ipv6_passive_list", "::1", 1, 0},
};

// The id ends each test's name, as in Pyftpdlib/Smoke.LongNamesComeWhole/ipv4_active_mlsd, so one
// row can be picked with a filter.
INSTANTIATE_TEST_SUITE_P(Pyftpdlib, Smoke, ::testing::ValuesIn(kSmokeCases),
                         [](const ::testing::TestParamInfo<SmokeCase>& info) {
                             return std::string(info.param.id);
                         });

}  // namespace
