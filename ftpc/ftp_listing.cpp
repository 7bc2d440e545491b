// A directory listing over a data connection: active (EPRT, else PORT) or passive (EPSV, else
// PASV), MLSD when the server offers it, else LIST; the whole listing is read into memory.
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <time.h>

#include <set>
#include <string>

#include "ftpc/ftp_limits.h"
#include "ftpc/ftp_session.h"
#include "ftpc/list_parse.h"
#include "ftpc/name_match.h"
#include "posix/win32.h"

static int Fail(DWORD error) {
    SetLastError(error);
    return 0;
}

static void TraceData(FtpSession* s, int fd) {
    NetAddress local, peer;
    if (NetLocalAddress(fd, &local) && NetPeerAddress(fd, &peer))
        fprintf(stderr, "ftp %d: data connection %d, port %u to port %u\n", s->control, fd,
                NetPort(&local), NetPort(&peer));
}

static int Refused(int code) { return code == 500 || code == 501 || code == 502; }

// Passive: the data connection goes to the control connection's peer; a PASV reply's address
// is ignored, so a server cannot point us at a third host.
static int OpenPassive(FtpSession* s, int* dataFd) {
    FtpReply reply;
    unsigned port = 0;
    int ipv6 = NetIsIPv6(&s->peer);
    // An IPv4 server whose FEAT does not list EPSV gets PASV at once: one round trip fewer.
    int tryEpsv = !s->epsvRefused && (ipv6 || !s->features.answered || s->features.epsv);
    if (tryEpsv) {
        if (!FtpCommand(s, "EPSV", NULL, &reply)) return 0;
        if (reply.code == 229) {
            if (!ParseEpsvReply(ReplyText(reply), &port) &&
                !ParseEpsvReply(ReplyLastText(reply), &port))
                return Fail(ERROR_INTERNET_EXTENDED_ERROR);
        } else if (Refused(reply.code)) {
            // PASV is IPv4's, but some servers answer it on IPv6 too: only its port is used.
            s->epsvRefused = 1;
        } else {
            return Fail(ERROR_INTERNET_EXTENDED_ERROR);
        }
    }
    if (!port) {
        if (!FtpCommand(s, "PASV", NULL, &reply)) return 0;
        if (reply.code != 227 || (!ParsePasvReply(ReplyText(reply), &port) &&
                                  !ParsePasvReply(ReplyLastText(reply), &port)))
            return Fail(ERROR_INTERNET_EXTENDED_ERROR);
    }
    NetAddress target = s->peer;
    NetSetPort(&target, port);
    NetResult r;
    *dataFd = NetConnectAddress(&target, s->connectTimeoutMs, &r);
    if (*dataFd < 0)
        return Fail(r == kNetTimeout ? ERROR_INTERNET_TIMEOUT : ERROR_INTERNET_CANNOT_CONNECT);
    if (s->trace) TraceData(s, *dataFd);
    return 1;
}

// Active: we listen on the control connection's local address; the connection is accepted
// later, and only from the server's own address.
static int OpenActive(FtpSession* s, int* listenFd) {
    unsigned port;
    *listenFd = NetListen(&s->local, &port);
    if (*listenFd < 0) return Fail(ERROR_INTERNET_CANNOT_CONNECT);
    char host[64];
    if (!NetHostText(&s->local, host, sizeof host)) return Fail(ERROR_INTERNET_CANNOT_CONNECT);
    int ipv6 = s->local.storage.ss_family == AF_INET6;
    FtpReply reply;
    int tryEprt = !s->eprtRefused && (ipv6 || !s->features.answered || s->features.eprt);
    if (tryEprt) {
        char arg[96];
        snprintf(arg, sizeof arg, "|%d|%s|%u|", ipv6 ? 2 : 1, host, port);
        if (!FtpCommand(s, "EPRT", arg, &reply)) return 0;
        if (reply.code / 100 == 2) return 1;
        if (!Refused(reply.code) || ipv6) return Fail(ERROR_INTERNET_EXTENDED_ERROR);
        s->eprtRefused = 1;
    }
    char arg[64];
    unsigned a, b, c, d;
    if (sscanf(host, "%u.%u.%u.%u", &a, &b, &c, &d) != 4) return Fail(ERROR_INTERNET_EXTENDED_ERROR);
    snprintf(arg, sizeof arg, "%u,%u,%u,%u,%u,%u", a, b, c, d, port >> 8, port & 255);
    if (!FtpCommand(s, "PORT", arg, &reply)) return 0;
    if (reply.code / 100 != 2) return Fail(ERROR_INTERNET_EXTENDED_ERROR);
    return 1;
}

struct ListingReader {
    FtpSession* s;
    int mlsd;
    int64_t now;
    const char* search;  // NULL: every entry
    FtpListing* out;
    std::string line;
    int skipping;  // the current line went past kListLineMax
    uint64_t lines, bytes;
    DWORD error;  // set when a cap was exceeded
    std::set<std::string> ancestors;  // unique facts of this directory and those above it
};

static void TakeLine(ListingReader* r) {
    std::string& line = r->line;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) return;
    ListEntry e;
    int ok = r->mlsd ? ParseMlsdLine(line.data(), line.size(), &e)
                     : ParseListLine(line.data(), line.size(), r->now, &e);
    if (!ok || !ListNameUsable(e.name, e.nameLength)) return;
    if (r->mlsd && (e.attributes & FILE_ATTRIBUTE_DIRECTORY) &&
        LinkGuardLoops(&r->s->links, r->ancestors, e.name, e.nameLength, e.unique, e.uniqueLength))
        e.attributes = FILE_ATTRIBUTE_NORMAL;  // a link back up the tree, never walked into
    char name[kNameMax + 1];
    memcpy(name, e.name, e.nameLength);
    name[e.nameLength] = 0;
    if (r->search && !MatchSearchText(r->search, name)) return;
    FtpListing* out = r->out;
    if (out->records.size() >= kListEntriesMax || out->names.size() > 0xFFFFFFFFu - 512) {
        r->error = ERROR_NOT_ENOUGH_MEMORY;
        return;
    }
    ListRecord rec;
    rec.size = e.size;
    rec.time = e.time;
    rec.nameOffset = (uint32_t)out->names.size();
    rec.attributes = e.attributes;
    out->names.append(name, e.nameLength + 1);
    out->records.push_back(rec);
}

static void TakeBytes(ListingReader* r, const char* data, size_t length) {
    r->bytes += length;
    if (r->bytes > kListBytesMax) r->error = ERROR_NOT_ENOUGH_MEMORY;
    while (length > 0 && !r->error) {
        const char* nl = (const char*)memchr(data, '\n', length);
        size_t piece = nl ? (size_t)(nl - data) : length;
        if (!r->skipping) {
            if (r->line.size() + piece > kListLineMax) {
                r->skipping = 1;  // too long to hold a usable name
                r->line.clear();
            } else {
                r->line.append(data, piece);
            }
        }
        if (!nl) return;
        if (!r->skipping) TakeLine(r);
        if (++r->lines > kListLinesMax) r->error = ERROR_NOT_ENOUGH_MEMORY;
        r->line.clear();
        r->skipping = 0;
        data = nl + 1;
        length -= piece + 1;
    }
}

// Reads the data connection to its end: 1, or 0 with the reason in *error.
static int ReadData(FtpSession* s, int fd, ListingReader* r, DWORD* error) {
    static thread_local char buffer[65536];
    for (;;) {
        size_t got;
        NetResult nr = NetReceive(fd, buffer, sizeof buffer, s->replyTimeoutMs, &got);
        if (nr != kNetOk) {
            *error = nr == kNetTimeout ? ERROR_INTERNET_TIMEOUT : ERROR_INTERNET_CONNECTION_RESET;
            return 0;
        }
        if (got == 0) break;
        TakeBytes(r, buffer, got);
        if (r->error) {
            *error = r->error;
            return 0;
        }
    }
    if (!r->skipping && !r->line.empty()) TakeLine(r);  // a last line without its line end
    if (r->error) {
        *error = r->error;
        return 0;
    }
    return 1;
}

static void SetData(FtpSession* s, int fd) {
    std::lock_guard<std::mutex> guard(s->fdLock);
    int old = s->data.exchange(fd);
    NetClose(old);
}

// The unique fact of the current directory from "MLST" without argument, asked once per
// directory whose parent listing did not tell it (the first directory of a walk).
static int LearnHere(FtpSession* s) {
    FtpReply reply;
    if (!FtpCommand(s, "MLST", NULL, &reply)) return 0;
    if (reply.code != 250) return 1;  // not known: the guard only weakens
    for (size_t i = 1; i + 1 < reply.lines.size(); i++) {
        const std::string& line = reply.lines[i];
        if (line.empty() || line[0] != ' ') continue;
        size_t factsEnd = line.find(' ', 1);
        size_t at = 1;
        while (at < factsEnd) {
            size_t semi = line.find(';', at);
            if (semi == std::string::npos || semi > factsEnd) break;
            if (strncasecmp(line.c_str() + at, "unique=", 7) == 0)
                LinkGuardSetHere(&s->links, line.substr(at + 7, semi - at - 7));
            at = semi + 1;
        }
    }
    return 1;
}

int FtpListDirectory(FtpSession* s, const char* search, FtpListing* out) {
    out->names.clear();
    out->records.clear();
    FtpReply reply;
    int guarded = s->features.mlsd && s->features.factOffered[3] && !s->links.where.empty();
    if (guarded && !LinkGuardKnowsHere(&s->links) && !LearnHere(s)) return 0;
    if (!s->typeSent) {
        if (!FtpCommand(s, "TYPE", "A", &reply)) return 0;
        s->typeSent = 1;  // ASCII is the default anyway; a refusal changes nothing
    }
    int fd = -1;
    int listenFd = -1;
    if (s->passive ? !OpenPassive(s, &fd) : !OpenActive(s, &listenFd)) {
        NetClose(fd);
        NetClose(listenFd);
        return 0;
    }
    SetData(s, fd >= 0 ? fd : listenFd);
    int mlsd = s->features.mlsd;
    // A bare command: a pattern or path as argument would be globbed by the server.
    if (!FtpSend(s, mlsd ? "MLSD" : "LIST", NULL) || !FtpReadReply(s, &reply)) {
        SetData(s, -1);
        return 0;
    }
    if (reply.code >= 300) {  // 425, 450, 550...
        SetData(s, -1);
        return Fail(ERROR_INTERNET_EXTENDED_ERROR);
    }
    int finished = reply.code >= 200;  // an empty listing completed without 150
    if (!finished && fd < 0) {
        NetResult r;
        fd = NetAcceptFrom(listenFd, &s->peer, s->replyTimeoutMs, &r);
        if (fd < 0) {
            SetData(s, -1);
            s->broken = 1;
            return Fail(r == kNetTimeout ? ERROR_INTERNET_TIMEOUT : ERROR_INTERNET_CANNOT_CONNECT);
        }
        SetData(s, fd);
        if (s->trace) TraceData(s, fd);
    }

    ListingReader r;
    r.s = s;
    r.mlsd = mlsd;
    r.now = (int64_t)time(NULL);
    r.search = SearchTextMatchesAll(search) ? NULL : search;
    r.out = out;
    r.skipping = 0;
    r.lines = r.bytes = 0;
    r.error = 0;
    if (guarded) r.ancestors = LinkGuardAncestors(&s->links);
    DWORD dataError = 0;
    int dataOk = fd < 0 || ReadData(s, fd, &r, &dataError);
    SetData(s, -1);  // closing our end tells a server still sending that we stopped
    if (!dataOk && dataError == ERROR_INTERNET_TIMEOUT) {
        s->broken = 1;  // its completion reply may still come: out of step from here on
        return Fail(dataError);
    }
    for (int i = 0; !finished && i < kPreliminaryRepliesMax; i++) {
        if (!FtpReadReply(s, &reply)) return 0;
        finished = reply.code >= 200;
    }
    if (!finished) {
        s->broken = 1;
        return Fail(ERROR_INTERNET_CONNECTION_ABORTED);
    }
    if (!dataOk) return Fail(dataError);
    // 226 or 250; 426 and the like mean the listing was cut short.
    if (reply.code / 100 != 2) return Fail(ERROR_INTERNET_EXTENDED_ERROR);
    return 1;
}
