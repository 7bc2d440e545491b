// A directory listing over a data connection: active (EPRT, else PORT) or passive (EPSV, else
// PASV), MLSD when the server offers it, else LIST; the whole listing is read into memory. While
// it waits for the data connection or its bytes, the client also watches the control
// connection, so that a refusal sent meanwhile (425, 426, 451...) ends the wait at once.
#include "ftpc/ftp_listing.h"

#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <time.h>

#include <new>
#include <string>

#include "ftpc/ftp_limits.h"
#include "ftpc/list_parse.h"
#include "ftpc/name_match.h"

static_assert(kListLineMax <= 0xFFFF, "a name's length fits FtpListingRecord::nameLength");
static_assert(sizeof(FtpListingRecord) == 24, "a listing record stays as small as it was");

static int PrecisionOf(int listPrecision) {
    switch (listPrecision) {
    case kListTimeDay: return kFtpTimeDay;
    case kListTimeMinute: return kFtpTimeMinute;
    case kListTimeSecond: return kFtpTimeSecond;
    default: return kFtpTimeNone;
    }
}

// The record's flags for the parsed entry `e`.
static uint8_t FlagsOf(const ListEntry* e) {
    int precision = e->time ? PrecisionOf(e->timePrecision) : kFtpTimeNone;
    unsigned flags = (e->isDirectory && !e->isLink ? kFtpRecordDirectory : 0) |
                     (e->isLink ? kFtpRecordLink : 0) |
                     (e->sizeKnown ? kFtpRecordSizeKnown : 0) |
                     (e->time && e->timeUtc ? kFtpRecordUtc : 0) |
                     ((unsigned)precision << kFtpRecordPrecisionShift);
    return (uint8_t)flags;
}

static int64_t NowMs(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (int64_t)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

static void TraceData(FtpSession* s, int fd) {
    if (!s->options.trace) return;
    NetAddress local, peer;
    if (NetLocalAddress(fd, &local) && NetPeerAddress(fd, &peer))
        fprintf(stderr, "ftp %d: data connection %d, port %u to port %u\n", s->control, fd,
                NetPort(&local), NetPort(&peer));
}

static void TraceNote(FtpSession* s, const char* text) { FtpTrace(s, ":", text, strlen(text)); }

static int Refused(int code) { return code == 500 || code == 501 || code == 502; }

static FtpResult Abandon(FtpSession* s, FtpResult result) {
    s->broken = 1;
    return s->aborted.load() ? kFtpAborted : result;
}

// Passive: the data connection goes to the control connection's peer; a PASV reply's address
// is ignored, so a server cannot point us at a third host.
static FtpResult OpenPassive(FtpSession* s, int* dataFd) {
    FtpReply reply;
    FtpResult result;
    unsigned port = 0;
    int ipv6 = NetIsIPv6(&s->peer);
    // An IPv4 server whose FEAT does not list EPSV gets PASV at once: one round trip fewer.
    int tryEpsv = !s->epsvRefused && (ipv6 || !s->features.answered || s->features.epsv);
    if (s->preparedPort) {
        port = s->preparedPort;  // asked together with the CWD before
        s->preparedPort = 0;
    } else if (tryEpsv) {
        if ((result = FtpCommand(s, "EPSV", NULL, &reply)) != kFtpOk) return result;
        if (reply.code == 229) {
            if (!ParseEpsvReply(ReplyText(reply), &port) &&
                !ParseEpsvReply(ReplyLastText(reply), &port))
                return kFtpRefused;
            s->epsvAnswered = 1;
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
    *dataFd = NetConnectAddress(&target, s->options.connectTimeoutMs, s->wake[0], &r);
    if (*dataFd >= 0) {
        TraceData(s, *dataFd);
        return kFtpOk;
    }
    // Nothing was asked of the data connection yet: the control connection is still in step.
    if (r == kNetWoken) return Abandon(s, kFtpAborted);
    return r == kNetTimeout ? kFtpTimeout : kFtpCannotConnect;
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
    std::string name;  // the current entry's name, terminated for the search match
    int skipping;  // the current line went past kListLineMax
    uint64_t lines, bytes;
    FtpResult error;  // kFtpNoMemory once a cap was exceeded
    int allDirectoriesKept;  // no directory entry left out by the search or the name limit
    std::string cdirUnique;  // MLSD's type=cdir line: the listed directory's own fact
    std::string vmsName;  // a VMS name alone on its line, its facts on the next
};

// Appends one record: an entry, or (problem != 0) a line that gave no whole entry.
static void Keep(ListingReader* r, const char* name, size_t nameLength, const ListEntry* e,
                 unsigned problem) {
    FtpListing* out = r->out;
    size_t uniqueLength = e ? e->uniqueLength : 0;
    int link = e && e->isLink;
    // A target is kept up to a NUL in it, so that its own NUL ends it.
    size_t targetLength = link && e->target ? e->targetLength : 0;
    const char* nul = targetLength ? (const char*)memchr(e->target, 0, targetLength) : NULL;
    if (nul) targetLength = (size_t)(nul - e->target);
    size_t textBytes = nameLength + 1 + (link ? targetLength + 1 : 0) + uniqueLength + 1;
    if (out->records.size() >= kListEntriesMax || out->text.size() + textBytes > 0xFFFFFFFFu) {
        r->error = kFtpNoMemory;
        return;
    }
    FtpListingRecord rec;
    rec.size = e ? e->size : 0;
    rec.time = e ? e->time : 0;
    rec.textOffset = (uint32_t)out->text.size();
    rec.nameLength = (uint16_t)nameLength;
    rec.flags = e ? FlagsOf(e) : 0;
    rec.problem = (uint8_t)problem;
    out->text.append(name, nameLength);
    out->text += '\0';
    if (link) {
        out->text.append(e->target ? e->target : "", targetLength);
        out->text += '\0';
    }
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
        const char* unique;
        size_t uniqueLength;
        if (r->mlsd && ParseMlsdCurrentDir(line.data(), line.size(), &unique, &uniqueLength)) {
            r->cdirUnique.assign(unique, uniqueLength);
            return;
        }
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
        r->allDirectoriesKept &= !e.isDirectory;
        KeepProblem(r, kFtpProblemLong);
        return;
    }
    if (r->search) {
        r->name.assign(e.name, e.nameLength);
        if (!MatchSearchText(r->search, r->name.c_str())) {
            r->allDirectoriesKept &= !e.isDirectory;
            return;
        }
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

// One listing's progress, kept outside the steps so that a failure anywhere can clean up.
struct ListingState {
    const char* verb;   // MLSD or LIST
    int dataFd = -1;    // the data connection
    TlsStream* dataTls = nullptr;  // its TLS, when the control connection has TLS
    int listenFd = -1;  // active mode, until the server connects
    int sent = 0;       // the data command went out
    int finished = 0;   // its final reply came (code in `final`)
    int final = 0;
    int preliminaries = 0;
};

static void CloseData(ListingState* st) {
    TlsClose(st->dataTls);
    st->dataTls = nullptr;
    NetClose(st->dataFd);
    NetClose(st->listenFd);
    st->dataFd = st->listenFd = -1;
}

// A reply to the data command, taken into the state: kFtpOk for a preliminary one or the final.
// The answer to the NOOP sent behind the command, when it comes first, tells that the server
// runs commands while a listing comes.
static FtpResult TakeReply(FtpSession* s, ListingState* st) {
    FtpReply reply;
    FtpResult r = FtpReadReply(s, &reply);
    if (r != kFtpOk) return r;
    if (s->probeSent && !st->finished && reply.code == 200) {
        s->probeSent = 0;
        s->queuesCommands = 0;
        TraceNote(s, "the server answers commands while a listing comes: none are sent ahead");
        return kFtpOk;
    }
    if (!ReplyFitsCommand(st->verb, reply.code)) {
        char text[96];
        snprintf(text, sizeof text, ": out of step: a %d cannot answer", reply.code);
        FtpTrace(s, text, st->verb, strlen(st->verb));
        return Abandon(s, kFtpConnectionLost);
    }
    if (reply.code >= 200) {
        st->finished = 1;
        st->final = reply.code;
    } else if (++st->preliminaries > kPreliminaryRepliesMax) {
        return Abandon(s, kFtpConnectionLost);
    }
    return kFtpOk;
}

// The final reply to the data command, if it has not come yet.
static FtpResult AwaitFinal(FtpSession* s, ListingState* st) {
    while (!st->finished) {
        FtpResult r = TakeReply(s, st);
        if (r != kFtpOk) return r;
    }
    return kFtpOk;
}

// Active mode: waits for the server's data connection, and for a reply on the control
// connection that says it will not come.
static FtpResult AcceptData(FtpSession* s, ListingState* st) {
    int64_t deadline = NowMs() + s->options.replyTimeoutMs;
    for (;;) {
        int fromServer = 0, onControl = 0;
        NetResult nr = kNetOk;
        if (st->finished || s->received.empty()) {
            int64_t left = deadline - NowMs();
            if (left < 0) left = 0;
            nr = NetWaitReadable(st->listenFd, st->finished ? -1 : s->control, (int)left,
                                 s->wake[0], &fromServer, &onControl);
        } else {
            onControl = 1;  // a reply already read in part
        }
        if (nr == kNetWoken) return Abandon(s, kFtpAborted);
        if (nr == kNetTimeout) {
            TraceNote(s, "the server did not open the data connection in time");
            return Abandon(s, kFtpTimeout);
        }
        if (nr != kNetOk) return Abandon(s, kFtpConnectionLost);
        if (fromServer) {
            st->dataFd = NetAcceptFrom(st->listenFd, &s->peer, &nr);
            if (st->dataFd >= 0) {
                NetClose(st->listenFd);
                st->listenFd = -1;
                TraceData(s, st->dataFd);
                return kFtpOk;
            }
            if (nr != kNetTimeout) return Abandon(s, kFtpCannotConnect);
        }
        if (onControl && !st->finished) {
            FtpResult r = TakeReply(s, st);
            if (r != kFtpOk) return r;
            // 425 and the like: no connection is coming. After a 2xx the server says it sent
            // the listing, so its connection must be waiting or on its way.
            if (st->finished && st->final >= 400) return kFtpOk;
        }
    }
}

// The data connection's ClientHello, resuming the control connection's session (vsftpd refuses
// a data connection that does not, by default). Sent with the listing command in passive
// mode: the server reads it once it takes the connection, a round trip sooner than after its
// 150. 0 when OpenSSL cannot be set up.
static int BeginDataTls(FtpSession* s, ListingState* st, std::string* detail) {
    st->dataTls = TlsBegin(s->options.tlsConfig, st->dataFd, s->tlsHost.c_str(), s->tls, detail);
    return st->dataTls != nullptr;
}

// The data connection's TLS handshake completed. A handshake the server broke off is most
// likely its refusal: its reply tells.
static FtpResult SecureData(FtpSession* s, ListingState* st) {
    NetResult nr = kNetError;
    TlsFailure failure = kTlsFailHandshake;
    std::string detail;
    if (st->dataTls || BeginDataTls(s, st, &detail))
        nr = TlsHandshake(st->dataTls, s->options.connectTimeoutMs, s->wake[0], &failure, &detail);
    if (nr == kNetOk) {
        if (s->options.trace) {
            std::string text = TlsDescription(st->dataTls);
            FtpTrace(s, ": data connection TLS", text.data(), text.size());
        }
        return kFtpOk;
    }
    FtpTrace(s, ": data connection TLS failed:", detail.data(), detail.size());
    if (nr == kNetWoken) return Abandon(s, kFtpAborted);
    if (failure != kTlsFailHandshake) {
        s->tlsFailure = failure;
        s->tlsDetail = detail;
        return Abandon(s, kFtpTlsFailed);
    }
    CloseData(st);
    FtpResult r = AwaitFinal(s, st);
    if (r != kFtpOk) return r;
    if (st->final >= 400) return kFtpRefused;  // "522 SSL connection failed: session reuse required"
    s->tlsFailure = failure;
    s->tlsDetail = detail;
    return Abandon(s, nr == kNetTimeout ? kFtpTimeout : kFtpTlsFailed);
}

// Reads the data connection to its end, bounded as ftp_limits.h says, watching the control
// connection for the final reply meanwhile. kFtpOk also when a cap stopped it (r->error) or the
// data connection broke off (*reset).
static FtpResult ReadData(FtpSession* s, ListingState* st, ListingReader* r, int* reset) {
    static thread_local char buffer[65536];
    const int64_t start = NowMs();
    const int64_t grace = s->options.replyTimeoutMs;
    *reset = 0;
    for (;;) {
        int64_t now = NowMs();
        // The average since the start may not fall below the minimum once the grace is over.
        int64_t floorAt = start + (int64_t)(r->bytes * 1000 / kDataMinBytesPerSecond);
        if (floorAt < start + grace) floorAt = start + grace;
        int64_t deadline = now + s->options.replyTimeoutMs;
        if (floorAt < deadline) deadline = floorAt;
        int fromData = 0, onControl = 0;
        NetResult nr = kNetOk;
        if (st->finished || s->received.empty()) {
            int64_t left = deadline - now;
            if (left < 0) left = 0;
            nr = NetWaitReadable(st->dataFd, st->finished ? -1 : s->control, (int)left, s->wake[0],
                                 &fromData, &onControl);
        } else {
            onControl = 1;
        }
        if (nr == kNetWoken) return Abandon(s, kFtpAborted);
        if (nr == kNetTimeout) {
            TraceNote(s, deadline == floorAt ? "listing data too slow" : "listing data stalled");
            return Abandon(s, kFtpTimeout);  // its completion reply may still come
        }
        if (nr != kNetOk) return Abandon(s, kFtpConnectionLost);
        if (onControl && !st->finished) {
            FtpResult result = TakeReply(s, st);
            if (result != kFtpOk) return result;
            if (st->finished && st->final >= 400) return kFtpOk;  // cut short: no need to read on
        }
        if (!fromData) continue;
        size_t got;
        nr = StreamReceive(st->dataFd, st->dataTls, buffer, sizeof buffer, 0, s->wake[0], &got);
        if (nr == kNetTimeout) continue;
        if (nr == kNetWoken) return Abandon(s, kFtpAborted);
        if (nr != kNetOk) {
            *reset = 1;
            return kFtpOk;
        }
        if (got == 0) break;
        TakeBytes(r, buffer, got);
        if (r->error != kFtpOk) return kFtpOk;  // past a cap: r->error tells, reading stops
    }
    if (r->skipping)
        TakeLongLine(r);
    else if (!r->line.empty())
        TakeLine(r);  // a last line without its line end
    if (!r->vmsName.empty() && !r->error) {
        r->line.swap(r->vmsName);  // a VMS name whose facts never came
        KeepProblem(r, kFtpProblemLine);
    }
    return kFtpOk;
}

// For servers whose MLSD follows links: directory entries that lead back to this directory or
// one above it are handed out as files (link_guard.h).
static FtpResult GuardListing(FtpSession* s, ListingReader* r) {
    LinkGuard* g = &s->links;
    if (!g->known) return kFtpOk;
    if (!r->cdirUnique.empty()) LinkGuardSetHere(g, r->cdirUnique);
    FtpListing* out = r->out;
    int anyDirectory = 0;
    for (size_t i = 0; i < out->records.size() && !anyDirectory; i++)
        anyDirectory = (out->records[i].flags & kFtpRecordDirectory) &&
                       FtpListingEntry(out, i).uniqueLength > 0;
    std::string path;
    while (anyDirectory && LinkGuardNextUnknown(g, &path)) {
        FtpReply reply;
        std::string unique;
        FtpResult result = FtpCommand(s, "MLST", path.c_str(), &reply);
        if (result != kFtpOk && result != kFtpInvalidParameter) return result;
        if (result != kFtpOk || !ParseMlstUnique(reply, &unique)) unique.clear();
        LinkGuardLearnt(g, path, unique);
    }
    LinkGuardBeginListing(g);
    size_t count = 0, textBytes = 0;
    for (size_t i = 0; i < out->records.size(); i++) {
        if (!(out->records[i].flags & kFtpRecordDirectory)) continue;
        FtpEntry e = FtpListingEntry(out, i);
        count++;
        textBytes += e.nameLength + e.uniqueLength;
    }
    LinkGuardReserve(g, count, textBytes);
    for (size_t i = 0; i < out->records.size(); i++) {
        if (!(out->records[i].flags & kFtpRecordDirectory)) continue;
        FtpEntry e = FtpListingEntry(out, i);
        if (LinkGuardEntry(g, e.name, e.nameLength, e.unique, e.uniqueLength)) {
            // a link back up the tree, never walked into
            out->records[i].flags &= (uint8_t)~kFtpRecordDirectory;
            FtpTrace(s, ": a link back up the tree, handed out as a file:", e.name, e.nameLength);
        }
    }
    LinkGuardEndListing(g, r->allDirectoriesKept);
    return kFtpOk;
}

size_t FtpListingCount(const FtpListing* listing) { return listing->records.size(); }

FtpEntry FtpListingEntry(const FtpListing* listing, size_t index) {
    const FtpListingRecord& rec = listing->records[index];
    const char* text = listing->text.data();
    size_t uniqueAt = rec.textOffset + rec.nameLength + 1;
    size_t end = index + 1 < listing->records.size() ? listing->records[index + 1].textOffset
                                                     : listing->text.size();
    FtpEntry e;
    e.name = text + rec.textOffset;
    e.nameLength = rec.nameLength;
    e.isDirectory = (rec.flags & kFtpRecordDirectory) != 0;
    e.isLink = (rec.flags & kFtpRecordLink) != 0;
    e.target = "";
    e.targetLength = 0;
    if (e.isLink) {
        e.target = text + uniqueAt;
        e.targetLength = strlen(e.target);
        uniqueAt += e.targetLength + 1;
    }
    e.sizeKnown = (rec.flags & kFtpRecordSizeKnown) != 0;
    e.size = rec.size;
    e.time = rec.time;
    e.timePrecision = (rec.flags >> kFtpRecordPrecisionShift) & 3;
    e.timeUtc = (rec.flags & kFtpRecordUtc) != 0;
    e.unique = text + uniqueAt;
    e.uniqueLength = end - uniqueAt - 1;
    e.problem = rec.problem;
    return e;
}

// The NOOP sent behind the listing command, answered after the listing's final reply: the
// server keeps commands in order while a listing comes.
static void FinishProbe(FtpSession* s) {
    if (!s->probeSent || s->broken) return;
    s->probeSent = 0;
    FtpReply reply, kept = s->lastReply;  // the listing's, for its message
    if (FtpReadReplyTo(s, "NOOP", &reply) == kFtpOk) s->queuesCommands = reply.code == 200;
    s->lastReply = kept;
}

static int Guarded(const FtpSession* s) {
    return s->features.mlsd && s->features.factOffered[3] && s->features.factEnabled[3];
}

const char* FtpListingVerb(const FtpSession* s) { return s->features.mlsd ? "MLSD" : "LIST"; }

int FtpListingAsksMore(FtpSession* s) {
    std::string path;
    return Guarded(s) && s->links.known && LinkGuardNextUnknown(&s->links, &path);
}

// `guard` 0: a listing read only to be dropped, which asks nothing more.
static FtpResult List(FtpSession* s, const char* search, size_t nameMax, FtpListing* out,
                      ListingState* st, int guard) {
    FtpReply reply;
    FtpResult result;
    int prepared = s->listingSent;  // its command went out with the CWD
    s->listingSent = 0;
    if (!prepared && (result = FtpSettle(s, 1)) != kFtpOk) return result;  // a second listing
    int guarded = guard && Guarded(s);
    if (guarded && !s->links.known && !s->pwdNotUnix && !prepared) {
        // Where we are, for the guard: one PWD after a CWD it could not follow.
        std::string path;
        result = FtpPrintWorkingDirectory(s, &path);
        if (result != kFtpOk && result != kFtpRefused) return result;
        if (result == kFtpOk && s->cwdKnown && !s->links.known) LinkGuardAt(&s->links, path);
    }
    int mlsd = s->features.mlsd;
    st->verb = FtpListingVerb(s);
    if (prepared && !s->preparedPort) {
        // The EPSV before it failed, so the listing fails too: then it is asked the usual way.
        st->sent = 1;
        if ((result = AwaitFinal(s, st)) != kFtpOk) return result;
        if (st->final < 400) return Abandon(s, kFtpConnectionLost);
        st->sent = st->finished = st->final = st->preliminaries = 0;
        prepared = 0;
    }
    if (!s->typeSent) {
        if ((result = FtpCommand(s, "TYPE", "A", &reply)) != kFtpOk) return result;
        s->typeSent = 1;  // ASCII is the default anyway; a refusal changes nothing
    }
    result = s->options.passive ? OpenPassive(s, &st->dataFd) : OpenActive(s, &st->listenFd);
    if (result != kFtpOk) {
        // The listing command is out already: its replies would come out of step.
        if (prepared) return Abandon(s, result);
        return result;
    }
    if (!prepared) {
        // A bare command: a pattern or path as argument would be globbed by the server. The
        // first listing of a passive connection has a NOOP behind it, to learn whether commands
        // may wait in the server's queue while a listing comes.
        std::string text = std::string(st->verb) + "\r\n";
        int probe = s->options.passive && s->queuesCommands < 0;
        if (probe) text += "NOOP\r\n";
        if ((result = FtpSendAhead(s, text)) != kFtpOk) return result;
        s->probeSent = probe;
    }
    st->sent = 1;
    std::string detail;
    if (s->tls && st->dataFd >= 0) BeginDataTls(s, st, &detail);  // failing, SecureData says so
    if ((result = TakeReply(s, st)) != kFtpOk) return result;
    if (st->finished && st->final >= 300) return kFtpRefused;  // 425, 450, 550...
    if (!st->finished && st->dataFd < 0 && (result = AcceptData(s, st)) != kFtpOk) return result;
    if (st->finished && st->final >= 400) return kFtpRefused;  // 425 while we waited
    if (s->tls && st->dataFd >= 0 && (result = SecureData(s, st)) != kFtpOk) return result;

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
    r.allDirectoriesKept = 1;
    int reset = 0;
    // A final reply without any preliminary (an empty listing) may still come with data.
    FtpResult dataResult = st->dataFd < 0 ? kFtpOk : ReadData(s, st, &r, &reset);
    CloseData(st);  // closing our end tells a server still sending that we stopped
    if (dataResult != kFtpOk) return dataResult;
    if ((result = AwaitFinal(s, st)) != kFtpOk) return result;
    FinishProbe(s);  // before the link guard's commands
    if (r.error != kFtpOk) return r.error;  // past a cap: whatever the server says to that
    // 426, 451 and the like mean the listing was cut short: the server's words say why.
    if (st->final >= 400) return kFtpRefused;
    if (reset) {
        // The server says the listing is complete, and its data connection broke off: no
        // telling what is missing, nor what the server will do next.
        TraceNote(s, "the data connection was reset under a complete listing");
        return Abandon(s, kFtpConnectionReset);
    }
    return mlsd && guarded ? GuardListing(s, &r) : kFtpOk;
}

static FtpResult ListOrDrop(FtpSession* s, const char* search, size_t nameMax, FtpListing* out,
                            int guard) {
    out->text.clear();
    out->records.clear();
    ListingState st;
    st.verb = "LIST";
    FtpResult result;
    try {
        result = List(s, search, nameMax, out, &st, guard);
    } catch (const std::bad_alloc&) {
        // Give back what the listing took, then get back in step with the server: the reply
        // to the data command may still be coming.
        std::string().swap(out->text);
        std::vector<FtpListingRecord>().swap(out->records);
        CloseData(&st);
        LinkGuardEndListing(&s->links, 0);
        try {
            if (st.sent && AwaitFinal(s, &st) != kFtpOk) s->broken = 1;
        } catch (const std::bad_alloc&) {
            s->broken = 1;
        }
        result = kFtpNoMemory;
    }
    CloseData(&st);
    try {
        FinishProbe(s);
    } catch (const std::bad_alloc&) {
        s->broken = 1;
    }
    if (result != kFtpOk) {
        out->text.clear();
        out->records.clear();
    }
    return result;
}

FtpResult FtpListDirectory(FtpSession* s, const char* search, size_t nameMax, FtpListing* out) {
    return ListOrDrop(s, search, nameMax, out, 1);
}

FtpResult FtpDropListing(FtpSession* s) {
    if (!s->listingSent) return kFtpOk;
    FtpListing dropped;
    FtpResult r = ListOrDrop(s, NULL, 0, &dropped, 0);
    // Whatever became of it, the session is in step unless broken.
    return r == kFtpAborted || s->broken ? r : kFtpOk;
}
