// A directory listing over a data connection: active (EPRT, else PORT) or passive (EPSV, else
// PASV), MLSD when the server offers it, else LIST; the whole listing is read into memory.
#include "ftpc/ftp_listing.h"

#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <time.h>

#include <set>
#include <string>

#include "ftpc/ftp_limits.h"
#include "ftpc/list_parse.h"
#include "ftpc/name_match.h"

static_assert(kListLineMax <= 0xFFFF, "a name's length fits FtpListingRecord::nameLength");

static void TraceData(FtpSession* s, int fd) {
    NetAddress local, peer;
    if (NetLocalAddress(fd, &local) && NetPeerAddress(fd, &peer))
        fprintf(stderr, "ftp %d: data connection %d, port %u to port %u\n", s->control, fd,
                NetPort(&local), NetPort(&peer));
}

static int Refused(int code) { return code == 500 || code == 501 || code == 502; }

// Passive: the data connection goes to the control connection's peer; a PASV reply's address
// is ignored, so a server cannot point us at a third host.
static FtpResult OpenPassive(FtpSession* s, int* dataFd) {
    FtpReply reply;
    FtpResult result;
    unsigned port = 0;
    int ipv6 = NetIsIPv6(&s->peer);
    // An IPv4 server whose FEAT does not list EPSV gets PASV at once: one round trip fewer.
    int tryEpsv = !s->epsvRefused && (ipv6 || !s->features.answered || s->features.epsv);
    if (tryEpsv) {
        if ((result = FtpCommand(s, "EPSV", NULL, &reply)) != kFtpOk) return result;
        if (reply.code == 229) {
            if (!ParseEpsvReply(ReplyText(reply), &port) &&
                !ParseEpsvReply(ReplyLastText(reply), &port))
                return kFtpRefused;
        } else if (Refused(reply.code)) {
            // PASV is IPv4's, but some servers answer it on IPv6 too: only its port is used.
            s->epsvRefused = 1;
        } else {
            return kFtpRefused;
        }
    }
    if (!port) {
        if ((result = FtpCommand(s, "PASV", NULL, &reply)) != kFtpOk) return result;
        if (reply.code != 227 || (!ParsePasvReply(ReplyText(reply), &port) &&
                                  !ParsePasvReply(ReplyLastText(reply), &port)))
            return kFtpRefused;
    }
    NetAddress target = s->peer;
    NetSetPort(&target, port);
    NetResult r;
    *dataFd = NetConnectAddress(&target, s->options.connectTimeoutMs, &r);
    if (*dataFd < 0) return r == kNetTimeout ? kFtpTimeout : kFtpCannotConnect;
    if (s->options.trace) TraceData(s, *dataFd);
    return kFtpOk;
}

// Active: we listen on the control connection's local address; the connection is accepted
// later, and only from the server's own address.
static FtpResult OpenActive(FtpSession* s, int* listenFd) {
    unsigned port;
    *listenFd = NetListen(&s->local, &port);
    if (*listenFd < 0) return kFtpCannotConnect;
    char host[64];
    if (!NetHostText(&s->local, host, sizeof host)) return kFtpCannotConnect;
    int ipv6 = s->local.storage.ss_family == AF_INET6;
    FtpReply reply;
    FtpResult result;
    int tryEprt = !s->eprtRefused && (ipv6 || !s->features.answered || s->features.eprt);
    if (tryEprt) {
        char arg[96];
        snprintf(arg, sizeof arg, "|%d|%s|%u|", ipv6 ? 2 : 1, host, port);
        if ((result = FtpCommand(s, "EPRT", arg, &reply)) != kFtpOk) return result;
        if (reply.code / 100 == 2) return kFtpOk;
        if (!Refused(reply.code) || ipv6) return kFtpRefused;
        s->eprtRefused = 1;
    }
    char arg[64];
    unsigned a, b, c, d;
    // Not IPv4 text: PORT cannot name us, and EPRT was refused.
    if (sscanf(host, "%u.%u.%u.%u", &a, &b, &c, &d) != 4) return kFtpRefused;
    snprintf(arg, sizeof arg, "%u,%u,%u,%u,%u,%u", a, b, c, d, port >> 8, port & 255);
    if ((result = FtpCommand(s, "PORT", arg, &reply)) != kFtpOk) return result;
    return reply.code / 100 == 2 ? kFtpOk : kFtpRefused;
}

struct ListingReader {
    FtpSession* s;
    int mlsd;
    int64_t now;
    const char* search;  // NULL: every entry
    size_t nameMax;      // 0: any length
    FtpListing* out;
    std::string line;
    std::string vmsName;  // a VMS name alone on its line, its facts on the next
    std::string name;  // the current entry's name, terminated for the search match
    int skipping;  // the current line went past kListLineMax
    uint64_t lines, bytes;
    FtpResult error;  // kFtpNoMemory once a cap was exceeded
    std::set<std::string> ancestors;  // unique facts of this directory and those above it
};

// Appends one record: an entry, or (problem != 0) a line that gave no whole entry.
static void Keep(ListingReader* r, const char* name, size_t nameLength, const ListEntry* e,
                 unsigned problem) {
    FtpListing* out = r->out;
    size_t uniqueLength = e ? e->uniqueLength : 0;
    size_t textBytes = nameLength + 1 + uniqueLength + 1;
    if (out->records.size() >= kListEntriesMax || out->text.size() + textBytes > 0xFFFFFFFFu) {
        r->error = kFtpNoMemory;
        return;
    }
    FtpListingRecord rec;
    rec.size = e ? e->size : 0;
    rec.time = e ? e->time : 0;
    rec.textOffset = (uint32_t)out->text.size();
    rec.nameLength = (uint16_t)nameLength;
    rec.isDirectory = (uint8_t)(e ? e->isDirectory : 0);
    rec.problem = (uint8_t)problem;
    out->text.append(name, nameLength);
    out->text += '\0';
    if (uniqueLength) out->text.append(e->unique, uniqueLength);
    out->text += '\0';
    out->records.push_back(rec);
}

static void KeepProblem(ListingReader* r, unsigned problem) {
    Keep(r, r->line.data(), r->line.size(), NULL, problem);
}

// VMS puts a long name alone on its line and its facts on the next: the two are read as one.
// 1 when the line was taken so.
static int TakeVmsHalf(ListingReader* r) {
    std::string& line = r->line;
    if (!r->vmsName.empty()) {
        std::string name;
        name.swap(r->vmsName);
        std::string joined = name + " " + line;
        ListEntry e;
        if (joined.size() <= kListLineMax && ParseVmsLine(joined.data(), joined.size(), &e)) {
            line.swap(joined);
            return 0;  // read on as one line
        }
        // the name alone is reported, and its next line read by itself
        std::string current;
        current.swap(line);
        line.swap(name);
        KeepProblem(r, kFtpProblemLine);
        line.swap(current);
    }
    if (!r->mlsd && VmsNameAlone(line.data(), line.size())) {
        r->vmsName.swap(line);
        return 1;
    }
    return 0;
}

static void TakeLine(ListingReader* r) {
    std::string& line = r->line;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || TakeVmsHalf(r)) return;
    ListEntry e;
    int ok = r->mlsd ? ParseMlsdLine(line.data(), line.size(), &e)
                     : ParseListLine(line.data(), line.size(), r->now, &e);
    if (!ok) {
        int noise = r->mlsd ? MlsdLineIsNoise(line.data(), line.size())
                            : ListLineIsNoise(line.data(), line.size());
        if (!noise) KeepProblem(r, kFtpProblemLine);
        return;
    }
    if (!ListNameUsable(e.name, e.nameLength)) {
        if (!ListNameIsDots(e.name, e.nameLength)) KeepProblem(r, kFtpProblemName);
        return;
    }
    if (r->nameMax && e.nameLength > r->nameMax) {
        KeepProblem(r, kFtpProblemLong);
        return;
    }
    if (r->mlsd && e.isDirectory &&
        LinkGuardLoops(&r->s->links, r->ancestors, e.name, e.nameLength, e.unique, e.uniqueLength))
        e.isDirectory = 0;  // a link back up the tree, never walked into
    if (r->search) {
        r->name.assign(e.name, e.nameLength);
        if (!MatchSearchText(r->search, r->name.c_str())) return;
    }
    Keep(r, e.name, e.nameLength, &e, 0);
    unsigned unread = ((e.unread & kListUnreadSize) ? kFtpProblemSize : 0) |
                      ((e.unread & kListUnreadTime) ? kFtpProblemTime : 0);
    if (unread && !r->error) KeepProblem(r, unread);
}

// A line past kListLineMax: its start, as a problem.
static void TakeLongLine(ListingReader* r) {
    KeepProblem(r, kFtpProblemLong | kFtpProblemCut);
}

static void TakeBytes(ListingReader* r, const char* data, size_t length) {
    r->bytes += length;
    if (r->bytes > kListBytesMax) r->error = kFtpNoMemory;
    while (length > 0 && !r->error) {
        const char* nl = (const char*)memchr(data, '\n', length);
        size_t piece = nl ? (size_t)(nl - data) : length;
        if (!r->skipping) {
            if (r->line.size() + piece > kListLineMax) {
                r->skipping = 1;  // too long to hold a usable name: its start is reported
                r->line.append(data, kListLineMax - r->line.size());
            } else {
                r->line.append(data, piece);
            }
        }
        if (!nl) return;
        if (r->skipping)
            TakeLongLine(r);
        else
            TakeLine(r);
        if (++r->lines > kListLinesMax) r->error = kFtpNoMemory;
        r->line.clear();
        r->skipping = 0;
        data = nl + 1;
        length -= piece + 1;
    }
}

// Reads the data connection to its end.
static FtpResult ReadData(FtpSession* s, int fd, ListingReader* r) {
    static thread_local char buffer[65536];
    for (;;) {
        size_t got;
        NetResult nr = NetReceive(fd, buffer, sizeof buffer, s->options.replyTimeoutMs, &got);
        if (nr != kNetOk) return nr == kNetTimeout ? kFtpTimeout : kFtpConnectionReset;
        if (got == 0) break;
        TakeBytes(r, buffer, got);
        if (r->error != kFtpOk) return r->error;
    }
    if (r->skipping)
        TakeLongLine(r);
    else if (!r->line.empty())
        TakeLine(r);  // a last line without its line end
    if (!r->vmsName.empty() && !r->error) {
        r->line.swap(r->vmsName);  // a VMS name whose facts never came
        KeepProblem(r, kFtpProblemLine);
    }
    return r->error;
}

static void SetData(FtpSession* s, int fd) {
    std::lock_guard<std::mutex> guard(s->fdLock);
    int old = s->data.exchange(fd);
    NetClose(old);
}

// The unique fact of the current directory from "MLST" without argument, asked once per
// directory whose parent listing did not tell it (the first directory of a walk).
static FtpResult LearnHere(FtpSession* s) {
    FtpReply reply;
    FtpResult result = FtpCommand(s, "MLST", NULL, &reply);
    if (result != kFtpOk || reply.code != 250) return result;  // not known: the guard only weakens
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
    return kFtpOk;
}

size_t FtpListingCount(const FtpListing* listing) { return listing->records.size(); }

FtpEntry FtpListingEntry(const FtpListing* listing, size_t index) {
    const FtpListingRecord& rec = listing->records[index];
    size_t uniqueAt = rec.textOffset + rec.nameLength + 1;
    size_t end = index + 1 < listing->records.size() ? listing->records[index + 1].textOffset
                                                     : listing->text.size();
    FtpEntry e;
    e.name = listing->text.data() + rec.textOffset;
    e.nameLength = rec.nameLength;
    e.isDirectory = rec.isDirectory;
    e.size = rec.size;
    e.time = rec.time;
    e.unique = listing->text.data() + uniqueAt;
    e.uniqueLength = end - uniqueAt - 1;
    e.problem = rec.problem;
    return e;
}

FtpResult FtpListDirectory(FtpSession* s, const char* search, size_t nameMax, FtpListing* out) {
    out->text.clear();
    out->records.clear();
    FtpReply reply;
    FtpResult result;
    int guarded = s->features.mlsd && s->features.factOffered[3] && !s->links.where.empty();
    if (guarded && !LinkGuardKnowsHere(&s->links) && (result = LearnHere(s)) != kFtpOk)
        return result;
    if (!s->typeSent) {
        if ((result = FtpCommand(s, "TYPE", "A", &reply)) != kFtpOk) return result;
        s->typeSent = 1;  // ASCII is the default anyway; a refusal changes nothing
    }
    int fd = -1;
    int listenFd = -1;
    result = s->options.passive ? OpenPassive(s, &fd) : OpenActive(s, &listenFd);
    if (result != kFtpOk) {
        NetClose(fd);
        NetClose(listenFd);
        return result;
    }
    SetData(s, fd >= 0 ? fd : listenFd);
    int mlsd = s->features.mlsd;
    // A bare command: a pattern or path as argument would be globbed by the server.
    result = FtpSend(s, mlsd ? "MLSD" : "LIST", NULL);
    if (result == kFtpOk) result = FtpReadReply(s, &reply);
    if (result != kFtpOk) {
        SetData(s, -1);
        return result;
    }
    if (reply.code >= 300) {  // 425, 450, 550...
        SetData(s, -1);
        return kFtpRefused;
    }
    int finished = reply.code >= 200;  // an empty listing completed without 150
    if (!finished && fd < 0) {
        NetResult r;
        fd = NetAcceptFrom(listenFd, &s->peer, s->options.replyTimeoutMs, &r);
        if (fd < 0) {
            SetData(s, -1);
            s->broken = 1;
            return r == kNetTimeout ? kFtpTimeout : kFtpCannotConnect;
        }
        SetData(s, fd);
        if (s->options.trace) TraceData(s, fd);
    }

    ListingReader r;
    r.s = s;
    r.mlsd = mlsd;
    r.now = (int64_t)time(NULL);
    r.search = SearchTextMatchesAll(search) ? NULL : search;
    r.nameMax = nameMax;
    r.out = out;
    r.skipping = 0;
    r.lines = r.bytes = 0;
    r.error = kFtpOk;
    if (guarded) r.ancestors = LinkGuardAncestors(&s->links);
    FtpResult dataResult = fd < 0 ? kFtpOk : ReadData(s, fd, &r);
    SetData(s, -1);  // closing our end tells a server still sending that we stopped
    if (dataResult == kFtpTimeout) {
        s->broken = 1;  // its completion reply may still come: out of step from here on
        return dataResult;
    }
    for (int i = 0; !finished && i < kPreliminaryRepliesMax; i++) {
        if ((result = FtpReadReply(s, &reply)) != kFtpOk) return result;
        finished = reply.code >= 200;
    }
    if (!finished) {
        s->broken = 1;
        return kFtpConnectionLost;
    }
    if (dataResult != kFtpOk) return dataResult;
    // 226 or 250; 426 and the like mean the listing was cut short.
    return reply.code / 100 == 2 ? kFtpOk : kFtpRefused;
}
