// listing/remote.h against the fixture's real servers, active and passive: what the listing
// engine relies on of every implementation. Natively that is nativeftp/ over our own client,
// on all of them (pure-ftpd, vsftpd, pyftpdlib, proftpd with MLSD and with MLSD refused, GNU
// inetutils ftpd, in.ftpd in the C, ja_JP.UTF-8 and de_DE.UTF-8 locales, Twisted); the Windows
// build runs the same cases on the first three through wininet/ over Wine's WinINet, whose
// known faults are pinned in #ifdef _WIN32 expectations so that a fix in Wine shows up here.
#include <gtest/gtest.h>
#include <string.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/ftp_layer/ftp_expect.h"
#include "tests/support/ftp_servers.h"

namespace {

struct ServerMode {
    const char* server;
    int passive;  // 0: active, as the Windows program connects
};

std::string ServerModeText(const ServerMode& m) {
    return std::string(m.server) + (m.passive ? "_passive" : "_active");
}

// How gtest shows a parameter in its messages.
void PrintTo(const ServerMode& m, std::ostream* out) { *out << ServerModeText(m); }

std::string ServerModeName(const ::testing::TestParamInfo<ServerMode>& info) {
    return ServerModeText(info.param);
}

typedef ::testing::TestWithParam<ServerMode> RealServer;

int Is(const char* server, const char* name) { return strcmp(server, name) == 0; }

// Times: MLSD gives every field, in UTC; LIST ("Mon DD  YYYY") only the date for old entries.
// Our client uses MLSD where FEAT offers it and the server grants it (pure-ftpd, pyftpdlib,
// proftpd; not proftpd_nomlsd, which refuses it); Wine's always uses LIST.
int ExactTimes(const char* server) {
#ifdef _WIN32
    (void)server;
    return 0;
#else
    return Is(server, "pureftpd") || Is(server, "pyftpdlib") || Is(server, "proftpd");
#endif
}

int OldEntryPrecision(const char* server) {
    return ExactTimes(server) ? kRemoteTimeSecond : kRemoteTimeDay;
}

const char kJapaneseDir[] = "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e" "\xe3\x83\x95\xe3\x82\xa9\xe3\x83\xab\xe3\x83\x80";
const char kJapaneseFile[] = "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e" ".txt";
const char kHyouFile[] = "\xe8\xa1\xa8" ".txt";  // 表: its CP932 form ends in 0x5C

// A refusal as remote.h words it: the server's reply, kept whole, and the connection in step.
void ExpectRefused(const RemoteFailure& f, const char* code) {
    EXPECT_EQ(f.kind, kRemoteRefused) << FailureText(f);
    EXPECT_EQ(f.reply.compare(0, strlen(code), code), 0) << FailureText(f);
    EXPECT_EQ(f.words, f.reply);
    EXPECT_FALSE(RemoteFailureEndsConnection(&f));
}

TEST_P(RealServer, LogsInAtTheTreeRoot) {
    RemoteClient* client;
    RemoteFailure failure;
    RemoteConnection* c = FixtureConnect(RealServerNamed(GetParam().server), GetParam().passive,
                                         &client, &failure);
    ASSERT_TRUE(c) << FailureText(failure);
    EXPECT_EQ(failure.kind, kRemoteOk);
    EXPECT_EQ(CurrentDir(c), "/");
    EXPECT_EQ(CurrentDir(c), "/") << "asked again";
    FixtureDisconnect(c, client);
}

TEST_P(RealServer, ChangesDirectory) {
    RemoteClient* client;
    RemoteFailure failure;
    RemoteConnection* c = FixtureConnect(RealServerNamed(GetParam().server), GetParam().passive,
                                         &client, &failure);
    ASSERT_TRUE(c) << FailureText(failure);
    // Far past 260 bytes: the current directory comes whole whatever its length.
    std::string deep = "/engine/deep210";
    for (int level = 0; level < 150; level++) deep += "/d";
    // Each step from where the previous one left: relative, absolute, refused ones keep the
    // current directory and come with the server's 550.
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
        {deep.c_str(), 1, deep.c_str()},
        {"/no-such-dir", 0, deep.c_str()},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.dir);
        RemoteFailure f;
        EXPECT_EQ(RemoteChangeDirectory(c, s.dir, &f), s.ok) << FailureText(f);
        if (!s.ok) ExpectRefused(f, "550");
        EXPECT_EQ(CurrentDir(c), s.pwd);
    }
    // A link to a directory is entered like one; pure-ftpd, vsftpd, proftpd and the ftpds then
    // report where it leads, pyftpdlib and Twisted the path as given.
    const char* server = GetParam().server;
    EXPECT_TRUE(RemoteChangeDirectory(c, "/kinds/loop", &failure)) << FailureText(failure);
    EXPECT_EQ(CurrentDir(c), Is(server, "pyftpdlib") || Is(server, "twisted") ? "/kinds/loop" : "/kinds");
    FixtureDisconnect(c, client);
}

TEST_P(RealServer, ArgumentsNoCommandCanCarryAreRefusedBeforeSending) {
    RemoteClient* client;
    RemoteFailure failure;
    RemoteConnection* c = FixtureConnect(RealServerNamed(GetParam().server), GetParam().passive,
                                         &client, &failure);
    ASSERT_TRUE(c) << FailureText(failure);
    ASSERT_TRUE(RemoteChangeDirectory(c, "/pub", &failure)) << FailureText(failure);
    for (const char* dir : {"docs\r\nCWD /", "docs\n", "\r"}) {
        RemoteFailure f;
        EXPECT_FALSE(RemoteChangeDirectory(c, dir, &f));
        EXPECT_EQ(f.kind, kRemoteBadArgument) << FailureText(f);
    }
    // A search text goes to the server (WinINet's LIST argument), and is refused so, or is
    // matched by the implementation (ours), where no name matches it.
    for (const char* search : {"*\r\nCWD /", "a\nb"}) {
        SCOPED_TRACE(search);
        ListedDir l = ListAll(c, search);
        if (!l.listed) {
            EXPECT_EQ(l.failure.kind, kRemoteBadArgument) << FailureText(l.failure);
        }
        EXPECT_TRUE(l.entries.empty()) << ListedNames(l);
#ifdef _WIN32
        EXPECT_FALSE(l.listed);
#endif
    }
    // Nothing reached the server: the connection is where it was, in step.
    EXPECT_EQ(CurrentDir(c), "/pub");
    EXPECT_EQ(ListedNames(ListAll(c, NULL)), "docs|readme.txt");
    FixtureDisconnect(c, client);
}

TEST_P(RealServer, ListsWithEachSearchText) {
    RemoteClient* client;
    RemoteFailure failure;
    RemoteConnection* c = FixtureConnect(RealServerNamed(GetParam().server), GetParam().passive,
                                         &client, &failure);
    ASSERT_TRUE(c) << FailureText(failure);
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
        ASSERT_TRUE(changed) << FailureText(l.failure);
        EXPECT_TRUE(l.listed) << FailureText(l.failure);
        EXPECT_EQ(ListedNames(l), k.names);
        EXPECT_TRUE(l.problems.empty()) << l.problems[0].text;
    }
    FixtureDisconnect(c, client);
}

// Directories entered with the next one hinted, as the parallel walk does: each listing is the
// directory's own, as without hints, whatever the pipeline holds. A refused CWD mid-pipeline
// (the server then lists the directory it stayed in), a hint not followed, a directory hinted
// twice, a relative CWD after commands sent ahead, and a PWD between change and listing.
TEST_P(RealServer, ListingsWithHintsAreEachDirectorysOwn) {
    RemoteClient* client;
    RemoteFailure failure;
    RemoteConnection* c = FixtureConnect(RealServerNamed(GetParam().server), GetParam().passive,
                                         &client, &failure);
    ASSERT_TRUE(c) << FailureText(failure);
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
    RemoteClient* plainClient;
    RemoteConnection* plain = FixtureConnect(RealServerNamed(GetParam().server), GetParam().passive,
                                             &plainClient, &failure);
    ASSERT_TRUE(plain) << FailureText(failure);
    for (const Step& k : steps) {
        SCOPED_TRACE(std::string(k.dir) + " hinting " + k.next);
        int changed;
        ListedDir want = ListDirAll(plain, k.dir, NULL, &changed);
        RemoteHintNext(c, k.next);
        RemoteFailure f;
        int ok = RemoteChangeDirectory(c, k.dir, &f);
        ASSERT_EQ(ok, changed) << FailureText(f);
        if (!ok) {
            ExpectRefused(f, "550");
            continue;
        }
        if (k.pwd) {
            EXPECT_EQ(CurrentDir(c), CurrentDir(plain));
        }
        ListedDir got = ListAll(c, NULL);
        EXPECT_TRUE(got.listed) << FailureText(got.failure);
        EXPECT_EQ(ListedNames(got), ListedNames(want));
    }
    // Still in step: the connection answers as one without hints.
    EXPECT_EQ(CurrentDir(c), CurrentDir(plain));
    FixtureDisconnect(plain, plainClient);
    FixtureDisconnect(c, client);
}

TEST_P(RealServer, EntryFieldsOfPub) {
    RemoteClient* client;
    RemoteFailure failure;
    RemoteConnection* c = FixtureConnect(RealServerNamed(GetParam().server), GetParam().passive,
                                         &client, &failure);
    ASSERT_TRUE(c) << FailureText(failure);
    int precision = OldEntryPrecision(GetParam().server);

    ListedDir pub = ListDirAll(c, "/pub", NULL);
    const ListedEntry* docs = FindListed(pub, "docs");
    const ListedEntry* readme = FindListed(pub, "readme.txt");
    ASSERT_TRUE(docs && readme) << ListedNames(pub);
    EXPECT_EQ(docs->type, kRemoteDirectory);
    ExpectWritten(*docs, 2022, 1, 2, 3, 4, 5, precision);
    EXPECT_EQ(readme->type, kRemoteFile);
    EXPECT_TRUE(readme->sizeKnown);
    EXPECT_EQ(readme->size, 12u);
    EXPECT_EQ(readme->target, "");
    ExpectWritten(*readme, 2021, 4, 5, 6, 7, 8, precision);

    ListedDir inner = ListDirAll(c, "/pub/docs", NULL);
    const ListedEntry* a = FindListed(inner, "a.txt");
    const ListedEntry* b = FindListed(inner, "b.txt");
    ASSERT_TRUE(a && b) << ListedNames(inner);
    EXPECT_EQ(a->size, 3u);
    EXPECT_EQ(b->size, 1000u);
    EXPECT_EQ(a->type, kRemoteFile);
    EXPECT_EQ(b->type, kRemoteFile);
    ExpectWritten(*b, 2021, 4, 5, 6, 7, 8, precision);
    FixtureDisconnect(c, client);
}

TEST_P(RealServer, EmptyAndUnmatchedListings) {
    RemoteClient* client;
    RemoteFailure failure;
    RemoteConnection* c = FixtureConnect(RealServerNamed(GetParam().server), GetParam().passive,
                                         &client, &failure);
    ASSERT_TRUE(c) << FailureText(failure);
    struct Case {
        const char* dir;
        const char* search;
    } cases[] = {{"/empty", NULL}, {"/empty", "*.*"}, {"/pub", "*.none"}};
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.dir) + " " + (k.search ? k.search : "NULL"));
        // A listing with nothing in it is a listing, not a failure.
        ListedDir l = ListDirAll(c, k.dir, k.search);
        EXPECT_TRUE(l.listed) << FailureText(l.failure);
        EXPECT_EQ(l.failure.kind, kRemoteOk);
        EXPECT_TRUE(l.entries.empty()) << ListedNames(l);
        EXPECT_TRUE(l.problems.empty());
    }
    // The connection is still usable after a listing with nothing in it.
    EXPECT_EQ(ListedNames(ListDirAll(c, "/pub", NULL)), "docs|readme.txt");
    FixtureDisconnect(c, client);
}

// What each server says of the links in /kinds (loop -> ., file-link -> "two words.txt"): never
// a directory, whatever they point at, so that walking into loop never ends; where the server
// itself calls loop a directory (Twisted's LIST follows links and says "d"), nothing tells it
// from one.
struct LinkKinds {
    int loopType;
    int fileLinkType;
    const char* loop;  // the targets the listing gives
    const char* fileLink;
    int loopListed;    // proftpd's LIST leaves out the links to the directory and above it
};

LinkKinds LinksOf(const char* server) {
#ifdef _WIN32
    // Wine's WinINet tells no links: both are files
    (void)server;
    return {kRemoteFile, kRemoteFile, "", "", 1};
#else
    // MLSD's OS.unix=symlink
    if (Is(server, "pureftpd") || Is(server, "proftpd")) return {kRemoteLink, kRemoteLink, "", "", 1};
    // pyftpdlib's MLSD follows them: a file, and a directory leading back up, which is none
    if (Is(server, "pyftpdlib")) return {kRemoteFile, kRemoteFile, "", "", 1};
    if (Is(server, "twisted")) return {kRemoteDirectory, kRemoteFile, "", "", 1};
    if (Is(server, "proftpd_nomlsd")) return {kRemoteLink, kRemoteLink, ".", "two words.txt", 0};
    // LIST's "name -> target": vsftpd, inetutils ftpd, in.ftpd's ls
    return {kRemoteLink, kRemoteLink, ".", "two words.txt", 1};
#endif
}

TEST_P(RealServer, KindsOfEntries) {
    RemoteClient* client;
    RemoteFailure failure;
    RemoteConnection* c = FixtureConnect(RealServerNamed(GetParam().server), GetParam().passive,
                                         &client, &failure);
    ASSERT_TRUE(c) << FailureText(failure);
    int exact = ExactTimes(GetParam().server);
    ListedDir l = ListDirAll(c, "/kinds", NULL);
    ASSERT_TRUE(l.listed) << FailureText(l.failure);
    EXPECT_TRUE(l.problems.empty()) << l.problems[0].text;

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
    LinkKinds links = LinksOf(GetParam().server);
    std::vector<std::string> want = {"file-link",  "five.bin", "old.txt",
                                     "recent.txt", spaced,     "two-gib-plus.bin",
                                     japaneseFile, kJapaneseDir, kHyouFile};
    if (links.loopListed) want.push_back("loop");
    std::sort(want.begin(), want.end());
    std::string joined;
    for (size_t i = 0; i < want.size(); i++) joined += (i ? "|" : "") + want[i];
    EXPECT_EQ(ListedNames(l), joined);

    const ListedEntry* loop = FindListed(l, "loop");
    const ListedEntry* fileLink = FindListed(l, "file-link");
    ASSERT_TRUE(fileLink);
    ASSERT_TRUE(loop || !links.loopListed);
    if (loop) {
        EXPECT_EQ(loop->type, links.loopType);
        EXPECT_EQ(loop->target, links.loop);
    }
    EXPECT_EQ(fileLink->type, links.fileLinkType);
    EXPECT_EQ(fileLink->target, links.fileLink);
    const ListedEntry* jdir = FindListed(l, kJapaneseDir);
    ASSERT_TRUE(jdir);
    EXPECT_EQ(jdir->type, kRemoteDirectory);

    const ListedEntry* five = FindListed(l, "five.bin");
    const ListedEntry* past2g = FindListed(l, "two-gib-plus.bin");
    ASSERT_TRUE(five && past2g);
    EXPECT_TRUE(five->sizeKnown && past2g->sizeKnown);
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
    ExpectWritten(*old, 2001, 2, 3, 4, 5, 6, OldEntryPrecision(GetParam().server));

    // Recent entries: LIST prints "Mon DD HH:MM", the client must supply the year.
    const ListedEntry* recent = FindListed(l, "recent.txt");
    ASSERT_TRUE(recent);
    SYSTEMTIME onDisk;
    ASSERT_TRUE(TreeFileTime("kinds/recent.txt", &onDisk));
    ExpectRecent(*recent, onDisk, exact);
    FixtureDisconnect(c, client);
}

TEST_P(RealServer, JapaneseDirectory) {
    RemoteClient* client;
    RemoteFailure failure;
    RemoteConnection* c = FixtureConnect(RealServerNamed(GetParam().server), GetParam().passive,
                                         &client, &failure);
    ASSERT_TRUE(c) << FailureText(failure);
    ASSERT_TRUE(RemoteChangeDirectory(c, "/kinds", &failure)) << FailureText(failure);
    ASSERT_TRUE(RemoteChangeDirectory(c, kJapaneseDir, &failure)) << FailureText(failure);
#ifdef _WIN32
    // Wine's WinINet: FtpGetCurrentDirectoryA truncates a path with Japanese in it
    EXPECT_NE(CurrentDir(c), std::string("/kinds/") + kJapaneseDir);
#else
    EXPECT_EQ(CurrentDir(c), std::string("/kinds/") + kJapaneseDir);
#endif
    EXPECT_EQ(ListedNames(ListAll(c, NULL)), "a.txt");
    FixtureDisconnect(c, client);
}

TEST_P(RealServer, QuotesInTheCurrentDirectory) {
    // vsftpd, pyftpdlib, proftpd and in.ftpd double a quote inside the path of their 257 reply,
    // pure-ftpd, inetutils ftpd and Twisted do not (tests/servers/tree_client.py holds these
    // directories).
    RemoteClient* client;
    RemoteFailure failure;
    RemoteConnection* c = FixtureConnect(RealServerNamed(GetParam().server), GetParam().passive,
                                         &client, &failure);
    ASSERT_TRUE(c) << FailureText(failure);
    const char* server = GetParam().server;
    int doubles = !Is(server, "pureftpd") && !Is(server, "inetutils") && !Is(server, "twisted");
    struct Case {
        const char* dir;
        const char* pwd;  // as our client reads it
    } cases[] = {
        {"a\"b\"c", "a\"b\"c"},
        {"x\" y", "x\" y"},
        {"end\"", "end\""},
        // an undoubled a""b is RFC 959's doubled a"b: the same bytes
        {"a\"\"b", doubles ? "a\"\"b" : "a\"b"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.dir);
        std::string dir = std::string("/client/q/") + k.dir;
        ASSERT_TRUE(RemoteChangeDirectory(c, dir.c_str(), &failure)) << FailureText(failure);
#ifdef _WIN32
        // Wine's WinINet undoubles neither form: its path ends at the first quote inside
        (void)k.pwd;
        EXPECT_EQ(CurrentDir(c), dir.substr(0, dir.find('"')));
#else
        EXPECT_EQ(CurrentDir(c), std::string("/client/q/") + k.pwd);
#endif
        EXPECT_EQ(ListedNames(ListAll(c, NULL)), "f.txt");
    }
    FixtureDisconnect(c, client);
}

// MLSD servers that follow links (pyftpdlib) call a link to a directory a directory; one that
// leads back to the directory listed or any directory above it, above where a walk starts too,
// must not be one. tests/servers/tree_client.py: /client/guard/w/links holds up -> .. (the
// walk root w), top -> ../.. and slash -> ../../../.. (above it), self -> ., and side ->
// ../../other, which leads elsewhere.
// Twisted's LIST shows a link to a directory as that directory: nothing tells them apart.
int ShowsLinksAsDirectories(const char* server) { return strcmp(server, "twisted") == 0; }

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
        if (e.type == kRemoteDirectory) out += (out.empty() ? "" : "|") + e.name;
    return out;
}

TEST_P(RealServer, LinksBackUpTheTreeAreNeverDirectories) {
    const char* server = GetParam().server;
    if (ShowsLinksAsDirectories(server)) GTEST_SKIP() << "its LIST shows links as directories";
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
        RemoteClient* client;
        RemoteFailure failure;
        RemoteConnection* c = FixtureConnect(RealServerNamed(server), GetParam().passive, &client,
                                             &failure);
        ASSERT_TRUE(c) << FailureText(failure);
        for (const char* d : way.cwds) {
            ASSERT_TRUE(RemoteChangeDirectory(c, d, &failure)) << d << ": " << FailureText(failure);
            if (strcmp(way.id, "through a parent") == 0 && strcmp(d, "links") != 0) {
                EXPECT_EQ(DirectoryNames(ListAll(c, NULL)), "links");
            }
        }
        ListedDir l = ListAll(c, NULL);
        // proftpd's LIST leaves out the links to the directory listed and above it
        EXPECT_EQ(ListedNames(l), Is(server, "proftpd_nomlsd") ? "side" : "self|side|slash|top|up");
        EXPECT_EQ(DirectoryNames(l), links);
        FixtureDisconnect(c, client);
    }
}

TEST_P(RealServer, AWalkNeverClimbsAboveItsRoot) {
    // Depth-first from /client/guard/w by absolute paths, as the walker goes: the directories
    // entered are the walk root's own, side's target once, and nothing above.
    if (ShowsLinksAsDirectories(GetParam().server))
        GTEST_SKIP() << "its LIST shows links as directories";
    RemoteClient* client;
    RemoteFailure failure;
    RemoteConnection* c = FixtureConnect(RealServerNamed(GetParam().server), GetParam().passive,
                                         &client, &failure);
    ASSERT_TRUE(c) << FailureText(failure);
    std::vector<std::string> pending = {"/client/guard/w"}, entered;
    while (!pending.empty() && entered.size() < 20) {
        std::string dir = pending.back();
        pending.pop_back();
        ASSERT_TRUE(RemoteChangeDirectory(c, dir.c_str(), &failure)) << dir;
        entered.push_back(dir);
        ListedDir l = ListAll(c, NULL);
        ASSERT_TRUE(l.listed) << dir << ": " << FailureText(l.failure);
        for (const ListedEntry& e : l.entries)
            if (e.type == kRemoteDirectory) pending.push_back(dir + "/" + e.name);
    }
    std::string walked;
    for (const std::string& d : entered) walked += (walked.empty() ? "" : " ") + d;
    EXPECT_EQ(walked, SideIsDirectory(GetParam().server)
                          ? "/client/guard/w /client/guard/w/links /client/guard/w/links/side"
                          : "/client/guard/w /client/guard/w/links");
    FixtureDisconnect(c, client);
}

// An abort (here from this thread; scripted_server_test.cpp has one from another thread while
// a call waits): every call after it fails at once as aborted, and the owner still closes it.
TEST_P(RealServer, EveryCallAfterAnAbortFails) {
    RemoteClient* client;
    RemoteFailure failure;
    RemoteConnection* c = FixtureConnect(RealServerNamed(GetParam().server), GetParam().passive,
                                         &client, &failure);
    ASSERT_TRUE(c) << FailureText(failure);
    ASSERT_TRUE(RemoteChangeDirectory(c, "/pub", &failure)) << FailureText(failure);
    RemoteAbort(c);
    RemoteAbort(c);  // twice does no harm
    auto start = std::chrono::steady_clock::now();
    std::string path;
    RemoteFailure pwd, cwd;
    EXPECT_FALSE(RemoteCurrentDirectory(c, &path, &pwd));
    EXPECT_FALSE(RemoteChangeDirectory(c, "docs", &cwd));
    ListedDir l = ListAll(c, NULL);
    for (const RemoteFailure* f : {&pwd, &cwd, &l.failure}) {
        EXPECT_EQ(f->kind, kRemoteAborted) << FailureText(*f);
        EXPECT_EQ(f->words, "the connection was closed");
        EXPECT_TRUE(RemoteFailureEndsConnection(f));
    }
    EXPECT_FALSE(l.listed);
    EXPECT_TRUE(l.entries.empty());
    long ms = (long)std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(ms, 5000) << "no call waited on the server";
    FixtureDisconnect(c, client);
}

const ServerMode kServerModes[] = {
    {"pureftpd", 0}, {"pureftpd", 1}, {"vsftpd", 0}, {"vsftpd", 1}, {"pyftpdlib", 0}, {"pyftpdlib", 1},
#ifndef _WIN32
    {"proftpd", 0},   {"proftpd", 1},   {"proftpd_nomlsd", 0}, {"proftpd_nomlsd", 1},
    {"inetutils", 0}, {"inetutils", 1}, {"inftpd", 0},         {"inftpd", 1},
    {"inftpd_ja", 0}, {"inftpd_ja", 1}, {"inftpd_de", 0},      {"inftpd_de", 1},
    {"twisted", 0},   {"twisted", 1},
#endif
};
INSTANTIATE_TEST_SUITE_P(Servers, RealServer, ::testing::ValuesIn(kServerModes), ServerModeName);

// More entries than one block of 10240 and than pure-ftpd will list (it stops at 10000).
// Natively only: Wine's WinINet spends 10 to 14 ms on each entry.
typedef ::testing::TestWithParam<ServerMode> BigDirectory;

TEST_P(BigDirectory, ListsEveryEntry) {
    RemoteClient* client;
    RemoteFailure failure;
    RemoteConnection* c = FixtureConnect(RealServerNamed(GetParam().server), GetParam().passive,
                                         &client, &failure);
    ASSERT_TRUE(c) << FailureText(failure);
    ListedDir l = ListDirAll(c, "/big", NULL);
    ASSERT_TRUE(l.listed) << FailureText(l.failure);
    EXPECT_TRUE(l.problems.empty());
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
    FixtureDisconnect(c, client);
}

#ifndef _WIN32
const ServerMode kBigModes[] = {
    {"vsftpd", 0},    {"vsftpd", 1},    {"pyftpdlib", 0}, {"pyftpdlib", 1}, {"proftpd", 0},
    {"proftpd", 1},   {"proftpd_nomlsd", 1}, {"inetutils", 1}, {"inftpd", 1}, {"inftpd_de", 1},
    {"twisted", 1},
};
INSTANTIATE_TEST_SUITE_P(Servers, BigDirectory, ::testing::ValuesIn(kBigModes), ServerModeName);
#endif
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(BigDirectory);

// Failed logins: one per server (pure-ftpd takes 4 s to refuse, pyftpdlib 3 s).
typedef ::testing::TestWithParam<const char*> Refused;

TEST_P(Refused, WrongPassword) {
    FixtureServer s = RealServerNamed(GetParam());
    s.password = "not-the-password";
    RemoteClient* client;
    RemoteFailure failure;
    RemoteConnection* c = FixtureConnect(s, 0, &client, &failure);
    EXPECT_FALSE(c);
    EXPECT_FALSE(client) << "nothing stays open";
    EXPECT_EQ(failure.kind, kRemoteLogin) << FailureText(failure);
    EXPECT_EQ(failure.reply.compare(0, 4, "530 "), 0) << FailureText(failure);
    EXPECT_EQ(failure.words.find("not-the-password"), std::string::npos) << failure.words;
    FixtureDisconnect(c, client);
}

const char* const kRefusingServers[] = {
    "pureftpd", "vsftpd", "pyftpdlib",
#ifndef _WIN32
    "proftpd", "proftpd_nomlsd", "inetutils", "inftpd", "inftpd_ja", "inftpd_de", "twisted",
#endif
};
INSTANTIATE_TEST_SUITE_P(Servers, Refused, ::testing::ValuesIn(kRefusingServers),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param);
                         });

TEST(Connect, RefusedPort) {
    FixtureServer s = RealServerNamed("vsftpd");
    s.port = 1;  // nothing listens there
    RemoteClient* client;
    RemoteFailure failure;
    RemoteConnection* c = FixtureConnect(s, 0, &client, &failure);
    EXPECT_FALSE(c);
    EXPECT_EQ(failure.kind, kRemoteCannotConnect) << FailureText(failure);
    EXPECT_EQ(failure.reply, "") << "no server said anything";
    EXPECT_FALSE(failure.words.empty());
    FixtureDisconnect(c, client);
}

}  // namespace
