// RunListingJob against the real servers: their refusals and failures, names with the byte
// 0x5C, the abort during a real walk and a server dropping mid-walk (the in-memory suite,
// walk_job_test.cpp, has every step's message).
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "ftp/job.h"
#include "listing/options.h"
#include "tests/engine/engine_env.h"
#include "tests/engine/real_server_test.h"
#include "tests/engine/test_host.h"

#ifndef _WIN32
#include "ftpc/ftp_limits.h"  // kListLineMax: how much of a listing line our client keeps
#endif

namespace {

TestServer Pyftpdlib()
{
    for (const TestServer& s : RealServers())
        if (s.name == "pyftpdlib")
            return s;
    return {"pyftpdlib", "127.0.0.1:1"};
}

// The cases that reach the fixture's servers without naming one.
class Job : public RealFixtureTest {};

struct Outcome {
    int result;
    std::vector<HostMessage> messages;
    std::vector<std::string> statuses;
    JobFailure failure;  // g_lastFailure after the job
};

Outcome RunAndRecord(const std::string& text, const std::string& output)
{
    SetDefaultOptions(&g_options);
    Outcome o;
    o.result = RunJob(text, output);
    o.messages = TestHostMessages();
    o.statuses = TestHostStatuses();
    o.failure = g_lastFailure;
    return o;
}

// No host at all: ours refuses it before connecting; WinINet tries, and Wine's cannot connect.
#ifdef _WIN32
const RemoteFailureKind kEmptyHost = kRemoteCannotConnect;
#else
const RemoteFailureKind kEmptyHost = kRemoteBadArgument;
#endif

TEST_F(Job, ConnectionFailuresShowThePasswordAsAsterisks)
{
    std::string longPassword(300, 'p');  // the whole text is far past 258 bytes
    struct Case {
        const char* id;
        std::string server, account, password;
        JobFailureKind kind;     // g_lastFailure's
        RemoteFailureKind remote;  // and the failed call's
    } cases[] = {
        {"wrong_password", Pyftpdlib().address, TestUser(), "wrong\\pw", kJobCannotConnect,
         kRemoteLogin},
        {"refused_port", "127.0.0.1:1", "someone", "secret", kJobCannotConnect,
         kRemoteCannotConnect},
        {"empty_fields", "", "", "", kJobCannotConnect, kEmptyHost},
        {"long_password", Pyftpdlib().address, TestUser(), longPassword, kJobCannotConnect,
         kRemoteLogin},
        {"bad_port", "127.0.0.1:99999", "a", "b", kJobBadPort, kRemoteOk},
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
        EXPECT_EQ(o.failure.kind, c.kind) << c.id;
        EXPECT_EQ(o.failure.remote.kind, c.remote) << c.id << ": " << o.failure.remote.words;
        // the password reaches no message, nor the failure's words
        if (c.password.size() >= 4) {
            EXPECT_EQ(o.failure.remote.words.find(c.password), std::string::npos) << c.id;
            EXPECT_EQ(o.failure.remote.reply.find(c.password), std::string::npos) << c.id;
        }
        if (c.remote == kRemoteLogin) {
            EXPECT_EQ(o.failure.remote.reply.substr(0, 4), "530 ") << c.id;
        }
    }
}

TEST_F(Job, BadDirectoryAndUnwritableOutputAreReported)
{
    TestServer s = Pyftpdlib();
    std::string longDirectory = "/" + std::string(400, 'n');
    for (const std::string& dir : {std::string("/no-such-directory"), longDirectory}) {
        Outcome o = RunAndRecord(ConnectionFor(s, dir), ListingPath("baddir.txt"));
        EXPECT_EQ(o.result, 0);
        ASSERT_EQ(o.messages.size(), 1u);
        EXPECT_EQ(o.messages[0].text, "指定されたディレクトリパスは有効ではありません。\n\"" + dir + "\"");
        EXPECT_EQ(o.statuses.back(), "");
        EXPECT_EQ(o.failure.kind, kJobNoDirectory);
        EXPECT_EQ(o.failure.directory, dir);
        EXPECT_EQ(o.failure.remote.kind, kRemoteRefused) << o.failure.remote.words;
        EXPECT_EQ(o.failure.remote.reply.substr(0, 4), "550 ") << o.failure.remote.reply;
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

TEST_F(Job, EmptyDirectoryFieldListsTheLoginDirectory)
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

class JobOnServer : public RealServerTest {};

TEST_P(JobOnServer, AbortKeepsTheLinesWrittenSoFar)
{
    const TestServer& s = Server();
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

INSTANTIATE_TEST_SUITE_P(RealServers, JobOnServer, KELVOR_REAL_SERVERS, RealServerName);

// pure-ftpd refuses every name holding the byte 0x5C; in the Windows build the name is CP932,
// which pyftpdlib (reading commands as UTF-8) cannot match.
class JobWith5CName : public RealServerTest {};

TEST_P(JobWith5CName, DirectoryWithA5CTrailByteWorks)
{
    const TestServer& s = Server();
    std::string out = ListingPath("jp.txt");
    Outcome o = RunAndRecord(ConnectionFor(s, "/engine/jp/表"), out);
    EXPECT_EQ(o.result, 1) << s.name;
    EXPECT_TRUE(o.messages.empty()) << s.name << ": " << o.messages[0].text;
    EXPECT_EQ(ReadWhole(out), JoinLines({"/engine/jp/表", "└─inside.txt"})) << s.name;
}

#ifdef _WIN32
INSTANTIATE_TEST_SUITE_P(RealServers, JobWith5CName, ::testing::Values("vsftpd"), RealServerName);
#else
INSTANTIATE_TEST_SUITE_P(RealServers, JobWith5CName, ::testing::Values("vsftpd", "pyftpdlib"),
                         RealServerName);
#endif

#ifndef _WIN32
// Our client hands out what a listing could not read as problems; the walk writes each as an
// error line and a problem, and the job says the listing is incomplete (Wine's WinINet cannot
// tell such lines at all).
TEST_F(Job, LinesThatGiveNoEntryBecomeErrorLinesAndProblems)
{
    std::string out = ListingPath("odd.txt");
    TestHostReset();
    Outcome o = RunAndRecord(ConnectionFor(ScriptedAddress(), "/pub", "oddlines", "any"), out);
    EXPECT_EQ(o.result, 1);
    const std::string unread = "読めない行がありました。\"";
    ASSERT_EQ(o.messages.size(), 1u);
    EXPECT_EQ(o.messages[0].text, IncompleteMessage(out, 4, unread + "this line has no form\""));
    // the line as far as our client reads one
    std::string longLine = "-rw-r--r-- 1 u g 3 Jan 05  2021 ";
    longLine += std::string(kListLineMax - longLine.size(), 'L');
    EXPECT_EQ(ReadWhole(out),
              JoinLines({"/pub", unread + "this line has no form\"",
                         unread + "-rw-r--r-- 1 u g 3 Jan 05  2021 a/b\"",
                         unread + longLine + "\"...", unread + "LONELY.TXT;2\"",
                         "├─A_VERY_LONG_FILE_NAME_FOR_VMS.TXT;1", "├─good.txt",
                         "└─tab\\x09here"}));
    std::vector<std::string> problems = TestHostProblems();
    ASSERT_EQ(problems.size(), 4u);
    EXPECT_EQ(problems[0], "/pub: a listing line of no known form: \"this line has no form\"");
    EXPECT_EQ(problems[1].rfind("/pub: a name that no path can hold: ", 0), 0u) << problems[1];
    EXPECT_EQ(problems[2].rfind("/pub: a name or line too long to be listed whole: ", 0), 0u)
        << problems[2].substr(0, 80);
    EXPECT_EQ(g_lastWalk.problems, 4u);
}
#endif

TEST_F(Job, PasswordWithSeparatorsIsTakenWhole)
{
    // pyftpdlib refuses it, and the message shows every byte after the third separator
    Outcome o = RunAndRecord(Pyftpdlib().address + "\\" + TestUser() + "\\/pub\\a\\b\\c", ListingPath("pw.txt"));
    ASSERT_EQ(o.messages.size(), 1u);
    EXPECT_NE(o.messages[0].text.find("Password:[*****]"), std::string::npos);
}

TEST_F(Job, ServerDroppingMidWalkEndsTheJobCleanly)
{
    std::string out = ListingPath("dropped.txt");
    Outcome o = RunAndRecord(ConnectionFor(ScriptedAddress(), "/pub", "dropmid", "any"), out);
    // whatever it could write stays on disk; the job ends without hanging
    EXPECT_NE(ReadWhole(out), "<missing>");
    EXPECT_EQ(o.result, 1);  // written and shown: the listing is on disk
    EXPECT_EQ(o.failure.kind, kJobOk);
    if (RemoteReplacesLostConnections()) {
        // our client fails a cut listing: the walk is cut there and says so, once
        EXPECT_EQ(g_lastWalk.cut, 1);
        EXPECT_EQ(g_lastWalk.cutReason, "the connection was lost");
        EXPECT_GE(g_lastWalk.problems, 1u);
        ASSERT_EQ(o.messages.size(), 1u);
        EXPECT_EQ(o.messages[0].icon, (unsigned)MB_ICONWARNING);
    }
    // (WinINet may hand the half listing over as whole: then only the next call shows the loss)
}

}  // namespace
