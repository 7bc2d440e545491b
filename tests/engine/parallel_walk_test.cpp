// The parallel walk and the walk that lists directories many at once by path, against the
// sequential one over the in-memory server with the fast paths off: the same bytes, the same
// counts and the same problems for every option set, with failures, refused extra connections,
// directories asked again, connections lost mid-walk and mid-batch, and an abort.
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <atomic>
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
    std::vector<std::string> messages;  // the job's, "<out>" for the listing file's path
    size_t lists;        // RemoteList calls that succeeded
    size_t batches;      // RemoteListPaths calls
    size_t byPath;       // directories they listed
    size_t widestBatch;  // the most paths one of them asked for
};

// How directories may be listed by path: the server's answers (MemFtpServer::listPaths,
// listPathsExact) and the walk's option.
struct FastMode {
    const char* id;
    int listPaths;
    int exact;
    int noFastPaths;
};

// The walk every other is held against: the fast paths turned off, where the server would list
// by path.
const FastMode kSlow = {"off", 1, 1, 1};
const FastMode kFastModes[] = {
    {"declined", 0, 0, 0},
    {"by_path", 1, 1, 0},
    {"proven_first", 2, 1, 0},  // each connection lists one directory before it lists by path
    {"inexact", 1, 0, 0},       // by path only where no dates are shown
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
             int abortAt = 0, const FastMode& fast = kSlow)
    {
        MemFtpReset();
        ServeSmallTrees();
        ServeWideTree();
        g_memFtp.listPaths = fast.listPaths;
        g_memFtp.listPathsExact = fast.exact;
        if (inject)
            inject();
        TestHostReset();
        TestHostAbortAtCount(abortAt);
        g_abortRequested = 0;
        Apply(o);
        g_options.NoFastPaths = fast.noFastPaths;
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
        r.lists = 0;
        r.batches = 0;
        r.byPath = 0;
        r.widestBatch = 0;
        for (const MemFtpCall& c : MemFtpCalls()) {
            r.lists += c.name == "RemoteList" && c.ok;
            if (c.name != "RemoteListPaths")
                continue;
            r.batches++;
            r.byPath += c.listed.size();
            r.widestBatch = std::max(r.widestBatch, c.paths.size());
        }
        if (fast.noFastPaths || !fast.listPaths) {
            EXPECT_EQ(r.batches, 0u) << root << " x" << connections;
        }
        if (fast.noFastPaths) {
            EXPECT_TRUE(MemFtpCallLines("RemoteCanListPaths").empty()) << "not even asked";
        }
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
    for (const char* root : {"/wide", "/pub", "/engine/mixed", "/"}) {
        for (const NamedOpt& named : kOptions) {
            const Opt& o = named.opt;
            WalkRun one = Walk(root, o, 1);
            ASSERT_EQ(one.connects, 1u);
            for (int n : {2, 3, 8}) {
                WalkRun many = Walk(root, o, n);
                ExpectSame(one, many, std::string(root) + " " + named.id + " x" + std::to_string(n));
                EXPECT_LE(many.connects, (size_t)n);
            }
        }
    }
    // the wide tree really is fetched over several connections
    EXPECT_GT(Walk("/wide", kOptions[0].opt, 8).connects, 1u);
}

// The forms of the command line the fast walk is held to, with every option set above.
struct NamedForm {
    const char* id;
    Form form;
};

const NamedForm kForms[] = {
    {"plain", FormWith()},
    {"json", FormWith().Json()},
    {"dirsfirst_human", FormWith().DirsFirst().HumanSizes()},
    {"depth_2", FormWith().MaxDepth(2)},
    {"exclude", FormWith().Exclude("[ab]").Exclude("d")},
    {"json_dirsfirst_depth_3", FormWith().Json().DirsFirst().MaxDepth(3)},
};

TEST_F(ParallelWalk, ListingByPathWritesTheSameBytesForEveryOptionSet)
{
    size_t batched = 0;
    for (const char* root : {"/wide", "/"}) {
        for (const NamedForm& form : kForms) {
            ApplyForm(form.form);
            for (const NamedOpt& named : kOptions) {
                const Opt& o = named.opt;
                WalkRun one = Walk(root, o, 1);
                for (const FastMode& mode : kFastModes) {
                    for (int n : {1, 8}) {
                        std::string id = std::string(root) + " " + form.id + " " + named.id + " " +
                                         mode.id + " x" + std::to_string(n);
                        WalkRun fast = Walk(root, o, n, NULL, 0, mode);
                        ExpectSame(one, fast, id);
                        // each directory listed once, whichever way
                        EXPECT_EQ(fast.lists + fast.byPath, one.lists) << id;
                        int dated = o.fileDates || o.dirDates || form.form.form.json;
                        if (mode.listPaths && !o.usePattern && (mode.exact || !dated)) {
                            EXPECT_GT(fast.byPath, 0u) << id;
                        } else {
                            EXPECT_EQ(fast.batches, 0u) << id;
                        }
                        batched += fast.batches;
                    }
                }
            }
        }
    }
    ApplyForm(FormWith());
    EXPECT_GT(batched, 0u);
}

// 8 directories of 8 directories of 8 directories, each of those with one file: 584
// directories below /many.
void ServeManyTree(void)
{
    for (int i = 0; i < 8; i++)
        for (int j = 0; j < 8; j++)
            for (int k = 0; k < 8; k++)
                MemFtpAddFile("/many/d" + std::to_string(i) + "/d" + std::to_string(j) + "/d" +
                                  std::to_string(k) + "/f.txt",
                              (uint64_t)(i * 64 + j * 8 + k));
}

TEST_F(ParallelWalk, BatchesCarryManyDirectoriesEachOnce)
{
    const Opt o = TreeWith().Files().Dirs().Sizes().Sorted();
    WalkRun one = Walk("/many", o, 1, ServeManyTree);
    ASSERT_EQ(one.lists, 585u);
    for (int n : {1, 2, 8}) {
        std::string id = "x" + std::to_string(n);
        WalkRun fast = Walk("/many", o, n, ServeManyTree, 0, kFastModes[1]);
        ExpectSame(one, fast, id);
        EXPECT_EQ(fast.lists + fast.byPath, one.lists) << id;
        EXPECT_EQ(fast.lists, 0u) << id << ": the server lists by path from the first";
        // far fewer calls than directories: batches as wide as allowed but while the first
        // listings show how large they are, and over several connections (which the server
        // here answers at once, so that what waits is shared out as it comes) still many
        // directories a call
        EXPECT_GE(fast.widestBatch, (size_t)(n == 1 ? PREFETCH_PATHS_PER_CALL : 16)) << id << "\n"
                                                                            << CallRecordText();
        EXPECT_LE(fast.widestBatch, (size_t)PREFETCH_PATHS_PER_CALL) << id;
        EXPECT_LE(fast.batches * (n == 1 ? 16 : 8), fast.byPath) << id << "\n" << CallRecordText();
    }
    // the wide tree's refused directory and broken listing are asked again and fetched the
    // usual way, where their faults show as in the sequential walk
    WalkRun wide = Walk("/wide", o, 8, NULL, 0, kFastModes[1]);
    ExpectSame(Walk("/wide", o, 1), wide, "wide");
    std::vector<std::string> cwds = MemFtpCallLines("RemoteChangeDirectory");
    for (const char* path : {"/wide/b/c", "/wide/a/A"})
        EXPECT_NE(std::find(cwds.begin(), cwds.end(), std::string("RemoteChangeDirectory ") + path),
                  cwds.end())
            << path;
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
        for (const FastMode& mode : {kSlow, kFastModes[1]}) {
            ApplyForm(c.form);
            const Opt& o = kOptions[0].opt;
            WalkRun one = Walk("/wide", o, 1);
            WalkRun many = Walk("/wide", o, 8, NULL, 0, mode);
            // every directory asked for, entered or listed by path
            std::vector<std::string> asked;
            for (const MemFtpCall& call : MemFtpCalls()) {
                if (call.name == "RemoteChangeDirectory")
                    asked.push_back(call.args);
                if (call.name == "RemoteListPaths")
                    asked.insert(asked.end(), call.paths.begin(), call.paths.end());
            }
            ApplyForm(FormWith());
            std::string id = std::string(c.id) + " " + mode.id;
            ExpectSame(one, many, id);
            EXPECT_TRUE(many.problems.empty()) << id;
            for (const std::string& path : asked)
                for (const std::string& not_entered : c.notEntered)
                    EXPECT_NE(path.find(not_entered), 0u) << id << ": " << path;
            EXPECT_NE(std::find(asked.begin(), asked.end(), "/wide"), asked.end()) << id;
        }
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

// The listings a call that has returned brought: a RemoteList that succeeded, or the
// directories a RemoteListPaths listed.
unsigned Listings(const MemFtpCall& c)
{
    if (!c.returnOrder)
        return 0;
    return (c.name == "RemoteList" && c.ok) + (unsigned)c.listed.size();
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
        listed += Listings(c);
    s_heldAhead = listed - (unsigned)posts;
}

TEST_F(ParallelWalk, FetchesRunAheadOfTheWriterUpToTheBudget)
{
    ASSERT_GT(kAheadDirs, kBudgetDirs + kAheadConnections) << "more than the budget holds";
    for (const FastMode& mode : {kSlow, kFastModes[1]}) {
        s_heldQuiet = 0;
        s_heldAhead = 0;
        TestHostOnCount(HoldTheWriterUntilQuiet);
        WalkRun run = Walk("/ahead", TreeWith().Dirs().Sorted(), kAheadConnections, ServeAheadTree,
                           0, mode);
        TestHostOnCount(NULL);
        std::vector<std::string> lines = {"/ahead"};
        for (unsigned i = 0; i < kAheadDirs; i++) {
            char line[32];
            snprintf(line, sizeof line, "d%02u", i);
            lines.push_back(std::string(i + 1 < kAheadDirs ? "├─" : "└─") + line);
        }
        EXPECT_EQ(run.result, 1) << mode.id;
        EXPECT_EQ(run.text, JoinLines(lines)) << mode.id;
        EXPECT_TRUE(TestHostMessages().empty()) << mode.id;
        // while the writer stood still, the other directories were fetched until the budget was
        // full
        EXPECT_TRUE(s_heldQuiet) << mode.id << ": the fetching never filled the budget:\n"
                                 << CallRecordText();
        EXPECT_GE(s_heldAhead, kBudgetDirs) << mode.id;
        // and never past it: as each listing call started, the listings fetched and not yet
        // taken by the writer (the root's among them until it posted) were at most a budget's
        // worth, and those that were under way on the other connections (by path: a batch is no
        // larger than the budget's room at the mean size of the listings fetched before it)
        std::vector<MemFtpCall> calls = MemFtpCalls();
        unsigned most = 0;
        size_t fetched = 0;
        for (const MemFtpCall& c : calls) {
            if (c.name != "RemoteList" && c.name != "RemoteListPaths")
                continue;
            fetched += c.name == "RemoteList" ? 1 : c.listed.size();
            unsigned listed = 0;
            for (const MemFtpCall& d : calls)
                if (d.returnOrder && d.returnOrder <= c.returnsBefore)
                    listed += Listings(d);
            unsigned ahead = listed - c.mark;
            most = ahead > most ? ahead : most;
        }
        EXPECT_EQ(fetched, (size_t)kAheadDirs + 1) << mode.id << ": each directory listed once";
        EXPECT_LE(most, kBudgetDirs + kAheadConnections) << mode.id << "\n" << CallRecordText();
        EXPECT_LE(run.connects, (size_t)kAheadConnections) << mode.id;
        if (mode.listPaths && !mode.noFastPaths) {
            EXPECT_GT(run.batches, 0u);
        }
    }
}

TEST_F(ParallelWalk, AbortKeepsTheSameLinesAsTheSequentialWalk)
{
    for (int at : {1, 7, 30, 120}) {
        WalkRun one = Walk("/wide", kOptions[1].opt, 1, NULL, at);
        WalkRun many = Walk("/wide", kOptions[1].opt, 8, NULL, at);
        EXPECT_EQ(one.result, 0) << at;
        ExpectSame(one, many, "abort at " + std::to_string(at));
        for (int n : {1, 8}) {
            WalkRun fast = Walk("/wide", kOptions[1].opt, n, NULL, at, kFastModes[1]);
            ExpectSame(one, fast, "abort at " + std::to_string(at) + " by path x" +
                                      std::to_string(n));
        }
    }
}

TEST_F(ParallelWalk, DirectoriesAskedAgainAreFetchedTheUsualWay)
{
    // chosen paths asked again: a plain one, the refused one, one with a broken listing (asked
    // again by the server anyway), a deep one, and the root
    static const std::vector<std::string> kAgain = {"/wide/A", "/wide/b/c", "/wide/a/A",
                                                    "/wide/z/d/d/d", "/wide/c/c/b", "/wide"};
    const Opt o = TreeWith().Files().Dirs().FileDates().Sizes().Sorted();
    WalkRun one = Walk("/wide", o, 1);
    for (int n : {1, 3, 8}) {
        WalkRun fast = Walk("/wide", o, n, [] { g_memFtp.askAgain = kAgain; }, 0, kFastModes[1]);
        std::string id = "x" + std::to_string(n);
        ExpectSame(one, fast, id);
        EXPECT_EQ(fast.lists + fast.byPath, one.lists) << id;
        EXPECT_GT(fast.byPath, 0u) << id;
        std::vector<std::string> cwds = MemFtpCallLines("RemoteChangeDirectory");
        for (const std::string& path : kAgain)
            EXPECT_NE(std::find(cwds.begin(), cwds.end(), "RemoteChangeDirectory " + path),
                      cwds.end())
                << path << " " << id;
    }
}

TEST_F(ParallelWalk, AConnectionLostMidBatchIsReplacedNothingLostOrListedTwice)
{
    const Opt o = TreeWith().Files().Dirs().Sizes().Sorted();
    WalkRun one = Walk("/wide", o, 1);
    size_t batches = Walk("/wide", o, 8, NULL, 0, kFastModes[1]).batches;
    ASSERT_GE(batches, 4u);
    static unsigned s_batch, s_after;
    int lost = 0;
    for (unsigned batch : {1u, 2u, 3u, (unsigned)batches / 2, (unsigned)batches}) {
        for (unsigned after : {0u, 1u, 5u}) {
            s_batch = batch;
            s_after = after;
            for (int n : {1, 8}) {
                std::string id = "batch " + std::to_string(batch) + " after " +
                                 std::to_string(after) + " x" + std::to_string(n);
                WalkRun fast = Walk("/wide", o, n, [] {
                    g_memFtp.loseBatch = s_batch;
                    g_memFtp.loseBatchAfter = s_after;
                }, 0, kFastModes[1]);
                size_t dropped = 0;
                for (const MemFtpCall& c : MemFtpCalls())
                    dropped += c.name == "RemoteListPaths" && c.failure == kRemoteLost;
                if (n == 1 && dropped) {
                    // the walk's own connection is never replaced: the walk ends at the
                    // directory the writer waited for, unless the batch had listed it
                    EXPECT_EQ(fast.result, 1) << id;
                    if (g_lastWalk.cut) {
                        EXPECT_EQ(g_lastWalk.cutReason, "the connection was lost") << id;
                        EXPECT_EQ(one.text.compare(0, fast.text.rfind(g_textStyle.connectionLost),
                                                   fast.text, 0,
                                                   fast.text.rfind(g_textStyle.connectionLost)),
                                  0)
                            << id;
                    }
                    continue;
                }
                lost += dropped > 0;
                ExpectSame(one, fast, id);
                EXPECT_EQ(fast.lists + fast.byPath, one.lists) << id;
                if (dropped) {
                    EXPECT_GT(fast.connects, 1u) << id;
                }
            }
        }
    }
    EXPECT_GT(lost, 0) << "no batch lost its connection";
}

TEST_F(ParallelWalk, AnAbortMidBatchEndsTheWalkWithCompleteLines)
{
    const Opt o = TreeWith().Files().Dirs().Sorted();
    WalkRun one = Walk("/wide", o, 1);
    // the abort comes after the first listing of the nth batch that lists more than one
    static std::atomic<unsigned> s_wide, s_batch;
    for (unsigned batch : {1u, 2u, 3u}) {
        s_batch = batch;
        for (int n : {1, 8}) {
            std::string id = "batch " + std::to_string(batch) + " x" + std::to_string(n);
            s_wide = 0;
            WalkRun fast = Walk("/wide", o, n, [] {
                g_memFtp.inBatch = [](unsigned, size_t handedOut) {
                    if (handedOut == 1 && ++s_wide == s_batch)
                        RequestJobAbort();
                };
            }, 0, kFastModes[1]);
            ASSERT_GE(s_wide.load(), batch) << id;
            EXPECT_EQ(fast.result, 0) << id;
            EXPECT_EQ(one.text.compare(0, fast.text.size(), fast.text), 0)
                << id << ": the lines written are the complete listing's first";
            EXPECT_LT(fast.text.size(), one.text.size()) << id;
            ASSERT_LE(fast.problems.size(), one.problems.size()) << id;
            EXPECT_TRUE(std::equal(fast.problems.begin(), fast.problems.end(), one.problems.begin()))
                << id << ": no problem but those of the lines written";
            g_abortRequested = 0;
        }
    }
}

}  // namespace
