// The FTP calls against the scripted server's faults (tests/servers/scripted_server.py): each
// gives a clean FALSE or NULL, or the right result where a careful client copes, and never a
// crash or a hang. Natively our client's time-outs are shortened for the cases that wait.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>


#include "tests/ftp_layer/ftp_expect.h"
#include "tests/support/ftp_servers.h"

namespace {

// Our client reads its time-outs at InternetConnectA; Wine's WinINet has a fixed 30 s.
void ShortTimeouts(int on) {
#ifdef _WIN32
    (void)on;
#else
    if (on) {
        setenv("KELVOR_FTP_TIMEOUT_MS", "2000", 1);
        setenv("KELVOR_FTP_CONNECT_TIMEOUT_MS", "2000", 1);
    } else {
        unsetenv("KELVOR_FTP_TIMEOUT_MS");
        unsetenv("KELVOR_FTP_CONNECT_TIMEOUT_MS");
    }
#endif
}

const DWORD kBothModes[] = {1, INTERNET_FLAG_PASSIVE};

const char* ModeName(DWORD flags) { return flags & INTERNET_FLAG_PASSIVE ? "passive" : "active"; }

// The modes whose data connections must still work: the listing of /pub is whole and right.
void ExpectPubListed(const char* mode, DWORD flags) {
    SCOPED_TRACE(std::string(mode) + " " + ModeName(flags));
    HINTERNET internet;
    HINTERNET c = FixtureConnect(Scripted(mode), flags, &internet);
    ASSERT_TRUE(c) << "error " << GetLastError();
    EXPECT_EQ(CurrentDir(c), "/");
    ListedDir l = ListDirAll(c, "/pub", NULL);
    EXPECT_TRUE(l.opened) << "error " << l.firstError;
    EXPECT_EQ(ListedNames(l), "docs|readme.txt");
    EXPECT_EQ(l.endError, (DWORD)ERROR_NO_MORE_FILES);
    const ListedEntry* readme = FindListed(l, "readme.txt");
    if (readme) {
        EXPECT_EQ(readme->size, 12u);
    }
    EXPECT_EQ(CurrentDir(c), "/pub");
    FixtureDisconnect(c, internet);
}

TEST(Scripted, MultiLineReplies) {
    // Banner, login, PWD, CWD and FEAT replies run over several lines, some of them starting
    // with digits ("2570 ...", "123 ..."): only "<code> " ends a reply.
    for (DWORD flags : kBothModes) ExpectPubListed("multiline", flags);
}

TEST(Scripted, ExtendedCommandsRefused) {
    // 500 to EPSV and EPRT: PASV and PORT instead.
    for (DWORD flags : kBothModes) ExpectPubListed("noext", flags);
}

TEST(Scripted, ForeignPasvAddressIgnored) {
    // PASV names 10.1.2.3; the data port is on the server's own address. EPSV is refused.
    ExpectPubListed("foreignpasv", 1);
#ifndef _WIN32
    // Not under Wine: its WinINet connects to the address PASV names, and how long that takes
    // to fail depends on the network (30 s to minutes).
    ExpectPubListed("foreignpasv", INTERNET_FLAG_PASSIVE);
#endif
}

TEST(Scripted, DosListing) {
    for (DWORD flags : kBothModes) {
        SCOPED_TRACE(ModeName(flags));
        HINTERNET internet;
        HINTERNET c = FixtureConnect(Scripted("dos"), flags, &internet);
        ASSERT_TRUE(c) << "error " << GetLastError();
        ListedDir pub = ListDirAll(c, "/pub", NULL);
        EXPECT_EQ(ListedNames(pub), "docs|readme.txt");
        EXPECT_EQ(pub.endError, (DWORD)ERROR_NO_MORE_FILES);
        const ListedEntry* docs = FindListed(pub, "docs");
        const ListedEntry* readme = FindListed(pub, "readme.txt");
        ASSERT_TRUE(docs && readme);
        // DOS lines carry the time to the minute: "04-05-21  06:07AM".
        EXPECT_EQ(docs->attributes & FILE_ATTRIBUTE_DIRECTORY, (DWORD)FILE_ATTRIBUTE_DIRECTORY);
        ExpectWritten(*docs, 2022, 1, 2, 3, 4, 0, 1);
        EXPECT_EQ(readme->attributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
        EXPECT_EQ(readme->size, 12u);
        ExpectWritten(*readme, 2021, 4, 5, 6, 7, 0, 1);

        ListedDir misc = ListDirAll(c, "/misc", NULL);
        const ListedEntry* five = FindListed(misc, "five.bin");
        ASSERT_TRUE(five) << ListedNames(misc);
#ifdef _WIN32
        // Wine's WinINet cuts names at the first space, and sizes at 2147483647
        EXPECT_EQ(ListedNames(misc), "five.bin|sub|two");
        EXPECT_EQ(five->size, 2147483647u);
#else
        EXPECT_EQ(ListedNames(misc), "five.bin|sub|two words.txt");
        EXPECT_EQ(five->size, 5368709120ull);
        const ListedEntry* spaced = FindListed(misc, "two words.txt");
        if (spaced) {
            EXPECT_EQ(spaced->size, 5u);
        }
#endif
        const ListedEntry* sub = FindListed(misc, "sub");
        if (sub) {
            EXPECT_EQ(sub->attributes & FILE_ATTRIBUTE_DIRECTORY, (DWORD)FILE_ATTRIBUTE_DIRECTORY);
        }
        FixtureDisconnect(c, internet);
    }
}

int FailedPwd(HINTERNET c) { return CurrentDir(c).compare(0, 8, "<failed:") == 0 ? 1 : 0; }
int FailedCwdPub(HINTERNET c) { return FtpSetCurrentDirectoryA(c, "pub") ? 0 : 1; }
int FailedCwdTrunc(HINTERNET c) { return FtpSetCurrentDirectoryA(c, "trunc") ? 0 : 1; }
int FailedList(HINTERNET c) { return ListAll(c, NULL).opened ? 0 : 1; }

TEST(Scripted, MalformedReplies) {
    ShortTimeouts(1);
    struct Case {
        const char* what;
        int (*failed)(HINTERNET c);
    } cases[] = {
        {"PWD: 257 without quotes", FailedPwd},
        {"CWD: wrong code (331)", FailedCwdPub},
        {"CWD: reply cut mid-line, connection closed", FailedCwdTrunc},
        {"listing: PASV/EPSV without an address, 999 to LIST/MLSD", FailedList},
    };
    for (DWORD flags : kBothModes) {
        for (const Case& k : cases) {
            SCOPED_TRACE(std::string(k.what) + " " + ModeName(flags));
            HINTERNET internet;
            HINTERNET c = FixtureConnect(Scripted("malformed"), flags, &internet);
            ASSERT_TRUE(c) << "error " << GetLastError();
#ifdef _WIN32
            if (k.failed == FailedPwd) {
                // Wine's WinINet, finding no quotes, hands out the reply from its second byte
                EXPECT_EQ(CurrentDir(c), "57 no quotes here");
                FixtureDisconnect(c, internet);
                continue;
            }
#endif
            EXPECT_TRUE(k.failed(c)) << "the call succeeded";
            FixtureDisconnect(c, internet);
        }
    }
    ShortTimeouts(0);
}

TEST(Scripted, ListingDroppedMidway) {
    // Half a listing, a line cut short, then both connections close without a 226.
    for (DWORD flags : kBothModes) {
        SCOPED_TRACE(ModeName(flags));
        HINTERNET internet;
        HINTERNET c = FixtureConnect(Scripted("dropmid"), flags, &internet);
        ASSERT_TRUE(c) << "error " << GetLastError();
        ASSERT_TRUE(FtpSetCurrentDirectoryA(c, "/slow"));
        ListedDir l = ListAll(c, NULL);
#ifdef _WIN32
        // Wine's WinINet hands out what came before the drop as if it were the whole listing
        EXPECT_TRUE(l.opened);
        EXPECT_GT(l.entries.size(), 0u);
        EXPECT_LT(l.entries.size(), 300u);
#else
        // A listing without its 226 is not a listing: no entries at all rather than some.
        EXPECT_FALSE(l.opened) << l.entries.size() << " entries";
#endif
        EXPECT_EQ(CurrentDir(c).compare(0, 8, "<failed:"), 0) << "the connection is gone";
        FixtureDisconnect(c, internet);
    }
}

TEST(Scripted, EndlessReplyLine) {
    // The PWD reply never ends: bytes without CR LF until the client stops reading.
    ShortTimeouts(1);
    HINTERNET internet;
    HINTERNET c = FixtureConnect(Scripted("endless"), 1, &internet);
    ASSERT_TRUE(c) << "error " << GetLastError();
    EXPECT_EQ(CurrentDir(c).compare(0, 8, "<failed:"), 0);
    FixtureDisconnect(c, internet);
    ShortTimeouts(0);
}

TEST(Scripted, StalledServer) {
    // Logged in, then no reply ever; the connection stays open. Each call ends at the time-out
    // (ours: KELVOR_FTP_TIMEOUT_MS; Wine's: 30 s).
    ShortTimeouts(1);
    HINTERNET internet;
    SetLastError(0);
    HINTERNET c = FixtureConnect(Scripted("stall"), INTERNET_FLAG_PASSIVE, &internet);
    if (!c) {
        // A client that asks more after PASS (FEAT, say) meets the stall inside the connect.
        EXPECT_EQ(GetLastError(), (DWORD)ERROR_INTERNET_TIMEOUT);
    } else {
        EXPECT_EQ(CurrentDir(c).compare(0, 8, "<failed:"), 0);
#ifndef _WIN32
        // After a time-out the connection is not trusted again: no second wait.
        EXPECT_FALSE(FtpSetCurrentDirectoryA(c, "pub"));
        EXPECT_FALSE(ListAll(c, NULL).opened);
#endif
    }
    FixtureDisconnect(c, internet);
    ShortTimeouts(0);
}

TEST(Scripted, SlowButSteadyListing) {
    // 20 lines, one each 0.2 s: 4 s in all, longer than our 2 s time-out here, which bounds
    // each wait and not the whole listing.
    ShortTimeouts(1);
    HINTERNET internet;
    HINTERNET c = FixtureConnect(Scripted("slow"), INTERNET_FLAG_PASSIVE, &internet);
    ASSERT_TRUE(c) << "error " << GetLastError();
    ListedDir l = ListDirAll(c, "/steady", NULL);
    EXPECT_TRUE(l.opened) << "error " << l.firstError;
    EXPECT_EQ(l.entries.size(), 20u);
    EXPECT_TRUE(FindListed(l, "t00") && FindListed(l, "t19")) << ListedNames(l);
    EXPECT_EQ(l.endError, (DWORD)ERROR_NO_MORE_FILES);
    FixtureDisconnect(c, internet);
    ShortTimeouts(0);
}

TEST(Scripted, UnknownAccountRefused) {
    HINTERNET internet;
    SetLastError(0);
    HINTERNET c = FixtureConnect(Scripted("nobody"), 1, &internet);
    EXPECT_FALSE(c);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INTERNET_LOGIN_FAILURE);
    FixtureDisconnect(c, internet);
}

// Every record of an enumeration of the current directory, problem records included.
struct Record {
    std::string name;
    int problem;  // dwReserved0 is kFindProblemMark
    DWORD bits;
    uint64_t size;
    FILETIME written;
};

std::vector<Record> RecordsHere(HINTERNET c) {
    std::vector<Record> out;
    WIN32_FIND_DATAA d;
    memset(&d, 0, sizeof d);
    HINTERNET find = FtpFindFirstFileA(c, NULL, &d, INTERNET_FLAG_NO_CACHE_WRITE, 0);
    if (!find) return out;
    do {
        out.push_back({d.cFileName, d.dwReserved0 == kFindProblemMark, d.dwReserved1,
                       ((uint64_t)d.nFileSizeHigh << 32) | d.nFileSizeLow, d.ftLastWriteTime});
        memset(&d, 0, sizeof d);
    } while (InternetFindNextFileA(find, &d) && out.size() < 100);
    InternetCloseHandle(find);
    return out;
}

TEST(Scripted, ListLinesThatGiveNoEntry) {
    for (DWORD flags : kBothModes) {
        SCOPED_TRACE(ModeName(flags));
        HINTERNET internet;
        HINTERNET c = FixtureConnect(Scripted("oddlines"), flags, &internet);
        ASSERT_TRUE(c) << "error " << GetLastError();
        ASSERT_TRUE(FtpSetCurrentDirectoryA(c, "/pub"));
        std::vector<Record> r = RecordsHere(c);
#ifdef _WIN32
        // Wine's WinINet cannot tell such lines: no record says anything of them
        ASSERT_FALSE(r.empty());
        for (const Record& one : r) EXPECT_FALSE(one.problem) << one.name;
        (void)r;
#else
        // each in its place; "total 5" holds no entry and is no problem
        ASSERT_EQ(r.size(), 7u);
        EXPECT_EQ(r[0].name, "good.txt");
        EXPECT_FALSE(r[0].problem);
        EXPECT_EQ(r[0].size, 12u);
        EXPECT_TRUE(r[1].problem);
        EXPECT_EQ(r[1].bits, kFindProblemLine);
        EXPECT_EQ(r[1].name, "this line has no form");
        EXPECT_TRUE(r[2].problem);
        EXPECT_EQ(r[2].bits, kFindProblemName);
        EXPECT_EQ(r[2].name, "-rw-r--r-- 1 u g 3 Jan 05  2021 a/b");
        // past the client's line cap, and then past the record: its start only
        EXPECT_TRUE(r[3].problem);
        EXPECT_EQ(r[3].bits, kFindProblemLong | kFindProblemCut);
        EXPECT_EQ(r[3].name.size(), sizeof(((WIN32_FIND_DATAA*)0)->cFileName) - 1);
        EXPECT_EQ(r[3].name.compare(0, 36, "-rw-r--r-- 1 u g 3 Jan 05  2021 LLLL"), 0);
        EXPECT_EQ(r[4].name, "tab\there");
        EXPECT_FALSE(r[4].problem);
        EXPECT_EQ(r[4].size, 4u);
        // a VMS name and its facts on the next line: one entry; a name whose facts never come
        EXPECT_EQ(r[5].name, "A_VERY_LONG_FILE_NAME_FOR_VMS.TXT;1");
        EXPECT_FALSE(r[5].problem);
        EXPECT_EQ(r[5].size, 12u * 512);
        EXPECT_TRUE(r[6].problem);
        EXPECT_EQ(r[6].bits, kFindProblemLine);
        EXPECT_EQ(r[6].name, "LONELY.TXT;2");
#endif
        FixtureDisconnect(c, internet);
    }
}

#ifndef _WIN32
// Wine's WinINet never sends MLSD.
TEST(Scripted, MlsdFactsThatCannotBeRead) {
    HINTERNET internet;
    HINTERNET c = FixtureConnect(Scripted("oddfacts"), INTERNET_FLAG_PASSIVE, &internet);
    ASSERT_TRUE(c) << "error " << GetLastError();
    ASSERT_TRUE(FtpSetCurrentDirectoryA(c, "/pub"));
    std::vector<Record> r = RecordsHere(c);
    // the entry first, size or time 0, then the line that says which fact was not read
    ASSERT_EQ(r.size(), 6u);
    EXPECT_EQ(r[0].name, "negative.txt");
    EXPECT_FALSE(r[0].problem);
    EXPECT_EQ(r[0].size, 0u);
    EXPECT_NE(r[0].written.dwHighDateTime, 0u);
    EXPECT_TRUE(r[1].problem);
    EXPECT_EQ(r[1].bits, kFindProblemSize);
    EXPECT_EQ(r[1].name, "type=file;size=-1;modify=20210105000000; negative.txt");
    EXPECT_EQ(r[2].name, "undated.txt");
    EXPECT_EQ(r[2].size, 5u);
    EXPECT_EQ(r[2].written.dwHighDateTime, 0u);
    EXPECT_EQ(r[3].bits, kFindProblemTime);
    EXPECT_EQ(r[4].name, "fine.txt");
    EXPECT_FALSE(r[4].problem);
    EXPECT_TRUE(r[5].problem);
    EXPECT_EQ(r[5].bits, kFindProblemLine);
    EXPECT_EQ(r[5].name, "no facts here");
    FixtureDisconnect(c, internet);
}
#endif

}  // namespace
