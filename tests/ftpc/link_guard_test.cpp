// The link guard: path tracking over CWD and PWD, and links back up the tree told from
// directories by their unique facts.
#include <gtest/gtest.h>
#include <string.h>

#include "ftpc/link_guard.h"

TEST(LinkGuard, NormalizesAbsolutePaths)
{
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"/", "/"}, {"//", "/"}, {"/a/./b/../c//", "/a/c"}, {"/..", "/"}, {"/a/b/..", "/a"},
        {"/pub/docs/", "/pub/docs"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LinkGuardNormalize(c.in), c.out) << c.in;
}

TEST(LinkGuard, TracksTheDirectoryThroughChanges)
{
    LinkGuard g;
    LinkGuardMoved(&g, "pub");  // relative while nothing is known: still unknown
    EXPECT_EQ(g.where, "");
    LinkGuardAt(&g, "/pub");
    LinkGuardMoved(&g, "docs");
    EXPECT_EQ(g.where, "/pub/docs");
    LinkGuardMoved(&g, "..");
    EXPECT_EQ(g.where, "/pub");
    LinkGuardMoved(&g, "");
    EXPECT_EQ(g.where, "/pub");
    LinkGuardMoved(&g, "/kinds");
    EXPECT_EQ(g.where, "/kinds");
    LinkGuardAt(&g, "C:\\ftp");  // not a Unix path: the guard is off
    EXPECT_EQ(g.where, "");
}

static int Loops(LinkGuard* g, const char* name, const char* unique)
{
    return LinkGuardLoops(g, LinkGuardAncestors(g), name, strlen(name), unique, strlen(unique));
}

TEST(LinkGuard, LinksBackUpTheTreeAreNotDirectories)
{
    LinkGuard g;
    LinkGuardAt(&g, "/");
    LinkGuardSetHere(&g, "root");
    EXPECT_EQ(Loops(&g, "kinds", "k1"), 0);
    EXPECT_EQ(Loops(&g, "other", "o1"), 0);
    LinkGuardMoved(&g, "kinds");
    EXPECT_TRUE(LinkGuardKnowsHere(&g)) << "learnt from the parent's listing";
    EXPECT_EQ(Loops(&g, "loop", "k1"), 1) << "loop -> .";
    EXPECT_EQ(Loops(&g, "up", "root"), 1) << "up -> /";
    EXPECT_EQ(Loops(&g, "side", "o1"), 0) << "a link to a sibling leads nowhere circular";
    EXPECT_EQ(Loops(&g, "sub", "s1"), 0);
    LinkGuardMoved(&g, "sub");
    EXPECT_EQ(Loops(&g, "back", "k1"), 1) << "back -> ..";
    EXPECT_EQ(Loops(&g, "nofact", ""), 0) << "no unique fact: the server's word stands";
}
