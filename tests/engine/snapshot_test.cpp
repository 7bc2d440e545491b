// Directory snapshots against a real server: contents, order, limits and pass-through handles.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "listing/snapshot.h"
#include "tests/engine/engine_env.h"
#include "tests/engine/real_server_test.h"
#include "tests/engine/test_host.h"

namespace {

struct Session {
    HINTERNET internet;
    HINTERNET connection;
};

Session Connect(const TestServer& s)
{
    Session out;
    out.internet = InternetOpenA(NULL, INTERNET_OPEN_TYPE_PRECONFIG, NULL, NULL, 0);
    std::string host = s.address.substr(0, s.address.rfind(':'));
    INTERNET_PORT port = (INTERNET_PORT)atoi(s.address.substr(s.address.rfind(':') + 1).c_str());
    out.connection = InternetConnectA(out.internet, host.c_str(), port, TestUser().c_str(),
                                      TestPassword().c_str(), INTERNET_SERVICE_FTP, 1, 1);
    return out;
}

void Close(Session& session)
{
    InternetCloseHandle(session.connection);
    InternetCloseHandle(session.internet);
}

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

class Snapshot : public RealServerTest {};

TEST_P(Snapshot, PlainAndFilteredForms)
{
    Session session = Connect(Server());
    ASSERT_TRUE(session.connection);
    HINTERNET c = session.connection;
    WIN32_FIND_DATAA first;
    uint32_t total = 0, dirs = 0;

    ASSERT_TRUE(FtpSetCurrentDirectoryA(c, "/patterns"));
    HANDLE snap = OpenSnapshot(c, "*.*", &first, 1, &total, &dirs);
    ASSERT_TRUE(IsSnapshotHandle(snap));
    EXPECT_EQ(total, 7u);
    EXPECT_EQ(dirs, 1u);
    EXPECT_EQ(Drain(c, snap, first), (std::vector<std::string>{"noext", "sub", "UPPER.HTML", "w.txt",
                                                               "x.html", "y.jpg", "z.gif"}));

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
    Close(session);
}

TEST_P(Snapshot, OneEntryEndsAtOnce)
{
    Session session = Connect(Server());
    ASSERT_TRUE(session.connection);
    HINTERNET c = session.connection;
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
    Close(session);
}

TEST_P(Snapshot, LibraryHandlesPassThrough)
{
    Session session = Connect(Server());
    ASSERT_TRUE(session.connection);
    HINTERNET c = session.connection;
    ASSERT_TRUE(FtpSetCurrentDirectoryA(c, "/pub/docs"));
    WIN32_FIND_DATAA record, next;
    HINTERNET find = FtpFindFirstFileA(c, NULL, &record, INTERNET_FLAG_NO_CACHE_WRITE, 0);
    ASSERT_TRUE(find);
    EXPECT_FALSE(IsSnapshotHandle(find));
    EXPECT_FALSE(IsSnapshotHandle(NULL));
    std::vector<std::string> names = {record.cFileName};
    while (SnapshotFindNext(c, find, &next))
        names.push_back(next.cFileName);
    EXPECT_EQ(names.size(), 2u);
    EXPECT_TRUE(SnapshotFindClose(c, find));
    Close(session);
}

#ifndef _WIN32
// Natively only (Wine's WinINet lists at about 10 ms an entry), on the servers that list more
// than 10000 entries.
class SnapshotBig : public RealServerTest {};

TEST_P(SnapshotBig, NoEntryIsDroppedPast10240)
{
    Session session = Connect(Server());
    ASSERT_TRUE(session.connection);
    ASSERT_TRUE(FtpSetCurrentDirectoryA(session.connection, "/big"));
    WIN32_FIND_DATAA first;
    uint32_t total = 0;
    HANDLE snap = OpenSnapshot(session.connection, "*.*", &first, 1, &total, NULL);
    ASSERT_TRUE(snap);
    EXPECT_EQ(total, 10300u);
    std::vector<std::string> names = Drain(session.connection, snap, first);
    ASSERT_EQ(names.size(), 10300u);
    EXPECT_EQ(names.front(), "f00000");
    EXPECT_EQ(names.back(), "f10299");
    Close(session);
}

INSTANTIATE_TEST_SUITE_P(RealServers, SnapshotBig, KELVOR_UNCUT_SERVERS, RealServerName);
#endif

INSTANTIATE_TEST_SUITE_P(RealServers, Snapshot, KELVOR_REAL_SERVERS, RealServerName);

}  // namespace
