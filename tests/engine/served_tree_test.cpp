// Whole walks against the served tree on disk, natively on every real server: the job's list
// form with dates and sizes must hold each entry of walks/ (tests/servers/tree_walks.py) with
// its name, type, size and time to the precision the server's listing carries, passive and
// active, on one connection and on eight; and proftpd, walked 25 times back to back, must give
// the whole tree every time without a stall.
#include <dirent.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <string>
#include <vector>

#include "ftp/job.h"
#include "listing/options.h"
#include "listing/remote.h"
#include "listing/text_style.h"
#include "tests/engine/engine_env.h"
#include "tests/engine/real_server_test.h"
#include "tests/engine/test_host.h"

namespace {

const char kRoot[] = "/walks";

// The served tree on the local disk (KELVOR_FTP_TREE).
std::string TreeDir()
{
    const char* v = getenv("KELVOR_FTP_TREE");
    return v ? v : "";
}

// A LIST line's time: a recent entry's to the minute ("Mon DD HH:MM"), an old one's to the
// day ("Mon DD  YYYY", read as midnight). Recent is what ls calls so: the last six months.
std::string TimeText(time_t t, int exact)
{
    struct tm tm;
    gmtime_r(&t, &tm);
    if (!exact) {
        tm.tm_sec = 0;
        if (time(NULL) - t > 180L * 86400) {
            tm.tm_hour = 0;
            tm.tm_min = 0;
        }
    }
    char text[64];
    snprintf(text, sizeof text, "\t%04d/%02d/%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1,
             tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return text;
}

// The list form's lines for everything below `dir` of the tree on disk, as the walk writes
// them: a directory's path and time, a file's path, time and size.
void DiskLines(const std::string& disk, const std::string& path, int exact,
               std::vector<std::string>* out)
{
    DIR* d = opendir(disk.c_str());
    ASSERT_TRUE(d) << disk;
    while (struct dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        struct stat st;
        ASSERT_EQ(lstat((disk + "/" + name).c_str(), &st), 0) << disk << "/" << name;
        std::string line = path + "/" + name + TimeText(st.st_mtime, exact);
        if (S_ISDIR(st.st_mode)) {
            out->push_back(line);
            DiskLines(disk + "/" + name, path + "/" + name, exact, out);
        } else {
            out->push_back(line + "\t" + std::to_string((unsigned long long)st.st_size));
        }
    }
    closedir(d);
}

std::vector<std::string> Served(int exact)
{
    std::vector<std::string> lines = {kRoot};
    DiskLines(TreeDir() + kRoot, kRoot, exact, &lines);
    std::sort(lines.begin(), lines.end());
    return lines;
}

std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(at, end - at);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
        at = end + 1;
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

// What a walk's sorted lines lack of the served tree's and hold beyond them, a few of each:
// "" when they are the same.
std::string Difference(const std::vector<std::string>& got, const std::vector<std::string>& want)
{
    std::vector<std::string> missing, extra;
    std::set_difference(want.begin(), want.end(), got.begin(), got.end(), std::back_inserter(missing));
    std::set_difference(got.begin(), got.end(), want.begin(), want.end(), std::back_inserter(extra));
    if (missing.empty() && extra.empty())
        return "";
    std::string text = std::to_string(missing.size()) + " of " + std::to_string(want.size()) +
                       " lines missing, " + std::to_string(extra.size()) + " not served";
    for (const auto* part : {&missing, &extra}) {
        text += part == &missing ? "\nmissing:" : "\nnot served:";
        for (size_t i = 0; i < part->size() && i < 12; i++)
            text += "\n  " + (*part)[i];
        if (part->size() > 12)
            text += "\n  ...";
    }
    return text;
}

struct WalkRun {
    int result;
    std::vector<std::string> lines;  // sorted
    std::vector<HostMessage> messages;
    long ms;
};

// One job over `server`: the list form with every date and size, from kRoot.
WalkRun Walk(const TestServer& server, int passive, int connections)
{
    Apply(ListWith().Files().Dirs().FileDates().DirDates().Sizes().Sorted());
    ApplyForm(FormWith());
    g_connections = connections;
    JobLogin login;
    login.server = server.address;
    login.remote.host = server.address.substr(0, server.address.rfind(':'));
    login.remote.port = (unsigned)atoi(server.address.substr(server.address.rfind(':') + 1).c_str());
    login.remote.user = TestUser();
    login.remote.password = TestPassword();
    login.remote.passive = passive;
    login.remote.tlsMode = kRemoteTlsNever;
    login.directory = kRoot;
    std::string path = ListingPath("served.txt");
    TestHostReset();
    g_openWhenDone = 0;
    auto start = std::chrono::steady_clock::now();
    WalkRun r;
    r.result = RunLoginJob(NULL, &login, path.c_str());
    r.ms = (long)std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now() - start).count();
    r.lines = SplitLines(ReadWhole(path));
    r.messages = TestHostMessages();
    remove(path.c_str());
    g_connections = 8;
    return r;
}

std::string FirstMessage(const WalkRun& r)
{
    return r.messages.empty() ? std::string() : r.messages[0].text;
}

class ServedTree : public RealServerTest {
protected:
    void SetUp() override
    {
        RealServerTest::SetUp();
        if (TreeDir().empty())
            GTEST_SKIP() << "no KELVOR_FTP_TREE";
    }
};

TEST_P(ServedTree, WalkHoldsEveryEntryAsServed)
{
    const TestServer& s = Server();
    const std::vector<std::string> want = Served(ListsWithMlsd(s.name));
    for (int passive : {0, 1}) {
        for (int connections : {1, 8}) {
            SCOPED_TRACE(s.name + (passive ? " passive" : " active") + ", " +
                         std::to_string(connections) + " connection(s)");
            WalkRun r = Walk(s, passive, connections);
            EXPECT_EQ(r.result, 1);
            EXPECT_TRUE(r.messages.empty()) << FirstMessage(r);
            std::string difference = Difference(r.lines, want);
            EXPECT_TRUE(difference.empty()) << difference;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(RealServers, ServedTree, KELVOR_REAL_SERVERS, RealServerName);

// proftpd, walked again and again with the job's eight connections: a walk that loses its step
// with the server (it may answer a CWD sent ahead before the running MLSD's 226) must neither
// end early nor stall, nor leave sessions behind that keep the next run from connecting. On a
// proftpd of its own (KELVOR_FTP_REPEATED, configured as the other), so that what such a walk
// leaves hanging there cannot fill the other's MaxInstances for the other tests.
class ServedTreeRepeated : public RealFixtureTest {
protected:
    void SetUp() override
    {
        RealFixtureTest::SetUp();
        const char* v = getenv("KELVOR_FTP_REPEATED");
        std::string item = v ? v : "";
        size_t at = item.find('@');
        if (at == std::string::npos || TreeDir().empty())
            GTEST_SKIP() << "no KELVOR_FTP_REPEATED or KELVOR_FTP_TREE";
        server_ = {item.substr(0, at), item.substr(at + 1)};
    }

    TestServer server_;
};

TEST_F(ServedTreeRepeated, TwentyFiveRunsOfProftpdAreEachComplete)
{
    ASSERT_EQ(server_.name, "proftpd");
    const std::vector<std::string> want = Served(ListsWithMlsd(server_.name));
    for (int passive : {1, 0}) {
        int complete = 0;
        for (int run = 0; run < 25; run++) {
            SCOPED_TRACE(std::string(passive ? "passive" : "active") + " run " +
                         std::to_string(run + 1) + " of 25");
            WalkRun r = Walk(server_, passive, 8);
            EXPECT_EQ(r.result, 1);
            EXPECT_TRUE(r.messages.empty()) << FirstMessage(r);
            std::string difference = Difference(r.lines, want);
            EXPECT_TRUE(difference.empty()) << difference;
            complete += difference.empty();
            // A walk of the tree over loopback takes about a second: 20 s is a server session
            // left waiting on a data connection, not a load.
            EXPECT_LT(r.ms, 20000) << "the walk stalled";
        }
        EXPECT_EQ(complete, 25) << (passive ? "passive" : "active");
    }
}

}  // namespace
