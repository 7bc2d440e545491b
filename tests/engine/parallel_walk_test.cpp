// The parallel walk against the sequential one over the in-memory server: the same bytes, the
// same counts and the same problems for every option set, with failures, refused extra
// connections, connections lost mid-walk, and an abort.
#include <gtest/gtest.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "ftp/job.h"
#include "listing/options.h"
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
    MemFtpBreakListing("/wide/a/A", 0, ERROR_INTERNET_EXTENDED_ERROR);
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
    {"tree", 0, 1, 1, 0, 0, 0, 1, 0, ""},
    {"tree_dates_sizes", 0, 1, 1, 1, 1, 1, 1, 0, ""},
    {"tree_unsorted", 0, 1, 1, 0, 0, 0, 0, 0, ""},
    {"tree_no_files", 0, 0, 1, 0, 0, 0, 1, 0, ""},
    {"tree_no_dirs", 0, 1, 0, 1, 0, 1, 1, 0, ""},
    {"list", 1, 1, 0, 0, 0, 0, 1, 0, ""},
    {"list_dirs_dates", 1, 1, 1, 1, 1, 1, 1, 0, ""},
    {"pattern", 0, 1, 1, 0, 0, 0, 1, 1, "*.html;f1*"},
    {"list_pattern_unsorted", 1, 1, 1, 0, 0, 1, 0, 1, "*.jpg"},
};

class ParallelWalk : public ::testing::Test {
protected:
    void SetUp() override { g_abortRequested = 0; }
    void TearDown() override
    {
        EXPECT_EQ(MemFtpOpenHandles(), 0) << CallRecordText();
        MemFtpReset();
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
        r.counts = TestHostCountSum();
        r.problems = TestHostProblems();
        r.connects = MemFtpCallLines("InternetConnectA").size();
        r.hints = MemFtpHints();
        return r;
    }
};

void ExpectSame(const WalkRun& sequential, const WalkRun& parallel, const std::string& id)
{
    EXPECT_EQ(parallel.result, sequential.result) << id;
    EXPECT_EQ(parallel.text, sequential.text) << id;
    EXPECT_EQ(parallel.counts, sequential.counts) << id;
    EXPECT_EQ(parallel.problems, sequential.problems) << id;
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
#ifndef _WIN32
    EXPECT_GT(followed, 0u);
#else
    (void)followed;  // the platform drops hints: WinINet sends nothing ahead
#endif
    // the wide tree really is fetched over several connections
    EXPECT_GT(Walk("/wide", kOptions[0].opt, 8).connects, 1u);
}

TEST_F(ParallelWalk, RefusedExtraConnectionsLeaveTheWalkToTheOnesAccepted)
{
    WalkRun one = Walk("/wide", kOptions[1].opt, 1);
    static unsigned s_accepted;
    for (unsigned accepted : {1u, 2u, 3u}) {
        s_accepted = accepted;
        WalkRun many = Walk("/wide", kOptions[1].opt, 8, [] { g_memFtp.connectionsMax = s_accepted; });
        ExpectSame(one, many, "accepted " + std::to_string(accepted));
        EXPECT_TRUE(TestHostMessages().empty()) << accepted;
    }
}

TEST_F(ParallelWalk, AConnectionLostMidWalkIsReplacedAndItsDirectoryFetchedAgain)
{
    if (!kPlatformReplacesLostConnections)
        GTEST_SKIP() << "WinINet may pass a cut listing for whole: a lost connection ends the walk";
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
        EXPECT_TRUE(TestHostMessages().empty()) << "at " << at << ": " << TestHostMessages()[0].text;
    }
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
