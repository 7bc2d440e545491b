// RunListingJob over the in-memory server: the checks of the connection text, the message and
// icon of every failing step, the calls a job makes, the abort, dropped connections, and the
// listing file's open and viewer.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "ftp/connection_text.h"
#include "ftp/job.h"
#include "listing/text_style.h"
#include "listing/options.h"
#include "tests/engine/engine_env.h"
#include "tests/engine/mem_tree.h"
#include "tests/engine/test_host.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// Runs whole listing jobs against the in-memory server and compares the result, the host's
// messages and statuses, the listing file and the server's call record with what each case
// expects. RunAndRecord gathers an outcome under default options; tests that need other options,
// the viewer or an abort at a set count run the job themselves. JobSteps serves the same small
// trees to each test, keeps the job to one connection so that the record has one order, and fails
// a test that leaves a connection or client open. Loops that inject faults reset the server for
// each case.
const char kFields[] = "サーバ名\\アカウント\\ディレクトリ\\パスワード ";
const char kConnecting[] = "接続中...";

struct Outcome {
    int result;
    std::vector<HostMessage> messages;
    std::vector<std::string> statuses;
};

Outcome RunAndRecord(const std::string& text, const std::string& output)
{
    // Puts back the defaults before each run, so options a test changed earlier do not carry over;
    // a test that wants its own options cannot run through here.
    SetDefaultOptions(&g_options);
    Outcome o;
    o.result = RunJob(text, output);
    o.messages = TestHostMessages();
    o.statuses = TestHostStatuses();
    return o;
}

class JobSteps : public ::testing::Test {
protected:
    void SetUp() override
    {
        MemFtpReset();
        ServeSmallTrees();
        TestHostReset();
        // TestHostReset leaves this flag alone, so an abort requested by an earlier test would
        // still be standing.
        g_abortRequested = 0;
        g_connections = 1;  // the calls of one connection, in order (parallel_walk_test.cpp)
    }

    void TearDown() override
    {
        // The checks come before the reset below, which would wipe the state they read; the call
        // record goes into the message to show which close is lacking.
        EXPECT_EQ(MemFtpOpenConnections() + MemFtpOpenClients(), 0) << "left open:\n"
                                                                    << CallRecordText();
        EXPECT_EQ(MemFtpBreaches(), std::vector<std::string>()) << CallRecordText();
        MemFtpReset();
    }
};

// The number of the `nth` call (from 1) whose record line is `line`, in the record so far; 0
// when there is none.
unsigned CallNumber(const std::string& line, int nth = 1)
{
    // nth is counted down only at a matching line, since && skips the decrement otherwise: with
    // nth 2 the first match leaves 1 and the second 0, which returns. The place counts from 1, to
    // suit dropAtCall, so RemoteConnect, the second call of a job, gives 2 and 0 stays free for
    // "not found".
    std::vector<std::string> lines = MemFtpCallLines();
    for (size_t i = 0; i < lines.size(); i++)
        if (lines[i] == line && --nth == 0)
            return (unsigned)i + 1;
    return 0;
}

TEST(Job, ChecksOfTheConnectionTextComeBeforeAnyConnection)
{
    // Not a JobSteps test: calls left in the record would fail the last check, that no call was
    // made at all.
    MemFtpReset();
    struct Case {
        const char* id;
        std::string text;
        std::string message;
    } cases[] = {
        {"empty", "",
         std::string(kFields) + "が記入されていません。\n\\マーク区切りにて、これらの情報を入力してください。"},
        {"server_only", "host", std::string(kFields) + "の記入が正しくありません。\nアカウント名を入力してください。"},
        {"no_directory", "host\\user", std::string(kFields) + "の記入が正しくありません。\nディレクトリを入力してください。"},
        {"two_separators", "host\\user\\/pub", std::string(kFields) + "の記入が正しくありません。\nパスワードを入力してください。"},
    };
    for (const Case& c : cases) {
        std::string out = ListingPath("checks.txt");
        Outcome o = RunAndRecord(c.text, out);
        EXPECT_EQ(o.result, 0) << c.id;
        ASSERT_EQ(o.messages.size(), 1u) << c.id;
        EXPECT_EQ(o.messages[0].text, c.message) << c.id;
        EXPECT_EQ(o.messages[0].icon, (unsigned)MB_ICONWARNING) << c.id;
        EXPECT_TRUE(o.statuses.empty()) << c.id << ": no connection was tried";
        EXPECT_EQ(ReadWhole(out), "<missing>") << c.id;
    }
    EXPECT_TRUE(MemFtpCalls().empty());
}

TEST(ConnectionText, SplitsAtSeparatorsThatAreCharactersOfTheirOwn)
{
    // 表 is 95 5C in code page 932: its trail byte never separates
    EXPECT_EQ(FindSeparator("表\\a", 0), (int)strlen("表"));
    // The second argument counts separators from 0, so 2 asks for the third, and the result is its
    // byte offset, the length of the text before it.
    EXPECT_EQ(FindSeparator("表\\表\\x\\y", 2), (int)strlen("表\\表\\x"));
    // The key ends before the third separator, which leaves out the password and any separators in
    // it; a text with fewer than three, such as "a\b", is its own key.
    EXPECT_EQ(HistoryKeyOf("srv\\表\\dir\\pw\\表"), "srv\\表\\dir");
    EXPECT_EQ(HistoryKeyOf("ソフト\\能力\\表"), "ソフト\\能力\\表");
    EXPECT_EQ(HistoryKeyOf("a\\b"), "a\\b");
    EXPECT_EQ(HistoryKeyOf("a\\b\\c\\d\\e"), "a\\b\\c");
    struct Case {
        const char* text;
        int ok;
        const char* host;
        unsigned port;
    } cases[] = {
        {"ftp.example.com", 1, "ftp.example.com", 21}, {"127.0.0.1:2121", 1, "127.0.0.1", 2121},
        {"[::1]:2121", 1, "::1", 2121},                {"[::1]", 1, "::1", 21},
        {"::1", 1, "::1", 21},                         {"host:0", 0, "", 0},
        {"host:65536", 0, "", 0},                      {"host:x1", 0, "", 0},
        {"[::1]x", 0, "", 0},
    };
    // Ports run from 1 to 65535, with 21 when none is given. Brackets come off an IPv6 host and
    // set its port apart; without them several colons make the whole text the host, so "::1" is
    // not host ":" with port 1. Text after the bracket other than a port is refused.
    for (const Case& c : cases) {
        std::string host;
        unsigned port = 0;
        EXPECT_EQ(SplitServerPort(c.text, &host, &port), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(host, c.host) << c.text;
            EXPECT_EQ(port, c.port) << c.text;
        }
    }
}

TEST_F(JobSteps, EachFailingStepHasItsOwnMessage)
{
    // The box shows an asterisk for each character of the password: nine for "kelvor-pw", four for
    // "pw\x", since everything after the third separator is the password, further separators
    // included.
    const std::string refused = "接続エラー。\n入力情報を確認してください。\nServer:[";
    const std::string badDirectory = "指定されたディレクトリパスは有効ではありません。\n\"";
    struct Case {
        const char* id;
        std::string text;
        void (*inject)();
        std::string message;
        int opened;  // what the job had to close: 0, 1 (the client) or 2 (and the connection)
        JobFailureKind kind;
        // The failed server call's own kind; kRemoteOk with empty words where the job gave up
        // without one, as for port 99999, found bad with the client open but no connection made.
        RemoteFailureKind remote;
        std::string words;  // the failed call's
    } cases[] = {
        {"library_unavailable", MemConnection("/pub"), [] { g_memFtp.openFails = 1; },
         "環境エラー。\nインターネットリソースを使用できません。", 0, kJobNoInternet,
         kRemoteUnavailable, "the FTP client cannot be used"},
        {"login_refused", MemConnection("/pub"),
         [] {
             g_memFtp.connectFails = kRemoteLogin;
             g_memFtp.connectReply = "530 Login incorrect.";
         },
         refused + "mem]\nAccount:[kelvor]\nPassword:[*********]", 1, kJobCannotConnect,
         kRemoteLogin, "530 Login incorrect."},
        {"server_unreachable", "mem\\\\/pub\\",
         [] { g_memFtp.connectFails = kRemoteCannotConnect; },
         refused + "mem]\nAccount:[]\nPassword:[]", 1, kJobCannotConnect, kRemoteCannotConnect,
         "connection refused"},
        {"port_out_of_range", "mem:99999\\a\\/pub\\pw\\x", [] {},
         refused + "mem:99999]\nAccount:[a]\nPassword:[****]", 1, kJobBadPort, kRemoteOk, ""},
        {"pwd_refused", MemConnection("/pub"), [] { g_memFtp.pwdRefused = 1; },
         "ERROR: FtpGetCurrentDirectory", 2, kJobNoServerDirectory, kRemoteRefused,
         "550 Permission denied."},
        {"no_such_directory", MemConnection("/nowhere"), [] {}, badDirectory + "/nowhere\"", 2,
         kJobNoDirectory, kRemoteRefused, "550 Failed to change directory."},
        {"refused_directory", MemConnection("/engine/mixed/locked"), [] {},
         badDirectory + "/engine/mixed/locked\"", 2, kJobNoDirectory, kRemoteRefused,
         "550 Failed to change directory."},
        {"below_a_refused_directory", MemConnection("/engine/mixed/locked/x"), [] {},
         badDirectory + "/engine/mixed/locked/x\"", 2, kJobNoDirectory, kRemoteRefused,
         "550 Failed to change directory."},
        {"a_file", MemConnection("/pub/readme.txt"), [] {}, badDirectory + "/pub/readme.txt\"", 2,
         kJobNoDirectory, kRemoteRefused, "550 Failed to change directory."},
        {"long_directory", MemConnection("/" + std::string(400, 'n')), [] {},
         badDirectory + "/" + std::string(400, 'n') + "\"", 2, kJobNoDirectory, kRemoteRefused,
         "550 Failed to change directory."},
        // the start directory as the server named it cannot be entered again
        {"start_unreachable", MemConnection("/pub"),
         [] {
             // PWD names a directory that is not served: /pub is entered without trouble, and only
             // the change back to the start fails, which is the step this case is after.
             g_memFtp.pwdOverride = 1;
             g_memFtp.pwdText = "/gone";
         },
         "ERROR: FtpSetCurrentDirectory\n\"/gone\"", 2, kJobNoWayBack, kRemoteRefused,
         "550 Failed to change directory."},
    };
    for (const Case& c : cases) {
        MemFtpReset();
        ServeSmallTrees();
        c.inject();
        std::string out = ListingPath("failed.txt");
        Outcome o = RunAndRecord(c.text, out);
        EXPECT_EQ(o.result, 0) << c.id;
        ASSERT_EQ(o.messages.size(), 1u) << c.id;
        EXPECT_EQ(o.messages[0].text, c.message) << c.id;
        EXPECT_EQ(o.messages[0].icon, (unsigned)MB_ICONWARNING) << c.id;
        // The status is set before the client is opened, as even library_unavailable shows it, and
        // cleared again since no walk began.
        EXPECT_EQ(o.statuses, (std::vector<std::string>{kConnecting, ""})) << c.id;
        EXPECT_EQ(ReadWhole(out), "<missing>") << c.id;
        EXPECT_EQ(g_lastFailure.kind, c.kind) << c.id;
        EXPECT_EQ(g_lastFailure.remote.kind, c.remote) << c.id;
        EXPECT_EQ(g_lastFailure.remote.words, c.words) << c.id;
        // everything closed by the job itself, the connection first
        std::vector<std::string> closes = {"RemoteClose", "RemoteCloseClient"};
        // Trims the expected closes from the front: opened 2 keeps both, 1 erases RemoteClose and
        // leaves RemoteCloseClient, 0 erases both.
        closes.erase(closes.begin(), closes.begin() + (2 - c.opened));
        std::vector<std::string> closed;
        for (const std::string& line : MemFtpCallLines())
            if (line == "RemoteClose" || line == "RemoteCloseClient")
                closed.push_back(line);
        EXPECT_EQ(closed, closes) << c.id;
        // Checked for each case, because the next one's reset wipes the server's counts before
        // TearDown could see them.
        EXPECT_EQ(MemFtpOpenConnections() + MemFtpOpenClients(), 0) << c.id << "\n"
                                                                    << CallRecordText();
        EXPECT_EQ(MemFtpCallLines("RemoteList").size(), 0u) << c.id;
    }
}

TEST_F(JobSteps, ListingFileFailuresAreErrors)
{
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    struct Case {
        const char* id;
        std::string output;
        std::string message;
        std::vector<std::string> statuses;
    } cases[] = {
        // a directory cannot be opened as the listing file
        {"open", temp, "ファイルの書き込みオープンに失敗\n\"" + std::string(temp) + "\"",
         {kConnecting, ""}},
#ifndef _WIN32
        // a full disk must not pass for a complete listing; the walk has begun, so the status
        // text stays for the front end
        {"write", "/dev/full", "ファイルの書き込みに失敗\n\"/dev/full\"", {kConnecting}},
#endif
    };
    for (const Case& c : cases) {
        // The connection and /pub are good, so the file is the only thing that can fail. /dev/full
        // opens but refuses data, so its failure shows after the walk has begun, unlike the
        // directory's.
        Outcome o = RunAndRecord(MemConnection("/pub"), c.output);
        EXPECT_EQ(o.result, 0) << c.id;
        ASSERT_EQ(o.messages.size(), 1u) << c.id;
        EXPECT_EQ(o.messages[0].text, c.message) << c.id;
        EXPECT_EQ(o.messages[0].icon, (unsigned)MB_ICONERROR) << c.id;
        EXPECT_EQ(o.statuses, c.statuses) << c.id;
        EXPECT_EQ(MemFtpOpenConnections() + MemFtpOpenClients(), 0) << c.id;
    }
}

TEST_F(JobSteps, CallsOfACompleteJob)
{
    // active mode, as the program has always connected; the directory is proved and left again
    // before the file is opened; the walk starts from the job's own PWD and comes back to it;
    // it asks whether the connection lists by path, and lists the directory so where it does,
    // else by a change into it; the connection is closed before the client
    struct Case {
        int listPaths;
        std::vector<std::string> listing;
    } cases[] = {
        {0, {"RemoteCanListPaths 0", "RemoteChangeDirectory /pub/docs", "RemoteList *.*"}},
        {1, {"RemoteCanListPaths 0", "RemoteListPaths 0 *.* /pub/docs"}},
    };
    for (const Case& k : cases) {
        MemFtpReset();
        ServeSmallTrees();
        g_memFtp.listPaths = k.listPaths;
        std::string out = ListingPath("calls.txt");
        Outcome o = RunAndRecord(MemConnection("/pub/docs"), out);
        EXPECT_EQ(o.result, 1);
        EXPECT_TRUE(o.messages.empty());
        EXPECT_EQ(o.statuses, (std::vector<std::string>{kConnecting}));
        EXPECT_EQ(ReadWhole(out), JoinLines({"/pub/docs", "├─a.txt", "└─b.txt"}));
        remove(out.c_str());
        std::vector<std::string> calls = {
            "RemoteOpenClient",
            "RemoteConnect mem 21 kelvor kelvor-pw 0",
            "RemoteCurrentDirectory",
            "RemoteChangeDirectory /pub/docs",
            "RemoteChangeDirectory /",
        };
        // The two ways of listing differ only in this middle part; the calls before and after it
        // are the same.
        calls.insert(calls.end(), k.listing.begin(), k.listing.end());
        calls.insert(calls.end(), {"RemoteChangeDirectory /", "RemoteClose", "RemoteCloseClient"});
        EXPECT_EQ(MemFtpCallLines(), calls) << k.listPaths;
    }
}

TEST_F(JobSteps, ConnectionTextReachesTheServerWhole)
{
    struct Case {
        const char* id;
        std::string text;
        std::string connect;
    } cases[] = {
        {"default_port", "ftp.example.com\\kelvor\\/pub\\pw", "ftp.example.com 21 kelvor pw 0"},
        {"port", "127.0.0.1:2121\\kelvor\\/pub\\pw", "127.0.0.1 2121 kelvor pw 0"},
        {"ipv6", "[::1]:2121\\kelvor\\/pub\\pw", "::1 2121 kelvor pw 0"},
        {"password_with_separators", "mem\\kelvor\\/pub\\a\\b\\c", "mem 21 kelvor a\\b\\c 0"},
        {"long_password", "mem\\kelvor\\/pub\\" + std::string(300, 'p'),
         "mem 21 kelvor " + std::string(300, 'p') + " 0"},
        {"japanese_account", "mem\\表\\/pub\\能", "mem 21 表 能 0"},
    };
    // The record must show the fields as typed: the port taken off the server's name, the brackets
    // off the IPv6 address, the password whole with its own separators or all 300 characters, and
    // 表 and 能 not split at the 5C of their code page 932 forms.
    for (const Case& c : cases) {
        MemFtpReset();
        ServeSmallTrees();
        std::string out = ListingPath("text.txt");
        EXPECT_EQ(RunAndRecord(c.text, out).result, 1) << c.id;
        remove(out.c_str());
        EXPECT_EQ(MemFtpCallLines("RemoteConnect"),
                  (std::vector<std::string>{"RemoteConnect " + c.connect}))
            << c.id;
    }
}

TEST_F(JobSteps, EmptyDirectoryFieldListsTheLoginDirectory)
{
    MemFtpAddFile("/home/kelvor/readme.txt", 1);
    g_memFtp.loginDirectory = "/home/kelvor";
    std::string out = ListingPath("login.txt");
    Outcome o = RunAndRecord(MemConnection(""), out);
    EXPECT_EQ(o.result, 1);
    EXPECT_TRUE(o.messages.empty());
    // the root line is the server's name for the login directory
    EXPECT_EQ(ReadWhole(out), JoinLines({"/home/kelvor", "└─readme.txt"}));
    remove(out.c_str());
}

TEST_F(JobSteps, DirectoryWithA5CTrailByteWorks)
{
    struct Case {
        int list;
        std::vector<std::string> lines;
    } cases[] = {
        {0, {"/engine/jp/表", "└─inside.txt"}},
        {1, {"/engine/jp/表", "/engine/jp/表/inside.txt"}},
    };
    for (const Case& c : cases) {
        std::string out = ListingPath("jp.txt");
        // Set here and not through RunAndRecord, which would put FileListMode back to its default.
        // Mode 0 draws the tree, mode 1 writes each entry's full path under the root line.
        SetDefaultOptions(&g_options);
        g_options.FileListMode = c.list;
        EXPECT_EQ(RunJob(MemConnection("/engine/jp/表"), out), 1);
        EXPECT_TRUE(TestHostMessages().empty());
        EXPECT_EQ(ReadWhole(out), JoinLines(c.lines)) << "list mode " << c.list;
        remove(out.c_str());
    }
}

TEST_F(JobSteps, AbortKeepsTheLinesWrittenSoFarAndStopsDescending)
{
    SetDefaultOptions(&g_options);
    std::string out = ListingPath("abort.txt");
    // Must come before the mark is set: the reset clears it.
    TestHostReset();
    g_openWhenDone = 0;
    // pressed while the ninth level below the root is being listed
    TestHostAbortAtCount(9);
    // Each level holds one directory, so the ninth listing brings the count to 9 and raises the
    // abort before its own "d" is written. That leaves the root line and eight levels.
    int result = RunListingJob(NULL, MemConnection("/engine/deep40").c_str(), out.c_str());
    std::vector<std::string> lines = {"/engine/deep40"};
    std::string prefix;
    for (int level = 0; level < 8; level++) {
        lines.push_back(prefix + "└─d");
        prefix += "    ";
    }
    // An aborted job returns 0 yet shows no message, unlike one that fails.
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(TestHostMessages().empty());
    EXPECT_EQ(ReadWhole(out), JoinLines(lines));
    remove(out.c_str());
    EXPECT_EQ(MemFtpCallLines("RemoteList").size(), 9u) << "nothing listed after the abort";
    // the way back up is still walked: the server is left where the job found it
    std::vector<std::string> cwds = MemFtpCallLines("RemoteChangeDirectory");
    ASSERT_FALSE(cwds.empty());
    EXPECT_EQ(cwds.back(), "RemoteChangeDirectory /");
    TestHostReset();
}

TEST_F(JobSteps, AbortBeforeTheFileIsOpenedIsDiscarded)
{
    // A flag raised before the run must not count: the result is 1 and the whole tree is written,
    // where an abort during the walk gives 0 and a cut listing.
    g_abortRequested = 1;
    std::string out = ListingPath("early.txt");
    Outcome o = RunAndRecord(MemConnection("/pub"), out);
    EXPECT_EQ(o.result, 1);
    EXPECT_EQ(ReadWhole(out), JoinLines({"/pub", "├─docs", "│  ├─a.txt", "│  └─b.txt", "└─readme.txt"}));
    remove(out.c_str());
}

TEST_F(JobSteps, ConnectionDroppingAtEachStep)
{
    // where the connection drops: a call of a clean run of /pub, and what the job makes of it
    const std::string refused = "接続エラー。\n入力情報を確認してください。\nServer:[mem]\n"
                                "Account:[kelvor]\nPassword:[*********]";
    // The text that stands before the quoted name in a cut listing's last line: the root appears
    // with its full path, "/pub", a subdirectory by its own name, "docs".
    const std::string kLost = g_textStyle.connectionLost;
    const std::string kWhy = "the connection was lost";
    const std::string kCut = "cut";  // the warning of a cut walk, which names the file
    struct Case {
        const char* id;
        const char* call;
        // Which match of the call is meant, from 1: "RemoteList *.*" names no directory, so the
        // root's listing is the first and that of docs the second.
        int nth;
        int result;
        std::string message;  // empty: none
        std::vector<std::string> lines;
        JobFailureKind kind;  // when the job fails
    } cases[] = {
        {"login", "RemoteConnect mem 21 kelvor kelvor-pw 0", 1, 0, refused, {}, kJobCannotConnect},
        {"first_pwd", "RemoteCurrentDirectory", 1, 0, "ERROR: FtpGetCurrentDirectory", {},
         kJobNoServerDirectory},
        {"proving_the_directory", "RemoteChangeDirectory /pub", 1, 0,
         "指定されたディレクトリパスは有効ではありません。\n\"/pub\"", {}, kJobNoDirectory},
        {"back_to_the_start", "RemoteChangeDirectory /", 1, 0,
         "ERROR: FtpSetCurrentDirectory\n\"/\"", {}, kJobNoWayBack},
        // Once the walk has begun, a dropped connection ends it with a line that says so; the
        // job opens what it has and warns that it is cut.
        {"listing_the_root", "RemoteList *.*", 1, 1, kCut, {"/pub", kLost + "\"/pub\""}, kJobOk},
        {"entering_a_subdirectory", "RemoteChangeDirectory /pub/docs", 1, 1, kCut,
         {"/pub", "├─docs", kLost + "\"docs\""}, kJobOk},
        {"listing_a_subdirectory", "RemoteList *.*", 2, 1, kCut,
         {"/pub", "├─docs", kLost + "\"docs\""}, kJobOk},
    };
    std::string out = ListingPath("clean.txt");
    // A clean run first, only for its record: the drop is set by call number, and the numbers must
    // be looked up before the loop below resets the server. They hold for the later runs because
    // those serve the same trees over one connection.
    RunAndRecord(MemConnection("/pub"), out);
    remove(out.c_str());
    std::vector<unsigned> numbers;
    for (const Case& c : cases) {
        numbers.push_back(CallNumber(c.call, c.nth));
        // Calls count from 1, so 0 would name none and the case would test no drop.
        ASSERT_NE(numbers.back(), 0u) << c.id << " in\n" << CallRecordText();
    }
    for (size_t i = 0; i < numbers.size(); i++) {
        const Case& c = cases[i];
        MemFtpReset();
        ServeSmallTrees();
        g_memFtp.dropAtCall = numbers[i];
        out = ListingPath("dropped.txt");
        Outcome o = RunAndRecord(MemConnection("/pub"), out);
        EXPECT_EQ(o.result, c.result) << c.id;
        // the job's outcome: a cut walk is a listing written, the failure before it none
        EXPECT_EQ(g_lastWalk.cut, c.result) << c.id;
        EXPECT_EQ(g_lastWalk.cutReason, c.result ? kWhy : "") << c.id;
        // In these cases the result doubles as the expected count: a cut walk returns 1 and has
        // met exactly one problem, the loss, while a job that failed earlier returns 0 and has met
        // none.
        EXPECT_EQ(g_lastWalk.problems, (unsigned long)c.result) << c.id;
        EXPECT_EQ(g_lastFailure.kind, c.result ? kJobOk : c.kind) << c.id;
        if (!c.result) {
            EXPECT_EQ(g_lastFailure.remote.kind, kRemoteLost) << c.id;
            EXPECT_EQ(g_lastFailure.remote.words, kWhy) << c.id;
        }
        if (c.message.empty()) {
            EXPECT_TRUE(o.messages.empty()) << c.id << ": " << o.messages[0].text;
            EXPECT_EQ(ReadWhole(out), JoinLines(c.lines)) << c.id;
        } else if (c.result) {
            ASSERT_EQ(o.messages.size(), 1u) << c.id;
            // the last line says why: the box adds nothing after the cut
            EXPECT_EQ(o.messages[0].text, IncompleteMessage(out, 1, c.lines.back(), 1)) << c.id;
            EXPECT_EQ(ReadWhole(out), JoinLines(c.lines)) << c.id;
        } else {
            ASSERT_EQ(o.messages.size(), 1u) << c.id;
            EXPECT_EQ(o.messages[0].text, c.message) << c.id;
            EXPECT_EQ(ReadWhole(out), "<missing>") << c.id;
        }
        remove(out.c_str());
        EXPECT_EQ(MemFtpOpenConnections() + MemFtpOpenClients(), 0) << c.id << "\n"
                                                                    << CallRecordText();
    }
}

#ifndef _WIN32
// A stand-in xdg-open in a folder of its own put first on PATH; an empty folder alone on PATH
// when `works` is 0. Returns the folder; the script records what it was given in "opened".
std::string ViewerFolder(int works)
{
    std::string dir = ListingPath("viewer");
    EXPECT_EQ(mkdir(dir.c_str(), 0700), 0);
    if (works) {
        std::string script = dir + "/xdg-open";
        FILE* f = fopen(script.c_str(), "w");
        EXPECT_TRUE(f);
        // fprintf turns %% into one %, so the script runs printf '%s' "$1", which writes the path
        // without a newline and lets the test compare the record with the path as it is.
        fprintf(f, "#!/bin/sh\nprintf '%%s' \"$1\" > '%s/opened'\n", dir.c_str());
        fclose(f);
        chmod(script.c_str(), 0700);
    }
    return dir;
}

TEST_F(JobSteps, OpensTheFinishedListingWithTheDesktopViewer)
{
    std::string dir = ViewerFolder(1);
    std::string record = dir + "/opened";
    std::string oldPath = getenv("PATH") ? getenv("PATH") : "";
    setenv("PATH", (dir + ":" + oldPath).c_str(), 1);

    std::string out = ListingPath("viewed.txt");
    SetDefaultOptions(&g_options);
    TestHostReset();
    g_openWhenDone = 1;
    int result = RunListingJob(NULL, MemConnection("/pub").c_str(), out.c_str());
    g_openWhenDone = 0;
    EXPECT_EQ(result, 1);
    // The viewer may still be running when the job returns, so the record can appear late: up to
    // 200 tries 25 ms apart, 5 s in all.
    for (int i = 0; i < 200 && ReadWhole(record) == "<missing>"; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    EXPECT_EQ(ReadWhole(record), out);
    EXPECT_EQ(OpenInViewer((dir + "/no-such-file").c_str()), (HANDLE)NULL);
    setenv("PATH", oldPath.c_str(), 1);
}

TEST_F(JobSteps, ViewerThatCannotStartIsReported)
{
    std::string dir = ViewerFolder(0);
    std::string oldPath = getenv("PATH") ? getenv("PATH") : "";
    // PATH holds nothing but the empty folder, so no xdg-open can be found, installed or not.
    setenv("PATH", dir.c_str(), 1);
    std::string out = ListingPath("unviewed.txt");
    SetDefaultOptions(&g_options);
    TestHostReset();
    g_openWhenDone = 1;
    int result = RunListingJob(NULL, MemConnection("/pub").c_str(), out.c_str());
    g_openWhenDone = 0;
    // Put back before the ASSERT below, which could end the test and leave later ones with a PATH
    // that finds no programs.
    setenv("PATH", oldPath.c_str(), 1);
    EXPECT_EQ(result, 0);
    std::vector<HostMessage> messages = TestHostMessages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "出力結果を表示できません。 - \"" + out +
                                    "\"\nデフォルトテキストエディタの起動に失敗しました。");
    EXPECT_EQ(messages[0].icon, (unsigned)MB_ICONERROR);
    EXPECT_NE(ReadWhole(out).find("readme.txt"), std::string::npos) << "the listing stays";
    remove(out.c_str());
}

TEST_F(JobSteps, DefaultListingFileNeverFollowsAPlantedLink)
{
    char path[MAX_PATH];
    ASSERT_TRUE(MakeDefaultOutputPath(path, sizeof path));
    std::string victim = ListingPath("victim.txt");
    FILE* f = fopen(victim.c_str(), "w");
    fputs("keep me", f);
    fclose(f);
    // symlink fails when the name is taken, so a listing left there by an earlier run has to go
    // first.
    unlink(path);
    ASSERT_EQ(symlink(victim.c_str(), path), 0);
    Outcome o = RunAndRecord(MemConnection("/pub"), path);
    // The open must refuse the link itself; had it been followed, the job would succeed and
    // overwrite "keep me".
    EXPECT_EQ(o.result, 0);
    ASSERT_EQ(o.messages.size(), 1u);
    EXPECT_EQ(o.messages[0].text, std::string("ファイルの書き込みオープンに失敗\n\"") + path + "\"");
    EXPECT_EQ(ReadWhole(victim), "keep me");
    unlink(path);
    // without the link the default file is written as usual
    EXPECT_EQ(RunAndRecord(MemConnection("/pub"), path).result, 1);
    EXPECT_NE(ReadWhole(path).find("readme.txt"), std::string::npos);
}
#endif

}  // namespace
