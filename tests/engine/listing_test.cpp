// The walker and the listing format against the real servers of the fixture.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "ftp/job.h"
#include "listing/fetch.h"
#include "listing/options.h"
#include "listing/remote.h"
#include "listing/text_style.h"
#include "listing/walker.h"
#include "tests/engine/engine_env.h"
#include "tests/engine/real_server_test.h"
#include "tests/engine/test_host.h"

namespace {

// Runs the listing job against the fixture's real servers and compares the file it writes with the
// exact lines expected of a known tree. Most tests go through ListingOf, which applies the
// options, runs the job, checks the message boxes and the walk's problem count, then reads and
// deletes the file. The last test opens a connection itself and calls WriteListing directly.
// Options, the last walk's record and the host's messages are shared state, so a check belongs to
// the job run just before it.
const Opt kTree = {0, 1, 1, 0, 0, 0, 1, 0, ""};

// The listing the job writes of `directory`. A walk with problems is reported in one box:
// `problems` of them, the first one's error line `firstProblem`.
std::string ListingOf(const TestServer& server, const std::string& directory, const Opt& o,
                      int* result = NULL, unsigned long problems = 0,
                      const std::string& firstProblem = std::string())
{
    // The options must be in place before the job starts, because RunJob is handed only the
    // connection text and the output path.
    Apply(o);
    std::string path = ListingPath("listing.txt");
    int r = RunJob(ConnectionFor(server, directory), path);
    // A caller that passes result takes over the check of the return value. Without it anything
    // but 1 fails, and that holds for walks with problems too: a refused directory still ends in
    // 1.
    if (result)
        *result = r;
    else
        EXPECT_EQ(r, 1) << server.name << " " << directory;
    std::vector<HostMessage> messages = TestHostMessages();
    if (problems == 0) {
        // The streamed messages[0] is evaluated only when the expectation fails, and then the
        // vector has an element.
        EXPECT_TRUE(messages.empty()) << server.name << ": " << messages[0].text;
    } else {
        EXPECT_EQ(g_lastWalk.problems, problems) << server.name;
        EXPECT_EQ(messages.size(), 1u) << server.name;
        // A failed EXPECT does not leave the function, so without this guard a missing box would
        // mean reading messages[0] of an empty vector. ASSERT is no way out here, since it needs a
        // function returning void.
        if (!messages.empty()) {
            EXPECT_EQ(messages[0].text, IncompleteMessage(path, problems, firstProblem))
                << server.name;
        }
    }
    std::string text = ReadWhole(path);
    // Deleted once read, so that a later job which writes nothing cannot pass on this one's text.
    remove(path.c_str());
    return text;
}

// Times as each client reads them: MLSD gives seconds; a LIST line of an old file only its day
// (Wine's WinINet then says 12:00:00).
std::string OldTime(const TestServer& s, const char* exact)
{
#ifdef _WIN32
    (void)s;
    (void)exact;
    return "12:00:00";
#else
    return ListsWithMlsd(s.name) ? exact : "00:00:00";
#endif
}

class Listing : public RealServerTest {};

TEST_P(Listing, TreeAndListFormatsOfTheBasicExample)
{
    const TestServer& s = Server();
    struct Case {
        const char* id;
        // The first option switches from tree drawing to full paths, the second shows files, the
        // third directories. The root line counts as a directory line and goes with them. Hidden
        // directories still indent their files ("│  ├─a.txt" without docs above it), while hidden
        // files do not count for the branches: docs then gets the closing "└─".
        Opt opt;
        std::vector<std::string> lines;
    } cases[] = {
        {"tree", kTree, {"/pub", "├─docs", "│  ├─a.txt", "│  └─b.txt", "└─readme.txt"}},
        {"list_with_directories", {1, 1, 1, 0, 0, 0, 1, 0, ""},
         {"/pub", "/pub/docs", "/pub/docs/a.txt", "/pub/docs/b.txt", "/pub/readme.txt"}},
        {"list_without_directories", {1, 1, 0, 0, 0, 0, 1, 0, ""},
         {"/pub/docs/a.txt", "/pub/docs/b.txt", "/pub/readme.txt"}},
        {"hidden_directory_lines", {0, 1, 0, 0, 0, 0, 1, 0, ""},
         {"│  ├─a.txt", "│  └─b.txt", "└─readme.txt"}},
        {"hidden_file_lines_last_directory", {0, 0, 1, 0, 0, 0, 1, 0, ""}, {"/pub", "└─docs"}},
        {"nothing_shown", {0, 0, 0, 0, 0, 0, 1, 0, ""}, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ListingOf(s, "/pub", c.opt), JoinLines(c.lines)) << s.name << " " << c.id;
        // the counts add up to the entry lines written (the root line is not counted)
        int entryLines = (int)c.lines.size() - (c.opt.dirs && !c.lines.empty() ? 1 : 0);
        // The tree case has 5 lines, so the host must have counted 4 entries;
        // list_without_directories has no root line and keeps all 3; nothing_shown stays at 0
        // rather than falling to -1.
        EXPECT_EQ(TestHostCountSum(), entryLines) << s.name << " " << c.id;
    }
}

TEST_P(Listing, DatesAndSizes)
{
    const TestServer& s = Server();
    std::string file = "\t2021/04/05 " + OldTime(s, "06:07:08");
    std::string docs = "\t2022/01/02 " + OldTime(s, "03:04:05");
    // Each column is set off by a tab. The docs line ends after its time: a directory gets no size
    // even when sizes are on.
    EXPECT_EQ(ListingOf(s, "/pub", {0, 1, 1, 1, 1, 1, 1, 0, ""}),
              JoinLines({"/pub", "├─docs" + docs, "│  ├─a.txt" + file + "\t3",
                         "│  └─b.txt" + file + "\t1000", "└─readme.txt" + file + "\t12"}));
    // With only sizes on, the size follows the name after a single tab; the absent date leaves no
    // empty column.
    EXPECT_EQ(ListingOf(s, "/pub/docs", {1, 1, 0, 0, 0, 1, 1, 0, ""}),
              JoinLines({"/pub/docs/a.txt\t3", "/pub/docs/b.txt\t1000"}));
}

TEST_P(Listing, PatternsKeepDirectoriesAndMatchingFiles)
{
    const TestServer& s = Server();
    struct Case {
        const char* id;
        // Pieces are separated by ';' and a file is kept once for each piece it matches, so x.html
        // comes twice for "x.*;*.html". Directories are not filtered: sub stays for "*.gif"
        // although nothing in it matches.
        const char* pattern;
        std::vector<std::string> lines;
    } cases[] = {
        {"two_patterns_any_case", "*.html;*.jpg",
         {"/patterns", "├─sub", "│  └─k.html", "├─UPPER.HTML", "├─x.html", "└─y.jpg"}},
        {"empty_pieces_skipped", ";;*.gif;",
         {"/patterns", "├─sub", "└─z.gif"}},
        {"file_matched_twice_is_held_twice", "x.*;*.html",
         {"/patterns", "├─sub", "│  └─k.html", "├─UPPER.HTML", "├─x.html", "└─x.html"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ListingOf(s, "/patterns", {0, 1, 1, 0, 0, 0, 1, 1, c.pattern}), JoinLines(c.lines))
            << s.name << " " << c.id;
    }
    // Files and directories are sorted together without regard to case: UPPER.HTML falls between
    // sub and w.txt, where a plain byte order would put it first.
    std::vector<std::string> all = {"/patterns", "├─noext", "├─sub", "│  └─k.html",
                                    "├─UPPER.HTML", "├─w.txt", "├─x.html", "├─y.jpg", "└─z.gif"};
    // A pattern without one non-empty piece filters nothing, even with the check on.
    for (const char* everything : {";", ""})
        EXPECT_EQ(ListingOf(s, "/patterns", {0, 1, 1, 0, 0, 0, 1, 1, everything}), JoinLines(all))
            << s.name << " pattern \"" << everything << "\"";
    // The eighth option is 0 here, so "*.gif" is carried along but must not be applied.
    EXPECT_EQ(ListingOf(s, "/patterns", {0, 1, 1, 0, 0, 0, 1, 0, "*.gif"}), JoinLines(all))
        << s.name << " pattern text without the check";
}

TEST_P(Listing, EmptyRootAndUnenterableDirectory)
{
    const TestServer& s = Server();
    EXPECT_EQ(ListingOf(s, "/empty", kTree), JoinLines({"/empty"})) << s.name;
    const std::string refused = "指定ディレクトリを誤っています。\"locked\"";
    // The error line follows its directory's own line without any indentation, and the walk goes
    // on with the next entry. One refused directory makes one problem.
    EXPECT_EQ(ListingOf(s, "/engine/mixed", kTree, NULL, 1, refused),
              JoinLines({"/engine/mixed", "├─locked", refused, "├─open", "│  └─f.txt", "└─z.txt"}))
        << s.name;
}

TEST_P(Listing, DeepTreesAreWrittenWholeUpToTheDepthLimit)
{
    const TestServer& s = Server();
    std::vector<std::string> lines = {"/engine/deep40"};
    std::string prefix;
    // Each d is the only entry of its parent, so it gets the closing branch and what lies below is
    // indented by four spaces, not by a bar: "└─d", then "    └─d".
    for (int level = 0; level < 40; level++) {
        lines.push_back(prefix + "└─d");
        prefix += "    ";
    }
    lines.push_back(prefix + "└─leaf.txt");
    EXPECT_EQ(ListingOf(s, "/engine/deep40", kTree), JoinLines(lines)) << s.name;

#ifdef _WIN32
    // Wine's WinINet takes about 100 ms a level: one server is enough there
    if (s.name != "vsftpd")
        return;
#endif
    lines = {"/engine/deep210"};
    prefix.clear();
    // One d more than WALK_MAX_DEPTH is written: the last is still listed as an entry of its
    // parent but not entered, and the notice stands in place of its contents.
    for (int level = 0; level < WALK_MAX_DEPTH + 1; level++) {
        lines.push_back(prefix + "└─d");
        prefix += "    ";
    }
    const std::string tooDeep = "階層が深すぎるため、この下は省略しました。\"d\"";
    lines.push_back(tooDeep);
    EXPECT_EQ(ListingOf(s, "/engine/deep210", kTree, NULL, 1, tooDeep), JoinLines(lines)) << s.name;
    // server paths far past 260 bytes, asked with a growing buffer
    std::string path = "/engine/deep210";
    lines = {path};
    for (int level = 0; level < WALK_MAX_DEPTH + 1; level++) {
        lines.push_back(path + "/d");
        path += "/d";
    }
    // The notice reads the same in both formats, with the bare name and neither indentation nor
    // path.
    lines.push_back(tooDeep);
    EXPECT_EQ(ListingOf(s, "/engine/deep210", {1, 1, 1, 0, 0, 0, 1, 0, ""}, NULL, 1, tooDeep),
              JoinLines(lines))
        << s.name;
}

#ifndef _WIN32
// Wine's WinINet lists at about 10 ms an entry; natively only, on the servers that list
// more than 10000 entries.
class ListingBig : public RealServerTest {};

TEST_P(ListingBig, MoreThan10240EntriesAreAllKept)
{
    const TestServer& s = Server();
    // With directories hidden there is no root line, so the newlines counted below are exactly the
    // files.
    std::string text = ListingOf(s, "/big", {1, 1, 0, 0, 0, 0, 1, 0, ""});
    size_t lines = 0;
    for (char c : text)
        lines += c == '\n';
    EXPECT_EQ(lines, 10300u) << s.name;
    // The highest number in the directory; the newline in the search shows that its line was
    // written to the end.
    EXPECT_NE(text.find("/big/f10299\n"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(RealServers, ListingBig, KELVOR_UNCUT_SERVERS, RealServerName);
#endif

TEST_P(Listing, FullSizesOfHugeFiles)
{
    const TestServer& s = Server();
    if (ShowsLinksAsDirectories(s.name))
        GTEST_SKIP() << "its LIST shows /kinds/loop as a directory, and refuses the level below";
    std::string text = ListingOf(s, "/kinds", {0, 1, 0, 0, 0, 1, 1, 0, ""});
#ifdef _WIN32
    // Wine's WinINet: sizes of 2 GiB and more come back as 2147483647
    EXPECT_NE(text.find("five.bin\t2147483647"), std::string::npos) << text;
#else
    // 5368709120 is 5 * 2^30 and needs more than 32 bits; 2147483649 is 2^31 + 1, just past a
    // signed 32-bit number. The closing newline rules out extra digits.
    EXPECT_NE(text.find("├─five.bin\t5368709120\n"), std::string::npos) << text;
    EXPECT_NE(text.find("├─two-gib-plus.bin\t2147483649\n"), std::string::npos) << text;
#endif
}

TEST_P(Listing, LinksAreListedNeverWalked)
{
    // kinds/loop -> . on every server: one line, no contents below it (proftpd's LIST leaves
    // it out)
    const TestServer& s = Server();
    if (ShowsLinksAsDirectories(s.name))
        GTEST_SKIP() << "its LIST shows links as directories";
    std::string text = ListingOf(s, "/kinds", kTree);
    size_t first = text.find("loop");
    if (s.name == "proftpd_nomlsd") {
        EXPECT_EQ(first, std::string::npos) << text;
        return;
    }
    ASSERT_NE(first, std::string::npos) << s.name;
    // The link points at its own directory, so walking it would show loop again one level down.
    // Searching from first + 1 skips the hit already found.
    EXPECT_EQ(text.find("loop", first + 1), std::string::npos) << s.name << "\n" << text;
}

TEST_P(Listing, WalkLeavesTheServerWhereItStarted)
{
    const TestServer& s = Server();
    Apply(kTree);
    RemoteFailure failure;
    RemoteClient* client = RemoteOpenClient(&failure);
    ASSERT_TRUE(client) << failure.words;
    RemoteLogin login;
    // The address is host and port joined by a colon, split at the last one: "host:2121" gives
    // "host" and 2121.
    login.host = s.address.substr(0, s.address.rfind(':'));
    login.port = (unsigned)atoi(s.address.substr(s.address.rfind(':') + 1).c_str());
    login.user = TestUser();
    login.password = TestPassword();
    login.passive = 0;  // as the job connects
    login.tlsMode = kRemoteTlsNever;
    RemoteConnection* c = RemoteConnect(client, &login, &failure);
    ASSERT_TRUE(c) << s.name << ": " << failure.words;
    ASSERT_TRUE(RemoteChangeDirectory(c, "/pub", &failure)) << failure.words;
    std::string path = ListingPath("relative.txt");
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    TestHostReset();
    // "docs" can be found only from /pub, the directory set above, and it becomes the root line
    // just as it was given.
    WalkOutcome outcome = WriteListing(c, f, "docs", &g_options);  // relative to where it starts
    // Closing flushes what stdio still buffers; ReadWhole below opens the file anew and could
    // otherwise miss the end.
    fclose(f);
    EXPECT_EQ(outcome.problems, 0u);
    EXPECT_FALSE(outcome.cut) << outcome.cutReason;
    std::string here;
    ASSERT_TRUE(RemoteCurrentDirectory(c, &here, &failure)) << failure.words;
    // A walk that changed into docs and did not come back would answer /pub/docs.
    EXPECT_EQ(here, "/pub");
    EXPECT_EQ(ReadWhole(path), JoinLines({"docs", "├─a.txt", "└─b.txt"}));
    // The connection is closed before the client it was opened from.
    RemoteClose(c);
    RemoteCloseClient(client);
}

INSTANTIATE_TEST_SUITE_P(RealServers, Listing, KELVOR_REAL_SERVERS, RealServerName);

}  // namespace
