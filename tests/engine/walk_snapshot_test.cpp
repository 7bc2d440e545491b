// Directory snapshots over the in-memory server: contents, order, growth, pass-through
// handles, and that no enumeration stays open on the connection.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "listing/snapshot.h"
#include "tests/engine/mem_tree.h"
#include "tests/engine/test_host.h"

namespace {

class MemSnapshot : public ::testing::Test {
protected:
    HINTERNET internet = NULL;
    HINTERNET c = NULL;

    void SetUp() override
    {
        MemFtpReset();
        ServeSmallTrees();
        TestHostReset();
        internet = InternetOpenA(NULL, INTERNET_OPEN_TYPE_PRECONFIG, NULL, NULL, 0);
        c = InternetConnectA(internet, "mem", 21, "kelvor", "kelvor-pw", INTERNET_SERVICE_FTP, 1, 1);
        ASSERT_TRUE(c);
    }

    void TearDown() override
    {
        InternetCloseHandle(c);
        InternetCloseHandle(internet);
        EXPECT_EQ(MemFtpOpenHandles(), 0) << CallRecordText();
        EXPECT_TRUE(TestHostMessages().empty());
        MemFtpReset();
    }
};

// Every name a snapshot hands out, first entry included; closes it.
std::vector<std::string> Drain(HINTERNET c, HANDLE snap, const WIN32_FIND_DATAA& first)
{
    std::vector<std::string> names = {first.cFileName};
    WIN32_FIND_DATAA next;
    while (SnapshotFindNext(c, snap, &next))
        names.push_back(next.cFileName);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_NO_MORE_FILES);
    EXPECT_TRUE(SnapshotFindClose(c, snap));
    return names;
}

TEST_F(MemSnapshot, PlainAndFilteredForms)
{
    WIN32_FIND_DATAA first;
    uint32_t total = 0, dirs = 0;

    ASSERT_TRUE(FtpSetCurrentDirectoryA(c, "/patterns"));
    HANDLE snap = OpenSnapshot(c, "*.*", &first, 1, &total, &dirs);
    ASSERT_TRUE(IsSnapshotHandle(snap));
    EXPECT_EQ(total, 7u);
    EXPECT_EQ(dirs, 1u);
    EXPECT_EQ(Drain(c, snap, first), (std::vector<std::string>{"noext", "sub", "UPPER.HTML", "w.txt",
                                                               "x.html", "y.jpg", "z.gif"}));
    // unsorted: the server's order
    snap = OpenSnapshot(c, "*.*", &first, 0, &total, &dirs);
    ASSERT_TRUE(snap);
    EXPECT_EQ(Drain(c, snap, first), (std::vector<std::string>{"z.gif", "y.jpg", "x.html", "w.txt",
                                                               "UPPER.HTML", "noext", "sub"}));

    // directories first, then each pattern's files in turn, before sorting
    snap = OpenFilteredSnapshot(c, "*.*", &first, 0, &total, &dirs, "*.gif;x.*");
    ASSERT_TRUE(snap);
    EXPECT_EQ(Drain(c, snap, first), (std::vector<std::string>{"sub", "z.gif", "x.html"}));
    EXPECT_EQ(total, 3u);
    EXPECT_EQ(dirs, 1u);

    // only files, none matching: nothing at all
    ASSERT_TRUE(FtpSetCurrentDirectoryA(c, "/pub/docs"));
    EXPECT_FALSE(OpenFilteredSnapshot(c, "*.*", &first, 1, &total, &dirs, "*.zip"));
    EXPECT_EQ(total, 0u);
    ASSERT_TRUE(FtpSetCurrentDirectoryA(c, "/empty"));
    EXPECT_FALSE(OpenSnapshot(c, "*.*", &first, 1, NULL, NULL));
    EXPECT_FALSE(OpenFilteredSnapshot(c, "*.*", &first, 1, NULL, NULL, ";"));
}

TEST_F(MemSnapshot, OneEntryEndsAtOnce)
{
    ASSERT_TRUE(FtpSetCurrentDirectoryA(c, "/engine/deep40"));
    WIN32_FIND_DATAA first, next;
    uint32_t total = 0, dirs = 0;
    HANDLE snap = OpenSnapshot(c, "*.*", &first, 1, &total, &dirs);
    ASSERT_TRUE(snap);
    EXPECT_EQ(total, 1u);
    EXPECT_EQ(dirs, 1u);
    EXPECT_STREQ(first.cFileName, "d");
    SetLastError(0);
    EXPECT_FALSE(SnapshotFindNext(c, snap, &next));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_NO_MORE_FILES);
    EXPECT_TRUE(SnapshotFindClose(c, snap));
    EXPECT_FALSE(IsSnapshotHandle(snap)) << "a closed snapshot is no longer one";
}

TEST_F(MemSnapshot, LibraryHandlesPassThrough)
{
    ASSERT_TRUE(FtpSetCurrentDirectoryA(c, "/pub/docs"));
    WIN32_FIND_DATAA record, next;
    HINTERNET find = FtpFindFirstFileA(c, NULL, &record, INTERNET_FLAG_NO_CACHE_WRITE, 0);
    ASSERT_TRUE(find);
    EXPECT_FALSE(IsSnapshotHandle(find));
    EXPECT_FALSE(IsSnapshotHandle(NULL));
    std::vector<std::string> names = {record.cFileName};
    while (SnapshotFindNext(c, find, &next))
        names.push_back(next.cFileName);
    EXPECT_EQ(names, (std::vector<std::string>{"b.txt", "a.txt"}));
    EXPECT_TRUE(SnapshotFindClose(c, find));
    EXPECT_EQ(MemFtpCallLines("InternetCloseHandle"),
              (std::vector<std::string>{"InternetCloseHandle find"}));
}

TEST_F(MemSnapshot, NoEnumerationStaysOpenBehindASnapshot)
{
    ASSERT_TRUE(FtpSetCurrentDirectoryA(c, "/pub"));
    WIN32_FIND_DATAA first;
    for (int filtered : {0, 1}) {
        HANDLE snap = filtered ? OpenFilteredSnapshot(c, "*.*", &first, 1, NULL, NULL, "*.txt")
                               : OpenSnapshot(c, "*.*", &first, 1, NULL, NULL);
        ASSERT_TRUE(snap) << filtered;
        EXPECT_EQ(MemFtpOpenHandles(), 2) << "only the internet and connection handles";
        // the walker asks and descends while it holds a snapshot
        EXPECT_TRUE(FtpSetCurrentDirectoryA(c, "docs"));
        EXPECT_TRUE(FtpSetCurrentDirectoryA(c, ".."));
        EXPECT_EQ(Drain(c, snap, first), (std::vector<std::string>{"docs", "readme.txt"}));
    }
}

TEST_F(MemSnapshot, ListingBrokenMidwayIsAFailureNeverAPart)
{
    // the entries before the break are not passed off as the directory: nothing is handed out
    // and the error says why; an empty or unmatched listing is no error
    WIN32_FIND_DATAA first;
    uint32_t total = 7, dirs = 7;
    DWORD error = 0;
    MemFtpBreakListing("/patterns", 3, ERROR_INTERNET_CONNECTION_RESET);
    ASSERT_TRUE(FtpSetCurrentDirectoryA(c, "/patterns"));
    EXPECT_FALSE(OpenSnapshot(c, "*.*", &first, 1, &total, &dirs, &error));
    EXPECT_EQ(error, (DWORD)ERROR_INTERNET_CONNECTION_RESET);
    EXPECT_EQ(total, 0u);
    EXPECT_EQ(dirs, 0u);
    error = 0;
    EXPECT_FALSE(OpenFilteredSnapshot(c, "*.*", &first, 0, &total, NULL, "*.html;*.gif", &error));
    EXPECT_EQ(error, (DWORD)ERROR_INTERNET_CONNECTION_RESET);
    error = 7;
    EXPECT_FALSE(OpenFilteredSnapshot(c, "*.*", &first, 0, &total, NULL, "*.none", &error));
    EXPECT_EQ(error, (DWORD)ERROR_INTERNET_CONNECTION_RESET) << "the directories' own listing broke";
    ASSERT_TRUE(FtpSetCurrentDirectoryA(c, "/pub/docs"));
    error = 7;
    EXPECT_FALSE(OpenFilteredSnapshot(c, "*.*", &first, 0, &total, NULL, "*.none", &error));
    EXPECT_EQ(error, 0u) << "nothing matched: no failure";
}

TEST_F(MemSnapshot, NoEntryIsDroppedPast10240)
{
    ServeBigTree();
    ASSERT_TRUE(FtpSetCurrentDirectoryA(c, "/big"));
    WIN32_FIND_DATAA first;
    uint32_t total = 0, dirs = 7;
    HANDLE snap = OpenSnapshot(c, "*.*", &first, 1, &total, &dirs);
    ASSERT_TRUE(snap);
    EXPECT_EQ(total, 10300u);
    EXPECT_EQ(dirs, 0u);
    std::vector<std::string> names = Drain(c, snap, first);
    ASSERT_EQ(names.size(), 10300u);
    char want[16];
    for (int i = 0; i < 10300; i++) {
        snprintf(want, sizeof want, "f%05d", i);
        if (names[i] != want) {
            ADD_FAILURE() << "entry " << i << " is " << names[i] << ", not " << want;
            break;
        }
    }
    // the filtered form grows the same way
    snap = OpenFilteredSnapshot(c, "*.*", &first, 0, &total, &dirs, "f1*;f0*");
    ASSERT_TRUE(snap);
    EXPECT_EQ(total, 10300u);
    names = Drain(c, snap, first);
    ASSERT_EQ(names.size(), 10300u);
    EXPECT_EQ(names.front(), "f10299");
    EXPECT_EQ(names[299], "f10000");
    EXPECT_EQ(names[300], "f09999");
    EXPECT_EQ(names.back(), "f00000");
}

}  // namespace
