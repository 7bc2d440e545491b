// The FTP control connection: connecting, the greeting, login, FEAT, commands and replies,
// PWD and CWD, QUIT.
#include "ftpc/ftp_session.h"

#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>

#include <new>

static int64_t NowMs(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (int64_t)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

const char* FtpResultText(FtpResult result) {
    switch (result) {
    case kFtpOk: return "done";
    case kFtpNameNotResolved: return "the server name does not resolve";
    case kFtpCannotConnect: return "cannot connect";
    case kFtpTimeout: return "timed out";
    case kFtpLoginFailed: return "login refused";
    case kFtpRefused: return "refused by the server";
    case kFtpConnectionReset: return "connection reset";
    case kFtpConnectionLost: return "connection lost or out of step";
    case kFtpInvalidParameter: return "invalid parameter";
    case kFtpNoMemory: return "listing too large";
    }
    return "unknown result";
}

std::string FtpLastReplyText(const FtpSession* s) {
    std::string text;
    for (const std::string& line : s->lastReply.lines) {
        if (!text.empty()) text += '\n';
        text += line;
    }
    return text;
}

// The connection is unusable from here on: the server may still answer what we gave up on.
static FtpResult Broken(FtpSession* s, FtpResult result) {
    s->broken = 1;
    return result;
}

static FtpResult ResultOf(NetResult r) {
    switch (r) {
    case kNetTimeout: return kFtpTimeout;
    case kNetClosed: return kFtpConnectionReset;
    default: return kFtpConnectionLost;
    }
}

FtpResult FtpSend(FtpSession* s, const char* verb, const char* arg) {
    if (s->broken) return kFtpConnectionLost;
    std::string line = verb;
    if (arg) {
        // A CR or LF would smuggle in a command of its own.
        if (strpbrk(arg, "\r\n")) return kFtpInvalidParameter;
        line += ' ';
        line += arg;
    }
    if (line.size() + 2 > kCommandMax) return kFtpInvalidParameter;
    if (s->options.trace)
        fprintf(stderr, "ftp %d> %s\n", s->control, strcmp(verb, "PASS") == 0 ? "PASS ****" : line.c_str());
    line += "\r\n";
    s->commands++;
    NetResult r = NetSendAll(s->control, line.data(), line.size(), s->options.replyTimeoutMs);
    if (r != kNetOk) return Broken(s, ResultOf(r));
    return kFtpOk;
}

// Reads one reply within `timeoutMs` in all.
static FtpResult ReadReplyWithin(FtpSession* s, FtpReply* reply, int timeoutMs) {
    if (s->broken) return kFtpConnectionLost;
    ReplyParser parser;
    ReplyParserReset(&parser);
    int64_t deadline = NowMs() + timeoutMs;
    char buffer[4096];
    for (;;) {
        if (!s->received.empty()) {
            size_t used;
            int r = ReplyParserFeed(&parser, s->received.data(), s->received.size(), &used);
            s->received.erase(0, used);
            if (r < 0) return Broken(s, kFtpConnectionLost);
            if (r == 1) {
                *reply = std::move(parser.reply);
                if (s->options.trace)
                    for (const std::string& line : reply->lines) fprintf(stderr, "ftp %d< %s\n", s->control, line.c_str());
                s->lastReply = *reply;
                return kFtpOk;
            }
        }
        int64_t left = deadline - NowMs();
        if (left <= 0) return Broken(s, kFtpTimeout);
        size_t got;
        NetResult r = NetReceive(s->control, buffer, sizeof buffer, (int)left, &got);
        if (r != kNetOk) return Broken(s, ResultOf(r));
        if (got == 0) return Broken(s, kFtpConnectionLost);
        s->received.append(buffer, got);
    }
}

FtpResult FtpReadReply(FtpSession* s, FtpReply* reply) {
    return ReadReplyWithin(s, reply, s->options.replyTimeoutMs);
}

FtpResult FtpCommand(FtpSession* s, const char* verb, const char* arg, FtpReply* reply) {
    FtpResult r = FtpSend(s, verb, arg);
    if (r != kFtpOk) return r;
    for (int i = 0; i < kPreliminaryRepliesMax; i++) {
        r = FtpReadReply(s, reply);
        if (r != kFtpOk || reply->code >= 200) return r;
    }
    return Broken(s, kFtpConnectionLost);
}

static FtpResult Login(FtpSession* s, const char* user, const char* password) {
    FtpReply reply;
    FtpResult r = FtpCommand(s, "USER", user, &reply);
    if (r == kFtpOk && reply.code == 331) r = FtpCommand(s, "PASS", password, &reply);
    if (r != kFtpOk) return r;
    // 230 logged in, 202 PASS superfluous. 332 asks for an account, which we never have; 530
    // and the rest refuse.
    return reply.code == 230 || reply.code == 202 ? kFtpOk : kFtpLoginFailed;
}

static FtpResult AskFeatures(FtpSession* s) {
    FtpReply reply;
    FtpResult r = FtpCommand(s, "FEAT", NULL, &reply);
    if (r != kFtpOk) return r;
    ParseFeatReply(reply, &s->features);  // 500/502: an RFC 959 server without extensions
    if (s->features.utf8 && (r = FtpCommand(s, "OPTS", "UTF8 ON", &reply)) != kFtpOk) return r;
    // MLSD must tell type, size and time; ask for them only when one is off by default.
    const FtpFeatures& f = s->features;
    if (f.mlsd && ((f.factOffered[0] && !f.factEnabled[0]) || (f.factOffered[1] && !f.factEnabled[1]) ||
                   (f.factOffered[2] && !f.factEnabled[2]))) {
        const char* facts = f.factOffered[3] ? "MLST type;size;modify;unique;" : "MLST type;size;modify;";
        return FtpCommand(s, "OPTS", facts, &reply);
    }
    return kFtpOk;
}

static int TimeoutValid(int ms) { return ms >= 1 && ms <= kTimeoutMsMax; }

static FtpResult Open(FtpSession* s, const char* host, unsigned port, const char* user,
                      const char* password) {
    if (strpbrk(user, "\r\n") || strpbrk(password, "\r\n") ||
        !TimeoutValid(s->options.connectTimeoutMs) || !TimeoutValid(s->options.replyTimeoutMs))
        return kFtpInvalidParameter;
    NetResult r;
    int resolved;
    s->control = NetConnectHost(host, port, s->options.connectTimeoutMs, &r, &resolved);
    if (s->control < 0)
        return !resolved ? kFtpNameNotResolved : r == kNetTimeout ? kFtpTimeout : kFtpCannotConnect;
    if (!NetPeerAddress(s->control, &s->peer) || !NetLocalAddress(s->control, &s->local))
        return kFtpCannotConnect;

    FtpReply reply;
    reply.code = 0;
    for (int i = 0; i < kPreliminaryRepliesMax && reply.code < 200; i++) {  // 120: ready soon
        FtpResult result = FtpReadReply(s, &reply);
        if (result != kFtpOk) return result;
    }
    if (reply.code != 220) return kFtpCannotConnect;
    FtpResult result = Login(s, user, password);
    return result != kFtpOk ? result : AskFeatures(s);
}

FtpResult FtpSessionOpen(FtpSession* s, const char* host, unsigned port, const char* user,
                         const char* password, const FtpOptions& options) {
    s->options = options;
    FtpResult r;
    try {
        r = Open(s, host, port, user, password);
    } catch (const std::bad_alloc&) {
        NetClose(s->control);
        s->control = -1;
        s->broken = 1;
        throw;
    }
    if (r != kFtpOk) {
        // Closed without QUIT: the server may be anything but ready for one.
        NetClose(s->control);
        s->control = -1;
        s->broken = 1;
    }
    return r;
}

void FtpSessionAbort(FtpSession* s) {
    std::lock_guard<std::mutex> guard(s->fdLock);
    if (s->control >= 0) shutdown(s->control, SHUT_RDWR);
    int data = s->data.load();
    if (data >= 0) shutdown(data, SHUT_RDWR);
}

void FtpSessionClose(FtpSession* s) {
    if (s->control >= 0 && !s->broken) {
        int wait = s->options.replyTimeoutMs < kQuitTimeoutMsMax ? s->options.replyTimeoutMs
                                                                 : kQuitTimeoutMsMax;
        if (FtpSend(s, "QUIT", NULL) == kFtpOk) {
            FtpReply reply;
            ReadReplyWithin(s, &reply, wait);
        }
    }
    NetClose(s->control);
    s->control = -1;
    s->broken = 1;
}

FtpResult FtpPrintWorkingDirectory(FtpSession* s, std::string* path) {
    if (s->cwdKnown) {
        *path = s->cwd;
        return kFtpOk;
    }
    FtpReply reply;
    FtpResult r = FtpCommand(s, "PWD", NULL, &reply);
    if (r != kFtpOk) return r;
    // A multi-line 257 may carry the path on its first line or on its last.
    if (reply.code != 257 || (!ParsePwdReply(ReplyText(reply), &s->cwd) &&
                              !ParsePwdReply(ReplyLastText(reply), &s->cwd)))
        return kFtpRefused;
    s->cwdKnown = 1;
    LinkGuardAt(&s->links, s->cwd);
    *path = s->cwd;
    return kFtpOk;
}

FtpResult FtpChangeDirectory(FtpSession* s, const char* directory) {
    if (!*directory) return kFtpInvalidParameter;  // CWD needs an argument (RFC 959)
    FtpReply reply;
    FtpResult r = FtpCommand(s, "CWD", directory, &reply);
    if (r != kFtpOk) return r;
    if (reply.code / 100 != 2) return kFtpRefused;
    s->cwdKnown = 0;
    LinkGuardMoved(&s->links, directory);
    return kFtpOk;
}
