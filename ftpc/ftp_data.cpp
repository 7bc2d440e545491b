// A listing's data connection: its opening in either mode, TLS on it, and its bytes read while
// the control connection is watched for the command's replies.
#include "ftpc/ftp_data.h"

#include <stdio.h>
#include <string.h>

#include <string>

#include "ftpc/ftp_limits.h"

// Bytes asked of the data connection per read.
constexpr size_t kDataReadBytes = 65536;

static void TraceData(FtpSession* s, int fd) {
    if (!s->options.trace) return;
    NetAddress local, peer;
    if (NetLocalAddress(fd, &local) && NetPeerAddress(fd, &peer))
        fprintf(stderr, "ftp %d: data connection %d, port %u to port %u\n", s->control, fd,
                NetPort(&local), NetPort(&peer));
}

static void TraceNote(FtpSession* s, const char* text) { FtpTrace(s, ":", text, strlen(text)); }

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
        } else if (ReplyRefusesExtension(reply.code)) {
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
    if (r == kNetWoken) return FtpBreak(s, kFtpAborted);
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
        if (!ReplyRefusesExtension(reply.code) || ipv6) return kFtpRefused;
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

FtpResult FtpDataOpen(FtpSession* s, FtpTransfer* t) {
    return s->options.passive ? OpenPassive(s, &t->dataFd) : OpenActive(s, &t->listenFd);
}

void FtpDataClose(FtpTransfer* t) {
    TlsClose(t->dataTls);
    t->dataTls = nullptr;
    NetClose(t->dataFd);
    NetClose(t->listenFd);
    t->dataFd = t->listenFd = -1;
}

FtpResult FtpDataTakeReply(FtpSession* s, FtpTransfer* t) {
    FtpReply reply;
    FtpResult r = FtpReadReply(s, &reply);
    if (r != kFtpOk) return r;
    if (!ReplyFitsCommand(t->verb, reply.code)) return FtpOutOfStep(s, t->verb, reply.code);
    if (reply.code >= 200) {
        t->finished = 1;
        t->final = reply.code;
    } else if (++t->preliminaries > kPreliminaryRepliesMax) {
        return FtpBreak(s, kFtpConnectionLost);
    }
    return kFtpOk;
}

FtpResult FtpDataAwaitFinal(FtpSession* s, FtpTransfer* t) {
    while (!t->finished) {
        FtpResult r = FtpDataTakeReply(s, t);
        if (r != kFtpOk) return r;
    }
    return kFtpOk;
}

// Waits until `fd` or, while the final reply has not come, the control connection has
// something, or a reply is already read in part: *fromFd and *onControl say which.
static NetResult WaitWithControl(FtpSession* s, FtpTransfer* t, int fd, int64_t deadline,
                                 int* fromFd, int* onControl) {
    *fromFd = *onControl = 0;
    if (!t->finished && !s->received.empty()) {
        *onControl = 1;  // a reply already read in part
        return kNetOk;
    }
    int64_t left = deadline - NetNowMs();
    if (left < 0) left = 0;
    return NetWaitReadable(fd, t->finished ? -1 : s->control, (int)left, s->wake[0], fromFd,
                           onControl);
}

FtpResult FtpDataAccept(FtpSession* s, FtpTransfer* t) {
    int64_t deadline = NetNowMs() + s->options.replyTimeoutMs;
    for (;;) {
        int fromServer, onControl;
        NetResult nr = WaitWithControl(s, t, t->listenFd, deadline, &fromServer, &onControl);
        if (nr == kNetWoken) return FtpBreak(s, kFtpAborted);
        if (nr == kNetTimeout) {
            TraceNote(s, "the server did not open the data connection in time");
            return FtpBreak(s, kFtpTimeout);
        }
        if (nr != kNetOk) return FtpBreak(s, kFtpConnectionLost);
        if (fromServer) {
            t->dataFd = NetAcceptFrom(t->listenFd, &s->peer, &nr);
            if (t->dataFd >= 0) {
                NetClose(t->listenFd);
                t->listenFd = -1;
                TraceData(s, t->dataFd);
                return kFtpOk;
            }
            if (nr != kNetTimeout) return FtpBreak(s, kFtpCannotConnect);
        }
        if (onControl && !t->finished) {
            FtpResult r = FtpDataTakeReply(s, t);
            if (r != kFtpOk) return r;
            // 425 and the like: no connection is coming. After a 2xx the server says it sent
            // the listing, so its connection must be waiting or on its way.
            if (t->finished && t->final >= 400) return kFtpOk;
        }
    }
}

// 0 when OpenSSL cannot be set up, *detail saying why.
static int BeginTls(FtpSession* s, FtpTransfer* t, std::string* detail) {
    t->dataTls = TlsBegin(s->options.tlsConfig, t->dataFd, s->tlsHost.c_str(), s->tls, detail);
    return t->dataTls != nullptr;
}

void FtpDataBeginTls(FtpSession* s, FtpTransfer* t) {
    std::string detail;
    BeginTls(s, t, &detail);  // failing, FtpDataSecure tries again and says so
}

FtpResult FtpDataSecure(FtpSession* s, FtpTransfer* t) {
    NetResult nr = kNetError;
    TlsFailure failure = kTlsFailHandshake;
    std::string detail;
    if (t->dataTls || BeginTls(s, t, &detail))
        nr = TlsHandshake(t->dataTls, s->options.connectTimeoutMs, s->wake[0], &failure, &detail);
    if (nr == kNetOk) {
        if (s->options.trace) {
            std::string text = TlsDescription(t->dataTls);
            FtpTrace(s, ": data connection TLS", text.data(), text.size());
        }
        return kFtpOk;
    }
    FtpTrace(s, ": data connection TLS failed:", detail.data(), detail.size());
    if (nr == kNetWoken) return FtpBreak(s, kFtpAborted);
    if (failure != kTlsFailHandshake) {
        s->tlsFailure = failure;
        s->tlsDetail = detail;
        return FtpBreak(s, kFtpTlsFailed);
    }
    FtpDataClose(t);
    FtpResult r = FtpDataAwaitFinal(s, t);
    if (r != kFtpOk) return r;
    if (t->final >= 400) return kFtpRefused;  // "522 SSL connection failed: session reuse required"
    s->tlsFailure = failure;
    s->tlsDetail = detail;
    return FtpBreak(s, nr == kNetTimeout ? kFtpTimeout : kFtpTlsFailed);
}

FtpResult FtpDataRead(FtpSession* s, FtpTransfer* t,
                      int (*take)(void* context, const char* data, size_t length), void* context,
                      int* how) {
    static thread_local char buffer[kDataReadBytes];
    const int64_t start = NetNowMs();
    const int64_t grace = s->options.replyTimeoutMs;
    uint64_t bytes = 0;
    *how = kDataEnded;
    for (;;) {
        int64_t now = NetNowMs();
        // The average since the start may not fall below the minimum once the grace is over.
        int64_t floorAt = start + (int64_t)(bytes * 1000 / kDataMinBytesPerSecond);
        if (floorAt < start + grace) floorAt = start + grace;
        int64_t deadline = now + s->options.replyTimeoutMs;
        if (floorAt < deadline) deadline = floorAt;
        int fromData, onControl;
        NetResult nr = WaitWithControl(s, t, t->dataFd, deadline, &fromData, &onControl);
        if (nr == kNetWoken) return FtpBreak(s, kFtpAborted);
        if (nr == kNetTimeout) {
            TraceNote(s, deadline == floorAt ? "listing data too slow" : "listing data stalled");
            return FtpBreak(s, kFtpTimeout);  // its completion reply may still come
        }
        if (nr != kNetOk) return FtpBreak(s, kFtpConnectionLost);
        if (onControl && !t->finished) {
            FtpResult result = FtpDataTakeReply(s, t);
            if (result != kFtpOk) return result;
            if (t->finished && t->final >= 400) return kFtpOk;  // cut short: no need to read on
        }
        if (!fromData) continue;
        size_t got;
        nr = StreamReceive(t->dataFd, t->dataTls, buffer, sizeof buffer, 0, s->wake[0], &got);
        if (nr == kNetTimeout) continue;
        if (nr == kNetWoken) return FtpBreak(s, kFtpAborted);
        if (nr != kNetOk) {
            *how = nr == kNetClosed && t->dataTls && TlsClosedUnsaid(t->dataTls) ? kDataClosedUnsaid
                                                                                : kDataReset;
            return kFtpOk;
        }
        if (got == 0) return kFtpOk;
        bytes += got;
        if (!take(context, buffer, got)) return kFtpOk;  // past a cap: the taker tells
    }
}
