// The parallel walk against the sequential one over the in-memory server: the same bytes, the
// same counts and the same problems for every option set, with failures, refused extra
// connections, connections lost mid-walk, and an abort.
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ftp/job.h"
#include "listing/options.h"
#include "listing/prefetch.h"
#include "listing/text_style.h"
#include "tests/engine/engine_env.h"
#include "tests/engine/mem_tree.h"
#include "tests/engine/test_host.h"

namespace {

struct WalkRun {
    int result;
    std::string text;
    int counts;
    std::vector<std::string> problems;
    size_t connects;
    MemFtpHintCounts hints;  // each connection's next directory, told before it is needed
    std::vector<std::string> messages;  // the job's, "<out>" for the listing file's path
};

// A wider tree than the small ones: 3 levels of 4 directories with 3 files each, names that
// tie without case, a refused directory, a listing that is refused, and a deep chain.
void ServeWideTree(void)
{
    const char* dirs[] = {"b", "A", "a", "c"};
    for (const char* d1 : dirs) {
        std::string p1 = std::string("/wide/") + d1;
        for (const char* d2 : dirs) {
            std::string p2 = p1 + "/" + d2;
            for (const char* d3 : dirs) {
                std::string p3 = p2 + "/" + d3;
                for (int f = 0; f < 3; f++)
                    MemFtpAddFile(p3 + "/f" + std::to_string(2 - f) + ".txt", (uint64_t)f * 1000,
                                  MemFtpTime(2020, 1 + f, 2, 3, 4, 5));
            }
            MemFtpAddFile(p2 + "/x.html", 5, MemFtpTime(2021, 5, 6, 7, 8, 9));
        }
        MemFtpAddFile(p1 + "/y.jpg", 7);
    }
    MemFtpAddFile("/wide/readme.txt", 12);
    MemFtpRefuseDirectory("/wide/b/c");
    MemFtpBreakListing("/wide/a/A", 0, kRemoteRefused);
    std::string deep = "/wide/z";
    for (int i = 0; i < 12; i++)
        deep += "/d";
    MemFtpAddFile(deep + "/leaf.txt", 1);
}

struct NamedOpt {
    const char* id;
    Opt opt;
};

const NamedOpt kOptions[] = {
    {"tree", TreeWith().Files().Dirs().Sorted()},
    {"tree_dates_sizes", TreeWith().Files().Dirs().FileDates().DirDates().Sizes().Sorted()},
    {"tree_unsorted", TreeWith().Files().Dirs()},
    {"tree_no_files", TreeWith().Dirs().Sorted()},
    {"tree_no_dirs", TreeWith().Files().FileDates().Sizes().Sorted()},
    {"list", ListWith().Files().Sorted()},
    {"list_dirs_dates", ListWith().Files().Dirs().FileDates().DirDates().Sizes().Sorted()},
    {"pattern", TreeWith().Files().Dirs().Sorted().Pattern("*.html;f1*")},
    {"list_pattern_unsorted", ListWith().Files().Dirs().Sizes().Pattern("*.jpg")},
};

class ParallelWalk : public ::testing::Test {
protected:
    void SetUp() override { g_abortRequested = 0; }
    void TearDown() override
    {
        EXPECT_EQ(MemFtpOpenConnections() + MemFtpOpenClients(), 0) << CallRecordText();
        MemFtpReset();
        TestHostOnCount(NULL);
        g_connections = 8;
    }

    // One job over a fresh server (`serve` builds it, `inject` adds faults).
    WalkRun Walk(const std::string& root, const Opt& o, int connections, void (*inject)(void) = NULL,
             int abortAt = 0)
    {
        MemFtpReset();
        ServeSmallTrees();
        ServeWideTree();
        if (inject)
            inject();
        TestHostReset();
        TestHostAbortAtCount(abortAt);
        g_abortRequested = 0;
        Apply(o);
        g_connections = connections;
        std::string path = ListingPath("parallel.txt");
        WalkRun r;
        g_openWhenDone = 0;
        r.result = RunListingJob(NULL, MemConnection(root).c_str(), path.c_str());
        r.text = ReadWhole(path);
        remove(path.c_str());
        for (const HostMessage& m : TestHostMessages()) {
            std::string text = m.text;
            size_t at = text.find(path);
            if (at != std::string::npos)
                text.replace(at, path.size(), "<out>");
            r.messages.push_back(text);
        }
        r.counts = TestHostCountSum();
        r.problems = TestHostProblems();
        r.connects = MemFtpCallLines("RemoteConnect").size();
        r.hints = MemFtpHints();
        // whatever the walk did, each connection had one call at a time, none after its close
        EXPECT_EQ(MemFtpBreaches(), std::vector<std::string>()) << root << " x" << connections;
        return r;
    }
};

void ExpectSame(const WalkRun& sequential, const WalkRun& parallel, const std::string& id)
{
    EXPECT_EQ(parallel.result, sequential.result) << id;
    EXPECT_EQ(parallel.text, sequential.text) << id;
    EXPECT_EQ(parallel.counts, sequential.counts) << id;
    EXPECT_EQ(parallel.problems, sequential.problems) << id;
    EXPECT_EQ(parallel.messages, sequential.messages) << id;
}

TEST_F(ParallelWalk, SameBytesCountsAndProblemsForEveryOptionSet)
{
    unsigned followed = 0;
    for (const char* root : {"/wide", "/pub", "/engine/mixed", "/"}) {
        for (const NamedOpt& named : kOptions) {
            const Opt& o = named.opt;
            WalkRun one = Walk(root, o, 1);
            ASSERT_EQ(one.connects, 1u);
            for (int n : {2, 3, 8}) {
                WalkRun many = Walk(root, o, n);
                ExpectSame(one, many, std::string(root) + " " + named.id + " x" + std::to_string(n));
                EXPECT_LE(many.connects, (size_t)n);
                // Each hint names the directory its connection enters next; with patterns,
                // which list a directory again, none is given.
                EXPECT_EQ(many.hints.missed, 0u) << root << " " << named.id << " x" << n;
                if (o.usePattern) {
                    EXPECT_EQ(many.hints.followed, 0u) << root << " " << named.id << " x" << n;
                }
                followed += many.hints.followed;
            }
        }
    }
    EXPECT_GT(followed, 0u);
    // the wide tree really is fetched over several connections
    EXPECT_GT(Walk("/wide", kOptions[0].opt, 8).connects, 1u);
}

TEST_F(ParallelWalk, WhatIsNotWrittenIsNeverFetched)
{
    // Past --max-depth and below an --exclude'd name nothing is fetched ahead either. (The
    // fetcher of a listing takes the next directory waiting before the writer can take that
    // listing: a directory queued wrongly is always entered.)
    struct Case {
        const char* id;
        Form form;
        std::vector<std::string> notEntered;
    } cases[] = {
        {"depth_1", FormWith().MaxDepth(1), {"/wide/"}},
        {"depth_2", FormWith().MaxDepth(2), {"/wide/b/", "/wide/A/", "/wide/a/", "/wide/c/",
                                             "/wide/z/"}},
        {"excluded", FormWith().Exclude("[abc]").Exclude("A"),
         {"/wide/b", "/wide/A", "/wide/a", "/wide/c"}},
        {"depth_and_excluded", FormWith().MaxDepth(3).Exclude("[Aabz]").DirsFirst(),
         {"/wide/b", "/wide/A", "/wide/a", "/wide/z", "/wide/c/b/", "/wide/c/c/"}},
    };
    for (const Case& c : cases) {
        ApplyForm(c.form);
        const Opt& o = kOptions[0].opt;
        WalkRun one = Walk("/wide", o, 1);
        WalkRun many = Walk("/wide", o, 8);
        std::vector<std::string> cwds = MemFtpCallLines("RemoteChangeDirectory");
        ApplyForm(FormWith());
        ExpectSame(one, many, c.id);
        EXPECT_TRUE(many.problems.empty()) << c.id;
        for (const std::string& cwd : cwds)
            for (const std::string& path : c.notEntered)
                EXPECT_NE(cwd.find("RemoteChangeDirectory " + path), 0u) << c.id;
        EXPECT_NE(std::find(cwds.begin(), cwds.end(), "RemoteChangeDirectory /wide"), cwds.end());
    }
}

TEST_F(ParallelWalk, HiddenNamesAreAskedForOverEveryConnection)
{
    // -a: the login's listHidden reaches each connection the walk opens, and its absence each
    // one too
    const Opt o = TreeWith().Files().Dirs().Sorted();
    for (int hidden : {0, 1}) {
        for (int n : {1, 8}) {
            MemFtpReset();
            g_memFtp.hidesDotNames = 1;
            MemFtpAddFile("/h/visible", 1);
            MemFtpAddFile("/h/.dotdir/.inner", 1);
            MemFtpAddFile("/h/.dotdir/seen", 1);
            MemFtpAddFile("/h/.dot", 1);
            std::vector<std::string> lines = {"/h"};
            if (hidden)
                lines.insert(lines.end(), {"├─.dot", "├─.dotdir", "│  ├─.inner", "│  └─seen"});
            for (int i = 0; i < 6; i++) {
                std::string name = "d" + std::to_string(i);
                MemFtpAddFile("/h/" + name + "/.x", 1);
                lines.push_back("├─" + name);
                if (hidden)
                    lines.push_back("│  └─.x");
            }
            lines.push_back("└─visible");
            TestHostReset();
            Apply(o);
            g_connections = n;
            g_openWhenDone = 0;
            JobLogin login;
            login.server = "mem";
            login.remote.host = "mem";
            login.remote.user = "kelvor";
            login.remote.password = "kelvor-pw";
            login.remote.listHidden = hidden;
            login.directory = "/h";
            std::string path = ListingPath("hidden.txt");
            EXPECT_EQ(RunLoginJob(NULL, &login, path.c_str()), 1);
            EXPECT_EQ(ReadWhole(path), JoinLines(lines)) << "hidden " << hidden << " x" << n;
            remove(path.c_str());
            if (n > 1) {
                EXPECT_GT(MemFtpCallLines("RemoteConnect").size(), 1u) << "hidden " << hidden;
            }
            EXPECT_EQ(MemFtpBreaches(), std::vector<std::string>());
        }
    }
}

TEST_F(ParallelWalk, RefusedExtraConnectionsLeaveTheWalkToTheOnesAccepted)
{
    WalkRun one = Walk("/wide", kOptions[1].opt, 1);
    static unsigned s_accepted;
    for (unsigned accepted : {1u, 2u, 3u}) {
        s_accepted = accepted;
        WalkRun many = Walk("/wide", kOptions[1].opt, 8, [] { g_memFtp.connectionsMax = s_accepted; });
        ExpectSame(one, many, "accepted " + std::to_string(accepted));
    }
}

TEST_F(ParallelWalk, AConnectionLostMidWalkIsReplacedAndItsDirectoryFetchedAgain)
{
    WalkRun one = Walk("/wide", kOptions[0].opt, 1);
    ASSERT_TRUE(one.problems.size() == 2u) << "the refused directory and the refused listing";
    size_t calls = 0;
    {
        Walk("/wide", kOptions[0].opt, 8);
        calls = MemFtpCalls().size();
    }
    static unsigned s_drop;
    for (unsigned at : {8u, 20u, 45u, 90u}) {
        if (at >= calls)
            continue;
        s_drop = at;
        WalkRun many = Walk("/wide", kOptions[0].opt, 8, [] { g_memFtp.dropConnectionAtCall = s_drop; });
        ExpectSame(one, many, "dropped at call " + std::to_string(at));
        EXPECT_EQ(many.hints.missed, 0u) << "at " << at;
    }
}

TEST_F(ParallelWalk, WhereLostConnectionsAreNotReplacedTheWalkEndsAtTheLostDirectory)
{
    // WinINet's answer: a lost connection's directory is not fetched again; the listing is the
    // complete one up to that directory, then a line that says the connection was lost
    WalkRun one = Walk("/wide", kOptions[0].opt, 1);
    const std::string end = g_textStyle.lineEnd;
    static unsigned s_drop;
    int cut = 0;
    for (unsigned at : {20u, 45u, 90u}) {
        s_drop = at;
        WalkRun many = Walk("/wide", kOptions[0].opt, 8, [] {
            g_memFtp.replacesLostConnections = 0;
            g_memFtp.dropConnectionAtCall = s_drop;
        });
        EXPECT_EQ(many.result, 1) << at;
        if (!g_lastWalk.cut) {  // the call dropped was none of a fetch
            ExpectSame(one, many, "dropped at call " + std::to_string(at));
            continue;
        }
        cut++;
        EXPECT_EQ(g_lastWalk.cutReason, "the connection was lost") << at;
        ASSERT_GE(many.text.size(), end.size()) << at;
        size_t last = many.text.rfind(end, many.text.size() - end.size() - 1);
        last = last == std::string::npos ? 0 : last + end.size();
        std::string lastLine = many.text.substr(0, many.text.size() - end.size()).substr(last);
        EXPECT_EQ(lastLine.rfind(g_textStyle.connectionLost, 0), 0u) << at << ": " << lastLine;
        EXPECT_EQ(one.text.compare(0, last, many.text, 0, last), 0)
            << at << ": the lines before are not the complete listing's";
        // the problems before the cut, then the cut itself, in the box that says so
        ASSERT_FALSE(many.problems.empty()) << at;
        EXPECT_EQ(many.problems.back().find(": the connection was lost"),
                  many.problems.back().size() - strlen(": the connection was lost"))
            << many.problems.back();
        EXPECT_NE(many.text.find(g_lastWalk.firstLine + end), std::string::npos) << at;
        EXPECT_EQ(many.messages, std::vector<std::string>{IncompleteMessage(
                                     "<out>", many.problems.size(), g_lastWalk.firstLine, 1)})
            << at;
    }
    EXPECT_GT(cut, 0) << "no drop hit a fetch";
}

// The budget test's tree: directories whose one file has a 4 MiB name, so that a few
// listings fill the budget for listings fetched ahead.
const size_t kAheadName = (4u << 20) - 16;
const unsigned kAheadDirs = 32;
const unsigned kAheadConnections = 4;
// Listings of /ahead that fill the budget: the fetching may stop after that many.
const unsigned kBudgetDirs = (unsigned)(PREFETCH_BUDGET_BYTES / kAheadName);

void ServeAheadTree(void)
{
    const std::string name(kAheadName, 'n');
    for (unsigned i = 0; i < kAheadDirs; i++) {
        char dir[32];
        snprintf(dir, sizeof dir, "/ahead/d%02u", i);
        MemFtpAddFile(std::string(dir) + "/" + name, 1);
    }
    g_memFtp.mark = [] { return (unsigned)TestHostCountPosts(); };
}

// The writer held at its first post (the root's) until the fetchers have stopped with the
// budget full: then how many listings were fetched ahead of it.
int s_heldQuiet;
unsigned s_heldAhead;

void HoldTheWriterUntilQuiet(int posts)
{
    if (posts != 1)
        return;
    s_heldQuiet = MemFtpWaitForQuiet(1 + kBudgetDirs, 120);
    unsigned listed = 0;
    for (const MemFtpCall& c : MemFtpCalls())
        listed += c.name == "RemoteList" && c.ok && c.returnOrder;
    s_heldAhead = listed - (unsigned)posts;
}

TEST_F(ParallelWalk, FetchesRunAheadOfTheWriterUpToTheBudget)
{
    ASSERT_GT(kAheadDirs, kBudgetDirs + kAheadConnections) << "more than the budget holds";
    s_heldQuiet = 0;
    s_heldAhead = 0;
    TestHostOnCount(HoldTheWriterUntilQuiet);
    WalkRun run = Walk("/ahead", TreeWith().Dirs().Sorted(), kAheadConnections, ServeAheadTree);
    TestHostOnCount(NULL);
    std::vector<std::string> lines = {"/ahead"};
    for (unsigned i = 0; i < kAheadDirs; i++) {
        char line[32];
        snprintf(line, sizeof line, "d%02u", i);
        lines.push_back(std::string(i + 1 < kAheadDirs ? "├─" : "└─") + line);
    }
    EXPECT_EQ(run.result, 1);
    EXPECT_EQ(run.text, JoinLines(lines));
    EXPECT_TRUE(TestHostMessages().empty());
    // while the writer stood still, the other directories were fetched until the budget was full
    EXPECT_TRUE(s_heldQuiet) << "the fetching never filled the budget:\n" << CallRecordText();
    EXPECT_GE(s_heldAhead, kBudgetDirs);
    // and never past it: as each listing started, the listings fetched and not yet taken by the
    // writer (the root's among them until it posted) were at most a budget's worth, and those
    // that were under way on the other connections
    std::vector<MemFtpCall> calls = MemFtpCalls();
    unsigned most = 0;
    size_t lists = 0;
    for (const MemFtpCall& c : calls) {
        if (c.name != "RemoteList")
            continue;
        lists++;
        unsigned listed = 0;
        for (const MemFtpCall& d : calls)
            listed += d.name == "RemoteList" && d.ok && d.returnOrder &&
                      d.returnOrder <= c.returnsBefore;
        unsigned ahead = listed - c.mark;
        most = ahead > most ? ahead : most;
    }
    EXPECT_EQ(lists, (size_t)kAheadDirs + 1) << "each directory listed once";
    EXPECT_LE(most, kBudgetDirs + kAheadConnections) << CallRecordText();
    EXPECT_LE(run.connects, (size_t)kAheadConnections);
}

TEST_F(ParallelWalk, AbortKeepsTheSameLinesAsTheSequentialWalk)
{
    for (int at : {1, 7, 30, 120}) {
        WalkRun one = Walk("/wide", kOptions[1].opt, 1, NULL, at);
        WalkRun many = Walk("/wide", kOptions[1].opt, 8, NULL, at);
        EXPECT_EQ(one.result, 0) << at;
        ExpectSame(one, many, "abort at " + std::to_string(at));
    }
}

}  // namespace
