// The POSIX stand-ins for the Win32 kernel and string calls.
#include <gtest/gtest.h>
#include <dirent.h>
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "ftpc/filetime.h"
#include "platform/platform.h"

namespace {

TEST(Kernel, LastErrorIsPerThread) {
    SetLastError(1234);
    DWORD other = 0;
    std::thread([&] {
        SetLastError(99);
        other = GetLastError();
    }).join();
    EXPECT_EQ(other, 99u);
    EXPECT_EQ(GetLastError(), 1234u);
}

TEST(Kernel, GlobalAllocZeroInit) {
    unsigned char* p = (unsigned char*)GlobalAlloc(GPTR, 4096);
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 4096; i++) ASSERT_EQ(p[i], 0) << i;
    // NULL is GlobalFree's success value; a failure would return the pointer.
    EXPECT_EQ(GlobalFree(p), nullptr);
    // A request for zero bytes must still give a pointer, which is freed like the others.
    void* empty = GlobalAlloc(GMEM_FIXED, 0);
    EXPECT_NE(empty, nullptr);
    GlobalFree(empty);
}

TEST(Kernel, Strings) {
    struct {
        const char* a;
        const char* b;
        int sign;
    } cases[] = {{"abc", "ABC", 0}, {"abc", "abd", -1}, {"b", "A", 1},   {"", "", 0},
                 {"a", "ab", -1},   {"[", "a", -1},     {"Z", "[", 1},  // 'Z' folds to 'z' > '['
                 {"\xe8", "a", 1},  {"\xc3\x89", "\xc3\xa9", -1}};
    // Only the sign of the result counts. "[" (0x5b) sorts before "a" (0x61) and "Z" after "[",
    // which holds only when folding goes to lower case. Byte 0xe8 counts as 232, not as a negative
    // char, and the last pair shows that letters outside ASCII are not folded.
    for (auto& c : cases) {
        int r = lstrcmpiA(c.a, c.b);
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b;
    }
    EXPECT_EQ(lstrlenA("12345"), 5);
    EXPECT_EQ(lstrlenA(NULL), 0);
    // 0x83 starts a two-byte character in Shift-JIS, yet the answer here must be no.
    EXPECT_FALSE(IsDBCSLeadByte(0x83));
}

// DWORD and LONG have 32 bits, while long has 64 on common 64-bit POSIX systems, so "%lu" and
// "%ld" must read 32-bit values here. The result is 10+2+4+1+2 characters and four bars, 23 in
// all.
TEST(Kernel, WsprintfReadsDwordsAsWindowsDoes) {
    char out[1100];
    DWORD big = 4000000000u;
    EXPECT_EQ(wsprintfA(out, "%lu|%ld|%lx|%s|%d%%", big, (LONG)-5, (DWORD)0xbeef, "s", 7), 23);
    EXPECT_STREQ(out, "4000000000|-5|beef|s|7%");
}

// The limit includes the terminator: 1023 characters, the zero at out[1023], and out[1024] keeps
// its '#'.
TEST(Kernel, WsprintfStopsAt1024Bytes) {
    std::string longText(2000, 'x');
    char out[1100];
    memset(out, '#', sizeof out);
    EXPECT_EQ(wsprintfA(out, "%s", longText.c_str()), 1023);
    EXPECT_EQ(strlen(out), 1023u);
    EXPECT_EQ(out[1024], '#');
}

// Puts all eight fields into one string so that a single comparison covers them; dow counts from
// Sunday as 0.
std::string SystemTimeText(const SYSTEMTIME& st) {
    char buf[64];
    snprintf(buf, sizeof buf, "%04u-%02u-%02u %02u:%02u:%02u.%03u dow%u", st.wYear, st.wMonth,
             st.wDay, st.wHour, st.wMinute, st.wSecond, st.wMilliseconds, st.wDayOfWeek);
    return buf;
}

TEST(Kernel, FileTimeToSystemTime) {
    struct {
        // Counts of 100 ns since 1601-01-01. The rows cover both ends of the accepted range, a
        // leap day, the day after one in 2000, and the end of 2100, which is no leap year.
        uint64_t value;
        const char* text;
    } cases[] = {
        {0, "1601-01-01 00:00:00.000 dow1"},
        {kFileTimeUnixEpoch, "1970-01-01 00:00:00.000 dow4"},
        {FileTimeFromCivil(2024, 2, 29, 23, 59, 59, 999), "2024-02-29 23:59:59.999 dow4"},
        {FileTimeFromCivil(2000, 3, 1, 0, 0, 0, 0), "2000-03-01 00:00:00.000 dow3"},
        {FileTimeFromCivil(2100, 12, 31, 12, 0, 0, 0), "2100-12-31 12:00:00.000 dow5"},
        {0x7fffffffffffffffULL, "30828-09-14 02:48:05.477 dow4"},
    };
    for (auto& c : cases) {
        FILETIME ft = {(DWORD)c.value, (DWORD)(c.value >> 32)};
        SYSTEMTIME st;
        ASSERT_TRUE(FileTimeToSystemTime(&ft, &st)) << c.text;
        EXPECT_EQ(SystemTimeText(st), c.text);
    }
    // This is 2^63, one more than the last value accepted above.
    FILETIME tooBig = {0, 0x80000000u};
    SYSTEMTIME st;
    EXPECT_FALSE(FileTimeToSystemTime(&tooBig, &st));
}

// Sets or clears environment variables for one test and puts them back afterwards.
struct EnvGuard {
    std::vector<std::pair<std::string, std::string>> saved;
    // Kept apart from saved because a variable that was absent must be removed again, not set to
    // empty.
    std::vector<std::string> unset;
    // A NULL value removes the variable, "" sets it empty. The old value is copied before the
    // change, as setenv may invalidate what getenv returned.
    void Set(const char* name, const char* value) {
        const char* old = getenv(name);
        if (old)
            saved.emplace_back(name, old);
        else
            unset.push_back(name);
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~EnvGuard() {
        for (auto& s : saved) setenv(s.first.c_str(), s.second.c_str(), 1);
        for (auto& u : unset) unsetenv(u.c_str());
    }
};

// XDG_RUNTIME_DIR wins over TMPDIR, an empty value counts as absent, and "/tmp/" is the last
// resort. A slash is added only where the value lacks one.
TEST(Kernel, GetTempPath) {
    struct {
        const char* xdg;
        const char* tmpdir;
        const char* expected;
    } cases[] = {
        {"/run/user/1000", "/var/tmp", "/run/user/1000/"},
        {"/run/user/1000/", NULL, "/run/user/1000/"},
        {"", "/var/tmp", "/var/tmp/"},
        {NULL, NULL, "/tmp/"},
    };
    for (auto& c : cases) {
        // Made inside the loop, so each row's variables are restored before the next row sets its
        // own.
        EnvGuard env;
        env.Set("XDG_RUNTIME_DIR", c.xdg);
        env.Set("TMPDIR", c.tmpdir);
        char out[MAX_PATH];
        DWORD n = GetTempPathA(sizeof out, out);
        EXPECT_EQ(std::string(out, n), c.expected);
        EXPECT_EQ(n, strlen(c.expected));
        // Even "/tmp/" needs 6 bytes, so 4 are too few in every row, and the call must return 0.
        char small[4];
        EXPECT_EQ(GetTempPathA(sizeof small, small), 0u);
    }
}

std::string MakeTempDir() {
    // An array and not a pointer to a literal, because mkdtemp writes the final name over the X's.
    char pattern[] = "/tmp/kelvor-kernel-XXXXXX";
    EXPECT_NE(mkdtemp(pattern), nullptr);
    return pattern;
}

TEST(Kernel, FindFirstFileTellsExistence) {
    std::string dir = MakeTempDir();
    std::string file = dir + "/listing.txt";
    std::ofstream(file) << "12345";
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA(file.c_str(), &fd);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_STREQ(fd.cFileName, "listing.txt");
    EXPECT_EQ(fd.nFileSizeLow, 5u);
    EXPECT_FALSE(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_TRUE(FindClose(h));
    EXPECT_FALSE(FindClose(h));  // closed handles are not accepted twice
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_HANDLE);

    h = FindFirstFileA(dir.c_str(), &fd);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    // A find handle may be closed with CloseHandle as well as with FindClose.
    EXPECT_TRUE(CloseHandle(h));

    EXPECT_EQ(FindFirstFileA((dir + "/missing").c_str(), &fd), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILE_NOT_FOUND);
    // The file goes first, since rmdir removes only empty directories.
    unlink(file.c_str());
    rmdir(dir.c_str());
}

TEST(Kernel, ForeignHandlesAreRefused) {
    // A non-null address that no call handed out as a handle.
    int local = 0;
    EXPECT_FALSE(CloseHandle(&local));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_HANDLE);
    EXPECT_FALSE(CloseHandle(NULL));
}

// Zombie children of this process, from /proc.
int ZombieChildren() {
    int zombies = 0;
    DIR* d = opendir("/proc");
    if (!d) return 0;
    while (struct dirent* e = readdir(d)) {
        char path[300], buf[512];
        snprintf(path, sizeof path, "/proc/%s/stat", e->d_name);
        FILE* f = fopen(path, "r");
        // Names in /proc that are not processes mostly have no stat file and are passed over here.
        if (!f) continue;
        size_t n = fread(buf, 1, sizeof buf - 1, f);
        fclose(f);
        buf[n] = 0;
        // The program name stands in parentheses and may itself hold spaces or ")", so the fields
        // are read after the last one: "12 (a) b) Z 7" gives state Z and parent 7.
        const char* close = strrchr(buf, ')');
        char state;
        int ppid;
        if (close && sscanf(close + 1, " %c %d", &state, &ppid) == 2 && ppid == getpid() &&
            state == 'Z')
            zombies++;
    }
    closedir(d);
    return zombies;
}

template <typename F>
bool PollFor(F done, int seconds = 20) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // One more look after the deadline, for a condition that came true during the last sleep.
    return done();
}

// A stand-in xdg-open on PATH that records what it was asked to open.
struct FakeOpener {
    std::string dir, record;
    // Destroyed after the destructor's body, so PATH returns once the files are gone.
    EnvGuard env;
    explicit FakeOpener(int install) {
        dir = MakeTempDir();
        record = dir + "/opened";
        // Without the script PATH still names the empty directory, so no installed xdg-open can be
        // found.
        if (install) {
            std::string script = dir + "/xdg-open";
            // The script writes to a side file and renames it, so the record never appears half
            // written. mv needs its full path because PATH holds only this directory. The stream
            // is a temporary, closed at the end of the statement and so before the script is run.
            std::ofstream(script) << "#!/bin/sh\nprintf '%s' \"$1\" > " << record << ".tmp\n/bin/mv "
                                  << record << ".tmp " << record << "\n";
            chmod(script.c_str(), 0755);
        }
        env.Set("PATH", dir.c_str());
    }
    ~FakeOpener() {
        unlink((dir + "/xdg-open").c_str());
        unlink(record.c_str());
        rmdir(dir.c_str());
    }
    std::string Opened() {
        std::ifstream in(record);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
};

TEST(Kernel, ShellExecuteOpensWithXdgOpenAndLeavesNoZombie) {
    FakeOpener opener(1);
    // A shell would split this at the spaces and the semicolon and run the part in $( ).
    const char* file = "/tmp/some listing; $(not run).txt";
    for (DWORD mask : {(DWORD)SEE_MASK_NOCLOSEPROCESS, (DWORD)0}) {
        // The record of the first round would otherwise satisfy the wait of the second at once.
        unlink(opener.record.c_str());
        SHELLEXECUTEINFOA info;
        memset(&info, 0, sizeof info);
        info.cbSize = sizeof info;
        info.fMask = mask;
        info.lpVerb = "open";
        info.lpFile = file;
        info.nShow = SW_SHOWDEFAULT;
        ASSERT_TRUE(ShellExecuteExA(&info));
        EXPECT_TRUE(PollFor([&] { return access(opener.record.c_str(), F_OK) == 0; }));
        EXPECT_EQ(opener.Opened(), file);  // one argument, no shell in between
        if (mask) {
            ASSERT_NE(info.hProcess, nullptr);
            EXPECT_TRUE(CloseHandle(info.hProcess));
        } else {
            EXPECT_EQ(info.hProcess, nullptr);
        }
        // The child has to be reaped in both rounds, whether the caller got a process handle and
        // closed it or never had one.
        EXPECT_TRUE(PollFor([] { return ZombieChildren() == 0; })) << "mask " << mask;
    }
}

TEST(Kernel, ShellExecuteFailsWithoutXdgOpen) {
    FakeOpener opener(0);
    SHELLEXECUTEINFOA info;
    memset(&info, 0, sizeof info);
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_NOCLOSEPROCESS;
    info.lpVerb = "open";
    info.lpFile = "/tmp/x.txt";
    EXPECT_FALSE(ShellExecuteExA(&info));
    // The mask asks for a process handle, but a failed start must leave none.
    EXPECT_EQ(info.hProcess, nullptr);
    info.lpVerb = "print";
    EXPECT_FALSE(ShellExecuteExA(&info));
}

}  // namespace
