// The walker and the listing format over the in-memory server: every line byte for byte, the
// error lines, the depth limit, odd server answers, and the calls the walk makes.
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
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

const Opt kTree = TreeWith().Files().Dirs().Sorted();
const Opt kList = ListWith().Files().Dirs().Sorted();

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
        EXPECT_EQ(MemFtpOpenConnections() + MemFtpOpenClients(), 0) << "left open:\n"
                                                                    << CallRecordText();
        // one call at a time on a connection, none on a closed one
        EXPECT_EQ(MemFtpBreaches(), std::vector<std::string>()) << CallRecordText();
        MemFtpReset();
        ApplyForm(FormWith());
    }

    // The listing RunListingJob writes of `directory`. The job must succeed, silently unless
    // the walk met problems: then it says once that the listing is incomplete, naming the first
    // problem by its error line.
    std::string ListingOf(const std::string& directory, const Opt& o)
    {
        Apply(o);
        std::string path = ListingPath("walk.txt");
        EXPECT_EQ(RunJob(MemConnection(directory), path), 1) << directory;
        std::string text = ReadWhole(path);
        remove(path.c_str());
        std::vector<HostMessage> messages = TestHostMessages();
        if (!g_lastWalk.problems) {
            EXPECT_TRUE(messages.empty()) << messages[0].text;
        } else if (messages.size() != 1) {
            ADD_FAILURE() << messages.size() << " messages for " << directory;
        } else {
            EXPECT_NE(text.find(g_lastWalk.firstLine + g_textStyle.lineEnd), std::string::npos)
                << g_lastWalk.firstLine;
            EXPECT_EQ(messages[0].text, IncompleteMessage(path, g_lastWalk.problems,
                                                          g_lastWalk.firstLine, g_lastWalk.cut,
                                                          g_lastWalk.cutShown));
            EXPECT_EQ(messages[0].icon, (unsigned)MB_ICONWARNING);
        }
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
        {"list_without_directories", ListWith().Files().Sorted(),
         {"/pub/docs/a.txt", "/pub/docs/b.txt", "/pub/readme.txt"}},
        {"hidden_directory_lines", TreeWith().Files().Sorted(),
         {"│  ├─a.txt", "│  └─b.txt", "└─readme.txt"}},
        {"hidden_file_lines_last_directory", TreeWith().Dirs().Sorted(), {"/pub", "└─docs"}},
        {"nothing_shown", TreeWith().Sorted(), {}},
        // the server's order; the last directory's contents are indented with blanks
        {"tree_unsorted", TreeWith().Files().Dirs(),
         {"/pub", "├─readme.txt", "└─docs", "    ├─b.txt", "    └─a.txt"}},
        {"list_unsorted", ListWith().Files().Dirs(),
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
        {"files_hidden", TreeWith().Dirs().Sorted(),
         {"/engine/mixed", "├─locked", "指定ディレクトリを誤っています。\"locked\"", "└─open"}},
        {"files_hidden_unsorted", TreeWith().Dirs(),
         {"/engine/mixed", "├─open", "└─locked", "指定ディレクトリを誤っています。\"locked\""}},
        {"all_unsorted", TreeWith().Files().Dirs(),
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
    EXPECT_EQ(ListingOf("/pub", kTree.FileDates().DirDates().Sizes()),
              JoinLines({"/pub", "├─docs" + docs, "│  ├─a.txt" + file + "\t3",
                         "│  └─b.txt" + file + "\t1000", "└─readme.txt" + file + "\t12"}));
    EXPECT_EQ(ListingOf("/pub/docs", ListWith().Files().Sizes().Sorted()),
              JoinLines({"/pub/docs/a.txt\t3", "/pub/docs/b.txt\t1000"}));
    // dates on one kind of line only; directories never show a size
    EXPECT_EQ(ListingOf("/pub", kTree.FileDates().Sizes()),
              JoinLines({"/pub", "├─docs", "│  ├─a.txt" + file + "\t3",
                         "│  └─b.txt" + file + "\t1000", "└─readme.txt" + file + "\t12"}));
    EXPECT_EQ(ListingOf("/pub", kList.DirDates()),
              JoinLines({"/pub", "/pub/docs" + docs, "/pub/docs/a.txt", "/pub/docs/b.txt",
                         "/pub/readme.txt"}));
}

TEST_F(Walk, SizesPast32BitsAndOldDates)
{
    EXPECT_EQ(ListingOf("/kinds", TreeWith().Files().FileDates().Sizes().Sorted()),
              JoinLines({"├─five.bin\t2021/04/05 06:07:08\t5368709120",
                         "├─old.txt\t2001/02/03 04:05:06\t5",
                         "└─two-gib-plus.bin\t2021/04/05 06:07:08\t2147483649"}));
}

TEST_F(Walk, WhatTreeRcloneAndLftpUsersAskFor)
{
    // The command line's forms: the depth asked for, names left out, directories first, sizes
    // as tree -h writes them, tree's count line. Each default is the GUI's listing.
    const Opt kDirsOnly = TreeWith().Dirs().Sorted();
    const std::string badLocked = "指定ディレクトリを誤っています。\"locked\"";
    std::vector<std::string> deep201 = {"/engine/deep210"};
    std::string prefix;
    for (int level = 0; level < WALK_MAX_DEPTH + 1; level++) {
        deep201.push_back(prefix + "└─d");
        prefix += "    ";
    }
    struct Case {
        const char* id;
        const char* root;
        Opt opt;
        Form form;
        std::vector<std::string> lines;
        int entries;                  // the count the walk posts
        unsigned long problems;
        std::vector<std::string> notEntered;  // directories no change may go into
    } cases[] = {
        // --max-depth: the last level is written, not entered, and that is no problem
        {"depth_1", "/pub", kTree, FormWith().MaxDepth(1), {"/pub", "├─docs", "└─readme.txt"}, 2,
         0, {"/pub/docs"}},
        {"depth_1_list", "/pub", kList, FormWith().MaxDepth(1),
         {"/pub", "/pub/docs", "/pub/readme.txt"}, 2, 0, {"/pub/docs"}},
        {"depth_2", "/engine/deep40", kTree, FormWith().MaxDepth(2),
         {"/engine/deep40", "└─d", "    └─d"}, 2, 0, {"/engine/deep40/d/d"}},
        {"depth_past_the_data", "/pub", kTree, FormWith().MaxDepth(5),
         {"/pub", "├─docs", "│  ├─a.txt", "│  └─b.txt", "└─readme.txt"}, 4, 0, {}},
        // one level past the walk's own limit: nothing is left out that was asked for
        {"depth_201", "/engine/deep210", kTree, FormWith().MaxDepth(WALK_MAX_DEPTH + 1), deep201,
         WALK_MAX_DEPTH + 1, 0, {}},
        {"depth_1_refused_below", "/engine/mixed", kTree, FormWith().MaxDepth(1),
         {"/engine/mixed", "├─locked", "├─open", "└─z.txt"}, 3, 0, {"/engine/mixed/locked"}},
        // --exclude: no entry at all, so the glyphs end at the last one kept
        {"exclude_files", "/pub", kTree, FormWith().Exclude("*.txt"), {"/pub", "└─docs"}, 1, 0,
         {}},
        {"exclude_a_directory", "/pub", kTree, FormWith().Exclude("docs"), {"/pub", "└─readme.txt"},
         1, 0, {"/pub/docs"}},
        {"exclude_refused_directory", "/engine/mixed", kTree, FormWith().Exclude("lock?d"),
         {"/engine/mixed", "├─open", "│  └─f.txt", "└─z.txt"}, 3, 0, {"/engine/mixed/locked"}},
        {"exclude_case_counts", "/patterns", kTree, FormWith().Exclude("*.html"),
         {"/patterns", "├─noext", "├─sub", "├─UPPER.HTML", "├─w.txt", "├─y.jpg", "└─z.gif"}, 6, 0,
         {}},
        {"exclude_twice", "/patterns", kTree, FormWith().Exclude("[xyz].*").Exclude("*e*"),
         {"/patterns", "├─sub", "│  └─k.html", "├─UPPER.HTML", "└─w.txt"}, 4, 0, {}},
        {"exclude_with_the_patterns", "/patterns", kTree.Pattern("*.html;*.jpg"),
         FormWith().Exclude("x*"),
         {"/patterns", "├─sub", "│  └─k.html", "├─UPPER.HTML", "└─y.jpg"}, 4, 0, {}},
        {"exclude_whole_names_only", "/pub", kTree, FormWith().Exclude("doc").Exclude("*.tx"),
         {"/pub", "├─docs", "│  ├─a.txt", "│  └─b.txt", "└─readme.txt"}, 4, 0, {}},
        // --dirsfirst: each group in its order
        {"dirs_first", "/patterns", kTree, FormWith().DirsFirst(),
         {"/patterns", "├─sub", "│  └─k.html", "├─noext", "├─UPPER.HTML", "├─w.txt", "├─x.html",
          "├─y.jpg", "└─z.gif"}, 8, 0, {}},
        {"dirs_first_unsorted", "/pub", TreeWith().Files().Dirs(), FormWith().DirsFirst(),
         {"/pub", "├─docs", "│  ├─b.txt", "│  └─a.txt", "└─readme.txt"}, 4, 0, {}},
        {"dirs_first_list", "/patterns", kList, FormWith().DirsFirst().Exclude("[!s]*"),
         {"/patterns", "/patterns/sub"}, 1, 0, {}},
        // --human-readable, tree's rounding included
        {"human_sizes", "/sizes", ListWith().Files().Sizes().Sorted(), FormWith().HumanSizes(),
         {"/sizes/f00\t0", "/sizes/f01\t1023", "/sizes/f02\t1.0K", "/sizes/f03\t10.0K",
          "/sizes/f04\t10K", "/sizes/f05\t1024K", "/sizes/f06\t1.0M", "/sizes/f07\t12M",
          "/sizes/f08\t10.0G", "/sizes/f09\t4.5T", "/sizes/f10\t16E"}, 11, 0, {}},
        {"human_sizes_tree", "/kinds", TreeWith().Files().Sizes().Sorted(), FormWith().HumanSizes(),
         {"├─five.bin\t5.0G", "├─old.txt\t5", "└─two-gib-plus.bin\t2.0G"}, 3, 0, {}},
        // the count line: the root counts once anything is listed below it
        {"report", "/pub", kTree, FormWith().Report(),
         {"/pub", "├─docs", "│  ├─a.txt", "│  └─b.txt", "└─readme.txt", "",
          "2 directories, 3 files"}, 4, 0, {}},
        {"report_one_each", "/engine/jp", kTree, FormWith().Report(),
         {"/engine/jp", "└─表", "    └─inside.txt", "", "2 directories, 1 file"}, 2, 0, {}},
        {"report_one_directory", "/pub/docs", kTree, FormWith().Report(),
         {"/pub/docs", "├─a.txt", "└─b.txt", "", "1 directory, 2 files"}, 2, 0, {}},
        {"report_empty", "/empty", kTree, FormWith().Report(),
         {"/empty", "", "0 directories, 0 files"}, 0, 0, {}},
        {"report_no_file_lines", "/pub", kDirsOnly, FormWith().Report(),
         {"/pub", "└─docs", "", "2 directories"}, 1, 0, {}},
        {"report_no_file_lines_only_files", "/pub/docs", kDirsOnly, FormWith().Report(),
         {"/pub/docs", "", "0 directories"}, 0, 0, {}},
        {"report_what_is_listed", "/pub", kTree, FormWith().Report().MaxDepth(1).Exclude("r*"),
         {"/pub", "└─docs", "", "2 directories, 0 files"}, 1, 0, {}},
        {"report_after_problems", "/engine/mixed", kTree, FormWith().Report(),
         {"/engine/mixed", "├─locked", badLocked, "├─open", "│  └─f.txt", "└─z.txt", "",
          "3 directories, 2 files"}, 4, 1, {}},
        // never in list mode nor JSON
        {"report_not_in_list_mode", "/pub/docs", kList, FormWith().Report(),
         {"/pub/docs", "/pub/docs/a.txt", "/pub/docs/b.txt"}, 2, 0, {}},
    };
    MemFtpAddDirectory("/sizes", DirTime());
    const uint64_t sizes[] = {0,       1023,     1024,        10239,         10240,
                              1048575, 1048576,  12582912,    10737418239ull, 5000000000000ull,
                              ~0ull};
    for (size_t i = 0; i < sizeof sizes / sizeof sizes[0]; i++) {
        char name[16];
        snprintf(name, sizeof name, "/sizes/f%02u", (unsigned)i);
        MemFtpAddFile(name, sizes[i], FileTime());
    }
    for (const Case& c : cases) {
        TestHostReset();
        ApplyForm(c.form);
        size_t callsBefore = MemFtpCalls().size();
        EXPECT_EQ(ListingOf(c.root, c.opt), JoinLines(c.lines)) << c.id;
        ApplyForm(FormWith());
        EXPECT_EQ(TestHostCountSum(), c.entries) << c.id;
        EXPECT_EQ(g_lastWalk.problems, c.problems) << c.id;
        std::vector<MemFtpCall> calls = MemFtpCalls();
        for (size_t i = callsBefore; i < calls.size(); i++) {
            for (const std::string& path : c.notEntered)
                EXPECT_FALSE(calls[i].name == "RemoteChangeDirectory" &&
                             calls[i].args.compare(0, path.size(), path) == 0)
                    << c.id << ": " << calls[i].args;
        }
    }
    // JSON has no count line, and its depth stops where the listing does
    ApplyForm(FormWith().Json().Report().MaxDepth(1));
    std::string json = ListingOf("/pub", kTree);
    ApplyForm(FormWith());
    EXPECT_EQ(json.find("directories"), std::string::npos) << json;
    EXPECT_EQ(json.find("a.txt"), std::string::npos) << json;
    EXPECT_NE(json.find("\"readme.txt\""), std::string::npos) << json;
    // a walk cut short counts what it wrote
    MemFtpBreakListing("/pub/docs", 1, kRemoteLost);
    ApplyForm(FormWith().Report());
    std::string cut = ListingOf("/pub", kTree);
    ApplyForm(FormWith());
    EXPECT_EQ(cut, JoinLines({"/pub", "├─docs", std::string(g_textStyle.connectionLost) + "\"docs\"",
                              "", "2 directories, 0 files"}));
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
        EXPECT_EQ(ListingOf("/patterns", kTree.Pattern(c.pattern)), JoinLines(c.lines))
            << c.id;
    std::vector<std::string> all = {"/patterns", "├─noext", "├─sub", "│  └─k.html",
                                    "├─UPPER.HTML", "├─w.txt", "├─x.html", "├─y.jpg", "└─z.gif"};
    for (const char* everything : {";", ""})
        EXPECT_EQ(ListingOf("/patterns", kTree.Pattern(everything)), JoinLines(all))
            << "pattern \"" << everything << "\"";
    EXPECT_EQ(ListingOf("/patterns", kTree.PatternText("*.gif")), JoinLines(all))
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
        ListingOf("/patterns/sub", kTree.Pattern(c.pattern));
        std::vector<std::string> expected;
        for (const std::string& s : c.searches)
            expected.push_back("RemoteList " + s);
        EXPECT_EQ(MemFtpCallLines("RemoteList"), expected) << c.pattern;
    }
}

TEST_F(Walk, EmptyRootAndUnenterableDirectory)
{
    EXPECT_EQ(ListingOf("/empty", kTree), JoinLines({"/empty"}));
    EXPECT_EQ(g_lastWalk.problems, 0u);
    EXPECT_EQ(ListingOf("/engine/mixed", kTree),
              JoinLines({"/engine/mixed", "├─locked", "指定ディレクトリを誤っています。\"locked\"",
                         "├─open", "│  └─f.txt", "└─z.txt"}));
    EXPECT_EQ(g_lastWalk.problems, 1u);
    EXPECT_EQ(g_lastWalk.firstLine, "指定ディレクトリを誤っています。\"locked\"");
    EXPECT_EQ(TestHostProblems(), (std::vector<std::string>{
                                      "/engine/mixed/locked: cannot enter the directory: "
                                      "550 Failed to change directory."}));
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
    // what lies below is not listed: a problem
    EXPECT_EQ(g_lastWalk.problems, 1u);
    EXPECT_EQ(g_lastWalk.firstLine, lines.back());

    // server paths far past 260 bytes
    std::string path = "/engine/deep210";
    lines = {path};
    for (int level = 0; level < WALK_MAX_DEPTH + 1; level++) {
        lines.push_back(path + "/d");
        path += "/d";
    }
    lines.push_back("階層が深すぎるため、この下は省略しました。\"d\"");
    EXPECT_EQ(ListingOf("/engine/deep210", kList), JoinLines(lines));
    // the deepest change the walk made is the whole path
    std::vector<std::string> cwds = MemFtpCallLines("RemoteChangeDirectory");
    std::string deepest = path.substr(0, path.size() - 2);
    EXPECT_NE(std::find(cwds.begin(), cwds.end(), "RemoteChangeDirectory " + deepest), cwds.end());
}

TEST_F(Walk, MoreThan10240EntriesAreAllKeptWithOnePwdForTheirDirectory)
{
    ServeBigTree();
    std::string text = ListingOf("/big", ListWith().Files().Sorted());
    std::string expected;
    char line[32];
    for (int i = 0; i < 10300; i++) {
        snprintf(line, sizeof line, "/big/f%05d%s", i, g_textStyle.lineEnd);
        expected += line;
    }
    EXPECT_EQ(text, expected);
    EXPECT_EQ(TestHostCountSum(), 10300);
    // the job's own PWD only: list mode writes the paths the walk built
    EXPECT_EQ(MemFtpCallLines("RemoteCurrentDirectory").size(), 1u);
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
        EXPECT_EQ(MemFtpCallLines("RemoteCurrentDirectory").size(), c.pwds) << c.id;
        std::vector<std::string> cwds = MemFtpCallLines("RemoteChangeDirectory");
        ASSERT_GE(cwds.size(), 2u) << c.id;
        cwds.erase(cwds.begin(), cwds.begin() + 2);
        std::vector<std::string> want;
        for (const std::string& path : c.walkCwds)
            want.push_back("RemoteChangeDirectory " + path);
        EXPECT_EQ(cwds, want) << c.id;
    }
}

TEST_F(Walk, MisreadServerDirectoryNeverMovesTheWalk)
{
    // pure-ftpd's undoubled quotes read the RFC's way, and Wine's WinINet: the server's name for
    // a directory is cut short, here always "/". The walk never goes by it.
    g_memFtp.pwdOverride = 1;
    g_memFtp.pwdText = "/";
    MemFtpAddFile("/q/a\"b\"c/inner.txt");
    MemFtpAddFile("/q/a/outer.txt");
    EXPECT_EQ(ListingOf("/q", kList),
              JoinLines({"/q", "/q/a", "/q/a/outer.txt", "/q/a\"b\"c", "/q/a\"b\"c/inner.txt"}));
}

TEST_F(Walk, LinksAreListedAsFilesAndNeverEntered)
{
    // a link is never entered, whatever it points to: here a directory, and its own directory
    struct Case {
        const char* id;
        Opt opt;
        std::vector<std::string> lines;
    } cases[] = {
        {"tree", kTree, {"/links", "├─a.txt", "├─b-loop", "└─to-docs"}},
        {"list", kList, {"/links", "/links/a.txt", "/links/b-loop", "/links/to-docs"}},
        {"files_hidden", TreeWith().Dirs().Sorted(), {"/links"}},
    };
    for (const Case& c : cases) {
        MemFtpReset();
        ServeSmallTrees();
        MemFtpAddFile("/links/a.txt", 1, FileTime());
        MemFtpAddLink("/links/to-docs", "/pub/docs", FileTime());
        MemFtpAddLink("/links/b-loop", ".", FileTime());
        TestHostReset();
        EXPECT_EQ(ListingOf("/links", c.opt), JoinLines(c.lines)) << c.id;
        // the job's proof of the root and its way back, the walk's one change and its return
        EXPECT_EQ(MemFtpCallLines("RemoteChangeDirectory"),
                  (std::vector<std::string>{"RemoteChangeDirectory /links",
                                            "RemoteChangeDirectory /",
                                            "RemoteChangeDirectory /links",
                                            "RemoteChangeDirectory /"}))
            << c.id;
        EXPECT_EQ(MemFtpCallLines("RemoteList").size(), 1u) << c.id;
    }
}

// A listing whose data connection failed once (the server gave up waiting for it, as after
// commands sent ahead outlived its accept time-out) is fetched again and written whole; one
// that fails again is reported, after exactly one more try.
TEST_F(Walk, ADataConnectionThatFailsOnceIsTriedAgain)
{
    struct Case {
        const char* id;
        RemoteFailureKind kind;
        const char* reply;
    } cases[] = {
        {"no_data_connection", kRemoteCannotConnect, ""},
        {"server_gave_up_425", kRemoteRefused, "425 Can't open data connection.\r\n"},
        {"transfer_aborted_426", kRemoteRefused, "426 Connection closed; transfer aborted.\r\n"},
    };
    for (const Case& c : cases) {
        // where the listing of /pub/docs falls in a walk of /pub
        MemFtpReset();
        ServeSmallTrees();
        TestHostReset();
        Apply(kTree);
        std::string path = ListingPath("retry.txt");
        ASSERT_EQ(RunJob(MemConnection("/pub"), path), 1) << c.id;
        std::string whole = ReadWhole(path);
        std::vector<MemFtpCall> calls = MemFtpCalls();
        unsigned docs = 0;
        for (size_t i = 0; i < calls.size(); i++)
            if (calls[i].name == "RemoteChangeDirectory" && calls[i].args == "/pub/docs")
                docs = (unsigned)i + 2;  // the listing that follows it
        ASSERT_NE(docs, 0u) << CallRecordText();
        ASSERT_EQ(calls[docs - 1].name, "RemoteList") << CallRecordText();

        MemFtpReset();
        ServeSmallTrees();
        TestHostReset();
        g_memFtp.failCall = docs;
        g_memFtp.failKind = c.kind;
        g_memFtp.lastReply = c.reply;
        EXPECT_EQ(RunJob(MemConnection("/pub"), path), 1) << c.id;
        EXPECT_EQ(ReadWhole(path), whole) << c.id;
        EXPECT_TRUE(TestHostProblems().empty()) << c.id;
        EXPECT_EQ(g_lastWalk.problems, 0u) << c.id;
        remove(path.c_str());
    }
    // failing every time: reported after one more try, not more
    MemFtpReset();
    ServeSmallTrees();
    TestHostReset();
    MemFtpBreakListing("/pub/docs", 0, kRemoteCannotConnect);
    std::string path = ListingPath("retry.txt");
    EXPECT_EQ(RunJob(MemConnection("/pub"), path), 1);
    remove(path.c_str());
    EXPECT_EQ(g_lastWalk.problems, 1u);
    unsigned docsListings = 0;
    std::vector<MemFtpCall> calls = MemFtpCalls();
    for (size_t i = 1; i < calls.size(); i++)
        if (calls[i].name == "RemoteList" && calls[i - 1].args == "/pub/docs")
            docsListings++;
    EXPECT_EQ(docsListings, 2u) << CallRecordText();
}

TEST_F(Walk, FailedListingsAreReportedNeverPassedOff)
{
    // A refused listing gets its own error line, with the server's reply or the listing's own
    // words, and is a problem; a listing cut by a lost connection ends the walk with a line
    // that says so. The job says once that the listing is incomplete, and where it is cut.
    const std::string lost = std::string(g_textStyle.connectionLost) + "\"docs\"";
    struct Case {
        const char* id;
        unsigned after;
        RemoteFailureKind kind;
        std::vector<std::string> lines;
        std::vector<std::string> problems;
        int cut;
    } cases[] = {
        {"listing_refused", 0, kRemoteRefused,
         {"/pub", "├─docs", std::string(g_textStyle.listFailed) + "\"docs\" 550 Permission denied.",
          "└─readme.txt"},
         {"/pub/docs: cannot read the listing: 550 Permission denied."}, 0},
        {"refused_after_one_entry", 1, kRemoteRefused,
         {"/pub", "├─docs", std::string(g_textStyle.listFailed) + "\"docs\" 550 Permission denied.",
          "└─readme.txt"},
         {"/pub/docs: cannot read the listing: 550 Permission denied."}, 0},
        {"no_data_connection", 0, kRemoteCannotConnect,
         {"/pub", "├─docs",
          std::string(g_textStyle.listFailed) + "\"docs\" " + g_textStyle.reasonNoData,
          "└─readme.txt"},
         {"/pub/docs: cannot read the listing: no data connection could be made"}, 0},
        {"dropped_after_one_entry", 1, kRemoteLost,
         {"/pub", "├─docs", lost},
         {"/pub/docs: the connection was lost"}, 1},
        {"timed_out_at_the_end", 2, kRemoteTimedOut,
         {"/pub", "├─docs", lost + " " + g_textStyle.reasonTimedOut},
         {"/pub/docs: the server did not answer in time"}, 1},
    };
    for (const Case& c : cases) {
        MemFtpReset();
        ServeSmallTrees();
        g_memFtp.lastReply = "550 Permission denied.\r\n";
        MemFtpBreakListing("/pub/docs", c.after, c.kind);
        TestHostReset();
        Apply(kTree);
        std::string path = ListingPath("broken.txt");
        EXPECT_EQ(RunJob(MemConnection("/pub"), path), 1) << c.id;
        EXPECT_EQ(ReadWhole(path), JoinLines(c.lines)) << c.id;
        remove(path.c_str());
        EXPECT_EQ(TestHostProblems(), c.problems) << c.id;
        EXPECT_EQ(g_lastWalk.problems, c.problems.size()) << c.id;
        EXPECT_EQ(g_lastWalk.cut, c.cut) << c.id;
        EXPECT_EQ(g_lastFailure.kind, kJobOk) << c.id;
        // the listing is still written, and a warning names the error line (and the cut)
        std::vector<HostMessage> messages = TestHostMessages();
        ASSERT_EQ(messages.size(), 1u) << c.id;
        EXPECT_EQ(messages[0].icon, (unsigned)MB_ICONWARNING);
        const std::string& errorLine = c.lines[2];
        // a cut's reason, where the last line gives one after the directory's name
        std::string shown;
        if (c.cut && errorLine.size() > lost.size())
            shown = errorLine.substr(lost.size() + 1);
        EXPECT_EQ(messages[0].text, IncompleteMessage(path, 1, errorLine, c.cut, shown)) << c.id;
        if (c.cut) {
            EXPECT_EQ(g_lastWalk.cutReason, c.problems[0].substr(strlen("/pub/docs: "))) << c.id;
        } else {
            EXPECT_EQ(TestHostCountSum(), EntryLines(kTree, c.lines) - (int)c.problems.size())
                << c.id;
        }
    }
}

TEST_F(Walk, WalkLeavesTheServerWhereItStarted)
{
    Apply(kTree);
    RemoteFailure failure;
    RemoteClient* client = RemoteOpenClient(&failure);
    ASSERT_TRUE(client);
    RemoteLogin login;
    login.host = "mem";
    login.user = "kelvor";
    login.password = "kelvor-pw";
    RemoteConnection* c = RemoteConnect(client, &login, &failure);
    ASSERT_TRUE(c);
    ASSERT_TRUE(RemoteChangeDirectory(c, "/pub", &failure));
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
        std::string here;
        ASSERT_TRUE(RemoteCurrentDirectory(c, &here, &failure));
        EXPECT_EQ(here, "/pub") << k.id;
        EXPECT_EQ(ReadWhole(path), JoinLines(k.lines)) << k.id;
        remove(path.c_str());
    }
    RemoteClose(c);
    RemoteCloseClient(client);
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
