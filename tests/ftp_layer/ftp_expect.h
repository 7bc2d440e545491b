// Expectations shared by the FTP-layer tests: the fixture's servers by name, and entry times
// compared at the precision the listing carries them.
#ifndef KELVOR_TESTS_FTP_LAYER_FTP_EXPECT_H
#define KELVOR_TESTS_FTP_LAYER_FTP_EXPECT_H

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "tests/support/ftp_servers.h"

// A real server of the fixture; a test that runs without the fixture fails here, loudly.
inline FixtureServer RealServerNamed(const char* name) {
    FixtureServer s = FixtureServerNamed(name);
    if (s.name.empty())
        ADD_FAILURE() << "KELVOR_FTP_SERVERS names no " << name << " (run under ctest's fixture)";
    return s;
}

inline FixtureServer Scripted(const char* mode) {
    FixtureServer s = FixtureScripted(mode);
    if (s.name.empty()) ADD_FAILURE() << "KELVOR_FTP_SCRIPTED is not set (run under ctest's fixture)";
    return s;
}

// The entry's time against the listing's fields, down to `precision` (RemoteTimePrecision):
// kRemoteTimeSecond for MLSD (UTC), kRemoteTimeMinute for a DOS line, kRemoteTimeDay for a LIST
// line of an old entry ("Mon DD  YYYY"). Below it the fields are 0, and the precision and the
// clock are the listing's.
inline void ExpectWritten(const ListedEntry& e, int year, int month, int day, int hour, int minute,
                          int second, int precision) {
    const SYSTEMTIME& t = e.written;
    EXPECT_EQ(t.wYear, year) << e.name;
    EXPECT_EQ(t.wMonth, month) << e.name;
    EXPECT_EQ(t.wDay, day) << e.name;
    int wantHour = precision >= kRemoteTimeMinute ? hour : 0;
    int wantMinute = precision >= kRemoteTimeMinute ? minute : 0;
    int wantSecond = precision >= kRemoteTimeSecond ? second : 0;
#ifdef _WIN32
    // Wine's WinINet: an entry with a year but no time gets 12:00:00, and nothing says how
    // precise a time is: remote_wininet.cpp takes seconds when there are some, else minutes
    if (precision == kRemoteTimeDay) wantHour = 12;
    EXPECT_EQ(e.timePrecision, wantSecond ? kRemoteTimeSecond : kRemoteTimeMinute) << e.name;
    EXPECT_EQ(e.timeUtc, 0) << e.name;
#else
    EXPECT_EQ(e.timePrecision, precision) << e.name;
    EXPECT_EQ(e.timeUtc, precision == kRemoteTimeSecond ? 1 : 0) << e.name;
#endif
    EXPECT_EQ(t.wHour, wantHour) << e.name;
    EXPECT_EQ(t.wMinute, wantMinute) << e.name;
    EXPECT_EQ(t.wSecond, wantSecond) << e.name;
}

// The last-write time of a file of the served tree, read from the local disk (UTC).
inline int TreeFileTime(const char* relative, SYSTEMTIME* out) {
    std::string path = FixtureTreePath() + "/" + relative;
#ifdef _WIN32
    // Wine's drive Z: is the Unix root.
    std::string dos = "Z:" + path;
    for (size_t i = 0; i < dos.size(); i++)
        if (dos[i] == '/') dos[i] = '\\';
    WIN32_FIND_DATAA d;
    HANDLE h = FindFirstFileA(dos.c_str(), &d);
    if (h == INVALID_HANDLE_VALUE) return 0;
    FindClose(h);
    return FileTimeToSystemTime(&d.ftLastWriteTime, out) ? 1 : 0;
#else
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return 0;
    uint64_t ticks = ((uint64_t)st.st_mtime + 11644473600ULL) * 10000000ULL;
    FILETIME ft;
    ft.dwLowDateTime = (DWORD)ticks;
    ft.dwHighDateTime = (DWORD)(ticks >> 32);
    return FileTimeToSystemTime(&ft, out) ? 1 : 0;
#endif
}

// A recent entry against the file's own time: to the minute ("Mon DD HH:MM" in LIST), or to
// the second from MLSD (`exact`), whose file is dated on a whole minute.
inline void ExpectRecent(const ListedEntry& e, const SYSTEMTIME& disk, int exact) {
    const SYSTEMTIME& t = e.written;
#ifdef _WIN32
    // Wine's WinINet gives recent entries the current year, right only within one year
    SYSTEMTIME now;
    GetSystemTime(&now);
    EXPECT_TRUE(t.wYear == disk.wYear || t.wYear == now.wYear) << t.wYear;
    (void)exact;
    EXPECT_EQ(e.timePrecision, kRemoteTimeMinute);
#else
    EXPECT_EQ(t.wYear, disk.wYear);
    EXPECT_EQ(e.timePrecision, exact ? kRemoteTimeSecond : kRemoteTimeMinute);
#endif
    EXPECT_EQ(t.wMonth, disk.wMonth);
    EXPECT_EQ(t.wDay, disk.wDay);
    EXPECT_EQ(t.wHour, disk.wHour);
    EXPECT_EQ(t.wMinute, disk.wMinute);
    EXPECT_EQ(t.wSecond, 0);
}

#endif
