// The adapter's smoke-test helpers over the FTP calls.
#include "tests/posix/smoke_fixture.h"

#include <gtest/gtest.h>
#include <string.h>

// Turns the FTP find and directory calls into plain values for the tests, with ListAll running one
// find handle to its end and Pwd putting a failure into its text.
std::map<std::string, Found> ListAll(HINTERNET connection, const char* search, DWORD* error) {
    std::map<std::string, Found> out;
    WIN32_FIND_DATAA fd;
    HINTERNET find = FtpFindFirstFileA(connection, search, &fd, INTERNET_FLAG_NO_CACHE_WRITE, 0);
    if (!find) {
        *error = GetLastError();
        return out;
    }
    do {
        Found f;
        f.attributes = fd.dwFileAttributes;
        f.size = ((uint64_t)fd.nFileSizeHigh << 32) | fd.nFileSizeLow;
        f.time = ((uint64_t)fd.ftLastWriteTime.dwHighDateTime << 32) | fd.ftLastWriteTime.dwLowDateTime;
        // emplace refuses a name already present, so a repeated one fails the test instead of
        // vanishing in the map.
        EXPECT_TRUE(out.emplace(fd.cFileName, f).second) << "twice: " << fd.cFileName;
    } while (InternetFindNextFileA(find, &fd));
    *error = GetLastError();
    // Closed only after the last error is saved.
    EXPECT_TRUE(InternetCloseHandle(find));
    return out;
}

std::string Pwd(HINTERNET connection) {
    char buf[MAX_PATH];
    DWORD len = sizeof buf;
    if (!FtpGetCurrentDirectoryA(connection, buf, &len)) return "<failed " + std::to_string(GetLastError()) + ">";
    // The length returned on success leaves out the terminator.
    EXPECT_EQ(len, strlen(buf));
    return buf;
}
