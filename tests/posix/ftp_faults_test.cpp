// WinINet's FTP calls over our client when things go wrong with a real server (refused, silent,
// stalled, vanished): the error codes they leave; handle rules, and several connections on
// several threads.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "posix/ftp_stats.h"
#include "platform/platform.h"
#include "tests/posix/smoke_fixture.h"

namespace {

// Drives the WinINet FTP calls into failures and checks the error code each one leaves, then
// checks handle lifetime and parallel use. Tests that only need a working server share one through
// ServerPort, which gives 0 if it did not start. Tests that kill or pause a server start a private
// one on a fresh tree and remove both at the end. The time-out is passed through an environment
// variable that is set before connecting and unset afterwards, so it does not reach other tests.
unsigned ServerPort(int mlsd) {
    Server* s = SharedServer("127.0.0.1", mlsd);
    return s ? s->port : 0;
}

// One internet handle serves all three attempts, since a failed connect does not spoil it. The
// codes tell a rejected password, a refused connection and an unresolved name apart.
TEST(SmokeFailures, RefusedLoginAndUnreachableServer) {
    unsigned port = ServerPort(1);
    ASSERT_NE(port, 0u);
    HINTERNET internet = InternetOpenA(NULL, INTERNET_OPEN_TYPE_PRECONFIG, NULL, NULL, 0);
    EXPECT_EQ(InternetConnectA(internet, "127.0.0.1", (INTERNET_PORT)port, "user", "wrong",
                               INTERNET_SERVICE_FTP, 1, 1),
              nullptr);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INTERNET_LOGIN_FAILURE);

    // A port nobody listens on: bound, then closed.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a;
    memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t alen = sizeof a;
    // Binding with port 0 makes the kernel choose a free port. getsockname must run before close,
    // as the number is lost with the socket.
    ASSERT_EQ(bind(fd, (sockaddr*)&a, sizeof a), 0);
    getsockname(fd, (sockaddr*)&a, &alen);
    close(fd);
    EXPECT_EQ(InternetConnectA(internet, "127.0.0.1", ntohs(a.sin_port), "user", "pass",
                               INTERNET_SERVICE_FTP, 1, 1),
              nullptr);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INTERNET_CANNOT_CONNECT);
    // Names under .invalid are reserved never to resolve, so port 21 is not contacted.
    EXPECT_EQ(InternetConnectA(internet, "name.invalid", 21, "user", "pass", INTERNET_SERVICE_FTP, 1, 1),
              nullptr);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INTERNET_NAME_NOT_RESOLVED);
    EXPECT_TRUE(InternetCloseHandle(internet));
}

TEST(SmokeFailures, SilentServerTimesOut) {
    // Accepts (the kernel's backlog does) and never says a word.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a;
    memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t alen = sizeof a;
    ASSERT_EQ(bind(fd, (sockaddr*)&a, sizeof a), 0);
    // The listening socket lets the connect succeed without an accept call. The client then waits
    // for a greeting, so the 300 ms limit is tested on the reply and not on the connect.
    ASSERT_EQ(listen(fd, 4), 0);
    getsockname(fd, (sockaddr*)&a, &alen);
    setenv("KELVOR_FTP_TIMEOUT_MS", "300", 1);
    HINTERNET internet = InternetOpenA(NULL, INTERNET_OPEN_TYPE_PRECONFIG, NULL, NULL, 0);
    EXPECT_EQ(InternetConnectA(internet, "127.0.0.1", ntohs(a.sin_port), "user", "pass",
                               INTERNET_SERVICE_FTP, 1, 1),
              nullptr);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INTERNET_TIMEOUT);
    unsetenv("KELVOR_FTP_TIMEOUT_MS");
    InternetCloseHandle(internet);
    close(fd);
}

TEST(SmokeFailures, VanishedServerFailsEveryLaterCall) {
    std::string root = MakeTree();
    Server s = StartServer("127.0.0.1", root, 1);
    ASSERT_NE(s.port, 0u);
    HINTERNET internet = InternetOpenA(NULL, INTERNET_OPEN_TYPE_PRECONFIG, NULL, NULL, 0);
    HINTERNET c = InternetConnectA(internet, "127.0.0.1", (INTERNET_PORT)s.port, "user", "pass",
                                   INTERNET_SERVICE_FTP, INTERNET_FLAG_PASSIVE, 1);
    ASSERT_NE(c, nullptr);
    // The login is complete at this point, so the calls below meet a connection that breaks in use
    // and not a failed connect.
    StopServer(&s);
    WIN32_FIND_DATAA fd;
    EXPECT_EQ(FtpFindFirstFileA(c, NULL, &fd, 0, 0), nullptr);
    // The code of the first failure is left open. After it the connection counts as broken, and
    // the directory change must report exactly ERROR_INTERNET_CONNECTION_ABORTED.
    EXPECT_NE(GetLastError(), 0u);
    EXPECT_FALSE(FtpSetCurrentDirectoryA(c, "sub dir"));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INTERNET_CONNECTION_ABORTED);
    char buf[MAX_PATH];
    DWORD len = sizeof buf;
    // No earlier call has fetched the path, so it cannot be answered without the server.
    EXPECT_FALSE(FtpGetCurrentDirectoryA(c, buf, &len));
    EXPECT_TRUE(InternetCloseHandle(c));
    EXPECT_TRUE(InternetCloseHandle(internet));
    RemoveTree(root);
}

// A real server that stops answering (SIGSTOP): the call ends with a time-out, never hangs.
TEST(SmokeFailures, StalledServerTimesOut) {
    std::string root = MakeTree();
    Server s = StartServer("127.0.0.1", root, 1);
    ASSERT_NE(s.port, 0u);
    setenv("KELVOR_FTP_TIMEOUT_MS", "500", 1);
    HINTERNET internet = InternetOpenA(NULL, INTERNET_OPEN_TYPE_PRECONFIG, NULL, NULL, 0);
    HINTERNET c = InternetConnectA(internet, "127.0.0.1", (INTERNET_PORT)s.port, "user", "pass",
                                   INTERNET_SERVICE_FTP, 1, 1);
    // The find below still has to end with a time-out, so the 500 ms must already belong to the
    // connection when the variable goes.
    unsetenv("KELVOR_FTP_TIMEOUT_MS");
    ASSERT_NE(c, nullptr);
    // Paused only after the login, which needs the server's answers. From here the connection
    // stays open but no reply comes.
    PauseServer(&s);
    WIN32_FIND_DATAA fd;
    EXPECT_EQ(FtpFindFirstFileA(c, NULL, &fd, 0, 0), nullptr);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INTERNET_TIMEOUT);
    // Out of step with the server from here on: later calls fail at once.
    EXPECT_FALSE(FtpSetCurrentDirectoryA(c, "sub dir"));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INTERNET_CONNECTION_ABORTED);
    EXPECT_TRUE(InternetCloseHandle(c));
    EXPECT_TRUE(InternetCloseHandle(internet));
    ResumeServer(&s);
    StopServer(&s);
    RemoveTree(root);
}

// Closing a connection from another thread wakes a call waiting on a stalled server.
TEST(SmokeFailures, CloseFromAnotherThreadEndsABlockedCall) {
    std::string root = MakeTree();
    Server s = StartServer("127.0.0.1", root, 1);
    ASSERT_NE(s.port, 0u);
    setenv("KELVOR_FTP_TIMEOUT_MS", "240000", 1);  // far beyond the test's own time-out
    HINTERNET internet = InternetOpenA(NULL, INTERNET_OPEN_TYPE_PRECONFIG, NULL, NULL, 0);
    HINTERNET c = InternetConnectA(internet, "127.0.0.1", (INTERNET_PORT)s.port, "user", "pass",
                                   INTERNET_SERVICE_FTP, INTERNET_FLAG_PASSIVE, 1);
    unsetenv("KELVOR_FTP_TIMEOUT_MS");
    ASSERT_NE(c, nullptr);
    // Taken after the login and before the worker starts, so any increase comes from the worker's
    // find.
    unsigned long before = FtpCommandCount(c);
    PauseServer(&s);
    // A non-null dummy: if the worker never stored its result, the nullptr check below would fail.
    HINTERNET find = (HINTERNET)1;
    DWORD error = 0;
    std::thread worker([&] {
        WIN32_FIND_DATAA fd;
        find = FtpFindFirstFileA(c, NULL, &fd, 0, 0);
        // The last error is kept per thread, so the worker has to fetch it itself.
        error = GetLastError();
    });
    // The worker has sent its first command and waits for the answer.
    for (int i = 0; i < 6000 && FtpCommandCount(c) == before; i++) usleep(10000);
    EXPECT_GT(FtpCommandCount(c), before);
    // Closes the connection while the worker is still inside a call on it. The join that follows
    // returns promptly only if the close wakes that call, since its own limit is 240 seconds.
    EXPECT_TRUE(InternetCloseHandle(c));
    worker.join();
    EXPECT_EQ(find, nullptr);
    // The woken call must report some error, but not a time-out, which would mean it had waited to
    // the end.
    EXPECT_NE(error, (DWORD)ERROR_INTERNET_TIMEOUT);
    EXPECT_NE(error, 0u);
    EXPECT_TRUE(InternetCloseHandle(internet));
    ResumeServer(&s);
    StopServer(&s);
    RemoveTree(root);
}

// Opens a connection and a find below one internet handle, then closes only the top one. Both
// lower handles must become invalid with it, so closing c afterwards is expected to fail.
TEST(SmokeHandles, ClosingTheInternetHandleClosesItsConnections) {
    unsigned port = ServerPort(1);
    ASSERT_NE(port, 0u);
    HINTERNET internet = InternetOpenA(NULL, INTERNET_OPEN_TYPE_PRECONFIG, NULL, NULL, 0);
    HINTERNET c = InternetConnectA(internet, "127.0.0.1", (INTERNET_PORT)port, "user", "pass",
                                   INTERNET_SERVICE_FTP, 1, 1);
    ASSERT_NE(c, nullptr);
    WIN32_FIND_DATAA fd;
    HINTERNET find = FtpFindFirstFileA(c, NULL, &fd, 0, 0);
    ASSERT_NE(find, nullptr);
    // A connection handle is valid but cannot be the parent of another connection, hence the code
    // for a wrong type and not for an invalid handle.
    EXPECT_EQ(InternetConnectA(c, "127.0.0.1", (INTERNET_PORT)port, "user", "pass",
                               INTERNET_SERVICE_FTP, 1, 1),
              nullptr);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
    EXPECT_TRUE(InternetCloseHandle(internet));
    EXPECT_FALSE(InternetFindNextFileA(find, &fd));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_HANDLE);
    char buf[MAX_PATH];
    DWORD len = sizeof buf;
    EXPECT_FALSE(FtpGetCurrentDirectoryA(c, buf, &len));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_HANDLE);
    EXPECT_FALSE(InternetCloseHandle(c));
}

// Each of the six threads owns one connection and lists the root five times, with active mode for
// even t and passive for odd.
TEST(SmokeThreads, ConnectionsInParallel) {
    unsigned port = ServerPort(1);
    ASSERT_NE(port, 0u);
    HINTERNET internet = InternetOpenA(NULL, INTERNET_OPEN_TYPE_PRECONFIG, NULL, NULL, 0);
    const int kThreads = 6;
    // One slot per thread, read after the joins, so no lock is needed. A thread that cannot
    // connect leaves 0 and fails the final check.
    int listed[kThreads] = {};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++)
        threads.emplace_back([&, t] {
            HINTERNET c = InternetConnectA(internet, "127.0.0.1", (INTERNET_PORT)port, "user", "pass",
                                           INTERNET_SERVICE_FTP, t % 2 ? INTERNET_FLAG_PASSIVE : 1, 1);
            if (!c) return;
            for (int round = 0; round < 5; round++) {
                DWORD error = 0;
                // A round counts only if the listing is complete and also ended normally; a broken
                // transfer gives a different error.
                if (ListAll(c, NULL, &error).size() == kRootEntryCount &&
                    error == ERROR_NO_MORE_FILES)
                    listed[t]++;
            }
            InternetCloseHandle(c);
        });
    for (auto& th : threads) th.join();
    for (int t = 0; t < kThreads; t++) EXPECT_EQ(listed[t], 5) << "thread " << t;
    InternetCloseHandle(internet);
}

}  // namespace
