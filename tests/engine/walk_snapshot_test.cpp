// Directory snapshots over the in-memory server: contents, order, growth, what each entry
// keeps, and that the connection is free again once a snapshot is taken.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "listing/snapshot.h"
#include "listing/text_style.h"
#include "tests/engine/mem_tree.h"
#include "tests/engine/test_host.h"

namespace {

// Each test drives one client and one connection, opened in SetUp and closed in TearDown, against
// a server whose content is set through global calls. A test adds trees, problems or broken
// listings there, moves the connection with Cd, and opens a snapshot of whatever directory is then
// current. A null snapshot means either a failure or nothing to hold, and only failure.kind tells
// the two apart. A snapshot that was handed out must be closed, directly or through Drain, before
// the test ends.
class MemSnapshot : public ::testing::Test {
protected:
    // Both start null because googletest runs TearDown even after a fatal failure in SetUp, and
    // the pointers must not be indeterminate there.
    RemoteClient* client = NULL;
    RemoteConnection* c = NULL;

    void SetUp() override
    {
        MemFtpReset();
        ServeSmallTrees();
        TestHostReset();
        RemoteFailure failure;
        client = RemoteOpenClient(&failure);
        ASSERT_TRUE(client);
        RemoteLogin login;
        login.host = "mem";
        login.user = "kelvor";
        login.password = "kelvor-pw";
        c = RemoteConnect(client, &login, &failure);
        ASSERT_TRUE(c);
    }

    void TearDown() override
    {
        // The connection goes before the client it was made from, and both before the count below,
        // which has to come to 0.
        RemoteClose(c);
        RemoteCloseClient(client);
        EXPECT_EQ(MemFtpOpenConnections() + MemFtpOpenClients(), 0) << CallRecordText();
        EXPECT_EQ(MemFtpBreaches(), std::vector<std::string>());
        EXPECT_TRUE(TestHostMessages().empty());
        MemFtpReset();
    }

    // ASSERT_TRUE leaves only this helper, not the calling test: after a failed change the test is
    // marked failed but runs on.
    void Cd(const char* directory)
    {
        RemoteFailure failure;
        ASSERT_TRUE(RemoteChangeDirectory(c, directory, &failure)) << directory;
    }
};

// Every name a snapshot holds, in its order; closes it.
std::vector<std::string> Drain(DirSnapshot* s)
{
    // The names are copied into strings before the close, so the result outlives the snapshot.
    // Callers must read count and dirCount first and not touch the snapshot afterwards; it must
    // not be null.
    std::vector<std::string> names;
    for (uint32_t i = 0; i < s->count; i++)
        names.push_back(SnapshotName(s, i));
    CloseSnapshot(s);
    return names;
}

TEST_F(MemSnapshot, PlainAndFilteredForms)
{
    RemoteFailure failure;
    Cd("/patterns");
    DirSnapshot* snap = OpenSnapshot(c, "*.*", 1, &failure, NULL);
    ASSERT_TRUE(snap);
    EXPECT_EQ(failure.kind, kRemoteOk);
    EXPECT_EQ(snap->count, 7u);
    // Directories are part of count, not added to it: six files and "sub" make the 7 above.
    EXPECT_EQ(snap->dirCount, 1u);
    // The order ignores case and does not put directories first: by bytes "UPPER.HTML" would lead,
    // since 'U' is below 'n', yet it stands between "sub" and "w.txt".
    EXPECT_EQ(Drain(snap), (std::vector<std::string>{"noext", "sub", "UPPER.HTML", "w.txt",
                                                     "x.html", "y.jpg", "z.gif"}));
    // unsorted: the server's order
    snap = OpenSnapshot(c, "*.*", 0, &failure, NULL);
    ASSERT_TRUE(snap);
    EXPECT_EQ(Drain(snap), (std::vector<std::string>{"z.gif", "y.jpg", "x.html", "w.txt",
                                                     "UPPER.HTML", "noext", "sub"}));

    // directories first, then each pattern's files in turn, before sorting
    snap = OpenFilteredSnapshot(c, "*.*", 0, "*.gif;x.*", &failure, NULL);
    ASSERT_TRUE(snap);
    EXPECT_EQ(snap->count, 3u);
    EXPECT_EQ(snap->dirCount, 1u);
    EXPECT_EQ(Drain(snap), (std::vector<std::string>{"sub", "z.gif", "x.html"}));
    // Five listings: one for each of the two plain snapshots, then three for the filtered one,
    // which lists once for the directories and once for each of its two patterns.
    EXPECT_EQ(MemFtpCallLines("RemoteList"),
              (std::vector<std::string>{"RemoteList *.*", "RemoteList *.*", "RemoteList *.*",
                                        "RemoteList *.gif", "RemoteList x.*"}));

    // only files, none matching; an empty directory: nothing at all, and no failure
    Cd("/pub/docs");
    // Set to a failure beforehand, so that kRemoteOk afterwards shows the call itself wrote the
    // result.
    failure.kind = kRemoteLost;
    EXPECT_FALSE(OpenFilteredSnapshot(c, "*.*", 1, "*.zip", &failure, NULL));
    EXPECT_EQ(failure.kind, kRemoteOk);
    Cd("/empty");
    failure.kind = kRemoteLost;
    EXPECT_FALSE(OpenSnapshot(c, "*.*", 1, &failure, NULL));
    EXPECT_EQ(failure.kind, kRemoteOk);
    // A pattern list holding only a separator also gives no snapshot here, and the call is made
    // with null for both failure and problems.
    EXPECT_FALSE(OpenFilteredSnapshot(c, "*.*", 1, ";", NULL, NULL));
}

TEST_F(MemSnapshot, OneEntry)
{
    Cd("/engine/deep40");
    RemoteFailure failure;
    DirSnapshot* snap = OpenSnapshot(c, "*.*", 1, &failure, NULL);
    ASSERT_TRUE(snap);
    EXPECT_EQ(snap->count, 1u);
    EXPECT_EQ(snap->dirCount, 1u);
    EXPECT_STREQ(SnapshotName(snap, 0), "d");
    EXPECT_EQ(snap->entries[0].type, kRemoteDirectory);
    EXPECT_STREQ(snap->search, "*.*");
    CloseSnapshot(snap);
}

TEST_F(MemSnapshot, EachEntryKeepsWhatTheListingSaid)
{
    // 5368709120 is 5 * 2^30, too large for 32 bits, so a size narrowed on its way into the entry
    // would show.
    MemFtpAddFile("/kept/plain.txt", 5368709120ull, FileTime());
    // The table below expects size 17 for this link, the length of its target text.
    MemFtpAddLink("/kept/latest", "../pub/readme.txt", FileTime());
    MemFtpAddFile("/kept/day.txt", 3, MemFtpTime(2019, 12, 31));
    // The last argument marks the size as not given: the entry must then hold sizeKnown 0 and size
    // 0, not the 3 the file was added with.
    MemFtpDescribeEntry("/kept/day.txt", kRemoteTimeDay, 0, 0);
    MemFtpAddFile("/kept/utc.txt", 4, MemFtpTime(2018, 6, 7, 8, 9, 10));
    // Precision only labels the time. The table still expects the full value, with its 10 seconds,
    // beside kRemoteTimeMinute.
    MemFtpDescribeEntry("/kept/utc.txt", kRemoteTimeMinute, 1);
    MemFtpAddDirectory("/kept/dir", DirTime());
    MemFtpAddFile("/kept/undated.txt", 1);
    MemFtpAddFile(u8"/kept/caf\u00e9\x01", 6, FileTime());
    Cd("/kept");
    RemoteFailure failure;
    SetListingTextStyle(0, 0);  // names shown in UTF-8
    DirSnapshot* snap = OpenSnapshot(c, "*.*", 0, &failure, NULL);
    // Restored before any assertion can leave the test. The shown names read further down must
    // still be UTF-8, so they are settled when the snapshot is opened, not when they are read.
    SetListingTextStyle(kPlatformListingCp932, kPlatformListingCrlf);
    ASSERT_TRUE(snap);
    // Fatal, because the loop below uses the entry's index to pick from the seven cases. The cases
    // stand in the order the entries were added, which the unsorted snapshot keeps.
    ASSERT_EQ(snap->count, 7u);
    EXPECT_EQ(snap->dirCount, 1u);
    struct Case {
        const char* name;
        const char* shown;
        const char* target;
        int type;
        int sizeKnown;
        uint64_t size;
        FILETIME time;
        int precision;
        int utc;
    } cases[] = {
        {"plain.txt", "plain.txt", "", kRemoteFile, 1, 5368709120ull, FileTime(),
         kRemoteTimeSecond, 0},
        {"latest", "latest", "../pub/readme.txt", kRemoteLink, 1, 17, FileTime(),
         kRemoteTimeSecond, 0},
        {"day.txt", "day.txt", "", kRemoteFile, 0, 0, MemFtpTime(2019, 12, 31), kRemoteTimeDay, 0},
        {"utc.txt", "utc.txt", "", kRemoteFile, 1, 4, MemFtpTime(2018, 6, 7, 8, 9, 10),
         kRemoteTimeMinute, 1},
        {"dir", "dir", "", kRemoteDirectory, 1, 0, DirTime(), kRemoteTimeSecond, 0},
        {"undated.txt", "undated.txt", "", kRemoteFile, 1, 1, FILETIME(), kRemoteTimeNone, 0},
        // the server's bytes for paths; as the listing writes them for the eye
        {u8"caf\u00e9\x01", u8"caf\u00e9\\x01", "", kRemoteFile, 1, 6, FileTime(),
         kRemoteTimeSecond, 0},
    };
    for (uint32_t i = 0; i < snap->count; i++) {
        const Case& k = cases[i];
        const SnapshotEntry& e = snap->entries[i];
        EXPECT_STREQ(SnapshotName(snap, i), k.name) << i;
        EXPECT_STREQ(SnapshotShownName(snap, i), k.shown) << i;
        EXPECT_STREQ(SnapshotTarget(snap, i), k.target) << i;
        EXPECT_EQ(e.type, k.type) << k.name;
        EXPECT_EQ(e.sizeKnown, k.sizeKnown) << k.name;
        EXPECT_EQ(e.size, k.size) << k.name;
        // The high half is widened before the shift, as shifting a 32-bit value by 32 is
        // undefined. An undated entry compares as 0.
        EXPECT_EQ(e.time, ((uint64_t)k.time.dwHighDateTime << 32) | k.time.dwLowDateTime) << k.name;
        EXPECT_EQ(e.timePrecision, k.precision) << k.name;
        EXPECT_EQ(e.timeUtc, k.utc) << k.name;
    }
    CloseSnapshot(snap);
}

TEST_F(MemSnapshot, ConnectionIsFreeWhileASnapshotIsHeld)
{
    Cd("/pub");
    for (int filtered : {0, 1}) {
        RemoteFailure failure;
        DirSnapshot* snap = filtered ? OpenFilteredSnapshot(c, "*.*", 1, "*.txt", &failure, NULL)
                                     : OpenSnapshot(c, "*.*", 1, &failure, NULL);
        ASSERT_TRUE(snap) << filtered;
        // the walker asks and descends while it holds a snapshot
        Cd("docs");
        // Going back up matters for the second round too, which lists the current directory and
        // expects /pub again.
        Cd("..");
        EXPECT_EQ(Drain(snap), (std::vector<std::string>{"docs", "readme.txt"}));
    }
    // Still the one from SetUp: neither form may leave a second connection open.
    EXPECT_EQ(MemFtpOpenConnections(), 1);
}

TEST_F(MemSnapshot, ListingBrokenMidwayIsAFailureNeverAPart)
{
    // the entries before the break are not passed off as the directory: nothing is handed out
    // and the failure says why; an empty or unmatched listing is no failure
    g_memFtp.lastReply = "426 Connection closed; transfer aborted.";
    MemFtpBreakListing("/patterns", 3, kRemoteRefused);
    Cd("/patterns");
    RemoteFailure failure;
    EXPECT_FALSE(OpenSnapshot(c, "*.*", 1, &failure, NULL));
    EXPECT_EQ(failure.kind, kRemoteRefused);
    EXPECT_EQ(failure.words, "426 Connection closed; transfer aborted.");
    // A fresh record, so the kind left by the previous call cannot satisfy the next check.
    failure = RemoteFailure();
    EXPECT_FALSE(OpenFilteredSnapshot(c, "*.*", 0, "*.html;*.gif", &failure, NULL));
    EXPECT_EQ(failure.kind, kRemoteRefused);
    failure = RemoteFailure();
    EXPECT_FALSE(OpenFilteredSnapshot(c, "*.*", 0, "*.none", &failure, NULL));
    EXPECT_EQ(failure.kind, kRemoteRefused) << "the directories' own listing broke";
    // a pattern's listing breaking spoils the whole snapshot too
    MemFtpBreakListing("/patterns", 0, kRemoteOk);
    // A break at 0 comes before any entry, so only the failure distinguishes this from an empty
    // directory.
    MemFtpBreakListing("/patterns/sub", 0, kRemoteCannotConnect);
    Cd("/patterns/sub");
    failure = RemoteFailure();
    EXPECT_FALSE(OpenFilteredSnapshot(c, "*.*", 0, "*.html", &failure, NULL));
    EXPECT_EQ(failure.kind, kRemoteCannotConnect);
    EXPECT_EQ(failure.words, "no data connection could be made");
    Cd("/pub/docs");
    failure.kind = kRemoteLost;
    EXPECT_FALSE(OpenFilteredSnapshot(c, "*.*", 0, "*.none", &failure, NULL));
    EXPECT_EQ(failure.kind, kRemoteOk) << "nothing matched: no failure";
}

TEST_F(MemSnapshot, ProblemsAreKeptApartInTheirOrder)
{
    MemFtpAddFile("/odd/a.txt", 1);
    MemFtpAddProblem("/odd", kRemoteProblemLine, "garbage");
    MemFtpAddFile("/odd/b.txt", 1);
    MemFtpAddProblem("/odd", kRemoteProblemSize | kRemoteProblemTime, "type=file; b.txt");
    Cd("/odd");
    for (int filtered : {0, 1}) {
        RemoteFailure failure;
        std::vector<ListingProblem> problems;
        DirSnapshot* snap = filtered
                                ? OpenFilteredSnapshot(c, "*.*", 1, "a*;b*", &failure, &problems)
                                : OpenSnapshot(c, "*.*", 1, &failure, &problems);
        ASSERT_TRUE(snap) << filtered;
        EXPECT_EQ(Drain(snap), (std::vector<std::string>{"a.txt", "b.txt"})) << filtered;
        // The filtered form lists /odd three times, for directories, "a*" and "b*"; keeping the
        // problems of every listing would give 6 instead of 2.
        ASSERT_EQ(problems.size(), 2u) << filtered << ": the first listing's only";
        EXPECT_EQ(problems[0].bits, (unsigned)kRemoteProblemLine);
        EXPECT_EQ(problems[0].text, "garbage");
        // The bits are a mask: one line can carry several problems and still be a single record.
        EXPECT_EQ(problems[1].bits, (unsigned)(kRemoteProblemSize | kRemoteProblemTime));
        EXPECT_EQ(problems[1].text, "type=file; b.txt");
    }
    // a directory of nothing but a problem: no snapshot, the problem still told
    MemFtpAddProblem("/only", kRemoteProblemName, "a/b");
    Cd("/only");
    RemoteFailure failure;
    std::vector<ListingProblem> problems;
    EXPECT_FALSE(OpenSnapshot(c, "*.*", 1, &failure, &problems));
    EXPECT_EQ(failure.kind, kRemoteOk);
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0].text, "a/b");
}

TEST_F(MemSnapshot, NoEntryIsDroppedPast10240)
{
    ServeBigTree();
    Cd("/big");
    RemoteFailure failure;
    DirSnapshot* snap = OpenSnapshot(c, "*.*", 1, &failure, NULL);
    ASSERT_TRUE(snap);
    EXPECT_EQ(snap->count, 10300u);
    EXPECT_EQ(snap->dirCount, 0u);
    std::vector<std::string> names = Drain(snap);
    ASSERT_EQ(names.size(), 10300u);
    char want[16];
    for (int i = 0; i < 10300; i++) {
        // Padding to five digits makes name order equal number order, so entry i of the sorted
        // snapshot must be number i.
        snprintf(want, sizeof want, "f%05d", i);
        if (names[i] != want) {
            ADD_FAILURE() << "entry " << i << " is " << names[i] << ", not " << want;
            // Stops at the first mismatch, since one missing entry would shift all later ones and
            // report each of them.
            break;
        }
    }
    // the filtered form grows the same way
    snap = OpenFilteredSnapshot(c, "*.*", 0, "f1*;f0*", &failure, NULL);
    ASSERT_TRUE(snap);
    EXPECT_EQ(snap->count, 10300u);
    names = Drain(snap);
    ASSERT_EQ(names.size(), 10300u);
    // Unsorted, each pattern's files keep the server's descending order. "f1*" matches 10000 to
    // 10299, which fills indexes 0 to 299, and "f0*" takes over at index 300 with f09999.
    EXPECT_EQ(names.front(), "f10299");
    EXPECT_EQ(names[299], "f10000");
    EXPECT_EQ(names[300], "f09999");
    EXPECT_EQ(names.back(), "f00000");
}

}  // namespace
