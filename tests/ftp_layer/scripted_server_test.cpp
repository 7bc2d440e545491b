// listing/remote.h against the scripted server's faults (tests/servers/scripted_server.py): each
// call gives a clean failure of the right kind, or the right result where a careful client
// copes, and never a crash or a hang. Natively our client's time-outs are shortened for the
// cases that wait.
#include <gtest/gtest.h>
#include <string.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/ftp_layer/ftp_expect.h"
#include "tests/support/ftp_servers.h"

#ifndef _WIN32
#include "ftpc/ftp_limits.h"  // kListLineMax: how much of a listing line our client keeps
#endif

namespace {

// Our client reads its time-outs at RemoteConnect; Wine's WinINet has fixed ones.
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

const int kActive = 0, kPassive = 1;
const int kBothModes[] = {kActive, kPassive};

const char* ModeName(int passive) { return passive ? "passive" : "active"; }

// The modes whose data connections must still work: the listing of /pub is whole and right.
void ExpectPubListed(const char* mode, int passive) {
    SCOPED_TRACE(std::string(mode) + " " + ModeName(passive));
    RemoteClient* client;
    RemoteFailure failure;
    RemoteConnection* c = FixtureConnect(Scripted(mode), passive, &client, &failure);
    ASSERT_TRUE(c) << FailureText(failure);
    EXPECT_EQ(CurrentDir(c), "/");
    ListedDir l = ListDirAll(c, "/pub", NULL);
    EXPECT_TRUE(l.listed) << FailureText(l.failure);
    EXPECT_EQ(ListedNames(l), "docs|readme.txt");
    EXPECT_TRUE(l.problems.empty());
    const ListedEntry* readme = FindListed(l, "readme.txt");
    if (readme) {
        EXPECT_EQ(readme->size, 12u);
    }
    EXPECT_EQ(CurrentDir(c), "/pub");
    FixtureDisconnect(c, client);
}

TEST(Scripted, MultiLineReplies) {
    // Banner, login, PWD, CWD and FEAT replies run over several lines, some of them starting
    // with digits ("2570 ...", "123 ..."): only "<code> " ends a reply.
    for (int passive : kBothModes) ExpectPubListed("multiline", passive);
}

TEST(Scripted, ExtendedCommandsRefused) {
    // 500 to EPSV and EPRT: PASV and PORT instead.
    for (int passive : kBothModes) ExpectPubListed("noext", passive);
}

TEST(Scripted, ForeignPasvAddressIgnored) {
    // PASV names 10.1.2.3; the data port is on the server's own address. EPSV is refused.
    ExpectPubListed("foreignpasv", kActive);
#ifndef _WIN32
    // Not under Wine: its WinINet connects to the address PASV names, and how long that takes
    // to fail depends on the network (30 s to minutes).
    ExpectPubListed("foreignpasv", kPassive);
#endif
}

TEST(Scripted, DosListing) {
    for (int passive : kBothModes) {
        SCOPED_TRACE(ModeName(passive));
        RemoteClient* client;
        RemoteFailure failure;
        RemoteConnection* c = FixtureConnect(Scripted("dos"), passive, &client, &failure);
        ASSERT_TRUE(c) << FailureText(failure);
        ListedDir pub = ListDirAll(c, "/pub", NULL);
        EXPECT_TRUE(pub.listed) << FailureText(pub.failure);
        EXPECT_EQ(ListedNames(pub), "docs|readme.txt");
        const ListedEntry* docs = FindListed(pub, "docs");
        const ListedEntry* readme = FindListed(pub, "readme.txt");
        ASSERT_TRUE(docs && readme);
        // DOS lines carry the time to the minute: "04-05-21  06:07AM".
        EXPECT_EQ(docs->type, kRemoteDirectory);
        ExpectWritten(*docs, 2022, 1, 2, 3, 4, 0, kRemoteTimeMinute);
        EXPECT_EQ(readme->type, kRemoteFile);
        EXPECT_EQ(readme->size, 12u);
        ExpectWritten(*readme, 2021, 4, 5, 6, 7, 0, kRemoteTimeMinute);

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
            EXPECT_EQ(sub->type, kRemoteDirectory);
        }
        FixtureDisconnect(c, client);
    }
}

// Each a call on the malformed server, and the failure it gave (kind kRemoteOk: it succeeded).
// Natively the kind is checked too.
RemoteFailure CwdPubOn(RemoteConnection* c) {
    RemoteFailure f;
    RemoteChangeDirectory(c, "pub", &f);
    return f;
}
RemoteFailure CwdTruncOn(RemoteConnection* c) {
    RemoteFailure f;
    RemoteChangeDirectory(c, "trunc", &f);
    return f;
}
RemoteFailure ListOn(RemoteConnection* c) { return ListAll(c, NULL).failure; }

TEST(Scripted, MalformedReplies) {
    ShortTimeouts(1);
    struct Case {
        const char* what;
        RemoteFailure (*call)(RemoteConnection* c);
        RemoteFailureKind kind;  // natively; kRemoteOk: any failure
    } cases[] = {
        // a reply that cannot answer the command: the connection is out of step
        {"CWD: wrong code (331)", CwdPubOn, kRemoteLost},
        {"CWD: reply cut mid-line, connection closed", CwdTruncOn, kRemoteLost},
        // PASV/EPSV without an address (passive), 999 to LIST/MLSD (active): the kind of each
        // is in ScriptedFaults.FailedListingsFail
        {"listing: no data connection", ListOn, kRemoteOk},
    };
    for (int passive : kBothModes) {
        for (const Case& k : cases) {
            SCOPED_TRACE(std::string(k.what) + " " + ModeName(passive));
            RemoteClient* client;
            RemoteFailure failure;
            RemoteConnection* c = FixtureConnect(Scripted("malformed"), passive, &client, &failure);
            ASSERT_TRUE(c) << FailureText(failure);
#ifdef _WIN32
            if (k.call == ListOn && passive) {
                // Wine's WinINet fails a listing it can make no data connection for with the
                // last error of an empty one (0): it passes for an empty listing
                ListedDir l = ListAll(c, NULL);
                EXPECT_TRUE(l.listed) << FailureText(l.failure);
                EXPECT_TRUE(l.entries.empty());
                FixtureDisconnect(c, client);
                continue;
            }
#endif
            // PWD's "257 no quotes here" names no directory in quotes
#ifdef _WIN32
            // Wine's WinINet, finding no quotes, hands out the reply from its second byte
            EXPECT_EQ(CurrentDir(c), "57 no quotes here");
#else
            // ours reads it as the unquoted form some servers send: the first word
            EXPECT_EQ(CurrentDir(c), "no");
#endif
            RemoteFailure f = k.call(c);
            EXPECT_NE(f.kind, kRemoteOk) << "the call succeeded";
#ifndef _WIN32
            if (k.kind != kRemoteOk) {
                EXPECT_EQ(f.kind, k.kind) << FailureText(f);
            }
#endif
            FixtureDisconnect(c, client);
        }
    }
    ShortTimeouts(0);
}

TEST(Scripted, ListingDroppedMidway) {
    // Half a listing, a line cut short, then both connections close without a 226.
#ifdef _WIN32
    EXPECT_EQ(RemoteReplacesLostConnections(), 0);
#else
    EXPECT_EQ(RemoteReplacesLostConnections(), 1);
#endif
    for (int passive : kBothModes) {
        SCOPED_TRACE(ModeName(passive));
        RemoteClient* client;
        RemoteFailure failure;
        RemoteConnection* c = FixtureConnect(Scripted("dropmid"), passive, &client, &failure);
        ASSERT_TRUE(c) << FailureText(failure);
        ASSERT_TRUE(RemoteChangeDirectory(c, "/slow", &failure)) << FailureText(failure);
        ListedDir l = ListAll(c, NULL);
        if (RemoteReplacesLostConnections()) {
            // A listing without its 226 is not a listing: it fails, and what the sink got
            // before is no listing either.
            EXPECT_FALSE(l.listed) << l.entries.size() << " entries";
            EXPECT_TRUE(RemoteFailureEndsConnection(&l.failure)) << FailureText(l.failure);
        } else {
            // Wine's WinINet hands out what came before the drop as if it were the whole listing
            EXPECT_TRUE(l.listed) << FailureText(l.failure);
            EXPECT_GT(l.entries.size(), 0u);
            EXPECT_LT(l.entries.size(), 300u);
        }
        std::string path;
        RemoteFailure after;
        EXPECT_FALSE(RemoteCurrentDirectory(c, &path, &after)) << "the connection is gone";
        EXPECT_TRUE(RemoteFailureEndsConnection(&after)) << FailureText(after);
        FixtureDisconnect(c, client);
    }
}

TEST(Scripted, EndlessReplyLine) {
    // The PWD reply never ends: bytes without CR LF until the client stops reading.
    ShortTimeouts(1);
    RemoteClient* client;
    RemoteFailure failure;
    RemoteConnection* c = FixtureConnect(Scripted("endless"), kActive, &client, &failure);
    ASSERT_TRUE(c) << FailureText(failure);
    std::string path;
    EXPECT_FALSE(RemoteCurrentDirectory(c, &path, &failure));
#ifdef _WIN32
    // Wine's WinINet gives up on the line with no error code at all: a refusal without a reply
    EXPECT_EQ(failure.kind, kRemoteRefused) << FailureText(failure);
    EXPECT_EQ(failure.reply, "");
#else
    EXPECT_EQ(failure.kind, kRemoteLost) << FailureText(failure);
#endif
    EXPECT_LT(failure.reply.size(), 100000u) << "the reply kept is bounded";
    FixtureDisconnect(c, client);
    ShortTimeouts(0);
}

TEST(Scripted, StalledServer) {
    // Logged in, then no reply ever; the connection stays open. Each call ends at the time-out
    // (ours: KELVOR_FTP_TIMEOUT_MS; Wine's: 30 s).
    ShortTimeouts(1);
    RemoteClient* client;
    RemoteFailure failure;
    RemoteConnection* c = FixtureConnect(Scripted("stall"), kPassive, &client, &failure);
    if (!c) {
        // A client that asks more after PASS (FEAT, say) meets the stall inside the connect.
        EXPECT_EQ(failure.kind, kRemoteTimedOut) << FailureText(failure);
    } else {
        std::string path;
        EXPECT_FALSE(RemoteCurrentDirectory(c, &path, &failure));
        EXPECT_EQ(failure.kind, kRemoteTimedOut) << FailureText(failure);
        EXPECT_EQ(failure.words, "the server did not answer in time");
        EXPECT_TRUE(RemoteFailureEndsConnection(&failure));
#ifndef _WIN32
        // After a time-out the connection is not trusted again: no second wait.
        auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(RemoteChangeDirectory(c, "pub", &failure));
        EXPECT_TRUE(RemoteFailureEndsConnection(&failure)) << FailureText(failure);
        EXPECT_FALSE(ListAll(c, NULL).listed);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
#endif
    }
    FixtureDisconnect(c, client);
    ShortTimeouts(0);
}

TEST(Scripted, SlowButSteadyListing) {
    // 20 lines, one each 0.2 s: 4 s in all, longer than our 2 s time-out here, which bounds
    // each wait and not the whole listing.
    ShortTimeouts(1);
    RemoteClient* client;
    RemoteFailure failure;
    RemoteConnection* c = FixtureConnect(Scripted("slow"), kPassive, &client, &failure);
    ASSERT_TRUE(c) << FailureText(failure);
    ListedDir l = ListDirAll(c, "/steady", NULL);
    EXPECT_TRUE(l.listed) << FailureText(l.failure);
    EXPECT_EQ(l.entries.size(), 20u);
    EXPECT_TRUE(FindListed(l, "t00") && FindListed(l, "t19")) << ListedNames(l);
    FixtureDisconnect(c, client);
    ShortTimeouts(0);
}

TEST(Scripted, UnknownAccountRefused) {
    RemoteClient* client;
    RemoteFailure failure;
    RemoteConnection* c = FixtureConnect(Scripted("nobody"), kActive, &client, &failure);
    EXPECT_FALSE(c);
    EXPECT_EQ(failure.kind, kRemoteLogin) << FailureText(failure);
    EXPECT_EQ(failure.reply.compare(0, 4, "530 "), 0) << FailureText(failure);
    FixtureDisconnect(c, client);
}

TEST(Scripted, ControlCharactersOfARefusalAreEscaped) {
    // ctlname refuses a CWD into a name holding ESC with the name in its 550: the failure's
    // reply and words are text a terminal can show, the bytes as \xNN.
    for (int passive : kBothModes) {
        SCOPED_TRACE(ModeName(passive));
        RemoteClient* client;
        RemoteFailure failure;
        RemoteConnection* c = FixtureConnect(Scripted("ctlname"), passive, &client, &failure);
        ASSERT_TRUE(c) << FailureText(failure);
        EXPECT_FALSE(RemoteChangeDirectory(c, "/pub/\x1b[31mred", &failure));
        EXPECT_EQ(failure.kind, kRemoteRefused) << FailureText(failure);
        EXPECT_EQ(failure.reply, "550 /pub/\\x1B[31mred: no such directory.");
        EXPECT_EQ(failure.words, failure.reply);
        EXPECT_EQ(CurrentDir(c), "/") << "a refusal keeps the connection";
        FixtureDisconnect(c, client);
    }
}

TEST(Scripted, ListLinesThatGiveNoEntry) {
    for (int passive : kBothModes) {
        SCOPED_TRACE(ModeName(passive));
        RemoteClient* client;
        RemoteFailure failure;
        RemoteConnection* c = FixtureConnect(Scripted("oddlines"), passive, &client, &failure);
        ASSERT_TRUE(c) << FailureText(failure);
        ASSERT_TRUE(RemoteChangeDirectory(c, "/pub", &failure)) << FailureText(failure);
        ListedDir l = ListAll(c, NULL);
        ASSERT_TRUE(l.listed) << FailureText(l.failure);
#ifdef _WIN32
        // Wine's WinINet cannot tell such lines: it drops every one it cannot read (the long
        // one too) and hands out "a/b" as a name, which only then is a problem
        EXPECT_EQ(ListedNames(l), "good.txt");
        ASSERT_EQ(l.problems.size(), 1u) << ListedProblems(l);
        EXPECT_EQ(l.problems[0].bits, (unsigned)kRemoteProblemName);
        EXPECT_EQ(l.problems[0].text, "a/b");
        EXPECT_EQ(l.problems[0].entriesBefore, 1u);
#else
        // each in its place; "total 5" holds no entry and is no problem
        ASSERT_EQ(l.entries.size(), 3u) << ListedNames(l);
        EXPECT_EQ(l.entries[0].name, "good.txt");
        EXPECT_EQ(l.entries[0].size, 12u);
        EXPECT_EQ(l.entries[1].name, "tab\there");
        EXPECT_EQ(l.entries[1].size, 4u);
        // a VMS name and its facts on the next line: one entry; a name whose facts never come
        EXPECT_EQ(l.entries[2].name, "A_VERY_LONG_FILE_NAME_FOR_VMS.TXT;1");
        EXPECT_EQ(l.entries[2].size, 12u * 512);
        ASSERT_EQ(l.problems.size(), 4u);
        EXPECT_EQ(l.problems[0].bits, (unsigned)kRemoteProblemLine);
        EXPECT_EQ(l.problems[0].text, "this line has no form");
        EXPECT_EQ(l.problems[0].entriesBefore, 1u);
        EXPECT_EQ(l.problems[1].bits, (unsigned)kRemoteProblemName);
        EXPECT_EQ(l.problems[1].text, "-rw-r--r-- 1 u g 3 Jan 05  2021 a/b");
        EXPECT_EQ(l.problems[1].entriesBefore, 1u);
        // past the client's line cap: its start only
        EXPECT_EQ(l.problems[2].bits, (unsigned)(kRemoteProblemLong | kRemoteProblemCut));
        EXPECT_EQ(l.problems[2].text.compare(0, 36, "-rw-r--r-- 1 u g 3 Jan 05  2021 LLLL"), 0);
        EXPECT_EQ(l.problems[2].text.size(), kListLineMax);
        EXPECT_EQ(l.problems[2].entriesBefore, 1u);
        EXPECT_EQ(l.problems[3].bits, (unsigned)kRemoteProblemLine);
        EXPECT_EQ(l.problems[3].text, "LONELY.TXT;2");
        EXPECT_EQ(l.problems[3].entriesBefore, 3u);
#endif
        // A search text selects entries only: every problem comes whatever it says.
        ListedDir some = ListAll(c, "good.*");
        EXPECT_EQ(ListedNames(some), "good.txt");
#ifdef _WIN32
        // Wine's WinINet matches the search itself: "a/b" is gone before it is a problem
        EXPECT_TRUE(some.problems.empty()) << ListedProblems(some);
#else
        EXPECT_EQ(ListedProblems(some), ListedProblems(l));
#endif
        FixtureDisconnect(c, client);
    }
}

#ifndef _WIN32
// Wine's WinINet never sends MLSD.
TEST(Scripted, MlsdFactsThatCannotBeRead) {
    RemoteClient* client;
    RemoteFailure failure;
    RemoteConnection* c = FixtureConnect(Scripted("oddfacts"), kPassive, &client, &failure);
    ASSERT_TRUE(c) << FailureText(failure);
    ASSERT_TRUE(RemoteChangeDirectory(c, "/pub", &failure)) << FailureText(failure);
    ListedDir l = ListAll(c, NULL);
    ASSERT_TRUE(l.listed) << FailureText(l.failure);
    // each entry first, the fact not read unknown, then the line that says which it was
    ASSERT_EQ(l.entries.size(), 3u) << ListedNames(l);
    EXPECT_EQ(l.entries[0].name, "negative.txt");
    EXPECT_FALSE(l.entries[0].sizeKnown);
    EXPECT_EQ(l.entries[0].size, 0u);
    EXPECT_NE(l.entries[0].time, 0u);
    EXPECT_EQ(l.entries[0].timePrecision, kRemoteTimeSecond);
    EXPECT_EQ(l.entries[1].name, "undated.txt");
    EXPECT_TRUE(l.entries[1].sizeKnown);
    EXPECT_EQ(l.entries[1].size, 5u);
    EXPECT_EQ(l.entries[1].time, 0u);
    EXPECT_EQ(l.entries[1].timePrecision, kRemoteTimeNone);
    EXPECT_EQ(l.entries[2].name, "fine.txt");
    EXPECT_EQ(l.entries[2].size, 7u);
    ASSERT_EQ(l.problems.size(), 3u);
    EXPECT_EQ(l.problems[0].bits, (unsigned)kRemoteProblemSize);
    EXPECT_EQ(l.problems[0].text, "type=file;size=-1;modify=20210105000000; negative.txt");
    EXPECT_EQ(l.problems[0].entriesBefore, 1u);
    EXPECT_EQ(l.problems[1].bits, (unsigned)kRemoteProblemTime);
    EXPECT_EQ(l.problems[1].entriesBefore, 2u);
    EXPECT_EQ(l.problems[2].bits, (unsigned)kRemoteProblemLine);
    EXPECT_EQ(l.problems[2].text, "no facts here");
    EXPECT_EQ(l.problems[2].entriesBefore, 3u);
    FixtureDisconnect(c, client);
}
#endif

// An abort from another thread ends whatever wait the connection's call is in, at once: the
// call fails as aborted, and so does every later one.
TEST(ScriptedFaults, AbortFromAnotherThreadEndsEveryWait) {
#ifndef _WIN32
    // Far beyond the test's own time-out: only the abort can end these waits.
    setenv("KELVOR_FTP_TIMEOUT_MS", "240000", 1);
    setenv("KELVOR_FTP_CONNECT_TIMEOUT_MS", "240000", 1);
#endif
    struct Case {
        const char* wait;
        const char* mode;
        int passive;
        int cwdOnly;  // the call is a CWD to /pub (else a listing of /steady)
    } cases[] = {
        {"reply", "cwdstall", kPassive, 1},
#ifndef _WIN32
        // Wine's WinINet: its connect waits 135 s, its accept of the server's connection for
        // ever, whatever the abort
        {"connect", "connectstall", kPassive, 0},
        {"data accept", "noconnect", kActive, 0},
        {"data read", "datastall", kPassive, 0},
        {"data read", "datastall", kActive, 0},
#endif
    };
    // Loose, for a loaded machine: the wake itself takes microseconds, every time-out minutes.
    const long kBoundMs = 2000;
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.wait) + ": " + k.mode + " " + ModeName(k.passive));
        RemoteClient* client;
        RemoteFailure failure;
        RemoteConnection* c = FixtureConnect(Scripted(k.mode), k.passive, &client, &failure);
        ASSERT_TRUE(c) << FailureText(failure);
        if (!k.cwdOnly) {
            ASSERT_TRUE(RemoteChangeDirectory(c, "/steady", &failure)) << FailureText(failure);
        }
        RemoteFailure inWait;
        int ok = 1;
        size_t handedOut = 0;
        std::thread worker([&] {
            if (k.cwdOnly) {
                ok = RemoteChangeDirectory(c, "/pub", &inWait);
            } else {
                ListedDir l = ListAll(c, NULL);
                ok = l.listed;
                inWait = l.failure;
                handedOut = l.entries.size();
            }
        });
        // Well into the stall. Sooner or later, the call fails the same: an abort that comes
        // before it starts fails it at once.
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        auto aborted = std::chrono::steady_clock::now();
        RemoteAbort(c);
        worker.join();
        long ms = (long)std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - aborted).count();
        EXPECT_FALSE(ok) << handedOut << " entries passed for a listing";
        // Aborted, not timed out, nor lost: the call was in its wait.
        EXPECT_EQ(inWait.kind, kRemoteAborted) << FailureText(inWait);
        EXPECT_EQ(inWait.words, "the connection was closed");
#ifdef _WIN32
        // Wine's WinINet closes a handle only once the call in it returns: the wait ends at its
        // own 30 s reply time-out, and only then does the call fail as aborted
        EXPECT_GE(ms, kBoundMs);
#else
        EXPECT_LT(ms, kBoundMs);
#endif
        std::string path;
        EXPECT_FALSE(RemoteCurrentDirectory(c, &path, &failure));
        EXPECT_EQ(failure.kind, kRemoteAborted) << FailureText(failure);
        FixtureDisconnect(c, client);
    }
#ifndef _WIN32
    unsetenv("KELVOR_FTP_TIMEOUT_MS");
    unsetenv("KELVOR_FTP_CONNECT_TIMEOUT_MS");
#endif
}

}  // namespace

// ---- Our client's failures, one by one: a listing that did not come whole never passes as
// empty or complete; each failure reaches the caller as the right kind; a refusal keeps the
// server's words and the connection, a lost or out-of-step connection fails every later call.
// Wine's WinINet has behaviours of its own for these (it hands out half listings, for one).
#ifndef _WIN32
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace {

const int kBoth = -1;

// A refusal: the server's reply, the connection in step.
void ExpectRefusedWith(const RemoteFailure& f, const char* reply) {
    EXPECT_EQ(f.kind, kRemoteRefused) << FailureText(f);
    EXPECT_EQ(f.reply.compare(0, strlen(reply), reply), 0) << FailureText(f);
    EXPECT_EQ(f.words, f.reply);
}

// Every later call fails at once, as a lost connection.
void ExpectLost(RemoteConnection* c) {
    std::string path;
    RemoteFailure f;
    EXPECT_FALSE(RemoteCurrentDirectory(c, &path, &f));
    EXPECT_EQ(f.kind, kRemoteLost) << FailureText(f);
    EXPECT_EQ(f.words, "the connection was lost");
    f = RemoteFailure();
    EXPECT_FALSE(RemoteChangeDirectory(c, "/pub", &f));
    EXPECT_EQ(f.kind, kRemoteLost) << FailureText(f);
    ListedDir l = ListAll(c, NULL);
    EXPECT_FALSE(l.listed);
    EXPECT_EQ(l.failure.kind, kRemoteLost) << FailureText(l.failure);
}

std::vector<int> ModesOf(int passive) {
    if (passive == kBoth) return {kActive, kPassive};
    return {passive};
}

TEST(ScriptedFaults, FailedListingsFail) {
    ShortTimeouts(1);  // 2 s: every fault below comes sooner, or is a stall
    struct Case {
        const char* mode;
        int passive;
        const char* dir;    // CWD there first (NULL: stay at "/")
        RemoteFailureKind kind;  // of the failed listing
        const char* reply;  // the start of the server's reply kept for it, or NULL
        const char* pwd;    // what PWD gives after: still in step; NULL: every call fails
    } cases[] = {
        {"list450", kBoth, "/steady", kRemoteRefused, "450 Directory busy", "/steady"},
        {"list426", kBoth, "/steady", kRemoteRefused, "426 Connection closed", "/steady"},
        {"list451", kBoth, "/steady", kRemoteRefused, "451 Requested action", "/steady"},
        // The 426 ends the wait for more data at once, well inside the 2 s time-out.
        {"list426open", kBoth, "/steady", kRemoteRefused, "426 Connection closed", "/steady"},
        {"datareset426", kBoth, "/steady", kRemoteRefused, "426 Connection closed", "/steady"},
        // "complete", says the server, of a listing whose data connection was reset
        {"datareset226", kBoth, "/steady", kRemoteLost, NULL, NULL},
        {"datastall", kBoth, "/steady", kRemoteTimedOut, NULL, NULL},
        {"datastall", kBoth, NULL, kRemoteTimedOut, NULL, NULL},  // a stalled root is not empty
        // A byte a second: never idle for 2 s, yet far below kDataMinBytesPerSecond.
        {"trickle", kBoth, "/pub", kRemoteTimedOut, NULL, NULL},
        {"badepsv", kPassive, "/pub", kRemoteRefused, "229 Entering Extended", "/pub"},
        // This server's PWD has no quotes, and is read as its first word: the connection is
        // still in step.
        {"malformed", kPassive, NULL, kRemoteRefused, "229 Entering Extended", "no"},
        {"malformed", kActive, NULL, kRemoteLost, NULL, NULL},  // "999 what?"
        {"noconnect", kActive, "/pub", kRemoteTimedOut, NULL, NULL},
        // A refusal while we wait for the server's connection ends the wait at once.
        {"accept425", kActive, "/pub", kRemoteRefused, "425 Can't open data", "/pub"},
        {"accept451", kActive, "/pub", kRemoteRefused, "451 Requested action", "/pub"},
        {"accept550", kActive, "/pub", kRemoteRefused, "550 No data connection", "/pub"},
    };
    for (const Case& k : cases) {
        for (int passive : ModesOf(k.passive)) {
            SCOPED_TRACE(std::string(k.mode) + " " + ModeName(passive) + " " + (k.dir ? k.dir : "/"));
            RemoteClient* client;
            RemoteFailure failure;
            RemoteConnection* c = FixtureConnect(Scripted(k.mode), passive, &client, &failure);
            ASSERT_TRUE(c) << FailureText(failure);
            int changed = 1;
            ListedDir l = k.dir ? ListDirAll(c, k.dir, NULL, &changed) : ListAll(c, NULL);
            ASSERT_TRUE(changed) << "CWD " << k.dir << ": " << FailureText(l.failure);
            EXPECT_FALSE(l.listed) << l.entries.size() << " entries passed for a listing";
            EXPECT_EQ(l.failure.kind, k.kind) << FailureText(l.failure);
            if (k.reply) {
                ExpectRefusedWith(l.failure, k.reply);
            }
            if (k.pwd) {
                EXPECT_FALSE(RemoteFailureEndsConnection(&l.failure));
                EXPECT_EQ(CurrentDir(c), k.pwd);
            } else {
                EXPECT_TRUE(RemoteFailureEndsConnection(&l.failure));
                ExpectLost(c);
            }
            FixtureDisconnect(c, client);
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
    for (int passive : kBothModes) {
        for (const Case& k : cases) {
            SCOPED_TRACE(std::string(k.mode) + " " + ModeName(passive));
            RemoteClient* client;
            RemoteFailure failure;
            RemoteConnection* c = FixtureConnect(Scripted(k.mode), passive, &client, &failure);
            ASSERT_TRUE(c) << FailureText(failure);
            if (k.first) {
                ListedDir l = ListDirAll(c, k.first, NULL);
                EXPECT_EQ(ListedNames(l), "docs|readme.txt");
            }
            EXPECT_FALSE(RemoteChangeDirectory(c, k.then, &failure));
            EXPECT_EQ(failure.kind, kRemoteLost) << FailureText(failure);
            ExpectLost(c);
            FixtureDisconnect(c, client);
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
    for (int passive : kBothModes) {
        for (const Case& k : cases) {
            SCOPED_TRACE(std::string(k.mode) + " pause " + std::to_string(k.pauseMs) + " " + ModeName(passive));
            RemoteClient* client;
            RemoteFailure failure;
            RemoteConnection* c = FixtureConnect(Scripted(k.mode), passive, &client, &failure);
            ASSERT_TRUE(c) << FailureText(failure);
            int lost = 0;
            // A step's answer, or lost for good: once one step lost the connection, so do all.
            auto step = [&](const std::string& got, int ok, const RemoteFailure& f,
                            const std::string& expected) {
                if (!ok && f.kind == kRemoteLost && !k.alwaysWhole) {
                    lost = 1;
                    return;
                }
                EXPECT_FALSE(lost) << "a call succeeded after the connection was lost";
                EXPECT_TRUE(ok) << FailureText(f);
                EXPECT_EQ(got, expected);
            };
            auto list = [&](const char* expected) {
                ListedDir l = ListAll(c, NULL);
                step(ListedNames(l), l.listed, l.failure, expected);
                std::this_thread::sleep_for(std::chrono::milliseconds(k.pauseMs));
            };
            auto cwd = [&](const char* dir) {
                RemoteFailure f;
                int ok = RemoteChangeDirectory(c, dir, &f);
                step(dir, ok, f, dir);
            };
            auto pwd = [&](const char* expected) {
                std::string d;
                RemoteFailure f;
                int ok = RemoteCurrentDirectory(c, &d, &f);
                step(d, ok, f, expected);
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
            FixtureDisconnect(c, client);
        }
    }
    ShortTimeouts(0);
}

// Directories entered with the next one hinted, each listing asked with its CWD.
struct HintedStep {
    const char* dir;
    const char* next;
};

// `steps` over `c`: each listing as the plain connection lists it; 0 where a step failed.
int WalkHinted(RemoteConnection* c, RemoteConnection* plain, const std::vector<HintedStep>& steps) {
    for (const HintedStep& k : steps) {
        SCOPED_TRACE(std::string(k.dir) + " hinting " + k.next);
        int changed;
        ListedDir want = ListDirAll(plain, k.dir, NULL, &changed);
        RemoteHintNext(c, k.next);
        RemoteFailure f;
        int ok = RemoteChangeDirectory(c, k.dir, &f);
        if (ok != changed) return 0;
        if (!ok) {
            ExpectRefusedWith(f, "550");
            continue;
        }
        ListedDir got = ListAll(c, NULL);
        EXPECT_TRUE(got.listed) << FailureText(got.failure);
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

// Every command that goes out between a listing command and its final reply, in a trace
// ("ftp 7> CWD /pub", "ftp 7< 226 Done"). The replies to a CWD and EPSV sent with the listing
// command (250, 229, or a refusal) may end the span early, never late.
std::vector<std::string> SentDuringListings(const std::string& trace) {
    std::vector<std::string> sent;
    std::istringstream lines(trace);
    std::string line;
    int listing = 0;
    while (std::getline(lines, line)) {
        int fd;
        char way;
        if (sscanf(line.c_str(), "ftp %d%c", &fd, &way) != 2) continue;
        std::string text = line.substr(line.find(' ', 4) + 1);
        if (way == '>') {
            if (listing) sent.push_back(text);
            if (text.compare(0, 4, "LIST") == 0 || text.compare(0, 4, "MLSD") == 0) listing = 1;
        } else if (way == '<' && text.size() > 3 && text[0] >= '2' && text[3] == ' ' &&
                   text.compare(0, 3, "229") != 0 && text.compare(0, 3, "250") != 0) {
            listing = 0;
        }
    }
    return sent;
}

TEST(ScriptedFaults, CommandsSentAheadMeetEachFault) {
    ShortTimeouts(1);
    RemoteClient* plainClient;
    RemoteFailure failure;
    RemoteConnection* plain = FixtureConnect(Scripted("queued"), kPassive, &plainClient, &failure);
    ASSERT_TRUE(plain) << FailureText(failure);

    // With a refused CWD mid-walk. Nothing goes out while a listing comes, not even on a server
    // that would hold it (servers that answer such commands at once reorder the replies).
    TraceCapture capture;
    ASSERT_TRUE(StartTrace(&capture));
    RemoteClient* client;
    RemoteConnection* c = FixtureConnect(Scripted("queued"), kPassive, &client, &failure);
    int walked = c && WalkHinted(c, plain, {{"/pub", "/misc"},
                                            {"/misc", "/steady"},
                                            {"/steady", "/no-such-dir"},
                                            {"/no-such-dir", "/pub/docs"},
                                            {"/pub/docs", "/misc"},
                                            {"/misc", ""}});
    std::string where = c ? CurrentDir(c) : "";
    FixtureDisconnect(c, client);
    std::string trace = EndTrace(&capture);
    ASSERT_TRUE(c) << FailureText(failure);
    EXPECT_TRUE(walked);
    EXPECT_EQ(where, "/misc");
    EXPECT_NE(trace.find("> CWD /no-such-dir"), std::string::npos) << trace;
    EXPECT_EQ(SentDuringListings(trace), std::vector<std::string>()) << trace;

    // The connection closes at a CWD: the listing before it is whole, the directory itself
    // lost, and every later call fails so.
    c = FixtureConnect(Scripted("queueddrop"), kPassive, &client, &failure);
    ASSERT_TRUE(c) << FailureText(failure);
    EXPECT_TRUE(WalkHinted(c, plain, {{"/misc", "/pub"}, {"/pub", "/pub/docs"}}));
    EXPECT_FALSE(RemoteChangeDirectory(c, "/pub/docs", &failure));
    EXPECT_EQ(failure.kind, kRemoteLost) << FailureText(failure);
    ExpectLost(c);
    FixtureDisconnect(c, client);

    // An abort from another thread while a listing trickles, the next directory hinted: the
    // wait ends at once.
    c = FixtureConnect(Scripted("queuedslow"), kPassive, &client, &failure);
    ASSERT_TRUE(c) << FailureText(failure);
    EXPECT_TRUE(WalkHinted(c, plain, {{"/misc", "/slow"}}));
    RemoteHintNext(c, "/steady");
    ASSERT_TRUE(RemoteChangeDirectory(c, "/slow", &failure)) << FailureText(failure);
    RemoteFailure inWait;
    int ok = 1;
    std::thread worker([&] {
        ListedDir l = ListAll(c, NULL);
        ok = l.listed;
        inWait = l.failure;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(400));  // its 300 lines take 60 s
    auto aborted = std::chrono::steady_clock::now();
    RemoteAbort(c);
    worker.join();
    long ms = (long)std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::steady_clock::now() - aborted).count();
    EXPECT_FALSE(ok);
    EXPECT_EQ(inWait.kind, kRemoteAborted) << FailureText(inWait);
    EXPECT_LT(ms, 2000);  // loose, for a loaded machine; the listing alone takes 60 s
    FixtureDisconnect(c, client);
    FixtureDisconnect(plain, plainClient);
    ShortTimeouts(0);
}

TEST(ScriptedFaults, TraceEscapesWhatTheServerSends) {
    // KELVOR_FTP_TRACE=1: the server's bytes reach the terminal only escaped.
    TraceCapture capture;
    ASSERT_TRUE(StartTrace(&capture));
    RemoteClient* client;
    RemoteFailure failure;
    RemoteConnection* c = FixtureConnect(Scripted("controls"), kPassive, &client, &failure);
    int changed = c && RemoteChangeDirectory(c, "/pub\x1b[2J", &failure);
    FixtureDisconnect(c, client);
    std::string trace = EndTrace(&capture);
    ASSERT_TRUE(changed) << FailureText(failure);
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
