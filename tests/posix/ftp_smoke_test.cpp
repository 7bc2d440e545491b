// WinINet's FTP calls over our client against a pyftpdlib server the test starts on loopback:
// active and passive data connections, MLSD and LIST, IPv4 and (when the machine has it) IPv6;
// the find records, error codes and round trips the engine sees.
#include <gtest/gtest.h>
#include <string.h>

#include <set>
#include <string>

#include "ftpc/filetime.h"
#include "posix/ftp_stats.h"
#include "platform/platform.h"
#include "tests/posix/smoke_fixture.h"

namespace {

// Runs every test once per row of kSmokeCases, each time with a fresh internet handle and
// connection. SetUp takes the server from SharedServer by host and mlsd, while passive only
// changes the flag given to InternetConnectA. The tests drive that connection through Pwd, ListAll
// and direct calls, and compare FtpCommandCount before and after where the number of round trips
// matters. An open find handle blocks other work on its connection, so each test closes its own
// before it ends.
struct SmokeCase {
    const char* id;
    const char* host;
    int passive;
    // Also decides the times a listing must show: with 0 the expected time drops to midnight of
    // the day.
    int mlsd;
};

class Smoke : public ::testing::TestWithParam<SmokeCase> {
  protected:
    HINTERNET internet = NULL;
    HINTERNET connection = NULL;

    // A skip or failed ASSERT here returns early and keeps the test body from running, but
    // TearDown still runs, so both handles start as NULL and are closed only when set.
    void SetUp() override {
        const SmokeCase& c = GetParam();
        if (strchr(c.host, ':') && !HasIPv6Loopback()) GTEST_SKIP() << "no IPv6 loopback";
        Server* server = SharedServer(c.host, c.mlsd);
        ASSERT_NE(server, nullptr) << "pyftpdlib did not start";
        internet = InternetOpenA(NULL, INTERNET_OPEN_TYPE_PRECONFIG, NULL, NULL, 0);
        ASSERT_NE(internet, nullptr);
        // 1 is what the program passes: no INTERNET_FLAG_PASSIVE, so active mode.
        connection = InternetConnectA(internet, c.host, (INTERNET_PORT)server->port, "user", "pass",
                                      INTERNET_SERVICE_FTP, c.passive ? INTERNET_FLAG_PASSIVE : 1, 1);
        ASSERT_NE(connection, nullptr) << "error " << GetLastError();
    }
    // The connection was opened from the internet handle, so it is closed first.
    void TearDown() override {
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
    ASSERT_EQ(all.size(), kRootEntryCount);
    // MLSD gives the second; LIST prints a date this old with its year only.
    uint64_t expected = GetParam().mlsd ? FileTimeFromUnix(kTreeTime, 0)
                                        : FileTimeFromCivil(2021, 3, 4, 0, 0, 0, 0);
    // Walks the expected table, not the listing: with the counts already equal, finding each
    // expected name leaves no room for an extra one.
    for (size_t i = 0; i < kRootEntryCount; i++) {
        const TreeEntry& e = kRootEntries[i];
        auto it = all.find(e.name);
        ASSERT_NE(it, all.end()) << e.name;
        EXPECT_EQ(it->second.attributes,
                  e.dir ? (DWORD)FILE_ATTRIBUTE_DIRECTORY : (DWORD)FILE_ATTRIBUTE_NORMAL)
            << e.name;
        if (!e.dir) {
            EXPECT_EQ(it->second.size, e.size) << e.name;
        }
        EXPECT_EQ(it->second.time, expected) << e.name;
    }
    // "*.*" has to match names without a dot too, such as "noext", so it gives as many entries as
    // no search text.
    EXPECT_EQ(ListAll(connection, "*.*", &error).size(), all.size());
}

// Case is ignored in both directions: "?.TXT" finds "a.txt" and "B.TXT", but not the name ending
// in " x.txt", which has more than one character before the dot. A plain directory name such as
// "sub dir" gives the directory's own entry and not its contents.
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
    // ListAll comes back empty only when the find-first call itself fails, so this error is the
    // one of FtpFindFirstFileA.
    EXPECT_TRUE(ListAll(connection, "zzz*", &error).empty());
    EXPECT_EQ(error, (DWORD)ERROR_NO_MORE_FILES);
}

TEST_P(Smoke, DirectoriesAndRoundTrips) {
    // Taken after the login, so only the commands of the calls below are counted.
    unsigned long atStart = FtpCommandCount(connection);
    EXPECT_EQ(Pwd(connection), "/");
    EXPECT_EQ(Pwd(connection), "/");  // kept until the next CWD
    EXPECT_EQ(FtpCommandCount(connection), atStart + 1);

    char tiny[1];
    DWORD len = sizeof tiny;
    // On failure the length includes the terminator, 2 for "/"; on success it does not, which Pwd
    // checks against strlen.
    EXPECT_FALSE(FtpGetCurrentDirectoryA(connection, tiny, &len));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(len, 2u);  // "/" and its terminator

    ASSERT_TRUE(FtpSetCurrentDirectoryA(connection, "sub dir"));
    EXPECT_EQ(Pwd(connection), "/sub dir");
    unsigned long before = FtpCommandCount(connection);
    EXPECT_TRUE(FtpSetCurrentDirectoryA(connection, ""));  // stays, asks nothing
    EXPECT_EQ(FtpCommandCount(connection), before);
    DWORD error = 0;
    auto inner = ListAll(connection, NULL, &error);
    ASSERT_EQ(inner.size(), 1u);
    EXPECT_EQ(inner.begin()->first, "inner.txt");
    EXPECT_EQ(inner.begin()->second.size, 42u);

    before = FtpCommandCount(connection);
    ListAll(connection, NULL, &error);
    EXPECT_EQ(FtpCommandCount(connection) - before, 2u) << "EPSV/EPRT and MLSD/LIST, nothing more";

    // A refused change must leave the current directory as it was; the Pwd below proves it.
    EXPECT_FALSE(FtpSetCurrentDirectoryA(connection, "missing"));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INTERNET_EXTENDED_ERROR);
    EXPECT_EQ(Pwd(connection), "/sub dir");
    EXPECT_TRUE(FtpSetCurrentDirectoryA(connection, ".."));
    EXPECT_EQ(Pwd(connection), "/");
}

TEST_P(Smoke, NamesAreWholeUpToTheRecordAndLongerOnesReported) {
    ASSERT_TRUE(FtpSetCurrentDirectoryA(connection, "long"));
    WIN32_FIND_DATAA d;
    HINTERNET find = FtpFindFirstFileA(connection, NULL, &d, INTERNET_FLAG_NO_CACHE_WRITE, 0);
    ASSERT_NE(find, nullptr);
    std::set<std::string> names;
    int problems = 0;
    do {
        // The mark separates a record made from a problem line from that of a real entry; only the
        // latter may go into names.
        if (d.dwReserved0 == kFindProblemMark) {
            // the 5000-byte name's line, as far as cFileName holds it
            problems++;
            EXPECT_EQ(d.dwReserved1, kFindProblemLong | kFindProblemCut);
            EXPECT_EQ(strlen(d.cFileName), sizeof d.cFileName - 1);
            EXPECT_EQ(d.nFileSizeLow, 0u);
            // In a do-while this jumps to the condition, so the next record is still fetched.
            continue;
        }
        EXPECT_EQ(d.dwReserved1, 0u);
        names.insert(d.cFileName);
        if (d.cFileName[0] == 'L') {
            EXPECT_EQ(d.nFileSizeLow, 6u);
        }
    } while (InternetFindNextFileA(find, &d));
    // Read before the handle is closed, since a later call may replace the last error.
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_NO_MORE_FILES);
    EXPECT_TRUE(InternetCloseHandle(find));
    EXPECT_EQ(problems, 1);
    // A 260-byte name needs 261 bytes with its terminator, so cFileName has to be larger than the
    // usual MAX_PATH of 260.
    EXPECT_EQ(names, (std::set<std::string>{std::string(259, 'L'), std::string(260, 'L')}));
    DWORD error = 0;
    // The search text filters entries but not problem lines: the 259-byte name drops out and the
    // cut line stays, which makes two.
    std::map<std::string, Found> one = ListAll(connection, std::string(260, 'L').c_str(), &error);
    ASSERT_EQ(one.size(), 2u) << "the 260-byte name, and the line of the one past the record";
    EXPECT_EQ(one.count(std::string(260, 'L')), 1u);
}

TEST_P(Smoke, OneEnumerationPerConnection) {
    WIN32_FIND_DATAA fd;
    HINTERNET find = FtpFindFirstFileA(connection, NULL, &fd, INTERNET_FLAG_NO_CACHE_WRITE, 0);
    ASSERT_NE(find, nullptr);
    EXPECT_EQ(FtpFindFirstFileA(connection, NULL, &fd, 0, 0), nullptr);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_FTP_TRANSFER_IN_PROGRESS);
    EXPECT_FALSE(FtpSetCurrentDirectoryA(connection, "sub dir"));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_FTP_TRANSFER_IN_PROGRESS);
    // The connection is a live handle of the wrong kind, so its error differs from that of the
    // closed find handle below.
    EXPECT_FALSE(InternetFindNextFileA(connection, &fd));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
    // Closed with the enumeration unfinished; the find-first below succeeds only if this frees the
    // connection.
    EXPECT_TRUE(InternetCloseHandle(find));
    EXPECT_FALSE(InternetFindNextFileA(find, &fd));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_HANDLE);
    find = FtpFindFirstFileA(connection, NULL, &fd, 0, 0);
    EXPECT_NE(find, nullptr);
    EXPECT_TRUE(InternetCloseHandle(find));
}

// The ids become part of the test names, so they must be unique and hold only letters, digits and
// underscores.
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

}  // namespace
