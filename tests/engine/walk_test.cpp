// The walker and the listing format over the in-memory server: every line byte for byte, the
// error lines, the depth limit, odd server answers, and the calls the walk makes.
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "ftp/job.h"
#include "listing/options.h"
#include "listing/text_style.h"
#include "listing/walker.h"
#include "tests/engine/engine_env.h"
#include "tests/engine/mem_tree.h"
#include "tests/engine/test_host.h"

namespace {

const Opt kTree = {0, 1, 1, 0, 0, 0, 1, 0, ""};
const Opt kList = {1, 1, 1, 0, 0, 0, 1, 0, ""};

class Walk : public ::testing::Test {
protected:
    void SetUp() override
    {
        MemFtpReset();
        ServeSmallTrees();
        TestHostReset();
        g_abortRequested = 0;
        g_connections = 1;  // the calls of one connection, in order (parallel_walk_test.cpp)
    }

    void TearDown() override
    {
        EXPECT_EQ(MemFtpOpenHandles(), 0) << "left open:\n" << CallRecordText();
        // the walker never asks anything while an enumeration is open
        for (const MemFtpCall& c : MemFtpCalls())
            EXPECT_NE(c.error, (DWORD)ERROR_FTP_TRANSFER_IN_PROGRESS) << c.name << " " << c.args;
        MemFtpReset();
    }

    // The listing RunListingJob writes of `directory`; the job must succeed silently.
    std::string ListingOf(const std::string& directory, const Opt& o)
    {
        Apply(o);
        std::string path = ListingPath("walk.txt");
        EXPECT_EQ(RunJob(MemConnection(directory), path), 1) << directory;
        std::vector<HostMessage> messages = TestHostMessages();
        EXPECT_TRUE(messages.empty()) << messages[0].text;
        std::string text = ReadWhole(path);
        remove(path.c_str());
        return text;
    }
};

// The count a walk posts: the entry lines it wrote (the root line is not counted).
int EntryLines(const Opt& o, const std::vector<std::string>& lines)
{
    return (int)lines.size() - (o.dirs && !lines.empty() ? 1 : 0);
}

TEST_F(Walk, TreeAndListFormatsOfTheBasicExample)
{
    struct Case {
        const char* id;
        Opt opt;
        std::vector<std::string> lines;
    } cases[] = {
        {"tree", kTree, {"/pub", "├─docs", "│  ├─a.txt", "│  └─b.txt", "└─readme.txt"}},
        {"list_with_directories", kList,
         {"/pub", "/pub/docs", "/pub/docs/a.txt", "/pub/docs/b.txt", "/pub/readme.txt"}},
        {"list_without_directories", {1, 1, 0, 0, 0, 0, 1, 0, ""},
         {"/pub/docs/a.txt", "/pub/docs/b.txt", "/pub/readme.txt"}},
        {"hidden_directory_lines", {0, 1, 0, 0, 0, 0, 1, 0, ""},
         {"│  ├─a.txt", "│  └─b.txt", "└─readme.txt"}},
        {"hidden_file_lines_last_directory", {0, 0, 1, 0, 0, 0, 1, 0, ""}, {"/pub", "└─docs"}},
        {"nothing_shown", {0, 0, 0, 0, 0, 0, 1, 0, ""}, {}},
        // the server's order; the last directory's contents are indented with blanks
        {"tree_unsorted", {0, 1, 1, 0, 0, 0, 0, 0, ""},
         {"/pub", "├─readme.txt", "└─docs", "    ├─b.txt", "    └─a.txt"}},
        {"list_unsorted", {1, 1, 1, 0, 0, 0, 0, 0, ""},
         {"/pub", "/pub/readme.txt", "/pub/docs", "/pub/docs/b.txt", "/pub/docs/a.txt"}},
    };
    for (const Case& c : cases) {
        TestHostReset();
        EXPECT_EQ(ListingOf("/pub", c.opt), JoinLines(c.lines)) << c.id;
        EXPECT_EQ(TestHostCountSum(), EntryLines(c.opt, c.lines)) << c.id;
    }
}

TEST_F(Walk, LastGlyphFollowsTheLinesShown)
{
    // /engine/mixed holds locked/, open/ and z.txt; open/ holds f.txt
    struct Case {
        const char* id;
        Opt opt;
        std::vector<std::string> lines;
    } cases[] = {
        // files hidden: the last directory is the last line, whatever files follow it
        {"files_hidden", {0, 0, 1, 0, 0, 0, 1, 0, ""},
         {"/engine/mixed", "├─locked", "指定ディレクトリを誤っています。\"locked\"", "└─open"}},
        {"files_hidden_unsorted", {0, 0, 1, 0, 0, 0, 0, 0, ""},
         {"/engine/mixed", "├─open", "└─locked", "指定ディレクトリを誤っています。\"locked\""}},
        {"all_unsorted", {0, 1, 1, 0, 0, 0, 0, 0, ""},
         {"/engine/mixed", "├─z.txt", "├─open", "│  └─f.txt", "└─locked",
          "指定ディレクトリを誤っています。\"locked\""}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ListingOf("/engine/mixed", c.opt), JoinLines(c.lines)) << c.id;
}

TEST_F(Walk, DatesAndSizes)
{
    std::string file = "\t2021/04/05 06:07:08";
    std::string docs = "\t2022/01/02 03:04:05";
    EXPECT_EQ(ListingOf("/pub", {0, 1, 1, 1, 1, 1, 1, 0, ""}),
              JoinLines({"/pub", "├─docs" + docs, "│  ├─a.txt" + file + "\t3",
                         "│  └─b.txt" + file + "\t1000", "└─readme.txt" + file + "\t12"}));
    EXPECT_EQ(ListingOf("/pub/docs", {1, 1, 0, 0, 0, 1, 1, 0, ""}),
              JoinLines({"/pub/docs/a.txt\t3", "/pub/docs/b.txt\t1000"}));
    // dates on one kind of line only; directories never show a size
    EXPECT_EQ(ListingOf("/pub", {0, 1, 1, 1, 0, 1, 1, 0, ""}),
              JoinLines({"/pub", "├─docs", "│  ├─a.txt" + file + "\t3",
                         "│  └─b.txt" + file + "\t1000", "└─readme.txt" + file + "\t12"}));
    EXPECT_EQ(ListingOf("/pub", {1, 1, 1, 0, 1, 0, 1, 0, ""}),
              JoinLines({"/pub", "/pub/docs" + docs, "/pub/docs/a.txt", "/pub/docs/b.txt",
                         "/pub/readme.txt"}));
}

TEST_F(Walk, SizesPast32BitsAndOldDates)
{
    EXPECT_EQ(ListingOf("/kinds", {0, 1, 0, 1, 0, 1, 1, 0, ""}),
              JoinLines({"├─five.bin\t2021/04/05 06:07:08\t5368709120",
                         "├─old.txt\t2001/02/03 04:05:06\t5",
                         "└─two-gib-plus.bin\t2021/04/05 06:07:08\t2147483649"}));
}

TEST_F(Walk, PatternsKeepDirectoriesAndMatchingFiles)
{
    struct Case {
        const char* id;
        const char* pattern;
        std::vector<std::string> lines;
    } cases[] = {
        {"two_patterns_any_case", "*.html;*.jpg",
         {"/patterns", "├─sub", "│  └─k.html", "├─UPPER.HTML", "├─x.html", "└─y.jpg"}},
        {"empty_pieces_skipped", ";;*.gif;", {"/patterns", "├─sub", "└─z.gif"}},
        {"file_matched_twice_is_held_twice", "x.*;*.html",
         {"/patterns", "├─sub", "│  └─k.html", "├─UPPER.HTML", "├─x.html", "└─x.html"}},
        {"question_mark", "?.txt;??.gif", {"/patterns", "├─sub", "└─w.txt"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ListingOf("/patterns", {0, 1, 1, 0, 0, 0, 1, 1, c.pattern}), JoinLines(c.lines))
            << c.id;
    std::vector<std::string> all = {"/patterns", "├─noext", "├─sub", "│  └─k.html",
                                    "├─UPPER.HTML", "├─w.txt", "├─x.html", "├─y.jpg", "└─z.gif"};
    for (const char* everything : {";", ""})
        EXPECT_EQ(ListingOf("/patterns", {0, 1, 1, 0, 0, 0, 1, 1, everything}), JoinLines(all))
            << "pattern \"" << everything << "\"";
    EXPECT_EQ(ListingOf("/patterns", {0, 1, 1, 0, 0, 0, 1, 0, "*.gif"}), JoinLines(all))
        << "pattern text without the check";
}

TEST_F(Walk, PatternsAreAskedOfTheServerOnePieceAtATime)
{
    struct Case {
        const char* pattern;
        std::vector<std::string> searches;  // /patterns/sub has no subdirectory
    } cases[] = {
        {"*.html;;*.jpg", {"*.*", "*.html", "*.jpg"}},
        {";", {"*.*", "(null)"}},
    };
    for (const Case& c : cases) {
        MemFtpReset();
        ServeSmallTrees();
        ListingOf("/patterns/sub", {0, 1, 1, 0, 0, 0, 1, 1, c.pattern});
        std::vector<std::string> expected;
        for (const std::string& s : c.searches)
            expected.push_back("FtpFindFirstFileA " + s);
        EXPECT_EQ(MemFtpCallLines("FtpFindFirstFileA"), expected) << c.pattern;
    }
}

TEST_F(Walk, EmptyRootAndUnenterableDirectory)
{
    EXPECT_EQ(ListingOf("/empty", kTree), JoinLines({"/empty"}));
    EXPECT_EQ(ListingOf("/engine/mixed", kTree),
              JoinLines({"/engine/mixed", "├─locked", "指定ディレクトリを誤っています。\"locked\"",
                         "├─open", "│  └─f.txt", "└─z.txt"}));
    EXPECT_EQ(ListingOf("/engine/mixed", kList),
              JoinLines({"/engine/mixed", "/engine/mixed/locked",
                         "指定ディレクトリを誤っています。\"locked\"", "/engine/mixed/open",
                         "/engine/mixed/open/f.txt", "/engine/mixed/z.txt"}));
}

TEST_F(Walk, DeepTreesAreWrittenWholeUpToTheDepthLimit)
{
    std::vector<std::string> lines = {"/engine/deep40"};
    std::string prefix;
    for (int level = 0; level < 40; level++) {
        lines.push_back(prefix + "└─d");
        prefix += "    ";
    }
    lines.push_back(prefix + "└─leaf.txt");
    EXPECT_EQ(ListingOf("/engine/deep40", kTree), JoinLines(lines));

    lines = {"/engine/deep210"};
    prefix.clear();
    for (int level = 0; level < WALK_MAX_DEPTH + 1; level++) {
        lines.push_back(prefix + "└─d");
        prefix += "    ";
    }
    lines.push_back("階層が深すぎるため、この下は省略しました。\"d\"");
    EXPECT_EQ(ListingOf("/engine/deep210", kTree), JoinLines(lines));

    // server paths far past 260 bytes, asked with a growing buffer: one told the size needed,
    // one left as Wine's WinINet leaves it
    std::string path = "/engine/deep210";
    lines = {path};
    for (int level = 0; level < WALK_MAX_DEPTH + 1; level++) {
        lines.push_back(path + "/d");
        path += "/d";
    }
    lines.push_back("階層が深すぎるため、この下は省略しました。\"d\"");
    for (int keepsLength : {0, 1}) {
        g_memFtp.pwdKeepsLength = keepsLength;
        EXPECT_EQ(ListingOf("/engine/deep210", kList), JoinLines(lines))
            << "PWD keeps the length: " << keepsLength;
    }
}

TEST_F(Walk, MoreThan10240EntriesAreAllKeptWithOnePwdForTheirDirectory)
{
    ServeBigTree();
    std::string text = ListingOf("/big", {1, 1, 0, 0, 0, 0, 1, 0, ""});
    std::string expected;
    char line[32];
    for (int i = 0; i < 10300; i++) {
        snprintf(line, sizeof line, "/big/f%05d%s", i, g_textStyle.lineEnd);
        expected += line;
    }
    EXPECT_EQ(text, expected);
    EXPECT_EQ(TestHostCountSum(), 10300);
    // the job's own PWD only: list mode writes the paths the walk built
    EXPECT_EQ(MemFtpCallLines("FtpGetCurrentDirectoryA").size(), 1u);
}

TEST_F(Walk, EveryDirectoryIsEnteredOnceByItsOwnPath)
{
    // The walk builds each directory's absolute path from the root's and enters it directly:
    // no PWD but the job's own (and one for a root typed relative), no way back to misread.
    struct Case {
        const char* id;
        const char* root;
        Opt opt;
        size_t pwds;  // the job's own included
        std::vector<std::string> walkCwds;  // after the job's proof of the root and its return
    } cases[] = {
        {"tree_pub", "/pub", kTree, 1, {"/pub", "/pub/docs", "/"}},
        {"list_pub", "/pub", kList, 1, {"/pub", "/pub/docs", "/"}},
        {"trailing_slash", "/pub/", kTree, 1, {"/pub", "/pub/docs", "/"}},
        {"relative_root", "pub", kList, 2, {"pub", "/pub", "/pub/docs", "/"}},
        {"dotted_root", "/pub/./", kList, 2, {"/pub/./", "/pub", "/pub/docs", "/"}},
        {"list_unenterable", "/engine/mixed", kList, 1,
         {"/engine/mixed", "/engine/mixed/locked", "/engine/mixed/open", "/"}},
    };
    for (const Case& c : cases) {
        MemFtpReset();
        ServeSmallTrees();
        ListingOf(c.root, c.opt);
        EXPECT_EQ(MemFtpCallLines("FtpGetCurrentDirectoryA").size(), c.pwds) << c.id;
        std::vector<std::string> cwds = MemFtpCallLines("FtpSetCurrentDirectoryA");
        ASSERT_GE(cwds.size(), 2u) << c.id;
        cwds.erase(cwds.begin(), cwds.begin() + 2);
        std::vector<std::string> want;
        for (const std::string& path : c.walkCwds)
            want.push_back("FtpSetCurrentDirectoryA " + path);
        EXPECT_EQ(cwds, want) << c.id;
    }
}

TEST_F(Walk, MisreadServerDirectoryNeverMovesTheWalk)
{
    // pure-ftpd's undoubled quotes read the RFC's way, and Wine's WinINet: the server's name for
    // a directory is cut short, here always "/pub". The walk never goes by it.
    g_memFtp.pwdOverride = 1;
    g_memFtp.pwdText = "/";
    MemFtpAddFile("/q/a\"b\"c/inner.txt");
    MemFtpAddFile("/q/a/outer.txt");
    EXPECT_EQ(ListingOf("/q", kList),
              JoinLines({"/q", "/q/a", "/q/a/outer.txt", "/q/a\"b\"c", "/q/a\"b\"c/inner.txt"}));
}

TEST_F(Walk, DotEntriesAreNeitherShownNorWalked)
{
    // as some WinINet versions hand them out: each directory's "." and ".." come first
    const std::vector<std::string> tree = {"/pub", "├─docs", "│  ├─a.txt", "│  └─b.txt",
                                           "└─readme.txt"};
    const std::vector<std::string> unsorted = {"/pub", "├─readme.txt", "└─docs", "    ├─b.txt",
                                               "    └─a.txt"};
    struct Case {
        const char* id;
        Opt opt;
        const std::vector<std::string>* lines;
    } cases[] = {
        {"sorted", kTree, &tree},
        {"unsorted", {0, 1, 1, 0, 0, 0, 0, 0, ""}, &unsorted},
    };
    for (const Case& c : cases) {
        MemFtpReset();
        ServeSmallTrees();
        g_memFtp.dotEntries = 1;
        TestHostReset();
        EXPECT_EQ(ListingOf("/pub", c.opt), JoinLines(*c.lines)) << c.id;
        EXPECT_EQ(TestHostCountSum(), EntryLines(c.opt, *c.lines)) << c.id;
        for (const std::string& cwd : MemFtpCallLines("FtpSetCurrentDirectoryA"))
            EXPECT_EQ(cwd.find(" ."), std::string::npos) << c.id << ": " << cwd;
    }
}

TEST_F(Walk, FailedListingsAreReportedNeverPassedOff)
{
    // An empty find-first (Wine's WinINet for an empty directory) is an empty directory. A
    // refused listing gets its own error line and is a problem; a listing cut by a lost
    // connection ends the walk with a line that says so, and the job warns that it is cut.
    const std::string lost = std::string(g_textStyle.connectionLost) + "\"docs\" ";
    struct Case {
        const char* id;
        unsigned after;
        DWORD error;
        std::vector<std::string> lines;
        std::vector<std::string> problems;
        int cut;
    } cases[] = {
        {"find_first_says_empty", 0, 0, {"/pub", "├─docs", "└─readme.txt"}, {}, 0},
        {"find_first_refused", 0, ERROR_INTERNET_EXTENDED_ERROR,
         {"/pub", "├─docs", std::string(g_textStyle.listFailed) + "\"docs\" 550 Permission denied.",
          "└─readme.txt"},
         {"/pub/docs: cannot read the listing: 550 Permission denied."}, 0},
        {"dropped_after_one_entry", 1, ERROR_INTERNET_CONNECTION_ABORTED,
         {"/pub", "├─docs", lost + "the connection was lost"},
         {"/pub/docs: the connection was lost"}, 1},
        {"timed_out_at_the_end", 2, ERROR_INTERNET_TIMEOUT,
         {"/pub", "├─docs", lost + "the server did not answer in time"},
         {"/pub/docs: the server did not answer in time"}, 1},
    };
    for (const Case& c : cases) {
        MemFtpReset();
        ServeSmallTrees();
        g_memFtp.lastReply = "550 Permission denied.\r\n";
        MemFtpBreakListing("/pub/docs", c.after, c.error);
        TestHostReset();
        Apply(kTree);
        std::string path = ListingPath("broken.txt");
        EXPECT_EQ(RunJob(MemConnection("/pub"), path), 1) << c.id;
        EXPECT_EQ(ReadWhole(path), JoinLines(c.lines)) << c.id;
        remove(path.c_str());
        EXPECT_EQ(TestHostProblems(), c.problems) << c.id;
        EXPECT_EQ(g_lastWalk.problems, c.problems.size()) << c.id;
        EXPECT_EQ(g_lastWalk.cut, c.cut) << c.id;
        // a cut walk is still opened, then a warning says so
        std::vector<HostMessage> messages = TestHostMessages();
        ASSERT_EQ(messages.size(), (size_t)c.cut) << c.id;
        if (c.cut) {
            EXPECT_EQ(messages[0].icon, (unsigned)MB_ICONWARNING);
            EXPECT_NE(messages[0].text.find("出力結果は不完全です。"), std::string::npos);
        } else {
            EXPECT_EQ(TestHostCountSum(), EntryLines(kTree, c.lines) - (int)c.problems.size())
                << c.id;
        }
    }
}

TEST_F(Walk, WalkLeavesTheServerWhereItStarted)
{
    Apply(kTree);
    HINTERNET internet = InternetOpenA(NULL, INTERNET_OPEN_TYPE_PRECONFIG, NULL, NULL, 0);
    ASSERT_TRUE(internet);
    HINTERNET c = InternetConnectA(internet, "mem", 21, "kelvor", "kelvor-pw",
                                   INTERNET_SERVICE_FTP, g_connectFlags, 1);
    ASSERT_TRUE(c);
    ASSERT_TRUE(FtpSetCurrentDirectoryA(c, "/pub"));
    struct Case {
        const char* id;
        const char* root;
        const char* standingIn;
        std::vector<std::string> lines;
    } cases[] = {
        {"relative_root", "docs", NULL, {"docs", "├─a.txt", "└─b.txt"}},
        {"relative_through_the_parent", "../pub/docs", NULL, {"../pub/docs", "├─a.txt", "└─b.txt"}},
        {"told_where_it_stands", "/pub/docs", "/pub", {"/pub/docs", "├─a.txt", "└─b.txt"}},
    };
    for (const Case& k : cases) {
        std::string path = ListingPath("relative.txt");
        FILE* f = fopen(path.c_str(), "wb");
        ASSERT_TRUE(f);
        TestHostReset();
        WriteListing(c, f, k.root, &g_options, k.standingIn);
        fclose(f);
        char here[MAX_PATH];
        DWORD length = sizeof here;
        ASSERT_TRUE(FtpGetCurrentDirectoryA(c, here, &length));
        EXPECT_STREQ(here, "/pub") << k.id;
        EXPECT_EQ(ReadWhole(path), JoinLines(k.lines)) << k.id;
        remove(path.c_str());
    }
    InternetCloseHandle(c);
    InternetCloseHandle(internet);
}

TEST_F(Walk, OtherTextStylesOfTheListing)
{
    struct Case {
        int cp932, crlf;
        std::string text;
    } cases[] = {
        {1, 1,
         "/engine/mixed\r\n\x84\xa5\x84\x9flocked\r\n"
         "\x8e\x77\x92\xe8\x83\x66\x83\x42\x83\x8c\x83\x4e\x83\x67\x83\x8a\x82\xf0\x8c\xeb\x82\xc1"
         "\x82\xc4\x82\xa2\x82\xdc\x82\xb7\x81\x42\"locked\"\r\n"
         "\x84\xa5\x84\x9fopen\r\n\x84\xa0  \x84\xa4\x84\x9f" "f.txt\r\n"
         "\x84\xa4\x84\x9fz.txt\r\n"},
        {0, 0,
         "/engine/mixed\n\xe2\x94\x9c\xe2\x94\x80locked\n"
         "\xe6\x8c\x87\xe5\xae\x9a\xe3\x83\x87\xe3\x82\xa3\xe3\x83\xac\xe3\x82\xaf\xe3\x83\x88"
         "\xe3\x83\xaa\xe3\x82\x92\xe8\xaa\xa4\xe3\x81\xa3\xe3\x81\xa6\xe3\x81\x84\xe3\x81\xbe"
         "\xe3\x81\x99\xe3\x80\x82\"locked\"\n"
         "\xe2\x94\x9c\xe2\x94\x80open\n\xe2\x94\x82  \xe2\x94\x94\xe2\x94\x80" "f.txt\n"
         "\xe2\x94\x94\xe2\x94\x80z.txt\n"},
    };
    for (const Case& c : cases) {
        SetListingTextStyle(c.cp932, c.crlf);
        std::string text = ListingOf("/engine/mixed", kTree);
        SetListingTextStyle(kPlatformListingCp932, kPlatformListingCrlf);
        EXPECT_EQ(text, c.text) << "cp932 " << c.cp932;
    }
}

}  // namespace
