// The real-server suites' base classes. Outside ctest's ftp_servers fixture (no
// KELVOR_FTP_SERVERS) their cases are skipped. A parameterized suite takes a server's name
// from a fixed list, so that every case is registered whether or not the fixture runs; a
// fixture that names no such server fails it.
#ifndef KELVOR_TESTS_ENGINE_REAL_SERVER_TEST_H
#define KELVOR_TESTS_ENGINE_REAL_SERVER_TEST_H

#include <gtest/gtest.h>

#include <string>

#include "tests/engine/engine_env.h"

#define KELVOR_SKIP_WITHOUT_FIXTURE()                                                       \
    do {                                                                                   \
        if (RealServers().empty())                                                         \
            GTEST_SKIP() << "no KELVOR_FTP_SERVERS: run under ctest's ftp_servers fixture"; \
    } while (0)

class RealFixtureTest : public ::testing::Test {
protected:
    void SetUp() override { KELVOR_SKIP_WITHOUT_FIXTURE(); }
};

class RealServerTest : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override
    {
        KELVOR_SKIP_WITHOUT_FIXTURE();
        std::vector<TestServer> all = RealServers();
        for (const TestServer& s : all)
            if (s.name == GetParam())
                server_ = s;
        ASSERT_EQ(server_.name, GetParam()) << "KELVOR_FTP_SERVERS names no " << GetParam();
    }

    const TestServer& Server() const { return server_; }

private:
    TestServer server_;
};

inline std::string RealServerName(const ::testing::TestParamInfo<std::string>& info)
{
    return info.param;
}

// Every real server of the fixture, and those that list more than 10000 entries in one
// directory (pure-ftpd cuts every listing there). Natively also proftpd (its MLSD, and LIST
// where it refuses MLSD), GNU inetutils ftpd, in.ftpd in the C, Japanese and German locales
// and Twisted; the Windows build, over Wine's WinINet, keeps to the first three.
#ifdef _WIN32
#define KELVOR_REAL_SERVERS ::testing::Values("pureftpd", "vsftpd", "pyftpdlib")
#define KELVOR_UNCUT_SERVERS ::testing::Values("vsftpd", "pyftpdlib")
#else
#define KELVOR_REAL_SERVERS                                                                  \
    ::testing::Values("pureftpd", "vsftpd", "pyftpdlib", "proftpd", "proftpd_nomlsd",         \
                      "inetutils", "inftpd", "inftpd_ja", "inftpd_de", "twisted")
#define KELVOR_UNCUT_SERVERS                                                                 \
    ::testing::Values("vsftpd", "pyftpdlib", "proftpd", "proftpd_nomlsd", "inetutils",        \
                      "inftpd", "inftpd_de", "twisted")
#endif

// Twisted's LIST shows a link to a directory as that directory, with nothing (no "l", no MLSD
// unique fact) to tell the two apart: a walk enters a link back up the tree once, and Twisted
// refuses the level below it (550), which the listing reports. Tests of links skip it.
inline int ShowsLinksAsDirectories(const std::string& name)
{
    return name == "twisted";
}

// The servers our client lists with MLSD (every time to the second, in UTC); the others'
// LIST gives minutes for recent entries and days for old ones.
inline int ListsWithMlsd(const std::string& name)
{
    return name == "pureftpd" || name == "pyftpdlib" || name == "proftpd";
}

#endif
