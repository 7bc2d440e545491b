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

// ---- Our client's failures, one by one: a listing that did not come whole never passes as
// empty or complete; each failure reaches the caller as the right error; a refusal keeps the
// server's words and the connection, a lost or out-of-step connection fails every later call.
// Wine's WinINet has behaviours of its own for these (it hands out half listings, for one).
#ifndef _WIN32
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

const DWORD kActive = 1, kPassive = INTERNET_FLAG_PASSIVE, kBoth = 0;

// InternetGetLastResponseInfoA's text for this thread's last failed call.
std::string LastResponse() {
    char text[4096];
    DWORD length = sizeof text;
    DWORD code = 0;
    if (!InternetGetLastResponseInfoA(&code, text, &length)) return "<none>";
    return std::string(text, length);
}

// Every later call fails at once, as a lost connection.
void ExpectLost(HINTERNET c) {
    char buf[MAX_PATH];
    DWORD len = sizeof buf;
    SetLastError(0);
    EXPECT_FALSE(FtpGetCurrentDirectoryA(c, buf, &len));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INTERNET_CONNECTION_ABORTED);
    EXPECT_FALSE(FtpSetCurrentDirectoryA(c, "/pub"));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INTERNET_CONNECTION_ABORTED);
    EXPECT_FALSE(ListAll(c, NULL).opened);
}

std::vector<DWORD> ModesOf(DWORD flags) {
    if (flags == kBoth) return {kActive, kPassive};
    return {flags};
}

TEST(ScriptedFaults, FailedListingsFail) {
    ShortTimeouts(1);  // 2 s: every fault below comes sooner, or is a stall
    struct Case {
        const char* mode;
        DWORD flags;
        const char* dir;    // CWD there first (NULL: stay at "/")
        DWORD error;        // of the failed find-first
        const char* reply;  // the start of the server's words kept for it, or NULL
        const char* pwd;    // what PWD gives after: still in step; NULL: every call fails
    } cases[] = {
        {"list450", kBoth, "/steady", ERROR_INTERNET_EXTENDED_ERROR, "450 Directory busy", "/steady"},
        {"list426", kBoth, "/steady", ERROR_INTERNET_EXTENDED_ERROR, "426 Connection closed", "/steady"},
        {"list451", kBoth, "/steady", ERROR_INTERNET_EXTENDED_ERROR, "451 Requested action", "/steady"},
        // The 426 ends the wait for more data at once, well inside the 2 s time-out.
        {"list426open", kBoth, "/steady", ERROR_INTERNET_EXTENDED_ERROR, "426 Connection closed",
         "/steady"},
        {"datareset426", kBoth, "/steady", ERROR_INTERNET_EXTENDED_ERROR, "426 Connection closed",
         "/steady"},
        // "complete", says the server, of a listing whose data connection was reset
        {"datareset226", kBoth, "/steady", ERROR_INTERNET_CONNECTION_RESET, NULL, NULL},
        {"datastall", kBoth, "/steady", ERROR_INTERNET_TIMEOUT, NULL, NULL},
        {"datastall", kBoth, NULL, ERROR_INTERNET_TIMEOUT, NULL, NULL},  // a stalled root is not empty
        // A byte a second: never idle for 2 s, yet far below kDataMinBytesPerSecond.
        {"trickle", kBoth, "/pub", ERROR_INTERNET_TIMEOUT, NULL, NULL},
        {"badepsv", kPassive, "/pub", ERROR_INTERNET_EXTENDED_ERROR, "229 Entering Extended", "/pub"},
        // This server's PWD has no quotes: refused, which shows the connection still in step.
        {"malformed", kPassive, NULL, ERROR_INTERNET_EXTENDED_ERROR, "229 Entering Extended",
         "<failed: 12003>"},
        {"malformed", kActive, NULL, ERROR_INTERNET_CONNECTION_ABORTED, NULL, NULL},  // "999 what?"
        {"noconnect", kActive, "/pub", ERROR_INTERNET_TIMEOUT, NULL, NULL},
        // A refusal while we wait for the server's connection ends the wait at once.
        {"accept425", kActive, "/pub", ERROR_INTERNET_EXTENDED_ERROR, "425 Can't open data", "/pub"},
        {"accept451", kActive, "/pub", ERROR_INTERNET_EXTENDED_ERROR, "451 Requested action", "/pub"},
        {"accept550", kActive, "/pub", ERROR_INTERNET_EXTENDED_ERROR, "550 No data connection", "/pub"},
    };
    for (const Case& k : cases) {
        for (DWORD flags : ModesOf(k.flags)) {
            SCOPED_TRACE(std::string(k.mode) + " " + ModeName(flags) + " " + (k.dir ? k.dir : "/"));
            HINTERNET internet;
            HINTERNET c = FixtureConnect(Scripted(k.mode), flags, &internet);
            ASSERT_TRUE(c) << "error " << GetLastError();
            int changed = 1;
            ListedDir l = k.dir ? ListDirAll(c, k.dir, NULL, &changed) : ListAll(c, NULL);
            ASSERT_TRUE(changed) << "CWD " << k.dir;
            EXPECT_FALSE(l.opened) << l.entries.size() << " entries handed out";
            EXPECT_EQ(l.firstError, k.error);
            if (k.reply) {
                EXPECT_EQ(LastResponse().compare(0, strlen(k.reply), k.reply), 0) << LastResponse();
            }
            if (k.pwd) {
                EXPECT_EQ(CurrentDir(c), k.pwd);
            } else {
                ExpectLost(c);
            }
            FixtureDisconnect(c, internet);
        }
    }
    ShortTimeouts(0);
}

TEST(ScriptedFaults, RepliesThatCannotAnswerTheCommandLoseTheConnection) {
    ShortTimeouts(1);
    struct Case {
        const char* mode;
        const char* first;  // CWD here, which must work (NULL: none)
        const char* then;   // CWD here, which meets the fault
    } cases[] = {
        {"cwd150", NULL, "/pub"},  // 150 to CWD: not its reply
        {"cwd226", NULL, "/pub"},
        {"dropcwd", "/pub", "docs"},  // the control connection closes mid-walk
    };
    for (DWORD flags : {kActive, kPassive}) {
        for (const Case& k : cases) {
            SCOPED_TRACE(std::string(k.mode) + " " + ModeName(flags));
            HINTERNET internet;
            HINTERNET c = FixtureConnect(Scripted(k.mode), flags, &internet);
            ASSERT_TRUE(c) << "error " << GetLastError();
            if (k.first) {
                ListedDir l = ListDirAll(c, k.first, NULL);
                EXPECT_EQ(ListedNames(l), "docs|readme.txt");
            }
            SetLastError(0);
            EXPECT_FALSE(FtpSetCurrentDirectoryA(c, k.then));
            DWORD e = GetLastError();
            EXPECT_TRUE(e == ERROR_INTERNET_CONNECTION_ABORTED || e == ERROR_INTERNET_CONNECTION_RESET) << e;
            ExpectLost(c);
            FixtureDisconnect(c, internet);
        }
    }
    ShortTimeouts(0);
}

TEST(ScriptedFaults, TextAfterAReplyIsNeverTakenForTheNextOne) {
    // Each 226 comes with a second reply: in the same write, or 0.3 s later. Text that waits
    // when the next command goes out is read and thrown away first; text that comes after it
    // cannot answer it, and the connection is lost rather than out of step. Either way no call
    // ever succeeds with a wrong answer.
    ShortTimeouts(1);
    struct Case {
        const char* mode;
        int pauseMs;      // after each listing, before the next command
        int alwaysWhole;  // every step must succeed (no race is possible)
    } cases[] = {
        {"late226", 0, 1},
        {"late226later", 600, 1},
        {"late226later", 0, 0},
    };
    for (DWORD flags : {kActive, kPassive}) {
        for (const Case& k : cases) {
            SCOPED_TRACE(std::string(k.mode) + " pause " + std::to_string(k.pauseMs) + " " + ModeName(flags));
            HINTERNET internet;
            HINTERNET c = FixtureConnect(Scripted(k.mode), flags, &internet);
            ASSERT_TRUE(c) << "error " << GetLastError();
            int lost = 0;
            // A step's answer, or lost for good: once one step lost the connection, so do all.
            auto step = [&](const std::string& got, int ok, const std::string& expected) {
                if (!ok && GetLastError() == ERROR_INTERNET_CONNECTION_ABORTED && !k.alwaysWhole) {
                    lost = 1;
                    return;
                }
                EXPECT_FALSE(lost) << "a call succeeded after the connection was lost";
                EXPECT_TRUE(ok) << "error " << GetLastError();
                EXPECT_EQ(got, expected);
            };
            auto list = [&](const char* expected) {
                ListedDir l = ListAll(c, NULL);
                step(ListedNames(l), l.opened, expected);
                std::this_thread::sleep_for(std::chrono::milliseconds(k.pauseMs));
            };
            auto cwd = [&](const char* dir) {
                int ok = FtpSetCurrentDirectoryA(c, dir);
                step(dir, ok, dir);
            };
            auto pwd = [&](const char* expected) {
                std::string d = CurrentDir(c);
                step(d, d.compare(0, 8, "<failed:") != 0, expected);
            };
            cwd("/pub");
            list("docs|readme.txt");
            cwd("docs");
            pwd("/pub/docs");
            list("a.txt|b.txt");
            cwd("/steady");
            pwd("/steady");
            list("t00|t01|t02|t03|t04|t05|t06|t07|t08|t09|t10|t11|t12|t13|t14|t15|t16|t17|t18|t19");
            pwd("/steady");
            FixtureDisconnect(c, internet);
        }
    }
    ShortTimeouts(0);
}

// Closing the connection from another thread ends whatever wait its call is in, at once.
TEST(ScriptedFaults, CloseFromAnotherThreadEndsEveryWait) {
    // Far beyond the test's own time-out: only the close can end these waits.
    setenv("KELVOR_FTP_TIMEOUT_MS", "240000", 1);
    setenv("KELVOR_FTP_CONNECT_TIMEOUT_MS", "240000", 1);
    struct Case {
        const char* wait;
        const char* mode;
        DWORD flags;
        int cwdOnly;  // the call is a CWD to /pub (else a listing of /steady)
    } cases[] = {
        {"reply", "cwdstall", kPassive, 1},
        {"connect", "connectstall", kPassive, 0},
        {"data accept", "noconnect", kActive, 0},
        {"data read", "datastall", kPassive, 0},
        {"data read", "datastall", kActive, 0},
    };
    const int kBoundMs = 100;  // loose: the wake itself takes microseconds
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.wait) + ": " + k.mode + " " + ModeName(k.flags));
        HINTERNET internet;
        HINTERNET c = FixtureConnect(Scripted(k.mode), k.flags, &internet);
        ASSERT_TRUE(c) << "error " << GetLastError();
        if (!k.cwdOnly) {
            ASSERT_TRUE(FtpSetCurrentDirectoryA(c, "/steady"));
        }
        DWORD error = 0;
        int ok = 1;
        std::thread worker([&] {
            if (k.cwdOnly) {
                ok = FtpSetCurrentDirectoryA(c, "/pub");
            } else {
                WIN32_FIND_DATAA d;
                HINTERNET find = FtpFindFirstFileA(c, NULL, &d, 0, 0);
                ok = find != NULL;
                if (find) InternetCloseHandle(find);
            }
            error = GetLastError();
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(400));  // well into the stall
        auto closed = std::chrono::steady_clock::now();
        EXPECT_TRUE(InternetCloseHandle(c));
        worker.join();
        long ms = (long)std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - closed)
                      .count();
        EXPECT_FALSE(ok);
        // Cancelled, not timed out, nor refused as a closed handle: the call was in its wait.
        EXPECT_EQ(error, (DWORD)ERROR_INTERNET_OPERATION_CANCELLED);
        EXPECT_LT(ms, kBoundMs);
        InternetCloseHandle(internet);
    }
    unsetenv("KELVOR_FTP_TIMEOUT_MS");
    unsetenv("KELVOR_FTP_CONNECT_TIMEOUT_MS");
}

// Directories entered with the next one hinted, on a server that keeps commands in order
// while a listing comes: the next directory's commands go out while the current one lists.
struct HintedStep {
    const char* dir;
    const char* next;
};

// `steps` over `c`: each listing as the plain connection lists it; 0 where a step failed.
int WalkHinted(HINTERNET c, HINTERNET plain, const std::vector<HintedStep>& steps) {
    for (const HintedStep& k : steps) {
        SCOPED_TRACE(std::string(k.dir) + " hinting " + k.next);
        int changed;
        ListedDir want = ListDirAll(plain, k.dir, NULL, &changed);
        HintNextDirectory(c, k.next);
        int ok = FtpSetCurrentDirectoryA(c, k.dir) ? 1 : 0;
        if (ok != changed) return 0;
        if (!ok) {
            EXPECT_EQ(GetLastError(), (DWORD)ERROR_INTERNET_EXTENDED_ERROR);
            EXPECT_EQ(LastResponse().substr(0, 3), "550");
            continue;
        }
        ListedDir got = ListAll(c, NULL);
        EXPECT_TRUE(got.opened) << "error " << got.firstError;
        EXPECT_EQ(ListedNames(got), ListedNames(want));
    }
    return 1;
}

// KELVOR_FTP_TRACE=1 with standard error caught in a file, for the calls in between.
struct TraceCapture {
    char path[32];
    int fd;
    int saved;
};

static int StartTrace(TraceCapture* c) {
    strcpy(c->path, "/tmp/kelvor-trace-XXXXXX");
    c->fd = mkstemp(c->path);
    if (c->fd < 0) return 0;
    fflush(stderr);
    c->saved = dup(2);
    dup2(c->fd, 2);
    setenv("KELVOR_FTP_TRACE", "1", 1);
    return 1;
}

static std::string EndTrace(TraceCapture* c) {
    unsetenv("KELVOR_FTP_TRACE");
    fflush(stderr);
    dup2(c->saved, 2);
    close(c->saved);
    close(c->fd);
    std::ifstream in(c->path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    unlink(c->path);
    return text.str();
}

TEST(ScriptedFaults, CommandsSentAheadMeetEachFault) {
    ShortTimeouts(1);
    HINTERNET plainInternet;
    HINTERNET plain = FixtureConnect(Scripted("queued"), kPassive, &plainInternet);
    ASSERT_TRUE(plain) << "error " << GetLastError();

    // In order, with a refused CWD mid-pipeline: its listing (of the directory the server
    // stayed in) is dropped. The trace shows each next CWD going out before the listing ahead
    // of it ends.
    TraceCapture capture;
    ASSERT_TRUE(StartTrace(&capture));
    HINTERNET internet;
    HINTERNET c = FixtureConnect(Scripted("queued"), kPassive, &internet);
    int walked = c && WalkHinted(c, plain, {{"/pub", "/misc"},
                                            {"/misc", "/steady"},
                                            {"/steady", "/no-such-dir"},
                                            {"/no-such-dir", "/pub/docs"},
                                            {"/pub/docs", "/misc"},
                                            {"/misc", ""}});
    std::string trace = EndTrace(&capture);
    EXPECT_TRUE(walked);
    EXPECT_EQ(CurrentDir(c), "/misc");
    FixtureDisconnect(c, internet);
    // Between each CWD sent ahead and its reply, the listing before it ends.
    const char* const ahead[][2] = {{"/steady", "250 \"/steady\""},
                                    {"/no-such-dir", "550 "},
                                    {"/pub/docs", "250 \"/pub/docs\""}};
    for (const auto& k : ahead) {
        size_t sent = trace.find(std::string("> CWD ") + k[0]);
        ASSERT_NE(sent, std::string::npos) << k[0] << "\n" << trace;
        EXPECT_LT(trace.find("< 226", sent), trace.find(std::string("< ") + k[1], sent))
            << k[0] << " sent while the one before it listed\n" << trace;
    }
    EXPECT_NE(trace.find("the listing sent behind the refused CWD is read and dropped"),
              std::string::npos) << trace;

    // The connection closes at a CWD sent ahead: the listing before it is whole, the
    // directory itself lost, and every later call fails so.
    c = FixtureConnect(Scripted("queueddrop"), kPassive, &internet);
    ASSERT_TRUE(c) << "error " << GetLastError();
    EXPECT_TRUE(WalkHinted(c, plain, {{"/misc", "/pub"}, {"/pub", "/pub/docs"}}));
    SetLastError(0);
    EXPECT_FALSE(FtpSetCurrentDirectoryA(c, "/pub/docs"));
    DWORD e = GetLastError();
    EXPECT_TRUE(e == ERROR_INTERNET_CONNECTION_ABORTED || e == ERROR_INTERNET_CONNECTION_RESET) << e;
    ExpectLost(c);
    FixtureDisconnect(c, internet);

    // A close from another thread while a listing trickles, the next directory's commands
    // sent ahead of it: the wait ends at once.
    c = FixtureConnect(Scripted("queuedslow"), kPassive, &internet);
    ASSERT_TRUE(c) << "error " << GetLastError();
    EXPECT_TRUE(WalkHinted(c, plain, {{"/misc", "/slow"}}));
    HintNextDirectory(c, "/steady");
    ASSERT_TRUE(FtpSetCurrentDirectoryA(c, "/slow"));
    DWORD error = 0;
    int ok = 1;
    std::thread worker([&] {
        WIN32_FIND_DATAA d;
        HINTERNET find = FtpFindFirstFileA(c, NULL, &d, 0, 0);
        ok = find != NULL;
        if (find) InternetCloseHandle(find);
        error = GetLastError();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(400));  // its 300 lines take 60 s
    auto closed = std::chrono::steady_clock::now();
    EXPECT_TRUE(InternetCloseHandle(c));
    worker.join();
    long ms = (long)std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::steady_clock::now() - closed)
                  .count();
    EXPECT_FALSE(ok);
    EXPECT_EQ(error, (DWORD)ERROR_INTERNET_OPERATION_CANCELLED);
    EXPECT_LT(ms, 100);
    InternetCloseHandle(internet);
    FixtureDisconnect(plain, plainInternet);
    ShortTimeouts(0);
}

TEST(ScriptedFaults, TraceEscapesWhatTheServerSends) {
    // KELVOR_FTP_TRACE=1: the server's bytes reach the terminal only escaped.
    TraceCapture capture;
    ASSERT_TRUE(StartTrace(&capture));
    HINTERNET internet;
    HINTERNET c = FixtureConnect(Scripted("controls"), kPassive, &internet);
    int changed = c && FtpSetCurrentDirectoryA(c, "/pub\x1b[2J");
    FixtureDisconnect(c, internet);
    std::string trace = EndTrace(&capture);
    ASSERT_TRUE(changed);
    EXPECT_NE(trace.find("250 Directory \\x1B]0;owned\\x07\\x1B[2J\\xC2\\x9B7m changed."),
              std::string::npos)
        << trace;
    EXPECT_NE(trace.find("CWD /pub\\x1B[2J"), std::string::npos) << "what we send, too";
    for (size_t i = 0; i < trace.size(); i++) {
        unsigned char b = (unsigned char)trace[i];
        EXPECT_TRUE(b >= 0x20 || b == '\n') << "byte " << (int)b << " at " << i;
        EXPECT_FALSE(b == 0xC2 && i + 1 < trace.size() && (unsigned char)trace[i + 1] < 0xA0)
            << "a C1 control at " << i;
    }
}

}  // namespace
#endif
