// The FTP calls of platform/platform.h against pure-ftpd, vsftpd and pyftpdlib, active and
// passive: what the listing engine relies on. Natively that is our own client; the Windows
// build runs the same cases through Wine's WinINet, whose known faults are pinned in #ifdef
// _WIN32 expectations so that a fix in Wine shows up here.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "tests/ftp_layer/ftp_expect.h"
#include "tests/support/ftp_servers.h"

namespace {

struct ServerMode {
    const char* server;
    DWORD flags;  // 1: active, as the product connects; INTERNET_FLAG_PASSIVE
};

std::string ServerModeText(const ServerMode& m) {
    return std::string(m.server) + (m.flags & INTERNET_FLAG_PASSIVE ? "_passive" : "_active");
}

// How gtest shows a parameter in its messages.
void PrintTo(const ServerMode& m, std::ostream* out) { *out << ServerModeText(m); }

std::string ServerModeName(const ::testing::TestParamInfo<ServerMode>& info) {
    return ServerModeText(info.param);
}

typedef ::testing::TestWithParam<ServerMode> RealServer;

// Times: MLSD gives every field; LIST ("Mon DD  YYYY") only the date for old entries.
// Our client uses MLSD where FEAT offers it (pure-ftpd, pyftpdlib); Wine's always uses LIST.
int ExactTimes(const char* server) {
#ifdef _WIN32
    (void)server;
    return 0;
#else
    return strcmp(server, "vsftpd") != 0;
#endif
}

const char kJapaneseDir[] = "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e" "\xe3\x83\x95\xe3\x82\xa9\xe3\x83\xab\xe3\x83\x80";
const char kJapaneseFile[] = "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e" ".txt";
const char kHyouFile[] = "\xe8\xa1\xa8" ".txt";  // 表: its CP932 form ends in 0x5C

TEST_P(RealServer, LogsInAtTheTreeRoot) {
    HINTERNET internet;
    HINTERNET c = FixtureConnect(RealServerNamed(GetParam().server), GetParam().flags, &internet);
    ASSERT_TRUE(c) << "error " << GetLastError();
    EXPECT_EQ(CurrentDir(c), "/");

    // Too small a buffer: FALSE, and the size needed (terminator included).
    char small[1] = {'x'};
    DWORD length = sizeof small;
    SetLastError(0);
    EXPECT_FALSE(FtpGetCurrentDirectoryA(c, small, &length));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INSUFFICIENT_BUFFER);
#ifdef _WIN32
    EXPECT_EQ(length, 1u);  // Wine's WinINet leaves the length as it was
#else
    EXPECT_EQ(length, 2u);
#endif
    EXPECT_EQ(CurrentDir(c), "/") << "the connection survives the short buffer";
    FixtureDisconnect(c, internet);
}

TEST_P(RealServer, ChangesDirectory) {
    HINTERNET internet;
    HINTERNET c = FixtureConnect(RealServerNamed(GetParam().server), GetParam().flags, &internet);
    ASSERT_TRUE(c) << "error " << GetLastError();
    // Each step from where the previous one left: relative, absolute, refused ones keep the
    // current directory.
    struct Step {
        const char* dir;
        int ok;
        const char* pwd;
    } steps[] = {
        {"pub", 1, "/pub"},
        {"docs", 1, "/pub/docs"},
        {"..", 1, "/pub"},
        {"missing", 0, "/pub"},
        {"/", 1, "/"},
        {"pub/docs", 1, "/pub/docs"},
        {"/locked", 0, "/pub/docs"},  // mode 000: no server enters it
        {"/empty", 1, "/empty"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.dir);
        EXPECT_EQ(FtpSetCurrentDirectoryA(c, s.dir) ? 1 : 0, s.ok);
        EXPECT_EQ(CurrentDir(c), s.pwd);
    }
    // A link to a directory is entered like one; pure-ftpd and vsftpd then report where it
    // leads, pyftpdlib the path as given.
    EXPECT_TRUE(FtpSetCurrentDirectoryA(c, "/kinds/loop"));
    EXPECT_EQ(CurrentDir(c), strcmp(GetParam().server, "pyftpdlib") == 0 ? "/kinds/loop" : "/kinds");
    FixtureDisconnect(c, internet);
}

TEST_P(RealServer, ListsWithEachSearchText) {
    HINTERNET internet;
    HINTERNET c = FixtureConnect(RealServerNamed(GetParam().server), GetParam().flags, &internet);
    ASSERT_TRUE(c) << "error " << GetLastError();
    struct Case {
        const char* dir;
        const char* search;
        const char* names;
    } cases[] = {
        {"/pub", NULL, "docs|readme.txt"},
        {"/pub", "*.*", "docs|readme.txt"},  // "*.*" also matches names without a dot
        {"/pub", "*.txt", "readme.txt"},
        {"/pub/docs", NULL, "a.txt|b.txt"},
        {"/pub/docs", "*.*", "a.txt|b.txt"},
        {"/pub/docs", "*.txt", "a.txt|b.txt"},
        {"/patterns", NULL, "UPPER.HTML|noext|sub|w.txt|x.html|y.jpg|z.gif"},
        {"/patterns", "*.*", "UPPER.HTML|noext|sub|w.txt|x.html|y.jpg|z.gif"},
        {"/patterns", "*.html", "UPPER.HTML|x.html"},  // case-insensitive
        {"/patterns", "*.HTML", "UPPER.HTML|x.html"},
        {"/patterns", "?.gif", "z.gif"},
        {"/patterns", "noext", "noext"},
        {"/patterns", "s*", "sub"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.dir) + " " + (k.search ? k.search : "NULL"));
        int changed;
        ListedDir l = ListDirAll(c, k.dir, k.search, &changed);
        ASSERT_TRUE(changed);
        EXPECT_TRUE(l.opened) << "error " << l.firstError;
        EXPECT_EQ(ListedNames(l), k.names);
        EXPECT_EQ(l.endError, (DWORD)ERROR_NO_MORE_FILES);
    }
    FixtureDisconnect(c, internet);
}

// Directories entered with the next one hinted, as the parallel walk does: each listing is the
// directory's own, as without hints, whatever the pipeline holds. A refused CWD mid-pipeline
// (the server then lists the directory it stayed in), a hint not followed, a directory hinted
// twice, a relative CWD after commands sent ahead, and a PWD between change and listing.
TEST_P(RealServer, ListingsWithHintsAreEachDirectorysOwn) {
    HINTERNET internet;
    HINTERNET c = FixtureConnect(RealServerNamed(GetParam().server), GetParam().flags, &internet);
    ASSERT_TRUE(c) << "error " << GetLastError();
    struct Step {
        const char* dir;
        const char* next;  // the hint given before entering `dir`
        int pwd;           // ask PWD between the change and the listing
    };
    const Step steps[] = {
        {"/pub", "/kinds", 0},
        {"/kinds", "/pub/docs", 0},
        {"/pub/docs", "/no-such-dir", 0},
        {"/no-such-dir", "/patterns", 0},  // refused, with /patterns sent behind it
        {"/patterns", "/pub", 0},
        {"/kinds", "/patterns", 0},  // the hint of /pub not followed
        {"/patterns", "/patterns/sub", 0},
        {"/patterns/sub", "/no-such-dir", 0},
        {"/pub", "/kinds", 0},  // the refused one hinted, then not followed
        {"docs", "/kinds", 0},  // relative, with /kinds sent ahead
        {"/kinds", "/pub", 1},
        {"/pub", "", 0},
    };
    // What each directory holds, listed one command after another on a connection of its own.
    HINTERNET plainInternet;
    HINTERNET plain = FixtureConnect(RealServerNamed(GetParam().server), GetParam().flags,
                                     &plainInternet);
    ASSERT_TRUE(plain) << "error " << GetLastError();
    for (const Step& k : steps) {
        SCOPED_TRACE(std::string(k.dir) + " hinting " + k.next);
        int changed;
        ListedDir want = ListDirAll(plain, k.dir, NULL, &changed);
        HintNextDirectory(c, k.next);
        int ok = FtpSetCurrentDirectoryA(c, k.dir) ? 1 : 0;
        ASSERT_EQ(ok, changed) << "error " << GetLastError();
        if (!ok) {
            EXPECT_EQ(GetLastError(), (DWORD)ERROR_INTERNET_EXTENDED_ERROR);
            continue;
        }
        if (k.pwd) {
            EXPECT_EQ(CurrentDir(c), CurrentDir(plain));
        }
        ListedDir got = ListAll(c, NULL);
        EXPECT_TRUE(got.opened) << "error " << got.firstError;
        EXPECT_EQ(ListedNames(got), ListedNames(want));
        EXPECT_EQ(got.endError, (DWORD)ERROR_NO_MORE_FILES);
    }
    // Still in step: the connection answers as one without hints.
    EXPECT_EQ(CurrentDir(c), CurrentDir(plain));
    FixtureDisconnect(plain, plainInternet);
    FixtureDisconnect(c, internet);
}

TEST_P(RealServer, EntryFieldsOfPub) {
    HINTERNET internet;
    HINTERNET c = FixtureConnect(RealServerNamed(GetParam().server), GetParam().flags, &internet);
    ASSERT_TRUE(c) << "error " << GetLastError();
    int exact = ExactTimes(GetParam().server);

    ListedDir pub = ListDirAll(c, "/pub", NULL);
    const ListedEntry* docs = FindListed(pub, "docs");
    const ListedEntry* readme = FindListed(pub, "readme.txt");
    ASSERT_TRUE(docs && readme) << ListedNames(pub);
    EXPECT_EQ(docs->attributes & FILE_ATTRIBUTE_DIRECTORY, (DWORD)FILE_ATTRIBUTE_DIRECTORY);
    ExpectWritten(*docs, 2022, 1, 2, 3, 4, 5, exact);
    EXPECT_EQ(readme->attributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
    EXPECT_EQ(readme->size, 12u);
    ExpectWritten(*readme, 2021, 4, 5, 6, 7, 8, exact);

    ListedDir inner = ListDirAll(c, "/pub/docs", NULL);
    const ListedEntry* a = FindListed(inner, "a.txt");
    const ListedEntry* b = FindListed(inner, "b.txt");
    ASSERT_TRUE(a && b) << ListedNames(inner);
    EXPECT_EQ(a->size, 3u);
    EXPECT_EQ(b->size, 1000u);
    EXPECT_EQ((a->attributes | b->attributes) & FILE_ATTRIBUTE_DIRECTORY, 0u);
    ExpectWritten(*b, 2021, 4, 5, 6, 7, 8, exact);
    FixtureDisconnect(c, internet);
}

TEST_P(RealServer, EmptyAndUnmatchedListings) {
    HINTERNET internet;
    HINTERNET c = FixtureConnect(RealServerNamed(GetParam().server), GetParam().flags, &internet);
    ASSERT_TRUE(c) << "error " << GetLastError();
    struct Case {
        const char* dir;
        const char* search;
    } cases[] = {{"/empty", NULL}, {"/empty", "*.*"}, {"/pub", "*.none"}};
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.dir) + " " + (k.search ? k.search : "NULL"));
        ListedDir l = ListDirAll(c, k.dir, k.search);
        EXPECT_FALSE(l.opened) << ListedNames(l);
#ifdef _WIN32
        // Wine's WinINet: an empty result leaves the last error at 0
        EXPECT_EQ(l.firstError, 0u);
#else
        EXPECT_EQ(l.firstError, (DWORD)ERROR_NO_MORE_FILES);
#endif
    }
    // The connection is still usable after a listing with nothing in it.
    EXPECT_EQ(ListedNames(ListDirAll(c, "/pub", NULL)), "docs|readme.txt");
    FixtureDisconnect(c, internet);
}

TEST_P(RealServer, KindsOfEntries) {
    HINTERNET internet;
    HINTERNET c = FixtureConnect(RealServerNamed(GetParam().server), GetParam().flags, &internet);
    ASSERT_TRUE(c) << "error " << GetLastError();
    int exact = ExactTimes(GetParam().server);
    ListedDir l = ListDirAll(c, "/kinds", NULL);
    ASSERT_TRUE(l.opened) << "error " << l.firstError;
    EXPECT_EQ(l.endError, (DWORD)ERROR_NO_MORE_FILES);

    // Never "." or "..": the names are exactly the tree's.
#ifdef _WIN32
    // Wine's WinINet cuts names at the first space ("two words.txt" comes back as "two")
    const char* spaced = "two";
    // and takes names as CP932 text: UTF-8's "\x9e." is no CP932 pair and becomes a middle
    // dot (81 45), swallowing the dot
    const char* japaneseFile = "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x81\x45" "txt";
#else
    const char* spaced = "two words.txt";
    const char* japaneseFile = kJapaneseFile;
#endif
    std::vector<std::string> want = {"file-link",  "five.bin", "loop",      "old.txt",
                                     "recent.txt", spaced,     "two-gib-plus.bin",
                                     japaneseFile, kJapaneseDir, kHyouFile};
    std::sort(want.begin(), want.end());
    std::string joined;
    for (size_t i = 0; i < want.size(); i++) joined += (i ? "|" : "") + want[i];
    EXPECT_EQ(ListedNames(l), joined);

    // Links are never directories, whatever they point at: walking into loop -> . never ends.
    for (const char* link : {"loop", "file-link"}) {
        const ListedEntry* e = FindListed(l, link);
        ASSERT_TRUE(e) << link;
        EXPECT_EQ(e->attributes & FILE_ATTRIBUTE_DIRECTORY, 0u) << link;
    }
    const ListedEntry* jdir = FindListed(l, kJapaneseDir);
    ASSERT_TRUE(jdir);
    EXPECT_EQ(jdir->attributes & FILE_ATTRIBUTE_DIRECTORY, (DWORD)FILE_ATTRIBUTE_DIRECTORY);

    const ListedEntry* five = FindListed(l, "five.bin");
    const ListedEntry* past2g = FindListed(l, "two-gib-plus.bin");
    ASSERT_TRUE(five && past2g);
#ifdef _WIN32
    // Wine's WinINet: sizes of 2 GiB and more come back as 2147483647, nFileSizeHigh 0
    EXPECT_EQ(five->size, 2147483647u);
    EXPECT_EQ(past2g->size, 2147483647u);
#else
    EXPECT_EQ(five->size, 5368709120ull);
    EXPECT_EQ(past2g->size, 2147483649ull);
#endif
    EXPECT_EQ(FindListed(l, kHyouFile) ? FindListed(l, kHyouFile)->size : 0, 7u);

    const ListedEntry* old = FindListed(l, "old.txt");
    ASSERT_TRUE(old);
    ExpectWritten(*old, 2001, 2, 3, 4, 5, 6, exact);

    // Recent entries: LIST prints "Mon DD HH:MM", the client must supply the year.
    const ListedEntry* recent = FindListed(l, "recent.txt");
    ASSERT_TRUE(recent);
    SYSTEMTIME onDisk;
    ASSERT_TRUE(TreeFileTime("kinds/recent.txt", &onDisk));
    ExpectRecent(*recent, onDisk);
    FixtureDisconnect(c, internet);
}

TEST_P(RealServer, JapaneseDirectory) {
    HINTERNET internet;
    HINTERNET c = FixtureConnect(RealServerNamed(GetParam().server), GetParam().flags, &internet);
    ASSERT_TRUE(c) << "error " << GetLastError();
    ASSERT_TRUE(FtpSetCurrentDirectoryA(c, "/kinds"));
    ASSERT_TRUE(FtpSetCurrentDirectoryA(c, kJapaneseDir));
#ifdef _WIN32
    // Wine's WinINet: FtpGetCurrentDirectoryA truncates a path with Japanese in it
    EXPECT_NE(CurrentDir(c), std::string("/kinds/") + kJapaneseDir);
#else
    EXPECT_EQ(CurrentDir(c), std::string("/kinds/") + kJapaneseDir);
#endif
    EXPECT_EQ(ListedNames(ListAll(c, NULL)), "a.txt");
    FixtureDisconnect(c, internet);
}

TEST_P(RealServer, OneEnumerationAtATime) {
    HINTERNET internet;
    HINTERNET c = FixtureConnect(RealServerNamed(GetParam().server), GetParam().flags, &internet);
    ASSERT_TRUE(c) << "error " << GetLastError();
    ASSERT_TRUE(FtpSetCurrentDirectoryA(c, "/pub"));
    WIN32_FIND_DATAA d;
    HINTERNET first = FtpFindFirstFileA(c, NULL, &d, INTERNET_FLAG_NO_CACHE_WRITE, 0);
    ASSERT_TRUE(first) << "error " << GetLastError();
    SetLastError(0);
    HINTERNET second = FtpFindFirstFileA(c, NULL, &d, INTERNET_FLAG_NO_CACHE_WRITE, 0);
#ifdef _WIN32
    // Wine's WinINet reads a listing whole at find-first, so a second one is allowed
    EXPECT_TRUE(second);
#else
    EXPECT_FALSE(second);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_FTP_TRANSFER_IN_PROGRESS);
#endif
    if (second) InternetCloseHandle(second);
    InternetCloseHandle(first);
    // Closed early, the connection is ready for the next one.
    EXPECT_EQ(ListedNames(ListAll(c, NULL)), "docs|readme.txt");
    EXPECT_EQ(CurrentDir(c), "/pub");
    FixtureDisconnect(c, internet);
}

TEST_P(RealServer, QuotesInTheCurrentDirectory) {
    // vsftpd and pyftpdlib double a quote inside the path of their 257 reply, pure-ftpd does
    // not (tests/servers/tree_client.py holds these directories).
    HINTERNET internet;
    HINTERNET c = FixtureConnect(RealServerNamed(GetParam().server), GetParam().flags, &internet);
    ASSERT_TRUE(c) << "error " << GetLastError();
    int doubles = strcmp(GetParam().server, "pureftpd") != 0;
    struct Case {
        const char* dir;
        const char* pwd;  // as our client reads it
    } cases[] = {
        {"a\"b\"c", "a\"b\"c"},
        {"x\" y", "x\" y"},
        {"end\"", "end\""},
        // pure-ftpd's undoubled a""b is RFC 959's doubled a"b: the same bytes
        {"a\"\"b", doubles ? "a\"\"b" : "a\"b"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.dir);
        std::string dir = std::string("/client/q/") + k.dir;
        ASSERT_TRUE(FtpSetCurrentDirectoryA(c, dir.c_str())) << "error " << GetLastError();
#ifdef _WIN32
        // Wine's WinINet undoubles neither form: its path ends at the first quote inside
        (void)k.pwd;
        EXPECT_EQ(CurrentDir(c), dir.substr(0, dir.find('"')));
#else
        EXPECT_EQ(CurrentDir(c), std::string("/client/q/") + k.pwd);
#endif
        EXPECT_EQ(ListedNames(ListAll(c, NULL)), "f.txt");
    }
    FixtureDisconnect(c, internet);
}

// MLSD servers that follow links (pyftpdlib) call a link to a directory a directory; one that
// leads back to the directory listed or any directory above it, above where a walk starts too,
// must not be one. tests/servers/tree_client.py: /client/guard/w/links holds up -> .. (the
// walk root w), top -> ../.. and slash -> ../../../.. (above it), self -> ., and side ->
// ../../other, which leads elsewhere.
int SideIsDirectory(const char* server) {
#ifdef _WIN32
    (void)server;
    return 0;  // Wine's WinINet: links are never directories
#else
    return strcmp(server, "pyftpdlib") == 0;  // pure-ftpd's MLSD and vsftpd's LIST say "link"
#endif
}

std::string DirectoryNames(const ListedDir& l) {
    std::string out;
    for (const ListedEntry& e : l.entries)
        if (e.attributes & FILE_ATTRIBUTE_DIRECTORY) out += (out.empty() ? "" : "|") + e.name;
    return out;
}

TEST_P(RealServer, LinksBackUpTheTreeAreNeverDirectories) {
    const char* server = GetParam().server;
    const std::string links = SideIsDirectory(server) ? "side" : "";
    // Each way into /client/guard/w/links on a fresh connection: nothing above it was listed.
    struct Way {
        const char* id;
        std::vector<const char*> cwds;
    } ways[] = {
        {"absolute", {"/client/guard/w/links"}},
        {"relative", {"/", "client", "guard/w", "links"}},
        {"through a parent", {"/client/guard/w", "links"}},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.id);
        HINTERNET internet;
        HINTERNET c = FixtureConnect(RealServerNamed(server), GetParam().flags, &internet);
        ASSERT_TRUE(c) << "error " << GetLastError();
        for (const char* d : way.cwds) {
            ASSERT_TRUE(FtpSetCurrentDirectoryA(c, d)) << d;
            if (strcmp(way.id, "through a parent") == 0 && strcmp(d, "links") != 0) {
                EXPECT_EQ(DirectoryNames(ListAll(c, NULL)), "links");
            }
        }
        ListedDir l = ListAll(c, NULL);
        EXPECT_EQ(ListedNames(l), "self|side|slash|top|up");
        EXPECT_EQ(DirectoryNames(l), links);
        FixtureDisconnect(c, internet);
    }
}

TEST_P(RealServer, AWalkNeverClimbsAboveItsRoot) {
    // Depth-first from /client/guard/w by absolute paths, as the walker goes: the directories
    // entered are the walk root's own, side's target once, and nothing above.
    HINTERNET internet;
    HINTERNET c = FixtureConnect(RealServerNamed(GetParam().server), GetParam().flags, &internet);
    ASSERT_TRUE(c) << "error " << GetLastError();
    std::vector<std::string> pending = {"/client/guard/w"}, entered;
    while (!pending.empty() && entered.size() < 20) {
        std::string dir = pending.back();
        pending.pop_back();
        ASSERT_TRUE(FtpSetCurrentDirectoryA(c, dir.c_str())) << dir;
        entered.push_back(dir);
        ListedDir l = ListAll(c, NULL);
        ASSERT_TRUE(l.opened) << dir << ": error " << l.firstError;
        for (const ListedEntry& e : l.entries)
            if (e.attributes & FILE_ATTRIBUTE_DIRECTORY) pending.push_back(dir + "/" + e.name);
    }
    std::string walked;
    for (const std::string& d : entered) walked += (walked.empty() ? "" : " ") + d;
    EXPECT_EQ(walked, SideIsDirectory(GetParam().server)
                          ? "/client/guard/w /client/guard/w/links /client/guard/w/links/side"
                          : "/client/guard/w /client/guard/w/links");
    FixtureDisconnect(c, internet);
}

const ServerMode kServerModes[] = {
    {"pureftpd", 1},  {"pureftpd", INTERNET_FLAG_PASSIVE},  {"vsftpd", 1},
    {"vsftpd", INTERNET_FLAG_PASSIVE}, {"pyftpdlib", 1}, {"pyftpdlib", INTERNET_FLAG_PASSIVE},
};
INSTANTIATE_TEST_SUITE_P(Servers, RealServer, ::testing::ValuesIn(kServerModes), ServerModeName);

// More entries than one block of 10240 and than pure-ftpd will list (it stops at 10000).
// Natively only: Wine's WinINet spends 10 to 14 ms on each entry.
typedef ::testing::TestWithParam<ServerMode> BigDirectory;

TEST_P(BigDirectory, ListsEveryEntry) {
    HINTERNET internet;
    HINTERNET c = FixtureConnect(RealServerNamed(GetParam().server), GetParam().flags, &internet);
    ASSERT_TRUE(c) << "error " << GetLastError();
    ListedDir l = ListDirAll(c, "/big", NULL);
    ASSERT_TRUE(l.opened) << "error " << l.firstError;
    EXPECT_EQ(l.endError, (DWORD)ERROR_NO_MORE_FILES);
    ASSERT_EQ(l.entries.size(), 10300u);
    std::vector<std::string> names;
    for (const ListedEntry& e : l.entries) names.push_back(e.name);
    std::sort(names.begin(), names.end());
    char want[16];
    for (int i = 0; i < 10300; i++) {
        snprintf(want, sizeof want, "f%05d", i);
        if (names[i] != want) {
            ADD_FAILURE() << "entry " << i << " is " << names[i] << ", not " << want;
            break;
        }
    }
    FixtureDisconnect(c, internet);
}

#ifndef _WIN32
const ServerMode kBigModes[] = {
    {"vsftpd", 1}, {"vsftpd", INTERNET_FLAG_PASSIVE},
    {"pyftpdlib", 1}, {"pyftpdlib", INTERNET_FLAG_PASSIVE},
};
INSTANTIATE_TEST_SUITE_P(Servers, BigDirectory, ::testing::ValuesIn(kBigModes), ServerModeName);
#endif
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(BigDirectory);

// Failed logins: one per server (pure-ftpd takes 4 s to refuse, pyftpdlib 3 s).
typedef ::testing::TestWithParam<const char*> Refused;

TEST_P(Refused, WrongPassword) {
    FixtureServer s = RealServerNamed(GetParam());
    s.password = "not-the-password";
    HINTERNET internet;
    SetLastError(0);
    HINTERNET c = FixtureConnect(s, 1, &internet);
    EXPECT_FALSE(c);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INTERNET_LOGIN_FAILURE);
    FixtureDisconnect(c, internet);
}

INSTANTIATE_TEST_SUITE_P(Servers, Refused, ::testing::Values("pureftpd", "vsftpd", "pyftpdlib"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param);
                         });

TEST(Connect, RefusedPort) {
    FixtureServer s = RealServerNamed("vsftpd");
    s.port = 1;  // nothing listens there
    HINTERNET internet;
    SetLastError(0);
    HINTERNET c = FixtureConnect(s, 1, &internet);
    EXPECT_FALSE(c);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INTERNET_CANNOT_CONNECT);
    FixtureDisconnect(c, internet);
}

}  // namespace
