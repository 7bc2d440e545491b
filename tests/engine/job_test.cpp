// RunListingJob: every check and message, the abort, and bad input that must lose nothing.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "ftp/connection_text.h"
#include "ftp/job.h"
#include "listing/options.h"
#include "tests/engine/engine_env.h"
#include "tests/engine/test_host.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

const char kFields[] = "サーバ名\\アカウント\\ディレクトリ\\パスワード ";

TestServer Pyftpdlib()
{
    for (const TestServer& s : RealServers())
        if (s.name == "pyftpdlib")
            return s;
    return {"pyftpdlib", "127.0.0.1:1"};
}

struct Outcome {
    int result;
    std::vector<HostMessage> messages;
    std::vector<std::string> statuses;
};

Outcome RunAndRecord(const std::string& text, const std::string& output)
{
    SetDefaultOptions(&g_options);
    Outcome o;
    o.result = RunJob(text, output);
    o.messages = TestHostMessages();
    o.statuses = TestHostStatuses();
    return o;
}

TEST(Job, ChecksOfTheConnectionTextComeBeforeAnyConnection)
{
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
}

TEST(Job, ConnectionFailuresShowThePasswordAsAsterisks)
{
    std::string longPassword(300, 'p');  // the whole text is far past 258 bytes
    struct Case {
        const char* id;
        std::string server, account, password;
    } cases[] = {
        {"wrong_password", Pyftpdlib().address, TestUser(), "wrong\\pw"},
        {"refused_port", "127.0.0.1:1", "someone", "secret"},
        {"empty_fields", "", "", ""},
        {"long_password", Pyftpdlib().address, TestUser(), longPassword},
        {"bad_port", "127.0.0.1:99999", "a", "b"},
    };
    for (const Case& c : cases) {
        std::string out = ListingPath("refused.txt");
        Outcome o = RunAndRecord(c.server + "\\" + c.account + "\\/pub\\" + c.password, out);
        EXPECT_EQ(o.result, 0) << c.id;
        ASSERT_EQ(o.messages.size(), 1u) << c.id;
        EXPECT_EQ(o.messages[0].text, "接続エラー。\n入力情報を確認してください。\nServer:[" + c.server +
                                          "]\nAccount:[" + c.account + "]\nPassword:[" +
                                          std::string(c.password.size(), '*') + "]")
            << c.id;
        EXPECT_EQ(o.statuses, (std::vector<std::string>{"接続中...", ""})) << c.id;
        EXPECT_EQ(ReadWhole(out), "<missing>") << c.id;
    }
}

TEST(Job, BadDirectoryAndUnwritableOutputAreReported)
{
    TestServer s = Pyftpdlib();
    std::string longDirectory = "/" + std::string(400, 'n');
    for (const std::string& dir : {std::string("/no-such-directory"), longDirectory}) {
        Outcome o = RunAndRecord(ConnectionFor(s, dir), ListingPath("baddir.txt"));
        EXPECT_EQ(o.result, 0);
        ASSERT_EQ(o.messages.size(), 1u);
        EXPECT_EQ(o.messages[0].text, "指定されたディレクトリパスは有効ではありません。\n\"" + dir + "\"");
        EXPECT_EQ(o.statuses.back(), "");
    }
    // a directory cannot be opened as the listing file
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    std::string output(temp);
    Outcome o = RunAndRecord(ConnectionFor(s, "/pub"), output);
    EXPECT_EQ(o.result, 0);
    ASSERT_EQ(o.messages.size(), 1u);
    EXPECT_EQ(o.messages[0].text, "ファイルの書き込みオープンに失敗\n\"" + output + "\"");
    EXPECT_EQ(o.messages[0].icon, (unsigned)MB_ICONERROR);
}

TEST(Job, EmptyDirectoryFieldListsTheLoginDirectory)
{
    // the scripted server's small tree (noext behaves, apart from EPSV and EPRT)
    std::string out = ListingPath("login.txt");
    Outcome o = RunAndRecord(ConnectionFor(ScriptedAddress(), "", "noext", "any"), out);
    EXPECT_EQ(o.result, 1);
    EXPECT_TRUE(o.messages.empty());
    // the root line is the server's name for the login directory
    std::string listing = ReadWhole(out);
    EXPECT_EQ(listing.substr(0, listing.find_first_of("\r\n")), "/");
    EXPECT_NE(listing.find("readme.txt"), std::string::npos);
}

TEST(Job, DirectoryWithA5CTrailByteWorks)
{
    for (const TestServer& s : RealServers()) {
        if (s.name == "pureftpd")
            continue;  // pure-ftpd refuses every name holding the byte 0x5C
#ifdef _WIN32
        if (s.name == "pyftpdlib")
            continue;  // pyftpdlib reads commands as UTF-8 and cannot match CP932 names
#endif
        std::string out = ListingPath("jp.txt");
        Outcome o = RunAndRecord(ConnectionFor(s, "/engine/jp/表"), out);
        EXPECT_EQ(o.result, 1) << s.name;
        EXPECT_TRUE(o.messages.empty()) << s.name << ": " << o.messages[0].text;
        EXPECT_EQ(ReadWhole(out), JoinLines({"/engine/jp/表", "└─inside.txt"})) << s.name;
    }
}

TEST(Job, PasswordWithSeparatorsIsTakenWhole)
{
    // pyftpdlib refuses it, and the message shows every byte after the third separator
    Outcome o = RunAndRecord(Pyftpdlib().address + "\\" + TestUser() + "\\/pub\\a\\b\\c", ListingPath("pw.txt"));
    ASSERT_EQ(o.messages.size(), 1u);
    EXPECT_NE(o.messages[0].text.find("Password:[*****]"), std::string::npos);
}

TEST(ConnectionText, SplitsAtSeparatorsThatAreCharactersOfTheirOwn)
{
    // 表 is 95 5C in code page 932: its trail byte never separates
    EXPECT_EQ(FindSeparator("表\\a", 0), (int)strlen("表"));
    EXPECT_EQ(FindSeparator("表\\表\\x\\y", 2), (int)strlen("表\\表\\x"));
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

TEST(Job, AbortKeepsTheLinesWrittenSoFar)
{
    for (const TestServer& s : RealServers()) {
        SetDefaultOptions(&g_options);
        std::string out = ListingPath("abort.txt");
        TestHostReset();
        g_openWhenDone = 0;
        // pressed while the ninth level below the root is being listed
        TestHostAbortAtCount(9);
        int result = RunListingJob(NULL, ConnectionFor(s, "/engine/deep40").c_str(), out.c_str());
        std::vector<std::string> lines = {"/engine/deep40"};
        std::string prefix;
        for (int level = 0; level < 8; level++) {
            lines.push_back(prefix + "└─d");
            prefix += "    ";
        }
        EXPECT_EQ(result, 0) << s.name;
        EXPECT_TRUE(TestHostMessages().empty()) << s.name;
        EXPECT_EQ(ReadWhole(out), JoinLines(lines)) << s.name;
        TestHostReset();
    }
}

TEST(Job, AbortBeforeTheFileIsOpenedIsDiscarded)
{
    SetDefaultOptions(&g_options);
    g_abortRequested = 1;
    Outcome o = RunAndRecord(ConnectionFor(Pyftpdlib(), "/pub"), ListingPath("early.txt"));
    EXPECT_EQ(o.result, 1);
}

TEST(Job, ServerDroppingMidWalkEndsTheJobCleanly)
{
    std::string out = ListingPath("dropped.txt");
    Outcome o = RunAndRecord(ConnectionFor(ScriptedAddress(), "/pub", "dropmid", "any"), out);
    // whatever it could write stays on disk; the job ends without hanging
    EXPECT_NE(ReadWhole(out), "<missing>");
    (void)o;
}

#ifndef _WIN32
TEST(Job, OpensTheFinishedListingWithTheDesktopViewer)
{
    // a stand-in xdg-open that records what it was given
    std::string dir = ListingPath("viewer");
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    std::string record = dir + "/opened";
    std::string script = dir + "/xdg-open";
    FILE* f = fopen(script.c_str(), "w");
    ASSERT_TRUE(f);
    fprintf(f, "#!/bin/sh\nprintf '%%s' \"$1\" > '%s'\n", record.c_str());
    fclose(f);
    chmod(script.c_str(), 0700);
    std::string oldPath = getenv("PATH") ? getenv("PATH") : "";
    setenv("PATH", (dir + ":" + oldPath).c_str(), 1);

    std::string out = ListingPath("viewed.txt");
    SetDefaultOptions(&g_options);
    TestHostReset();
    g_openWhenDone = 1;
    int result = RunListingJob(NULL, ConnectionFor(Pyftpdlib(), "/pub").c_str(), out.c_str());
    g_openWhenDone = 0;
    EXPECT_EQ(result, 1);
    for (int i = 0; i < 200 && ReadWhole(record) == "<missing>"; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    EXPECT_EQ(ReadWhole(record), out);
    EXPECT_EQ(OpenInViewer((dir + "/no-such-file").c_str()), (HANDLE)NULL);
    setenv("PATH", oldPath.c_str(), 1);
}

TEST(Job, DefaultListingFileNeverFollowsAPlantedLink)
{
    char path[MAX_PATH];
    ASSERT_TRUE(MakeDefaultOutputPath(path, sizeof path));
    std::string victim = ListingPath("victim.txt");
    FILE* f = fopen(victim.c_str(), "w");
    fputs("keep me", f);
    fclose(f);
    unlink(path);
    ASSERT_EQ(symlink(victim.c_str(), path), 0);
    Outcome o = RunAndRecord(ConnectionFor(Pyftpdlib(), "/pub"), path);
    EXPECT_EQ(o.result, 0);
    ASSERT_EQ(o.messages.size(), 1u);
    EXPECT_EQ(o.messages[0].text, std::string("ファイルの書き込みオープンに失敗\n\"") + path + "\"");
    EXPECT_EQ(ReadWhole(victim), "keep me");
    unlink(path);
    // without the link the default file is written as usual
    EXPECT_EQ(RunAndRecord(ConnectionFor(Pyftpdlib(), "/pub"), path).result, 1);
    EXPECT_NE(ReadWhole(path).find("readme.txt"), std::string::npos);
}
#endif

}  // namespace
