// The link guard: path tracking over CWD and PWD, the facts it asks for (and only once), links
// back up the tree told from directories by their unique facts, and the memory it keeps.
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <utility>
#include <vector>

#include "ftpc/ftp_limits.h"
#include "ftpc/link_guard.h"

namespace {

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
    // Each step from where the previous one left: 'P' a PWD answer, 'C' a CWD that succeeded.
    struct Step {
        char kind;
        const char* text;
        const char* where;  // "" when the guard cannot know
    } steps[] = {
        {'C', "pub", ""},  // relative while nothing is known: still unknown
        {'P', "/pub", "/pub"},
        {'C', "docs", "/pub/docs"},
        {'C', "..", ""},  // after a link only the server knows where ".." leads
        {'P', "/pub", "/pub"},
        {'C', "", "/pub"},
        {'C', "/kinds", "/kinds"},  // absolute: the walker's way
        {'C', "/client/guard/w/links/", "/client/guard/w/links"},
        {'C', "/client//guard/./w", "/client/guard/w"},
        {'C', "a/b c/./d", "/client/guard/w/a/b c/d"},
        {'C', "x/../y", ""},
        {'C', "/", "/"},
        {'C', "~ftp", ""},  // a home directory
        {'C', "/q/a\"b\"c", "/q/a\"b\"c"},
        {'P', "C:\\ftp", ""},  // not a Unix path: the guard is off
        {'C', "sub", ""},
        {'C', "/pub", "/pub"},
    };
    LinkGuard g;
    for (const Step& s : steps) {
        if (s.kind == 'P')
            LinkGuardAt(&g, s.text);
        else
            LinkGuardMoved(&g, s.text);
        EXPECT_EQ(LinkGuardWhere(&g), s.where) << s.kind << " " << s.text;
    }
}

typedef std::vector<std::pair<const char*, const char*>> Dirs;  // name, unique fact

// One listing of the current directory's subdirectories: the names handed out as files.
std::string List(LinkGuard* g, const Dirs& dirs, int complete = 1)
{
    std::string loops;
    LinkGuardBeginListing(g);
    for (auto& d : dirs)
        if (LinkGuardEntry(g, d.first, strlen(d.first), d.second, strlen(d.second)))
            loops += std::string(loops.empty() ? "" : "|") + d.first;
    LinkGuardEndListing(g, complete);
    return loops;
}

// The paths the guard wants asked with MLST, answered from `facts` (path, fact).
std::string AskAll(LinkGuard* g, const Dirs& facts)
{
    std::string asked, path;
    while (LinkGuardNextUnknown(g, &path)) {
        asked += (asked.empty() ? "" : "|") + path;
        std::string unique;
        for (auto& f : facts)
            if (path == f.first)
                unique = f.second;
        LinkGuardLearnt(g, path, unique);
    }
    return asked;
}

TEST(LinkGuard, LinksBackUpTheTreeAreNotDirectories)
{
    LinkGuard g;
    LinkGuardAt(&g, "/");
    EXPECT_EQ(AskAll(&g, {{"/", "root"}}), "/");
    EXPECT_EQ(List(&g, {{"kinds", "k1"}, {"other", "o1"}}), "");
    LinkGuardMoved(&g, "kinds");
    EXPECT_EQ(AskAll(&g, {}), "") << "learnt from the parent's listing";
    EXPECT_EQ(List(&g, {{"loop", "k1"}, {"up", "root"}, {"side", "o1"}, {"sub", "s1"}, {"nofact", ""}}),
              "loop|up")
        << "loop -> . and up -> / are links back; side leads to a sibling, nofact has no fact";
    LinkGuardMoved(&g, "sub");
    EXPECT_EQ(List(&g, {{"back", "k1"}, {"top", "root"}, {"deeper", "d1"}}), "back|top");
}

TEST(LinkGuard, AsksEachDirectoryAboveTheWalkRootOncePerConnection)
{
    const Dirs facts = {{"/", "r"}, {"/a", "a"}, {"/a/b", "b"}, {"/a/b/w", "w"}, {"/x", "x"}};
    LinkGuard g;
    LinkGuardMoved(&g, "/a/b/w");  // a walk starting at /a/b/w: everything above is asked
    EXPECT_EQ(AskAll(&g, facts), "/|/a|/a/b|/a/b/w");
    EXPECT_EQ(List(&g, {{"links", "l"}, {"up", "w"}, {"top", "a"}, {"slash", "r"}}), "up|top|slash");
    LinkGuardMoved(&g, "/a/b/w/links");
    EXPECT_EQ(AskAll(&g, facts), "") << "links: from /a/b/w's listing";
    EXPECT_EQ(List(&g, {{"self", "l"}, {"b", "b"}}), "self|b");
    LinkGuardMoved(&g, "/x");
    EXPECT_EQ(AskAll(&g, facts), "/x") << "/ stays known";
    LinkGuardMoved(&g, "/a/b/w");
    EXPECT_EQ(AskAll(&g, facts), "") << "asked once per connection";
    EXPECT_EQ(List(&g, {{"up", "w"}}), "up");
    // The server gave no fact for /x/y, or refused MLST: not asked again, and the guard goes on
    // with what it knows.
    LinkGuardMoved(&g, "/x/y");
    EXPECT_EQ(AskAll(&g, facts), "/x/y");
    LinkGuardMoved(&g, "/x");
    LinkGuardMoved(&g, "/x/y");
    EXPECT_EQ(AskAll(&g, facts), "");
    EXPECT_EQ(List(&g, {{"up", "x"}, {"same", "r"}, {"d", "d"}}), "up|same");
}

TEST(LinkGuard, AListingsOwnFactSavesTheQuestion)
{
    LinkGuard g;
    LinkGuardAt(&g, "/a");
    LinkGuardSetHere(&g, "a");  // MLSD's type=cdir line
    EXPECT_EQ(AskAll(&g, {{"/", "r"}}), "/");
    EXPECT_EQ(List(&g, {{"self", "a"}}), "self");
}

TEST(LinkGuard, ASubdirectoryMissingFromACompleteListingIsNotAsked)
{
    LinkGuard g;
    LinkGuardAt(&g, "/");
    AskAll(&g, {{"/", "r"}});
    List(&g, {{"listed", "l"}}, 1);
    LinkGuardMoved(&g, "unlisted");  // listed without a fact, or not as a directory
    EXPECT_EQ(AskAll(&g, {}), "");
    LinkGuardMoved(&g, "/");
    List(&g, {{"listed", "l"}}, 0);  // a search text left some out
    LinkGuardMoved(&g, "unlisted");
    EXPECT_EQ(AskAll(&g, {}), "/unlisted");
}

TEST(LinkGuard, KeepsOnlyTheSubdirectoriesOfTheCurrentPath)
{
    LinkGuard g;
    LinkGuardAt(&g, "/");
    AskAll(&g, {{"/", "r"}});
    // 1000 subdirectories, their facts starting with `tag` (one letter).
    auto listAll = [](LinkGuard* guard, char tag) {
        LinkGuardBeginListing(guard);
        for (int i = 0; i < 1000; i++) {
            std::string name = "directory-" + std::to_string(i);
            std::string unique = tag + std::to_string(i);
            LinkGuardEntry(guard, name.c_str(), name.size(), unique.c_str(), unique.size());
        }
        LinkGuardEndListing(guard, 1);
    };
    listAll(&g, 'a');
    size_t rootBytes = g.childBytes;
    EXPECT_GT(rootBytes, 0u);
    EXPECT_LE(rootBytes, 1000u * (16 + 4 + 2 + 4)) << "names, facts, terminators and an index";
    LinkGuardMoved(&g, "directory-7");
    EXPECT_EQ(AskAll(&g, {}), "");
    listAll(&g, 'b');
    EXPECT_EQ(g.childBytes, 2 * rootBytes);
    LinkGuardMoved(&g, "/directory-8");  // directory-7's subdirectories are let go
    EXPECT_EQ(g.childBytes, rootBytes);
    EXPECT_EQ(AskAll(&g, {}), "");
    LinkGuardMoved(&g, "/");
    listAll(&g, 'c');  // a new listing of a directory replaces its last one
    EXPECT_EQ(g.childBytes, rootBytes);
    LinkGuardAt(&g, "C:\\");
    EXPECT_EQ(g.childBytes, 0u);
}

TEST(LinkGuard, BeyondItsCapItAsksInstead)
{
    LinkGuard g;
    LinkGuardAt(&g, "/");
    AskAll(&g, {{"/", "r"}});
    std::string unique(8000, 'u');
    auto nameOf = [](size_t i) {
        char suffix[16];
        snprintf(suffix, sizeof suffix, "%06zu", i);
        return std::string(8000, 'n') + suffix;
    };
    size_t each = nameOf(0).size() + unique.size() + 2 + 4;
    size_t fits = kLinkGuardBytesMax / each;
    LinkGuardBeginListing(&g);
    for (size_t i = 0; i <= fits; i++) {
        std::string n = nameOf(i);
        LinkGuardEntry(&g, n.c_str(), n.size(), unique.c_str(), unique.size());
    }
    EXPECT_EQ(LinkGuardEntry(&g, "up", 2, "r", 1), 1) << "still a guard past the cap";
    LinkGuardEndListing(&g, 1);
    EXPECT_LE(g.childBytes, kLinkGuardBytesMax);
    LinkGuardMoved(&g, nameOf(fits - 1).c_str());
    EXPECT_EQ(AskAll(&g, {}), "") << "kept";
    LinkGuardMoved(&g, ("/" + nameOf(fits)).c_str());
    EXPECT_EQ(AskAll(&g, {}), "/" + nameOf(fits)) << "left out: asked";
}

}  // namespace
