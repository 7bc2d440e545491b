// Memory running out in the middle of a listing: the call fails as out of memory (never a
// shorter listing passed as whole), and the session is either still in step with the server or
// marked lost, never out of step. Its own program, since it replaces operator new.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "ftpc/ftp_listing.h"
#include "ftpc/ftp_session.h"
#include "tests/ftpc/smoke_server.h"

#include "tests/ftpc/failing_new.h"

namespace {

const int kFiles = 3000;  // about 250 KB of MLSD: several reads of the data connection

// The smoke tree, and a directory of many files in it.
struct BigTree {
    std::string root;
    Server server[2];  // LIST, MLSD
    BigTree() {
        root = MakeTree();
        std::string dir = root + "/many";
        std::string cmd = "mkdir '" + dir + "' && cd '" + dir + "' && seq -f 'file-with-a-longer-name-%05g.txt' 1 " +
                          std::to_string(kFiles) + " | xargs touch";
        if (system(cmd.c_str()) != 0) root.clear();
        for (int mlsd = 0; mlsd < 2; mlsd++) server[mlsd] = StartServer("127.0.0.1", root, mlsd);
    }
    ~BigTree() {
        for (Server& s : server) StopServer(&s);
        RemoveTree(root);
    }
};

// One for the whole program, its servers stopped at the end.
struct TreeEnvironment : ::testing::Environment {
    BigTree* tree = NULL;
    void TearDown() override { delete tree; }
};
TreeEnvironment* g_environment =
    static_cast<TreeEnvironment*>(::testing::AddGlobalTestEnvironment(new TreeEnvironment));

BigTree* Tree() {
    if (!g_environment->tree) g_environment->tree = new BigTree();
    return g_environment->tree;
}

struct Mode {
    const char* id;
    int passive;
    int mlsd;
};

class OutOfMemory : public ::testing::TestWithParam<Mode> {};

// Lists /many with the failure armed by `arm`; returns the result and checks what follows.
void ListWithFailure(const Mode& m, void (*arm)(long), long value, int* failed) {
    BigTree* tree = Tree();
    ASSERT_NE(tree->server[m.mlsd].port, 0u);
    FtpSession s;
    FtpOptions o;
    o.passive = m.passive;
    ASSERT_EQ(FtpSessionOpen(&s, "127.0.0.1", tree->server[m.mlsd].port, "user", "pass", o), kFtpOk);
    std::string path;
    ASSERT_EQ(FtpChangeDirectory(&s, "/many"), kFtpOk);
    FtpListing listing;
    arm(value);
    FtpResult r = FtpListDirectory(&s, NULL, 0, &listing);
    g_allocationsLeft = -1;
    g_failAbove = 0;
    *failed = r != kFtpOk;
    if (r == kFtpOk) {
        EXPECT_EQ(FtpListingCount(&listing), (size_t)kFiles) << "a listing that passed is whole";
    } else {
        EXPECT_EQ(r, kFtpNoMemory) << FtpResultText(r);
        EXPECT_EQ(FtpListingCount(&listing), 0u) << "nothing of a failed listing is handed out";
    }
    if (s.broken) {
        EXPECT_EQ(FtpPrintWorkingDirectory(&s, &path), kFtpConnectionLost);
        EXPECT_EQ(FtpListDirectory(&s, NULL, 0, &listing), kFtpConnectionLost);
    } else {
        // In step: each call gets its own answer.
        EXPECT_EQ(FtpPrintWorkingDirectory(&s, &path), kFtpOk);
        EXPECT_EQ(path, "/many");
        EXPECT_EQ(FtpListDirectory(&s, NULL, 0, &listing), kFtpOk);
        EXPECT_EQ(FtpListingCount(&listing), (size_t)kFiles);
        EXPECT_EQ(FtpChangeDirectory(&s, "/sub dir"), kFtpOk);
        EXPECT_EQ(FtpListDirectory(&s, NULL, 0, &listing), kFtpOk);
        EXPECT_EQ(FtpListingCount(&listing), 1u);
    }
    FtpSessionClose(&s);
}

void FailAllocation(long n) { g_allocationsLeft = n; }
void FailAbove(long size) { g_failAbove = (size_t)size; }

TEST_P(OutOfMemory, AnyAllocationOfAListingFailing) {
    // The first few dozen allocations one by one, then further apart: each run fails one.
    for (long n = 0;; n = n < 60 ? n + 1 : n * 3 / 2) {
        SCOPED_TRACE("allocation " + std::to_string(n));
        int failed = 0;
        ListWithFailure(GetParam(), FailAllocation, n, &failed);
        if (HasFatalFailure() || !failed) break;  // past the listing's last allocation
    }
}

TEST_P(OutOfMemory, ALargeBlockFailingMidListing) {
    // The listing's storage grows past each size in turn while its data is still coming.
    for (long size : {4096L, 16384L, 65536L, 131072L}) {
        SCOPED_TRACE("blocks above " + std::to_string(size));
        int failed = 0;
        ListWithFailure(GetParam(), FailAbove, size, &failed);
        EXPECT_TRUE(failed);
    }
}

const Mode kModes[] = {
    {"passive_mlsd", 1, 1}, {"active_mlsd", 0, 1}, {"passive_list", 1, 0}, {"active_list", 0, 0},
};
INSTANTIATE_TEST_SUITE_P(Pyftpdlib, OutOfMemory, ::testing::ValuesIn(kModes),
                         [](const ::testing::TestParamInfo<Mode>& info) { return std::string(info.param.id); });

}  // namespace
