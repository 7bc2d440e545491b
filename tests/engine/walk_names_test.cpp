// Names and problem records through the walker over the in-memory server: every name written
// in the listing's encoding and entered by the server's own bytes, control characters escaped,
// lines that gave no entry written as error lines and counted as problems.
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ftp/job.h"
#include "listing/json_line.h"
#include "listing/name_text.h"
#include "listing/options.h"
#include "listing/text_style.h"
#include "tests/engine/engine_env.h"
#include "tests/engine/mem_tree.h"
#include "tests/engine/test_host.h"

namespace {

// The listing's texts in UTF-8 and CP932 bytes, whatever the compiler makes of literals.
const char kUtf8Branch[] = "\xe2\x94\x9c\xe2\x94\x80";
const char kUtf8Last[] = "\xe2\x94\x94\xe2\x94\x80";
const char kUtf8Pipe[] = "\xe2\x94\x82  ";
// 読めない行がありました。
const char kUtf8Unread[] =
    u8"\u8aad\u3081\u306a\u3044\u884c\u304c\u3042\u308a\u307e\u3057\u305f\u3002";
const char kCp932Branch[] = "\x84\xa5\x84\x9f";
const char kCp932Last[] = "\x84\xa4\x84\x9f";

class WalkNames : public ::testing::Test {
protected:
    void SetUp() override
    {
        MemFtpReset();
        TestHostReset();
        g_abortRequested = 0;
        SetServerNameEncoding(kServerNamesAuto);
    }

    void TearDown() override
    {
        EXPECT_EQ(MemFtpOpenConnections() + MemFtpOpenClients(), 0) << "left open:\n"
                                                                    << CallRecordText();
        EXPECT_EQ(MemFtpBreaches(), std::vector<std::string>());
        MemFtpReset();
        SetServerNameEncoding(kServerNamesAuto);
        SetListingTextStyle(kPlatformListingCp932, kPlatformListingCrlf);
    }

    // The listing of `directory` in the encoding asked, LF line ends.
    std::string ListingOf(const std::string& directory, int cp932, int list = 0,
                          const char* pattern = NULL)
    {
        SetListingTextStyle(cp932, 0);
        SetDefaultOptions(&g_options);
        g_options.FileListMode = list;
        g_options.DirView = 1;
        g_options.Sort = 1;
        if (pattern) {
            g_options.UsePattern = 1;
            snprintf(g_options.PatternString, sizeof g_options.PatternString, "%s", pattern);
        }
        std::string path = ListingPath("names.txt");
        EXPECT_EQ(RunJob(MemConnection(directory), path), 1) << directory;
        std::string text = ReadWhole(path);
        remove(path.c_str());
        return text;
    }
};

std::string Lines(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& l : lines)
        text += l + "\n";
    return text;
}

TEST_F(WalkNames, ShiftJisDirectoryListedInUtf8AndEnteredByItsBytes)
{
    MemFtpAddFile("/sjis/\x93\xfa\x96\x7b/inside.txt", 1);  // 日本 in Shift_JIS
    EXPECT_EQ(ListingOf("/sjis", 0),
              Lines({"/sjis", std::string(kUtf8Last) + u8"\u65e5\u672c",
                     std::string("    ") + kUtf8Last + "inside.txt"}));
    std::vector<std::string> cwd = MemFtpCallLines("RemoteChangeDirectory");
    EXPECT_NE(std::find(cwd.begin(), cwd.end(), "RemoteChangeDirectory /sjis/\x93\xfa\x96\x7b"),
              cwd.end())
        << CallRecordText();
    EXPECT_EQ(ListingOf("/sjis", 0, 1),
              Lines({"/sjis", u8"/sjis/\u65e5\u672c", u8"/sjis/\u65e5\u672c/inside.txt"}));
    EXPECT_TRUE(TestHostProblems().empty());
}

TEST_F(WalkNames, Utf8ServerListedInCp932)
{
    MemFtpAddFile(u8"/utf8/\u8868.txt", 1);
    MemFtpAddFile(u8"/utf8/caf\u00e9.txt", 1);
    MemFtpAddFile(u8"/utf8/\u65e5\u672c/a.txt", 1);
    // 表 ends in 0x5C in CP932; é has no CP932 form and is written as the server's bytes
    EXPECT_EQ(ListingOf("/utf8", 1),
              Lines({"/utf8", std::string(kCp932Branch) + "caf\\xC3\\xA9.txt",
                     std::string(kCp932Branch) + "\x93\xfa\x96\x7b",
                     std::string("\x84\xa0  ") + kCp932Last + "a.txt",
                     std::string(kCp932Last) + "\x95\x5c.txt"}));
    std::vector<std::string> cwd = MemFtpCallLines("RemoteChangeDirectory");
    EXPECT_NE(std::find(cwd.begin(), cwd.end(), u8"RemoteChangeDirectory /utf8/\u65e5\u672c"),
              cwd.end())
        << CallRecordText();
}

TEST_F(WalkNames, ControlCharactersAreWrittenEscaped)
{
    // a tab is entered by the server's bytes; a line break no command can carry, so that
    // directory is reported as one that cannot be entered
    MemFtpAddFile("/ctl/tab\there.txt", 1);
    MemFtpAddFile("/ctl/esc\x1b[31m", 1);
    MemFtpAddFile("/ctl/tab\tdir/f.txt", 1);
    MemFtpAddFile("/ctl/line\nbreak/f.txt", 1);
    const std::string cannotEnter = std::string(u8"指定ディレクトリを誤っています。") + "\"line\\x0Abreak\"";
    EXPECT_EQ(ListingOf("/ctl", 0),
              Lines({"/ctl", std::string(kUtf8Branch) + "esc\\x1B[31m",
                     std::string(kUtf8Branch) + "line\\x0Abreak", cannotEnter,
                     std::string(kUtf8Branch) + "tab\\x09dir",
                     std::string(kUtf8Pipe) + kUtf8Last + "f.txt",
                     std::string(kUtf8Last) + "tab\\x09here.txt"}));
    EXPECT_EQ(TestHostProblems(),
              (std::vector<std::string>{"/ctl/line\\x0Abreak: cannot enter the directory: "
                                        "a line break or NUL in an argument"}));
    std::vector<std::string> cwd = MemFtpCallLines("RemoteChangeDirectory");
    EXPECT_NE(std::find(cwd.begin(), cwd.end(), "RemoteChangeDirectory /ctl/tab\tdir"), cwd.end())
        << CallRecordText();
    EXPECT_EQ(ListingOf("/ctl", 0, 1),
              Lines({"/ctl", "/ctl/esc\\x1B[31m", "/ctl/line\\x0Abreak", cannotEnter,
                     "/ctl/tab\\x09dir", "/ctl/tab\\x09dir/f.txt", "/ctl/tab\\x09here.txt"}));
}

TEST_F(WalkNames, SortingComparesTheNamesAsShown)
{
    // by the server's bytes 表 (95 5C) comes before あ (E3 81 82); as UTF-8 after it
    MemFtpAddFile("/mixed/\x95\x5c", 1);
    MemFtpAddFile(u8"/mixed/\u3042", 1);
    EXPECT_EQ(ListingOf("/mixed", 0),
              Lines({"/mixed", std::string(kUtf8Branch) + u8"\u3042",
                     std::string(kUtf8Last) + u8"\u8868"}));
}

TEST_F(WalkNames, LinesThatGaveNoEntryAreErrorLinesAndProblems)
{
    MemFtpAddFile("/odd/ok.txt", 1);
    MemFtpAddProblem("/odd", kRemoteProblemSize, "type=file;size=-1; ok.txt");
    MemFtpAddProblem("/odd", kRemoteProblemLine, "garbage\x1b line");
    MemFtpAddFile("/odd/sub/x.html", 1);
    MemFtpAddProblem("/odd/sub", kRemoteProblemLine, "?");
    std::vector<std::string> want = {
        "/odd",
        std::string(kUtf8Unread) + "\"type=file;size=-1; ok.txt\"",
        std::string(kUtf8Unread) + "\"garbage\\x1B line\"",
        std::string(kUtf8Branch) + "ok.txt",
        std::string(kUtf8Last) + "sub",
        std::string(kUtf8Unread) + "\"?\"",
        std::string("    ") + kUtf8Last + "x.html",
    };
    EXPECT_EQ(ListingOf("/odd", 0), Lines(want));
    EXPECT_EQ(TestHostProblems(),
              (std::vector<std::string>{
                  "/odd: an entry whose size could not be read: \"type=file;size=-1; ok.txt\"",
                  "/odd: a listing line of no known form: \"garbage\\x1B line\"",
                  "/odd/sub: a listing line of no known form: \"?\""}));
    EXPECT_EQ(g_lastWalk.problems, 3u);
    // with patterns the directory is listed once per pattern: its problems are written once
    TestHostReset();
    want.erase(want.begin() + 3);  // ok.txt matches no pattern
    want[3] = std::string(kUtf8Last) + "sub";
    EXPECT_EQ(ListingOf("/odd", 0, 0, "*.html;*.htm"), Lines(want));
    EXPECT_EQ(TestHostProblems().size(), 3u);
}

TEST_F(WalkNames, DirectoryWithNothingButAProblem)
{
    MemFtpAddProblem("/only", kRemoteProblemName, "-rw-r--r-- 1 u g 1 Jan 05 2021 a/b");
    EXPECT_EQ(ListingOf("/only", 0),
              Lines({"/only",
                     std::string(kUtf8Unread) + "\"-rw-r--r-- 1 u g 1 Jan 05 2021 a/b\""}));
    EXPECT_EQ(TestHostProblems(),
              (std::vector<std::string>{"/only: a name that no path can hold: "
                                        "\"-rw-r--r-- 1 u g 1 Jan 05 2021 a/b\""}));
}

TEST_F(WalkNames, LongNamesAreWrittenWholeAndCutLinesSaySo)
{
    // names have no length limit of their own: 300 and 70000 bytes, listed and entered whole
    const std::string n300(300, 'M'), n70000(70000, 'N');
    MemFtpAddFile("/long/" + n300, 1);
    MemFtpAddFile("/long/" + n70000 + "/inside.txt", 1);
    // a line the client could keep only the start of
    const std::string start = "-rw-r--r-- 1 u g 3 Jan 05  2021 " + std::string(200, 'L');
    MemFtpAddProblem("/long", kRemoteProblemLong | kRemoteProblemCut, start);
    EXPECT_EQ(ListingOf("/long", 0),
              Lines({"/long", std::string(kUtf8Unread) + "\"" + start + "\"...",
                     kUtf8Branch + n300, kUtf8Last + n70000,
                     std::string("    ") + kUtf8Last + "inside.txt"}));
    EXPECT_EQ(TestHostProblems(),
              (std::vector<std::string>{"/long: a name or line too long to be listed whole: \"" +
                                        start + "\"..."}));
    std::vector<std::string> cwd = MemFtpCallLines("RemoteChangeDirectory");
    EXPECT_NE(std::find(cwd.begin(), cwd.end(), "RemoteChangeDirectory /long/" + n70000),
              cwd.end());
    EXPECT_EQ(ListingOf("/long", 0, 1),
              Lines({"/long", std::string(kUtf8Unread) + "\"" + start + "\"...",
                     "/long/" + n300, "/long/" + n70000, "/long/" + n70000 + "/inside.txt"}));
}

}  // namespace

// JSON says what the server said: links as links with their target, times as far as the line
// gave them with the zone only where it is known, sizes the server did not give as null, and
// the server's bytes beside a name that was converted or escaped.
TEST_F(WalkNames, JsonRecordsSayWhatTheServerSaid)
{
    FILETIME t = MemFtpTime(2021, 4, 5, 6, 7, 8);
    MemFtpAddFile("/j/mlsd.txt", 3, t);
    MemFtpDescribeEntry("/j/mlsd.txt", kRemoteTimeSecond, 1);
    MemFtpAddFile("/j/list.txt", 4, t);
    MemFtpDescribeEntry("/j/list.txt", kRemoteTimeMinute, 0);
    MemFtpAddFile("/j/old.txt", 5, MemFtpTime(2001, 2, 3));
    MemFtpDescribeEntry("/j/old.txt", kRemoteTimeDay, 0);
    MemFtpAddFile("/j/nosize", 0, t);
    MemFtpDescribeEntry("/j/nosize", kRemoteTimeSecond, 1, 0);
    MemFtpAddLink("/j/link", "target/dir", t);
    MemFtpDescribeEntry("/j/link", kRemoteTimeMinute, 0);
    MemFtpAddFile("/j/caf\xe9.txt", 1, t);  // Latin-1 bytes: no UTF-8
    MemFtpDescribeEntry("/j/caf\xe9.txt", kRemoteTimeSecond, 1);
    struct Case {
        int zoneKnown, zoneMinutes;
        const char* name;
        const char* expected;  // the record's text from "type" on, without depth
    } cases[] = {
        {0, 0, "mlsd.txt", "\"type\":\"file\",\"size\":3,\"mtime\":\"2021-04-05T06:07:08Z\","
                           "\"mtime_precision\":\"second\""},
        {0, 0, "list.txt", "\"type\":\"file\",\"size\":4,\"mtime\":\"2021-04-05T06:07\","
                           "\"mtime_precision\":\"minute\""},
        {1, 9 * 60, "list.txt", "\"type\":\"file\",\"size\":4,\"mtime\":\"2021-04-05T06:07+09:00\","
                                "\"mtime_precision\":\"minute\""},
        {1, -(5 * 60 + 30), "list.txt", "\"type\":\"file\",\"size\":4,"
                                        "\"mtime\":\"2021-04-05T06:07-05:30\","
                                        "\"mtime_precision\":\"minute\""},
        {1, 9 * 60, "mlsd.txt", "\"type\":\"file\",\"size\":3,\"mtime\":\"2021-04-05T06:07:08Z\","
                                "\"mtime_precision\":\"second\""},
        {1, 9 * 60, "old.txt", "\"type\":\"file\",\"size\":5,\"mtime\":\"2001-02-03\","
                               "\"mtime_precision\":\"day\""},
        {0, 0, "nosize", "\"type\":\"file\",\"size\":null,\"mtime\":\"2021-04-05T06:07:08Z\","
                         "\"mtime_precision\":\"second\""},
        {0, 0, "link", "\"type\":\"link\",\"target\":\"target/dir\",\"size\":10,"
                       "\"mtime\":\"2021-04-05T06:07\",\"mtime_precision\":\"minute\""},
        {0, 0, "caf\\\\xE9.txt", "\"type\":\"file\",\"size\":1,"
                                  "\"mtime\":\"2021-04-05T06:07:08Z\",\"mtime_precision\":\"second\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_listingForm.json = 1;
        g_listingForm.serverZoneKnown = c.zoneKnown;
        g_listingForm.serverZoneMinutes = c.zoneMinutes;
        SetServerNameEncoding(kServerNamesUtf8);
        std::string text = ListingOf("/j", 0);
        g_listingForm.json = 0;
        g_listingForm.serverZoneKnown = 0;
        std::string head = std::string("{\"path\":\"/j/") + c.name + "\",\"name\":\"" + c.name + "\",";
        size_t at = text.find(head);
        ASSERT_NE(at, std::string::npos) << text;
        std::string record = text.substr(at + head.size(), text.find('\n', at) - at - head.size());
        if (strcmp(c.name, "caf\\\\xE9.txt") == 0) {
            // the escaped name keeps the server's bytes beside it
            const std::string bytes = "\"name_bytes\":\"636166e92e747874\",";
            EXPECT_EQ(record.substr(0, bytes.size()), bytes);
            record = record.substr(bytes.size());
        }
        EXPECT_EQ(record, std::string(c.expected) + ",\"depth\":1}");
    }
    SetServerNameEncoding(kServerNamesAuto);
}

// A size the listing gave only rounded ("33.5k" from ls -h) says so; an exact one keeps its
// line's bytes.
TEST(JsonLine, RoundedSizeSaysSo)
{
    SnapshotEntry e;
    memset(&e, 0, sizeof e);
    e.type = kRemoteFile;
    e.size = 34304;
    e.sizeKnown = 1;
    EXPECT_EQ(JsonEntryLine("/a/x", "x", "x", "", &e, 1),
              "{\"path\":\"/a/x\",\"name\":\"x\",\"type\":\"file\",\"size\":34304,"
              "\"mtime\":null,\"mtime_precision\":null,\"depth\":1}");
    e.sizeApprox = 1;
    EXPECT_EQ(JsonEntryLine("/a/x", "x", "x", "", &e, 1),
              "{\"path\":\"/a/x\",\"name\":\"x\",\"type\":\"file\",\"size\":34304,"
              "\"size_approx\":true,\"mtime\":null,\"mtime_precision\":null,\"depth\":1}");
}
