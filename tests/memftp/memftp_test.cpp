// The in-memory server keeps the contract of posix/win32.h that the engine's tests rely on,
// and its injected faults do what they say.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "tests/memftp/memftp.h"

namespace {

class MemFtp : public ::testing::Test {
protected:
    HINTERNET internet = NULL;
    HINTERNET c = NULL;

    void SetUp() override
    {
        MemFtpReset();
        MemFtpAddFile("/pub/readme.txt", 12);
        MemFtpAddFile("/pub/docs/b.txt", 1000);
        MemFtpAddFile("/pub/docs/A.TXT", 3);
        MemFtpAddFile("/pub/docs/noext", 1);
        MemFtpAddDirectory("/pub/docs/sub");
        MemFtpAddFile("/locked/inner/x", 1);
        MemFtpRefuseDirectory("/locked");
        internet = InternetOpenA(NULL, INTERNET_OPEN_TYPE_PRECONFIG, NULL, NULL, 0);
        c = InternetConnectA(internet, "mem", 21, "u", "p", INTERNET_SERVICE_FTP, 1, 1);
        ASSERT_TRUE(c);
    }

    void TearDown() override { MemFtpReset(); }
};

std::string Pwd(HINTERNET c)
{
    char buffer[MAX_PATH];
    DWORD length = sizeof buffer;
    if (!FtpGetCurrentDirectoryA(c, buffer, &length))
        return "<failed " + std::to_string((unsigned long)GetLastError()) + ">";
    EXPECT_EQ(length, strlen(buffer));
    return buffer;
}

// The names of a whole enumeration joined with '|', "<end N>" after them when it ends with an
// error other than ERROR_NO_MORE_FILES, or "<error N>" when find-first fails.
std::string Names(HINTERNET c, const char* search)
{
    WIN32_FIND_DATAA d;
    SetLastError(0);
    HINTERNET f = FtpFindFirstFileA(c, search, &d, INTERNET_FLAG_NO_CACHE_WRITE, 0);
    if (!f)
        return "<error " + std::to_string((unsigned long)GetLastError()) + ">";
    std::string names = d.cFileName;
    while (InternetFindNextFileA(f, &d))
        names += std::string("|") + d.cFileName;
    if (GetLastError() != ERROR_NO_MORE_FILES)
        names += "<end " + std::to_string((unsigned long)GetLastError()) + ">";
    EXPECT_TRUE(InternetCloseHandle(f));
    return names;
}

TEST_F(MemFtp, CurrentDirectoryFollowsEachChange)
{
    struct Case {
        const char* cwd;
        int ok;
        const char* after;  // PWD afterwards
    } cases[] = {
        {"/pub", 1, "/pub"},       {"docs", 1, "/pub/docs"},    {"..", 1, "/pub"},
        {"docs/sub/", 1, "/pub/docs/sub"}, {"../../docs/./sub/..", 1, "/pub/docs"},
        {"", 1, "/pub/docs"},      {"/../..", 1, "/"},          {"pub//docs", 1, "/pub/docs"},
        {"readme.txt", 0, "/pub/docs"}, {"/pub/readme.txt", 0, "/pub/docs"},
        {"/nowhere", 0, "/pub/docs"}, {"/locked", 0, "/pub/docs"},
        {"/locked/inner", 0, "/pub/docs"}, {"/", 1, "/"},
    };
    EXPECT_EQ(Pwd(c), "/");
    for (const Case& k : cases) {
        SetLastError(0);
        EXPECT_EQ(FtpSetCurrentDirectoryA(c, k.cwd), k.ok) << k.cwd;
        if (!k.ok) {
            EXPECT_EQ(GetLastError(), (DWORD)ERROR_INTERNET_EXTENDED_ERROR) << k.cwd;
        }
        EXPECT_EQ(Pwd(c), k.after) << k.cwd;
    }
    EXPECT_FALSE(FtpSetCurrentDirectoryA(c, NULL));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_PARAMETER);
}

TEST_F(MemFtp, SearchTextsSelectAsOurClientDoes)
{
    ASSERT_TRUE(FtpSetCurrentDirectoryA(c, "/pub/docs"));
    struct Case {
        const char* search;
        const char* names;
    } cases[] = {
        {NULL, "b.txt|A.TXT|noext|sub"},  {"*", "b.txt|A.TXT|noext|sub"},
        {"*.*", "b.txt|A.TXT|noext|sub"}, {"*.txt", "b.txt|A.TXT"},
        {"a.*", "A.TXT"},                 {"?.TxT", "b.txt|A.TXT"},
        {"no*.*", "noext"},               {"*.zip", "<error 18>"},
        {"sub/*", "<error 87>"},
    };
    for (const Case& k : cases)
        EXPECT_EQ(Names(c, k.search), k.names) << (k.search ? k.search : "(null)");
    ASSERT_TRUE(FtpSetCurrentDirectoryA(c, "sub"));
    EXPECT_EQ(Names(c, "*.*"), "<error 18>") << "an empty directory";
}

TEST_F(MemFtp, EntriesCarryKindSizeAndDate)
{
    MemFtpAddFile("/pub/big.bin", 5368709120ull, MemFtpTime(2021, 4, 5, 6, 7, 8));
    MemFtpAddDirectory("/pub/docs", MemFtpTime(2024, 2, 29, 23, 59, 59));
    ASSERT_TRUE(FtpSetCurrentDirectoryA(c, "/pub"));
    WIN32_FIND_DATAA d[3];
    HINTERNET f = FtpFindFirstFileA(c, "*.*", &d[0], 0, 0);
    ASSERT_TRUE(f);
    ASSERT_TRUE(InternetFindNextFileA(f, &d[1]));
    ASSERT_TRUE(InternetFindNextFileA(f, &d[2]));
    InternetCloseHandle(f);
    EXPECT_STREQ(d[1].cFileName, "docs");
    EXPECT_EQ(d[1].dwFileAttributes, (DWORD)FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(d[2].dwFileAttributes, (DWORD)FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(d[2].nFileSizeHigh, 1u);
    EXPECT_EQ(d[2].nFileSizeLow, 1073741824u);
    struct Case {
        const FILETIME* time;
        WORD fields[6];
    } cases[] = {
        {&d[2].ftLastWriteTime, {2021, 4, 5, 6, 7, 8}},
        {&d[1].ftLastWriteTime, {2024, 2, 29, 23, 59, 59}},
    };
    for (const Case& k : cases) {
        SYSTEMTIME st;
        ASSERT_TRUE(FileTimeToSystemTime(k.time, &st));
        WORD got[6] = {st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond};
        EXPECT_EQ(memcmp(got, k.fields, sizeof got), 0) << got[0] << "-" << got[1] << "-" << got[2];
    }
    FILETIME epoch = MemFtpTime(1601, 1, 1);
    EXPECT_EQ(epoch.dwLowDateTime | epoch.dwHighDateTime, 0u);
}

TEST_F(MemFtp, OneEnumerationAtATimePerConnection)
{
    HINTERNET other = InternetConnectA(internet, "mem", 21, "u", "p", INTERNET_SERVICE_FTP, 1, 1);
    ASSERT_TRUE(other);
    ASSERT_TRUE(FtpSetCurrentDirectoryA(c, "/pub"));
    WIN32_FIND_DATAA d;
    HINTERNET f = FtpFindFirstFileA(c, NULL, &d, 0, 0);
    ASSERT_TRUE(f);
    char buffer[MAX_PATH];
    DWORD length = sizeof buffer;
    EXPECT_FALSE(FtpGetCurrentDirectoryA(c, buffer, &length));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_FTP_TRANSFER_IN_PROGRESS);
    EXPECT_FALSE(FtpSetCurrentDirectoryA(c, "docs"));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_FTP_TRANSFER_IN_PROGRESS);
    EXPECT_FALSE(FtpFindFirstFileA(c, NULL, &d, 0, 0));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_FTP_TRANSFER_IN_PROGRESS);
    EXPECT_EQ(Pwd(other), "/") << "another connection is not held up";
    EXPECT_TRUE(InternetCloseHandle(f));
    EXPECT_EQ(Pwd(c), "/pub");
}

TEST_F(MemFtp, HandlesAreCheckedAndClosedWithTheirParents)
{
    WIN32_FIND_DATAA d;
    ASSERT_TRUE(FtpSetCurrentDirectoryA(c, "/pub"));
    HINTERNET f = FtpFindFirstFileA(c, NULL, &d, 0, 0);
    ASSERT_TRUE(f);
    char buffer[MAX_PATH];
    DWORD length = sizeof buffer;
    struct Case {
        const char* id;
        BOOL result;
        DWORD error;
    } cases[] = {
        {"find_next_on_a_connection", InternetFindNextFileA(c, &d), ERROR_INTERNET_INCORRECT_HANDLE_TYPE},
        {"pwd_on_a_find", FtpGetCurrentDirectoryA(f, buffer, &length), ERROR_INTERNET_INCORRECT_HANDLE_TYPE},
        {"cwd_on_the_internet_handle", FtpSetCurrentDirectoryA(internet, "/"), ERROR_INTERNET_INCORRECT_HANDLE_TYPE},
        {"connect_on_a_connection",
         InternetConnectA(c, "mem", 21, "u", "p", INTERNET_SERVICE_FTP, 1, 1) != NULL,
         ERROR_INTERNET_INCORRECT_HANDLE_TYPE},
        {"find_next_without_a_record", InternetFindNextFileA(f, NULL), ERROR_INVALID_PARAMETER},
        {"null_handle", FtpSetCurrentDirectoryA(NULL, "/"), ERROR_INVALID_HANDLE},
        {"not_a_handle", InternetCloseHandle((HINTERNET)&d), ERROR_INVALID_HANDLE},
    };
    for (const Case& k : cases)
        EXPECT_FALSE(k.result) << k.id;
    // each call's error, from the record (the calls ran one after another above)
    std::vector<MemFtpCall> calls = MemFtpCalls();
    ASSERT_GE(calls.size(), 7u);
    for (size_t i = 0; i < 7; i++)
        EXPECT_EQ(calls[calls.size() - 7 + i].error, cases[i].error) << cases[i].id;
    EXPECT_EQ(MemFtpOpenHandles(), 3);
    // closing the connection closes its enumeration; the internet handle takes the rest
    HINTERNET other = InternetConnectA(internet, "mem", 21, "u", "p", INTERNET_SERVICE_FTP, 1, 1);
    EXPECT_TRUE(InternetCloseHandle(c));
    EXPECT_EQ(MemFtpOpenHandles(), 2);
    EXPECT_FALSE(InternetFindNextFileA(f, &d));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_HANDLE);
    EXPECT_FALSE(InternetCloseHandle(c));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_HANDLE);
    EXPECT_TRUE(InternetCloseHandle(internet));
    EXPECT_EQ(MemFtpOpenHandles(), 0);
    EXPECT_FALSE(FtpSetCurrentDirectoryA(other, "/"));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_HANDLE);
}

TEST_F(MemFtp, CurrentDirectoryAnswers)
{
    ASSERT_TRUE(FtpSetCurrentDirectoryA(c, "/pub/docs"));
    struct Case {
        const char* id;
        void (*inject)();
        DWORD size;
        BOOL ok;
        DWORD error;
        DWORD lengthAfter;
        const char* text;
    } cases[] = {
        {"fits", [] {}, 10, TRUE, 0, 9, "/pub/docs"},
        {"too_small_tells_the_size", [] {}, 9, FALSE, ERROR_INSUFFICIENT_BUFFER, 10, ""},
        {"too_small_as_wine", [] { g_memFtp.pwdKeepsLength = 1; }, 9, FALSE,
         ERROR_INSUFFICIENT_BUFFER, 9, ""},
        {"refused", [] { g_memFtp.pwdRefused = 1; }, 260, FALSE, ERROR_INTERNET_EXTENDED_ERROR, 260, ""},
        {"override",
         [] {
             g_memFtp.pwdOverride = 1;
             g_memFtp.pwdText = "C:\\odd";
         },
         260, TRUE, 0, 6, "C:\\odd"},
        {"override_empty",
         [] {
             g_memFtp.pwdOverride = 1;
             g_memFtp.pwdText = "";
         },
         260, TRUE, 0, 0, ""},
    };
    for (const Case& k : cases) {
        g_memFtp.pwdKeepsLength = g_memFtp.pwdRefused = g_memFtp.pwdOverride = 0;
        k.inject();
        char buffer[MAX_PATH];
        memset(buffer, 0, sizeof buffer);
        DWORD length = k.size;
        SetLastError(0);
        EXPECT_EQ(FtpGetCurrentDirectoryA(c, buffer, &length), k.ok) << k.id;
        if (!k.ok) {
            EXPECT_EQ(GetLastError(), k.error) << k.id;
        }
        EXPECT_EQ(length, k.lengthAfter) << k.id;
        EXPECT_STREQ(buffer, k.text) << k.id;
    }
}

TEST_F(MemFtp, InjectedFaults)
{
    // broken at the second entry selected, and past the last one
    struct Case {
        const char* search;
        unsigned after;
        const char* names;
    } cases[] = {
        {NULL, 1, "b.txt<end 12031>"},
        {"*.txt", 1, "b.txt<end 12031>"},
        {"a.*", 1, "A.TXT<end 12031>"},
        {"noext", 2, "noext"},
        {NULL, 4, "b.txt|A.TXT|noext|sub<end 12031>"},
        {NULL, 0, "<error 12031>"},
    };
    ASSERT_TRUE(FtpSetCurrentDirectoryA(c, "/pub/docs"));
    for (const Case& k : cases) {
        MemFtpBreakListing("/pub/docs", k.after, ERROR_INTERNET_CONNECTION_RESET);
        EXPECT_EQ(Names(c, k.search), k.names) << k.after;
    }
    MemFtpBreakListing("/pub/docs", 0, 0);
    EXPECT_EQ(Names(c, NULL), "<error 0>") << "as Wine's WinINet says of an empty directory";

    // "." and ".." first
    g_memFtp.dotEntries = 1;
    ASSERT_TRUE(FtpSetCurrentDirectoryA(c, "/pub"));
    EXPECT_EQ(Names(c, "*"), ".|..|readme.txt|docs");
    EXPECT_EQ(Names(c, "*.txt"), "readme.txt");

    // one call alone fails
    g_memFtp.failCall = (unsigned)MemFtpCalls().size() + 1;
    g_memFtp.failError = ERROR_INTERNET_TIMEOUT;
    EXPECT_FALSE(FtpSetCurrentDirectoryA(c, "/"));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INTERNET_TIMEOUT);
    EXPECT_TRUE(FtpSetCurrentDirectoryA(c, "/"));

    // the connection drops: everything after fails but closing
    g_memFtp.dropAtCall = (unsigned)MemFtpCalls().size() + 2;
    EXPECT_EQ(Pwd(c), "/");
    char buffer[MAX_PATH];
    DWORD length = sizeof buffer;
    EXPECT_FALSE(FtpGetCurrentDirectoryA(c, buffer, &length));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INTERNET_CONNECTION_ABORTED);
    EXPECT_FALSE(FtpSetCurrentDirectoryA(c, "/pub"));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INTERNET_CONNECTION_ABORTED);
    EXPECT_EQ(Names(c, NULL), "<error 12030>");
    EXPECT_FALSE(InternetConnectA(internet, "mem", 21, "u", "p", INTERNET_SERVICE_FTP, 1, 1));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INTERNET_CONNECTION_ABORTED);
    EXPECT_TRUE(InternetCloseHandle(c));

    // login and the library itself
    MemFtpReset();
    HINTERNET i = InternetOpenA(NULL, INTERNET_OPEN_TYPE_PRECONFIG, NULL, NULL, 0);
    g_memFtp.connectError = ERROR_INTERNET_LOGIN_FAILURE;
    EXPECT_FALSE(InternetConnectA(i, "mem", 21, "u", "p", INTERNET_SERVICE_FTP, 1, 1));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INTERNET_LOGIN_FAILURE);
    g_memFtp.openFails = 1;
    EXPECT_FALSE(InternetOpenA(NULL, INTERNET_OPEN_TYPE_PRECONFIG, NULL, NULL, 0));
    EXPECT_EQ(MemFtpOpenHandles(), 1);
    InternetCloseHandle(i);
}

TEST_F(MemFtp, EveryCallIsRecorded)
{
    MemFtpReset();
    MemFtpAddFile("/a/f", 1);
    g_memFtp.loginDirectory = "/a";
    HINTERNET i = InternetOpenA(NULL, INTERNET_OPEN_TYPE_PRECONFIG, NULL, NULL, 0);
    HINTERNET k = InternetConnectA(i, "host", 2121, "user", "pass", INTERNET_SERVICE_FTP,
                                   INTERNET_FLAG_PASSIVE, 1);
    EXPECT_EQ(Pwd(k), "/a");
    EXPECT_FALSE(FtpSetCurrentDirectoryA(k, "b"));
    EXPECT_EQ(Names(k, "f*"), "f");
    InternetCloseHandle(k);
    InternetCloseHandle(i);
    EXPECT_EQ(MemFtpCallLines(), (std::vector<std::string>{
                                     "InternetOpenA",
                                     "InternetConnectA host 2121 user pass 134217728",
                                     "FtpGetCurrentDirectoryA 260",
                                     "FtpSetCurrentDirectoryA b",
                                     "FtpFindFirstFileA f*",
                                     "InternetFindNextFileA",
                                     "InternetCloseHandle find",
                                     "InternetCloseHandle connection",
                                     "InternetCloseHandle internet",
                                 }));
    std::vector<MemFtpCall> calls = MemFtpCalls();
    ASSERT_EQ(calls.size(), 9u);
    EXPECT_EQ(calls[3].ok, 0);
    EXPECT_EQ(calls[3].error, (DWORD)ERROR_INTERNET_EXTENDED_ERROR);
    EXPECT_EQ(calls[5].error, (DWORD)ERROR_NO_MORE_FILES);
    EXPECT_EQ(calls[8].ok, 1);
    EXPECT_EQ(MemFtpCallLines("FtpFindFirstFileA"), (std::vector<std::string>{"FtpFindFirstFileA f*"}));
}

}  // namespace
