// The FTP control connection: connecting, the greeting, login, FEAT, commands and replies,
// PWD and CWD, QUIT.
#include "ftpc/ftp_session.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>

#include "ftpc/ftp_limits.h"
#include "posix/win32.h"

static int64_t NowMs(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (int64_t)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

int FtpTimeoutFromEnvironment(const char* name, int fallback) {
    const char* text = getenv(name);
    if (!text || !*text) return fallback;
    char* end;
    long value = strtol(text, &end, 10);
    if (*end || value < 1 || value > kTimeoutMsMax) return fallback;
    return (int)value;
}

// The connection is unusable from here on: the server may still answer what we gave up on.
static int Broken(FtpSession* s, DWORD error) {
    s->broken = 1;
    SetLastError(error);
    return 0;
}

static DWORD ErrorOf(NetResult r) {
    switch (r) {
    case kNetTimeout: return ERROR_INTERNET_TIMEOUT;
    case kNetClosed: return ERROR_INTERNET_CONNECTION_RESET;
    default: return ERROR_INTERNET_CONNECTION_ABORTED;
    }
}

int FtpSend(FtpSession* s, const char* verb, const char* arg) {
    if (s->broken) {
        SetLastError(ERROR_INTERNET_CONNECTION_ABORTED);
        return 0;
    }
    std::string line = verb;
    if (arg) {
        // A CR or LF would smuggle in a command of its own.
        if (strpbrk(arg, "\r\n")) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        line += ' ';
        line += arg;
    }
    if (line.size() + 2 > kCommandMax) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (s->trace)
        fprintf(stderr, "ftp %d> %s\n", s->control, strcmp(verb, "PASS") == 0 ? "PASS ****" : line.c_str());
    line += "\r\n";
    s->commands++;
    NetResult r = NetSendAll(s->control, line.data(), line.size(), s->replyTimeoutMs);
    if (r != kNetOk) return Broken(s, ErrorOf(r));
    return 1;
}

// Reads one reply within `timeoutMs` in all.
static int ReadReplyWithin(FtpSession* s, FtpReply* reply, int timeoutMs) {
    if (s->broken) {
        SetLastError(ERROR_INTERNET_CONNECTION_ABORTED);
        return 0;
    }
    ReplyParser parser;
    ReplyParserReset(&parser);
    int64_t deadline = NowMs() + timeoutMs;
    char buffer[4096];
    for (;;) {
        if (!s->received.empty()) {
            size_t used;
            int r = ReplyParserFeed(&parser, s->received.data(), s->received.size(), &used);
            s->received.erase(0, used);
            if (r < 0) return Broken(s, ERROR_INTERNET_CONNECTION_ABORTED);
            if (r == 1) {
                *reply = std::move(parser.reply);
                if (s->trace)
                    for (const std::string& line : reply->lines) fprintf(stderr, "ftp %d< %s\n", s->control, line.c_str());
                return 1;
            }
        }
        int64_t left = deadline - NowMs();
        if (left <= 0) return Broken(s, ERROR_INTERNET_TIMEOUT);
        size_t got;
        NetResult r = NetReceive(s->control, buffer, sizeof buffer, (int)left, &got);
        if (r != kNetOk) return Broken(s, ErrorOf(r));
        if (got == 0) return Broken(s, ERROR_INTERNET_CONNECTION_ABORTED);
        s->received.append(buffer, got);
    }
}

int FtpReadReply(FtpSession* s, FtpReply* reply) {
    return ReadReplyWithin(s, reply, s->replyTimeoutMs);
}

int FtpCommand(FtpSession* s, const char* verb, const char* arg, FtpReply* reply) {
    if (!FtpSend(s, verb, arg)) return 0;
    for (int i = 0; i < kPreliminaryRepliesMax; i++) {
        if (!FtpReadReply(s, reply)) return 0;
        if (reply->code >= 200) return 1;
    }
    return Broken(s, ERROR_INTERNET_CONNECTION_ABORTED);
}

static int Login(FtpSession* s, const char* user, const char* password) {
    FtpReply reply;
    if (!FtpCommand(s, "USER", user, &reply)) return 0;
    if (reply.code == 331) {
        if (!FtpCommand(s, "PASS", password, &reply)) return 0;
    }
    // 230 logged in, 202 PASS superfluous. 332 asks for an account, which WinINet never has;
    // 530 and the rest refuse.
    if (reply.code == 230 || reply.code == 202) return 1;
    SetLastError(ERROR_INTERNET_LOGIN_FAILURE);
    return 0;
}

static int AskFeatures(FtpSession* s) {
    FtpReply reply;
    if (!FtpCommand(s, "FEAT", NULL, &reply)) return 0;
    ParseFeatReply(reply, &s->features);  // 500/502: an RFC 959 server without extensions
    if (s->features.utf8 && !FtpCommand(s, "OPTS", "UTF8 ON", &reply)) return 0;
    // MLSD must tell type, size and time; ask for them only when one is off by default.
    const FtpFeatures& f = s->features;
    if (f.mlsd && ((f.factOffered[0] && !f.factEnabled[0]) || (f.factOffered[1] && !f.factEnabled[1]) ||
                   (f.factOffered[2] && !f.factEnabled[2]))) {
        const char* facts = f.factOffered[3] ? "MLST type;size;modify;unique;" : "MLST type;size;modify;";
        if (!FtpCommand(s, "OPTS", facts, &reply)) return 0;
    }
    return 1;
}

int FtpSessionOpen(FtpSession* s, const char* host, unsigned port, const char* user,
                   const char* password, int passive) {
    s->connectTimeoutMs =
        FtpTimeoutFromEnvironment("KELVOR_FTP_CONNECT_TIMEOUT_MS", kConnectTimeoutMsDefault);
    s->replyTimeoutMs = FtpTimeoutFromEnvironment("KELVOR_FTP_TIMEOUT_MS", kReplyTimeoutMsDefault);
    const char* trace = getenv("KELVOR_FTP_TRACE");
    s->trace = trace && *trace && strcmp(trace, "0") != 0;
    s->passive = passive;
    if (strpbrk(user, "\r\n") || strpbrk(password, "\r\n")) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }

    NetResult r;
    int resolved;
    s->control = NetConnectHost(host, port, s->connectTimeoutMs, &r, &resolved);
    if (s->control < 0) {
        s->broken = 1;
        SetLastError(!resolved ? ERROR_INTERNET_NAME_NOT_RESOLVED
                     : r == kNetTimeout ? ERROR_INTERNET_TIMEOUT
                                        : ERROR_INTERNET_CANNOT_CONNECT);
        return 0;
    }
    if (!NetPeerAddress(s->control, &s->peer) || !NetLocalAddress(s->control, &s->local))
        return Broken(s, ERROR_INTERNET_CANNOT_CONNECT);

    FtpReply reply;
    reply.code = 0;
    for (int i = 0; i < kPreliminaryRepliesMax && reply.code < 200; i++)  // 120: ready soon
        if (!FtpReadReply(s, &reply)) return 0;
    if (reply.code != 220) {
        SetLastError(ERROR_INTERNET_CANNOT_CONNECT);
        return 0;
    }
    return Login(s, user, password) && AskFeatures(s);
}

void FtpSessionAbort(FtpSession* s) {
    std::lock_guard<std::mutex> guard(s->fdLock);
    if (s->control >= 0) shutdown(s->control, SHUT_RDWR);
    int data = s->data.load();
    if (data >= 0) shutdown(data, SHUT_RDWR);
}

void FtpSessionClose(FtpSession* s) {
    if (s->control >= 0 && !s->broken) {
        int wait = s->replyTimeoutMs < kQuitTimeoutMsMax ? s->replyTimeoutMs : kQuitTimeoutMsMax;
        if (FtpSend(s, "QUIT", NULL)) {
            FtpReply reply;
            ReadReplyWithin(s, &reply, wait);
        }
    }
    NetClose(s->control);
    s->control = -1;
    s->broken = 1;
}

int FtpPrintWorkingDirectory(FtpSession* s, std::string* path) {
    if (s->cwdKnown) {
        *path = s->cwd;
        return 1;
    }
    FtpReply reply;
    if (!FtpCommand(s, "PWD", NULL, &reply)) return 0;
    // A multi-line 257 may carry the path on its first line or on its last.
    if (reply.code != 257 || (!ParsePwdReply(ReplyText(reply), &s->cwd) &&
                              !ParsePwdReply(ReplyLastText(reply), &s->cwd))) {
        SetLastError(ERROR_INTERNET_EXTENDED_ERROR);
        return 0;
    }
    s->cwdKnown = 1;
    LinkGuardAt(&s->links, s->cwd);
    *path = s->cwd;
    return 1;
}

int FtpChangeDirectory(FtpSession* s, const char* directory) {
    FtpReply reply;
    if (!FtpCommand(s, "CWD", directory, &reply)) return 0;
    if (reply.code / 100 != 2) {
        SetLastError(ERROR_INTERNET_EXTENDED_ERROR);
        return 0;
    }
    s->cwdKnown = 0;
    LinkGuardMoved(&s->links, directory);
    return 1;
}
