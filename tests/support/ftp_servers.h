// The test FTP servers as the fixture announces them (KELVOR_FTP_* variables), and the few
// listing/remote.h helpers every test binary needs: connect, list a directory whole, look up an
// entry. Header-only; the same source builds natively and with mingw-w64 for Wine.
#ifndef KELVOR_TESTS_SUPPORT_FTP_SERVERS_H
#define KELVOR_TESTS_SUPPORT_FTP_SERVERS_H

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "listing/remote.h"
#include "platform/platform.h"

struct FixtureServer {
    std::string name;  // "pureftpd", "vsftpd", "pyftpdlib", or the scripted server's mode
    std::string host;
    unsigned port;
    std::string user;
    std::string password;
};

// One entry of a listing, copied out of the RemoteEntry the sink got.
struct ListedEntry {
    std::string name;
    int type;  // RemoteEntryType
    std::string target;
    int sizeKnown;
    uint64_t size;
    uint64_t time;       // RemoteEntry::time
    int timePrecision;   // RemoteTimePrecision
    int timeUtc;
    SYSTEMTIME written;  // `time` as calendar fields (all 0 when there is none)
};

// A line of a listing that gave no whole entry, and where it came among the entries.
struct ListedProblem {
    unsigned bits;  // kRemoteProblem*
    std::string text;
    size_t entriesBefore;  // entries handed out before it
};

// A whole listing: whether RemoteList succeeded, why not, and what the sink got.
struct ListedDir {
    int listed;             // RemoteList returned 1 (an empty listing included)
    RemoteFailure failure;  // the failed call's record (CWD or listing); kind kRemoteOk else
    std::vector<ListedEntry> entries;
    std::vector<ListedProblem> problems;
};

inline std::string FixtureEnv(const char* name, const char* fallback = "") {
    const char* v = getenv(name);
    return v && *v ? std::string(v) : std::string(fallback);
}

// "host:port" into its parts; 0 when malformed.
inline int FixtureSplitAddress(const std::string& text, std::string* host, unsigned* port) {
    size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0) return 0;
    long p = strtol(text.c_str() + colon + 1, NULL, 10);
    if (p <= 0 || p > 65535) return 0;
    *host = text.substr(0, colon);
    *port = (unsigned)p;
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

// The kind's name, for failure messages.
inline const char* RemoteKindName(int kind) {
    static const char* const kNames[] = {
        "kRemoteOk",          "kRemoteRefused",      "kRemoteLost",        "kRemoteTimedOut",
        "kRemoteNotResolved", "kRemoteCannotConnect", "kRemoteNoGreeting", "kRemoteLogin",
        "kRemoteTls",         "kRemoteNoMemory",     "kRemoteAborted",     "kRemoteBadArgument",
        "kRemoteUnavailable",
    };
    if (kind < 0 || kind >= (int)(sizeof kNames / sizeof kNames[0])) return "kRemote?";
    return kNames[kind];
}

// A failure record in one line: "kind (words) reply: ..." for a test's message.
inline std::string FailureText(const RemoteFailure& f) {
    std::string out = std::string(RemoteKindName(f.kind)) + " (" + f.words + ")";
    if (!f.reply.empty()) out += " reply: " + f.reply;
    if (!f.detail.empty()) out += " detail: " + f.detail;
    return out;
}

// The login a test connects with: the server's account, no TLS, active or passive.
inline RemoteLogin FixtureLogin(const FixtureServer& s, int passive) {
    RemoteLogin login;
    login.host = s.host;
    login.port = s.port;
    login.user = s.user;
    login.password = s.password;
    login.passive = passive;
    login.tlsMode = kRemoteTlsNever;
    return login;
}

// Connects and logs in; the client comes back in *client (NULL on failure, nothing left open,
// `*failure` saying why when given).
inline RemoteConnection* FixtureConnect(const FixtureServer& s, int passive, RemoteClient** client,
                                        RemoteFailure* failure = nullptr) {
    RemoteFailure local;
    if (!failure) failure = &local;
    *failure = RemoteFailure();
    *client = RemoteOpenClient(failure);
    if (!*client) return NULL;
    RemoteLogin login = FixtureLogin(s, passive);
    RemoteConnection* c = RemoteConnect(*client, &login, failure);
    if (!c) {
        RemoteCloseClient(*client);
        *client = NULL;
    }
    return c;
}

inline void FixtureDisconnect(RemoteConnection* connection, RemoteClient* client) {
    if (connection) RemoteClose(connection);
    if (client) RemoteCloseClient(client);
}

inline ListedEntry ListedEntryOf(const RemoteEntry& e) {
    ListedEntry out;
    out.name.assign(e.name, e.nameLength);
    out.type = e.type;
    out.target.assign(e.target ? e.target : "", e.target ? e.targetLength : 0);
    out.sizeKnown = e.sizeKnown;
    out.size = e.size;
    out.time = e.time;
    out.timePrecision = e.timePrecision;
    out.timeUtc = e.timeUtc;
    memset(&out.written, 0, sizeof out.written);
    if (e.time) {
        FILETIME ft;
        ft.dwLowDateTime = (DWORD)e.time;
        ft.dwHighDateTime = (DWORD)(e.time >> 32);
        FileTimeToSystemTime(&ft, &out.written);
    }
    return out;
}

// More records than any listing of the fixture has: past it the sink says no (the listing then
// fails with kRemoteNoMemory), so a client that never ends a listing fails the test instead
// of filling the memory.
const size_t kListedRecordsMax = 2000000;

inline int ListedTakeEntry(void* context, const RemoteEntry* e) {
    ListedDir* out = (ListedDir*)context;
    if (out->entries.size() + out->problems.size() >= kListedRecordsMax) return 0;
    out->entries.push_back(ListedEntryOf(*e));
    return 1;
}

inline int ListedTakeProblem(void* context, const RemoteProblem* p) {
    ListedDir* out = (ListedDir*)context;
    if (out->entries.size() + out->problems.size() >= kListedRecordsMax) return 0;
    ListedProblem one;
    one.bits = p->bits;
    one.text.assign(p->text, p->length);
    one.entriesBefore = out->entries.size();
    out->problems.push_back(one);
    return 1;
}

// Lists the current directory with `search`: every entry and problem the sink got.
inline ListedDir ListAll(RemoteConnection* connection, const char* search) {
    ListedDir out;
    RemoteSink sink = {&out, ListedTakeEntry, ListedTakeProblem};
    out.listed = RemoteList(connection, search, &sink, &out.failure);
    if (out.listed) out.failure = RemoteFailure();
    return out;
}

// CWD to `dir` (when not NULL), then ListAll; *changed gets the CWD's result.
inline ListedDir ListDirAll(RemoteConnection* connection, const char* dir, const char* search,
                            int* changed = NULL) {
    int ok = 1;
    RemoteFailure failure;
    if (dir) ok = RemoteChangeDirectory(connection, dir, &failure);
    if (changed) *changed = ok;
    if (!ok) {
        ListedDir none;
        none.listed = 0;
        none.failure = failure;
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

// The problems in order, each as "bits:text" (a long text as its start and length), joined
// with '|': for a test's message.
inline std::string ListedProblems(const ListedDir& l) {
    std::string out;
    for (size_t i = 0; i < l.problems.size(); i++) {
        const ListedProblem& p = l.problems[i];
        std::string text = p.text.size() > 48 ? p.text.substr(0, 40) + "...(" +
                                                   std::to_string(p.text.size()) + " bytes)"
                                             : p.text;
        out += (i ? "|" : "") + std::to_string(p.bits) + ":" + text;
    }
    return out;
}

// The server's current directory, or "<failed: kind: words>".
inline std::string CurrentDir(RemoteConnection* connection) {
    std::string path;
    RemoteFailure failure;
    if (!RemoteCurrentDirectory(connection, &path, &failure))
        return std::string("<failed: ") + RemoteKindName(failure.kind) + ": " + failure.words + ">";
    return path;
}

// 1 when `text` is CurrentDir's answer for a failed PWD.
inline int IsFailedDir(const std::string& text) { return text.compare(0, 8, "<failed:") == 0; }

#endif
