// Listings by STAT over the control connection (RemoteCanListPaths, RemoteListPaths) against the
// fixture's real servers and the scripted server's STAT faults: every listing that comes so is
// the one the usual way gives, and every doubt is a path asked again.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "nativeftp/remote_stats.h"
#include "tests/ftp_layer/ftp_expect.h"
#include "tests/support/ftp_servers.h"

namespace {

// A listing as text: every entry's facts (times, targets and the server's order too when
// `exact`; else sorted, as STAT keeps an order of its own on MLSD servers), every problem.
std::string Facts(const ListedDir& l, int exact) {
    std::vector<std::string> lines;
    for (const ListedEntry& e : l.entries) {
        std::string line = e.name + " t" + std::to_string(e.type);
        if (e.type == kRemoteFile) line += " s" + std::to_string(e.sizeKnown ? e.size : 0);
        if (exact)
            line += " " + std::to_string(e.time) + "/" + std::to_string(e.timePrecision) + "/" +
                    std::to_string(e.timeUtc) + " >" + e.target;
        lines.push_back(line + "\n");
    }
    if (!exact) std::sort(lines.begin(), lines.end());
    std::string out;
    for (const std::string& line : lines) out += line;
    for (const ListedProblem& p : l.problems) out += "problem " + p.text + "\n";
    return out;
}

struct PathsListed {
    int ok = 0;
    RemoteFailure failure;
    std::vector<int> results;
    std::vector<ListedDir> listings;
    unsigned long commands = 0;
};

PathsListed ListPaths(RemoteConnection* c, const std::vector<const char*>& paths, int exact) {
    PathsListed out;
    out.results.assign(paths.size(), -1);
    out.listings.resize(paths.size());
    std::vector<RemoteSink> sinks;
    for (ListedDir& l : out.listings) sinks.push_back({&l, ListedTakeEntry, ListedTakeProblem});
    unsigned long before = RemoteCommandCount(c);
    out.ok = RemoteListPaths(c, paths.data(), paths.size(), NULL, exact, sinks.data(),
                             out.results.data(), &out.failure);
    out.commands = RemoteCommandCount(c) - before;
    return out;
}

// Connected, and the proof made by a usual listing of `proofDir`.
RemoteConnection* ConnectProven(const FixtureServer& s, const char* proofDir, RemoteClient** client) {
    RemoteFailure failure;
    RemoteConnection* c = FixtureConnect(s, 1, client, &failure);
    EXPECT_TRUE(c) << FailureText(failure);
    if (!c) return NULL;
    EXPECT_EQ(RemoteCanListPaths(c, 0), 0);  // asked: a proof follows the next listing
    ListedDir l = ListDirAll(c, proofDir, NULL);
    EXPECT_TRUE(l.listed) << FailureText(l.failure);
    return c;
}

struct ServerCase {
    const char* name;
    int exact;       // RemoteCanListPaths(c, 1): LIST servers only
    int emptyListed; // an empty directory comes by STAT ("." and ".." show it readable)
};

TEST(StatPaths, RealServersListAsTheUsualWay) {
    const ServerCase kCases[] = {
        {"vsftpd", 1, 1},
        {"pureftpd", 0, 1},  // MLSD: UTC seconds, STAT minutes; STAT -a for MLSD's dot names
        {"pyftpdlib", 0, 0},
    };
    // Paths a server could read as options or patterns never go; a refused, missing or cut one
    // comes back to be asked the usual way.
    const std::vector<const char*> paths = {"/pub", "/pub/docs", "/kinds", "/hidden/.dotdir",
                                            "/empty", "/locked", "/nope", "/-x", "/kinds/*",
                                            "/big", "/engine"};
    for (const ServerCase& k : kCases) {
        SCOPED_TRACE(k.name);
        RemoteClient* client;
        RemoteConnection* c = ConnectProven(RealServerNamed(k.name), "/hidden", &client);
        ASSERT_TRUE(c);
        EXPECT_EQ(RemoteCanListPaths(c, 0), 1);
        EXPECT_EQ(RemoteCanListPaths(c, 1), k.exact);
        PathsListed got = ListPaths(c, paths, 0);
        EXPECT_TRUE(got.ok) << FailureText(got.failure);
        EXPECT_EQ(got.commands, 10u) << "one STAT for each of the 9 plain paths, then a NOOP";
        RemoteClient* client2;
        RemoteFailure failure;
        RemoteConnection* usual = FixtureConnect(RealServerNamed(k.name), 1, &client2, &failure);
        ASSERT_TRUE(usual) << FailureText(failure);
        for (size_t i = 0; i < paths.size(); i++) {
            SCOPED_TRACE(paths[i]);
            std::string p = paths[i];
            int mustAskAgain = p == "/locked" || p == "/nope" || p == "/-x" || p == "/kinds/*" ||
                               p == "/big" || (p == "/empty" && !k.emptyListed) ||
                               (p == "/kinds" && !k.exact);  // links MLSD shows otherwise
            if (mustAskAgain) {
                EXPECT_EQ(got.results[i], kRemotePathAskAgain);
            }
            if (got.results[i] != kRemotePathListed) {
                EXPECT_TRUE(got.listings[i].entries.empty() && got.listings[i].problems.empty());
                continue;
            }
            ListedDir want = ListDirAll(usual, paths[i], NULL);
            ASSERT_TRUE(want.listed) << FailureText(want.failure);
            EXPECT_EQ(Facts(got.listings[i], k.exact), Facts(want, k.exact));
        }
        EXPECT_EQ(got.results[0], kRemotePathListed);
        EXPECT_EQ(got.results[1], kRemotePathListed);
        EXPECT_EQ(got.results[3], kRemotePathListed);
        FixtureDisconnect(usual, client2);
        FixtureDisconnect(c, client);
    }
}

TEST(StatPaths, ProofOnlyWhenAskedAndWhereHiddenNamesCouldShow) {
    for (const char* name : {"vsftpd", "pureftpd", "pyftpdlib"}) {
        SCOPED_TRACE(name);
        RemoteClient* client;
        RemoteFailure failure;
        RemoteConnection* c = FixtureConnect(RealServerNamed(name), 1, &client, &failure);
        ASSERT_TRUE(c) << FailureText(failure);
        // never asked whether it may list by path: the usual listing costs what it did
        ASSERT_TRUE(RemoteChangeDirectory(c, "/hidden", &failure));
        unsigned long before = RemoteCommandCount(c);
        EXPECT_TRUE(ListAll(c, NULL).listed);
        unsigned long usual = RemoteCommandCount(c) - before;
        EXPECT_LE(usual, 4u) << "TYPE, LIST or MLSD, and the link guard's MLSTs at most";
        EXPECT_EQ(RemoteCanListPaths(c, 0), 0);
        // /pub holds no name starting with '.'. Where STAT shows "." and ".." (vsftpd's STAT,
        // pure-ftpd's STAT -a) it lists hidden names: proven, but whether the listing shows them
        // stays unknown, so a directory holding one is asked again. Where STAT does not show them
        // (pyftpdlib), nothing tells whether it shows hidden names as the listing does.
        EXPECT_TRUE(ListDirAll(c, "/pub", NULL).listed);
        int dotsShown = strcmp(name, "pyftpdlib") != 0;
        EXPECT_EQ(RemoteCanListPaths(c, 0), dotsShown);
        if (dotsShown) {
            PathsListed got = ListPaths(c, {"/hidden", "/pub/docs"}, 0);
            EXPECT_TRUE(got.ok) << FailureText(got.failure);
            EXPECT_EQ(got.results, (std::vector<int>{kRemotePathAskAgain, kRemotePathListed}));
            FixtureDisconnect(c, client);
            continue;
        }
        before = RemoteCommandCount(c);
        EXPECT_TRUE(ListDirAll(c, "/hidden", NULL).listed);
        EXPECT_EQ(RemoteCanListPaths(c, 0), 1);
        EXPECT_LE(RemoteCommandCount(c) - before, 2 + usual + 4) << "CWD, EPSV, the listing, "
                                                                   "STAT and NOOP (twice: -a)";
        FixtureDisconnect(c, client);
    }
}

// Asked for every fact (dates, JSON) on an MLSD server, where STAT never gives MLSD's seconds:
// no proof is made, so the usual listing costs what it did.
TEST(StatPaths, NoProofWhereEveryFactIsWantedOfMlsd) {
    for (const char* name : {"pureftpd", "pyftpdlib"}) {
        SCOPED_TRACE(name);
        RemoteClient* client;
        RemoteFailure failure;
        RemoteConnection* c = FixtureConnect(RealServerNamed(name), 1, &client, &failure);
        ASSERT_TRUE(c) << FailureText(failure);
        EXPECT_EQ(RemoteCanListPaths(c, 1), 0);
        EXPECT_TRUE(ListDirAll(c, "/hidden", NULL).listed);  // a proof would be made here
        EXPECT_EQ(RemoteCanListPaths(c, 1), 0);
        EXPECT_EQ(RemoteCanListPaths(c, 0), 0) << "no proof was made";
        FixtureDisconnect(c, client);
    }
}

// A path holding a space goes the usual way until STAT of one has listed it as the listing did;
// from then on such paths go by STAT. vsftpd and pyftpdlib take STAT's argument whole; pure-ftpd
// splits it at the space (and lists /spaced/a and b instead) but reads "\ " as a space.
TEST(StatPaths, PathsHoldingSpacesOnceProven) {
    for (const char* name : {"vsftpd", "pureftpd", "pyftpdlib"}) {
        SCOPED_TRACE(name);
        RemoteClient* client;
        RemoteConnection* c = ConnectProven(RealServerNamed(name), "/hidden", &client);
        ASSERT_TRUE(c);
        ASSERT_EQ(RemoteCanListPaths(c, 0), 1);
        PathsListed before = ListPaths(c, {"/spaced/a b", "/spaced/a"}, 0);
        EXPECT_EQ(before.results, (std::vector<int>{kRemotePathAskAgain, kRemotePathListed}));
        ListedDir usual = ListDirAll(c, "/spaced/a b", NULL);  // the proof follows it
        ASSERT_TRUE(usual.listed) << FailureText(usual.failure);
        EXPECT_EQ(ListedNames(usual), "c d|f.txt");
        PathsListed got = ListPaths(c, {"/spaced/a b/c d", "/spaced/a b", "/spaced/b"}, 0);
        EXPECT_TRUE(got.ok) << FailureText(got.failure);
        EXPECT_EQ(got.results, (std::vector<int>{kRemotePathListed, kRemotePathListed,
                                                 kRemotePathListed}));
        EXPECT_EQ(ListedNames(got.listings[0]), "e.txt");
        EXPECT_EQ(Facts(got.listings[1], 0), Facts(usual, 0));
        EXPECT_EQ(ListedNames(got.listings[2]), "h.txt");
        FixtureDisconnect(c, client);
    }
}

// pure-ftpd's "STAT -R" gives each subdirectory's listing under a heading of its path: those of
// the proof's reply are kept and handed out when asked for, with no command. A section that may
// have been cut, that the server wrote past its depth limit, or whose path the usual way may
// see otherwise is never handed out: it is asked for. vsftpd takes -R as nothing: nothing kept.
TEST(StatPaths, RecursiveSectionsKeptWhereWhole) {
    const int L = kRemotePathListed, A = kRemotePathAskAgain;
    struct Case {
        std::vector<const char*> paths;
        unsigned long commands;
        std::vector<int> results;
    };
    const Case kPureFtpd[] = {
        // kept from the proof's STAT -aR /levels
        {{"/levels/l1", "/levels/l1/l2/l3", "/levels/l1/l2/l3/l4"}, 0, {L, L, L}},
        // past pure-ftpd's depth limit (5) the heading comes with nothing under it: asked for
        {{"/levels/l1/l2/l3/l4/l5"}, 2, {L}},
        // kept from that STAT -aR
        {{"/levels/l1/l2/l3/l4/l5/l6", "/levels/l1/l2/l3/l4/l5/l6/l7"}, 0, {L, L}},
        // a name holding a backslash (pure-ftpd's CWD refuses it) and a directory pure-ftpd
        // cannot enter (no section, STAT refused): asked for; those below /engine then kept
        {{"/engine", "/engine/back\\slash", "/engine/mixed/locked"}, 3, {L, A, A}},
        {{"/engine/mixed", "/engine/mixed/open"}, 0, {L, L}},
        // /cut's reply ends at pure-ftpd's 10000 entries, part way through /cut/b: /cut/a is too
        // long, /cut/b may be cut, /cut/c never came; each asked for
        {{"/cut"}, 2, {L}},
        {{"/cut/b", "/cut/c", "/cut/a"}, 4, {L, L, A}},
    };
    const Case kVsftpd[] = {
        {{"/levels/l1", "/levels/l1/l2/l3"}, 3, {L, L}},
    };
    for (const char* name : {"pureftpd", "vsftpd"}) {
        SCOPED_TRACE(name);
        RemoteClient* client;
        RemoteConnection* c = ConnectProven(RealServerNamed(name), "/levels", &client);
        ASSERT_TRUE(c);
        ASSERT_EQ(RemoteCanListPaths(c, 0), 1);
        RemoteClient* client2;
        RemoteFailure failure;
        RemoteConnection* usual = FixtureConnect(RealServerNamed(name), 1, &client2, &failure);
        ASSERT_TRUE(usual) << FailureText(failure);
        std::vector<Case> cases(std::begin(kVsftpd), std::end(kVsftpd));
        if (strcmp(name, "pureftpd") == 0) cases.assign(std::begin(kPureFtpd), std::end(kPureFtpd));
        for (const Case& k : cases) {
            SCOPED_TRACE(k.paths[0]);
            PathsListed got = ListPaths(c, k.paths, 0);
            EXPECT_TRUE(got.ok) << FailureText(got.failure);
            EXPECT_EQ(got.commands, k.commands);
            EXPECT_EQ(got.results, k.results);
            for (size_t i = 0; i < k.paths.size(); i++) {
                if (got.results[i] != L) continue;
                ListedDir want = ListDirAll(usual, k.paths[i], NULL);
                ASSERT_TRUE(want.listed) << FailureText(want.failure);
                EXPECT_EQ(Facts(got.listings[i], 0), Facts(want, 0)) << k.paths[i];
            }
        }
        FixtureDisconnect(usual, client2);
        FixtureDisconnect(c, client);
    }
}

TEST(StatPaths, NoCwdToWhereTheConnectionIs) {
    for (const char* name : {"vsftpd", "pureftpd", "pyftpdlib"}) {
        SCOPED_TRACE(name);
        RemoteClient* client;
        RemoteFailure failure;
        RemoteConnection* c = FixtureConnect(RealServerNamed(name), 1, &client, &failure);
        ASSERT_TRUE(c) << FailureText(failure);
        ASSERT_TRUE(RemoteChangeDirectory(c, "/pub", &failure)) << FailureText(failure);
        unsigned long before = RemoteCommandCount(c);
        EXPECT_TRUE(RemoteChangeDirectory(c, "/pub", &failure));
        EXPECT_EQ(RemoteCommandCount(c), before);
        EXPECT_EQ(ListedNames(ListAll(c, NULL)), "docs|readme.txt");
        // relative and other paths still go
        before = RemoteCommandCount(c);
        EXPECT_TRUE(RemoteChangeDirectory(c, "docs", &failure));
        EXPECT_TRUE(RemoteChangeDirectory(c, "/pub/docs", &failure));
        EXPECT_EQ(RemoteCommandCount(c), before + 4) << "two CWDs, each with its EPSV";
        EXPECT_EQ(ListedNames(ListAll(c, NULL)), "a.txt|b.txt");
        EXPECT_FALSE(RemoteChangeDirectory(c, "/nope", &failure));
        EXPECT_TRUE(RemoteChangeDirectory(c, "/pub/docs", &failure));
        EXPECT_EQ(CurrentDir(c), "/pub/docs");
        FixtureDisconnect(c, client);
    }
}

TEST(StatPaths, ScriptedStatListsAsList) {
    RemoteClient* client;
    RemoteConnection* c = ConnectProven(Scripted("statok"), "/pub", &client);
    ASSERT_TRUE(c);
    ASSERT_EQ(RemoteCanListPaths(c, 1), 1);
    PathsListed got = ListPaths(c, {"/pub/docs", "/misc", "/nope"}, 1);
    EXPECT_TRUE(got.ok) << FailureText(got.failure);
    EXPECT_EQ(got.commands, 4u);
    EXPECT_EQ(got.results, (std::vector<int>{kRemotePathListed, kRemotePathListed,
                                             kRemotePathAskAgain}));
    EXPECT_EQ(ListedNames(got.listings[0]), "a.txt|b.txt");
    EXPECT_EQ(ListedNames(got.listings[1]), "five.bin|sub|two words.txt");
    FixtureDisconnect(c, client);
}

// STAT -R in pure-ftpd's words, where /misc's reply holds a heading for a directory /misc does
// not hold: that batch is asked again whole, and what the proof's reply kept is handed out.
TEST(StatPaths, ScriptedRecursiveHeadingOutOfPlace) {
    RemoteClient* client;
    RemoteConnection* c = ConnectProven(Scripted("statrecursive"), "/pub", &client);
    ASSERT_TRUE(c);
    ASSERT_EQ(RemoteCanListPaths(c, 0), 1);
    PathsListed kept = ListPaths(c, {"/pub/docs"}, 0);
    EXPECT_EQ(kept.commands, 0u);
    EXPECT_EQ(kept.results, (std::vector<int>{kRemotePathListed}));
    EXPECT_EQ(ListedNames(kept.listings[0]), "a.txt|b.txt");
    PathsListed got = ListPaths(c, {"/steady", "/misc"}, 0);
    EXPECT_TRUE(got.ok) << FailureText(got.failure);
    EXPECT_EQ(got.commands, 3u);
    EXPECT_EQ(got.results, (std::vector<int>{kRemotePathAskAgain, kRemotePathAskAgain}));
    PathsListed again = ListPaths(c, {"/steady"}, 0);
    EXPECT_EQ(again.commands, 2u);
    EXPECT_EQ(again.results, (std::vector<int>{kRemotePathListed}));
    EXPECT_EQ(again.listings[0].entries.size(), 20u);
    FixtureDisconnect(c, client);
}

TEST(StatPaths, ScriptedFaults) {
    struct Case {
        const char* mode;
        int proven;
        std::vector<const char*> paths;
        int ok;
        int kind;  // the failure's kind when not ok
    };
    const Case kCases[] = {
        // a name holding CR LF ends STAT's reply early and forges a NOOP's 200 after it: the
        // batch asked again and the connection given up, whatever the place of the path
        {"statforge", 1, {"/pub/docs"}, 0, kRemoteLost},
        {"statforge", 1, {"/pub/docs", "/misc"}, 0, kRemoteLost},
        {"statforge", 1, {"/misc", "/pub/docs"}, 0, kRemoteLost},
        // one that forges an end and the start of another reply, the listing going on after it
        {"statforge", 1, {"/misc"}, 0, kRemoteLost},
        {"statforge", 1, {"/misc", "/pub"}, 0, kRemoteLost},
        // STAT leaves out an entry: never proven, nothing asked
        {"statdiffers", 0, {"/misc"}, 1, kRemoteOk},
        // STAT stalls, or the connection drops mid-batch
        {"statstall", 1, {"/misc", "/pub/docs", "/pub"}, 0, kRemoteTimedOut},
        {"statdrop", 1, {"/misc", "/pub/docs", "/pub"}, 0, kRemoteLost},
    };
    setenv("KELVOR_FTP_TIMEOUT_MS", "2000", 1);
    for (const Case& k : kCases) {
        SCOPED_TRACE(k.mode);
        RemoteClient* client;
        RemoteConnection* c = ConnectProven(Scripted(k.mode), "/pub", &client);
        ASSERT_TRUE(c);
        EXPECT_EQ(RemoteCanListPaths(c, 0), k.proven);
        PathsListed got = ListPaths(c, k.paths, 0);
        EXPECT_EQ(got.ok, k.ok);
        if (!k.ok) {
            EXPECT_EQ(got.failure.kind, k.kind) << FailureText(got.failure);
        }
        for (size_t i = 0; i < k.paths.size(); i++) {
            EXPECT_EQ(got.results[i], kRemotePathAskAgain) << k.paths[i];
            EXPECT_TRUE(got.listings[i].entries.empty() && got.listings[i].problems.empty());
        }
        if (!k.ok) {
            EXPECT_EQ(RemoteCanListPaths(c, 0), 0);
        }
        FixtureDisconnect(c, client);
    }
    unsetenv("KELVOR_FTP_TIMEOUT_MS");
}

TEST(StatPaths, AbortMidBatch) {
    // STAT of /pub/docs is never answered: the abort from another thread ends the wait.
    RemoteClient* client;
    RemoteConnection* c = ConnectProven(Scripted("statstall"), "/pub", &client);
    ASSERT_TRUE(c);
    ASSERT_EQ(RemoteCanListPaths(c, 0), 1);
    std::thread aborter([c] { RemoteAbort(c); });
    PathsListed got = ListPaths(c, {"/misc", "/pub/docs"}, 0);
    aborter.join();
    EXPECT_EQ(got.ok, 0);
    EXPECT_EQ(got.failure.kind, kRemoteAborted) << FailureText(got.failure);
    EXPECT_EQ(got.results, (std::vector<int>{kRemotePathAskAgain, kRemotePathAskAgain}));
    FixtureDisconnect(c, client);
}

}  // namespace
