// The test FTP servers as the fixture announces them (KELVOR_FTP_* variables), and the few
// FTP helpers every test binary needs: connect, list a directory whole, look up an entry.
// Header-only; the same source builds natively and with mingw-w64 for Wine.
#ifndef KELVOR_TESTS_SUPPORT_FTP_SERVERS_H
#define KELVOR_TESTS_SUPPORT_FTP_SERVERS_H

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/platform.h"

struct FixtureServer {
    std::string name;  // "pureftpd", "vsftpd", "pyftpdlib", or the scripted server's mode
    std::string host;
    INTERNET_PORT port;
    std::string user;
    std::string password;
};

// One directory entry, copied out of WIN32_FIND_DATAA.
struct ListedEntry {
    std::string name;
    DWORD attributes;
    uint64_t size;
    SYSTEMTIME written;  // ftLastWriteTime as calendar fields
    FILETIME writtenRaw;
};

// A whole enumeration: the entries, how it ended, and whether find-first failed outright.
struct ListedDir {
    int opened;          // find-first gave a handle
    DWORD firstError;    // GetLastError() after a failed find-first
    DWORD endError;      // GetLastError() after the last InternetFindNextFileA
    std::vector<ListedEntry> entries;
};

inline std::string FixtureEnv(const char* name, const char* fallback = "") {
    const char* v = getenv(name);
    return v && *v ? std::string(v) : std::string(fallback);
}

// "host:port" into its parts; FALSE when malformed.
inline int FixtureSplitAddress(const std::string& text, std::string* host, INTERNET_PORT* port) {
    size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0) return 0;
    long p = strtol(text.c_str() + colon + 1, NULL, 10);
    if (p <= 0 || p > 65535) return 0;
    *host = text.substr(0, colon);
    *port = (INTERNET_PORT)p;
    return 1;
}

// The real servers, in the order KELVOR_FTP_SERVERS names them ("name@host:port,...").
inline std::vector<FixtureServer> FixtureServers(void) {
    std::vector<FixtureServer> out;
    std::string list = FixtureEnv("KELVOR_FTP_SERVERS");
    size_t at = 0;
    while (at < list.size()) {
        size_t end = list.find(',', at);
        if (end == std::string::npos) end = list.size();
        std::string item = list.substr(at, end - at);
        at = end + 1;
        size_t sep = item.find('@');
        if (sep == std::string::npos) continue;
        FixtureServer s;
        s.name = item.substr(0, sep);
        if (!FixtureSplitAddress(item.substr(sep + 1), &s.host, &s.port)) continue;
        s.user = FixtureEnv("KELVOR_FTP_USER", "kelvor");
        s.password = FixtureEnv("KELVOR_FTP_PASSWORD", "kelvor-pw");
        out.push_back(s);
    }
    return out;
}

// The real server called `name`; its name left empty when the fixture did not announce it.
inline FixtureServer FixtureServerNamed(const char* name) {
    std::vector<FixtureServer> all = FixtureServers();
    for (size_t i = 0; i < all.size(); i++)
        if (all[i].name == name) return all[i];
    FixtureServer none;
    none.port = 0;
    return none;
}

// The scripted server, with the account that picks its behaviour (the password is ignored).
inline FixtureServer FixtureScripted(const char* mode) {
    FixtureServer s;
    s.port = 0;
    if (!FixtureSplitAddress(FixtureEnv("KELVOR_FTP_SCRIPTED"), &s.host, &s.port)) return s;
    s.name = mode;
    s.user = mode;
    s.password = "any";
    return s;
}

// The served tree on the local disk (absolute POSIX path).
inline std::string FixtureTreePath(void) { return FixtureEnv("KELVOR_FTP_TREE"); }

// Connects and logs in; the internet handle comes back in *internet (NULL on failure, both
// closed). `flags` as InternetConnectA takes them: 1 (active) or INTERNET_FLAG_PASSIVE.
inline HINTERNET FixtureConnect(const FixtureServer& s, DWORD flags, HINTERNET* internet) {
    *internet = InternetOpenA(NULL, INTERNET_OPEN_TYPE_PRECONFIG, NULL, NULL, 0);
    if (!*internet) return NULL;
    HINTERNET c = InternetConnectA(*internet, s.host.c_str(), s.port, s.user.c_str(),
                                   s.password.c_str(), INTERNET_SERVICE_FTP, flags, 1);
    if (!c) {
        DWORD e = GetLastError();
        InternetCloseHandle(*internet);
        *internet = NULL;
        SetLastError(e);
    }
    return c;
}

inline void FixtureDisconnect(HINTERNET connection, HINTERNET internet) {
    if (connection) InternetCloseHandle(connection);
    if (internet) InternetCloseHandle(internet);
}

inline ListedEntry ListedEntryOf(const WIN32_FIND_DATAA& d) {
    ListedEntry e;
    e.name = d.cFileName;
    e.attributes = d.dwFileAttributes;
    e.size = ((uint64_t)d.nFileSizeHigh << 32) | d.nFileSizeLow;
    e.writtenRaw = d.ftLastWriteTime;
    memset(&e.written, 0, sizeof e.written);
    FileTimeToSystemTime(&d.ftLastWriteTime, &e.written);
    return e;
}

// Enumerates the current directory with `search` to its end and closes the find handle.
inline ListedDir ListAll(HINTERNET connection, const char* search) {
    ListedDir out;
    out.opened = 0;
    out.firstError = 0;
    out.endError = 0;
    WIN32_FIND_DATAA d;
    memset(&d, 0, sizeof d);
    SetLastError(0);
    HINTERNET find = FtpFindFirstFileA(connection, search, &d, INTERNET_FLAG_NO_CACHE_WRITE, 0);
    if (!find) {
        out.firstError = GetLastError();
        return out;
    }
    out.opened = 1;
    out.entries.push_back(ListedEntryOf(d));
    // A bound, so a client that never ends an enumeration fails the test instead of hanging it.
    for (int i = 0; i < 1000000; i++) {
        memset(&d, 0, sizeof d);
        SetLastError(0);
        if (!InternetFindNextFileA(find, &d)) {
            out.endError = GetLastError();
            break;
        }
        out.entries.push_back(ListedEntryOf(d));
    }
    InternetCloseHandle(find);
    return out;
}

// CWD to `dir` (when not NULL), then ListAll; *changed gets the CWD's result.
inline ListedDir ListDirAll(HINTERNET connection, const char* dir, const char* search,
                             int* changed = NULL) {
    int ok = 1;
    if (dir) ok = FtpSetCurrentDirectoryA(connection, dir) ? 1 : 0;
    if (changed) *changed = ok;
    if (!ok) {
        ListedDir none;
        none.opened = 0;
        none.firstError = GetLastError();
        none.endError = 0;
        return none;
    }
    return ListAll(connection, search);
}

inline const ListedEntry* FindListed(const ListedDir& l, const char* name) {
    for (size_t i = 0; i < l.entries.size(); i++)
        if (l.entries[i].name == name) return &l.entries[i];
    return NULL;
}

// The names, sorted, joined with '|': compact to compare and readable in a failure message.
inline std::string ListedNames(const ListedDir& l) {
    std::vector<std::string> names;
    for (size_t i = 0; i < l.entries.size(); i++) names.push_back(l.entries[i].name);
    std::sort(names.begin(), names.end());
    std::string out;
    for (size_t i = 0; i < names.size(); i++) out += (i ? "|" : "") + names[i];
    return out;
}

// The server's current directory, or "<failed: error>".
inline std::string CurrentDir(HINTERNET connection) {
    char buf[MAX_PATH];
    DWORD len = sizeof buf - 1;
    memset(buf, 0, sizeof buf);
    if (!FtpGetCurrentDirectoryA(connection, buf, &len)) {
        char err[40];
        snprintf(err, sizeof err, "<failed: %lu>", (unsigned long)GetLastError());
        return err;
    }
    return buf;
}

#endif
