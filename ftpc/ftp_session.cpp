// The FTP control connection: connecting, the greeting, login, FEAT, commands and replies,
// PWD and CWD, QUIT.
#include "ftpc/ftp_session.h"

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <new>

#include "ftpc/ftp_listing.h"
#include "ftpc/trace_text.h"

const char* FtpResultText(FtpResult result) {
    switch (result) {
    case kFtpOk: return "done";
    case kFtpNameNotResolved: return "the server name does not resolve";
    case kFtpCannotConnect: return "cannot connect";
    case kFtpNoGreeting: return "the server accepted the connection but sent no greeting";
    case kFtpTimeout: return "timed out";
    case kFtpLoginFailed: return "login refused";
    case kFtpRefused: return "refused by the server";
    case kFtpConnectionReset: return "connection reset";
    case kFtpConnectionLost: return "connection lost or out of step";
    case kFtpInvalidParameter: return "invalid parameter";
    case kFtpNoMemory: return "out of memory, or a listing too large";
    case kFtpAborted: return "aborted";
    case kFtpTlsUnavailable: return "the server does not offer TLS";
    case kFtpTlsFailed: return "the TLS handshake failed";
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

void FtpTrace(const FtpSession* s, const char* marker, const char* text, size_t length) {
    if (!s->options.trace) return;
    std::string shown = TraceText(text, length);
    fprintf(stderr, "ftp %d%s %s\n", s->control, marker, shown.c_str());
}

FtpResult FtpBreak(FtpSession* s, FtpResult result) {
    s->broken = 1;
    return s->aborted.load() ? kFtpAborted : result;
}

FtpResult FtpOutOfStep(FtpSession* s, const char* verb, int code) {
    char text[96];
    snprintf(text, sizeof text, ": out of step: a %d cannot answer", code);
    FtpTrace(s, text, verb, strlen(verb));
    return FtpBreak(s, kFtpConnectionLost);
}

// What every call on a broken session returns.
static FtpResult Gone(const FtpSession* s) {
    return s->aborted.load() ? kFtpAborted : kFtpConnectionLost;
}

static FtpResult ResultOf(NetResult r) {
    switch (r) {
    case kNetTimeout: return kFtpTimeout;
    case kNetClosed: return kFtpConnectionReset;
    case kNetWoken: return kFtpAborted;
    default: return kFtpConnectionLost;
    }
}

// Text the server sent after its last reply belongs to no command of ours: read it now, so that
// it is never taken for the reply to the next one.
static FtpResult DiscardStray(FtpSession* s, const char* verb) {
    size_t discarded = s->received.size();
    if (discarded) {
        FtpTrace(s, ": discarded before", verb, strlen(verb));
        FtpTrace(s, "<?", s->received.data(), s->received.size());
        s->received.clear();
    }
    char buffer[kTlsRecordMax];
    for (;;) {
        size_t got;
        NetResult r = StreamReceive(s->control, s->tls, buffer, sizeof buffer, 0, s->wake[0], &got);
        if (r == kNetTimeout) return kFtpOk;  // nothing more waiting
        if (r != kNetOk) return FtpBreak(s, ResultOf(r));
        if (got == 0) {
            FtpTrace(s, ": closed by the server before", verb, strlen(verb));
            return FtpBreak(s, kFtpConnectionLost);
        }
        FtpTrace(s, "<?", buffer, got);
        discarded += got;
        if (discarded > kStrayBytesMax) return FtpBreak(s, kFtpConnectionLost);
    }
}

// "verb arg" and its CRLF appended to `text`: kFtpInvalidParameter for a CR or LF in `arg`,
// which would smuggle in a command of its own, or a line too long.
static FtpResult AddCommand(std::string* text, const char* verb, const char* arg) {
    size_t start = text->size();
    *text += verb;
    if (arg) {
        if (strpbrk(arg, "\r\n")) return kFtpInvalidParameter;
        *text += ' ';
        *text += arg;
    }
    if (text->size() - start + 2 > kCommandMax) return kFtpInvalidParameter;
    *text += "\r\n";
    return kFtpOk;
}

static FtpResult ReadOwedPwd(FtpSession* s);

FtpResult FtpSendLines(FtpSession* s, const std::string& text) {
    if (s->broken) return Gone(s);
    FtpResult owed = ReadOwedPwd(s);
    if (owed != kFtpOk) return owed;
    size_t first = text.find(' ');
    size_t firstEnd = text.find("\r\n");
    std::string verb = text.substr(0, first < firstEnd ? first : firstEnd);
    FtpResult result = DiscardStray(s, verb.c_str());
    if (result != kFtpOk) return result;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find("\r\n", at);
        if (end == std::string::npos) end = text.size();
        if (text.compare(at, 5, "PASS ") == 0)
            FtpTrace(s, ">", "PASS ****", 9);
        else
            FtpTrace(s, ">", text.data() + at, end - at);
        s->commands++;
        at = end + 2;
    }
    NetResult r = StreamSendAll(s->control, s->tls, text.data(), text.size(),
                                s->options.replyTimeoutMs, s->wake[0]);
    if (r != kNetOk) return FtpBreak(s, ResultOf(r));
    return kFtpOk;
}

FtpResult FtpSend(FtpSession* s, const char* verb, const char* arg) {
    if (s->broken) return Gone(s);
    std::string line;
    if (AddCommand(&line, verb, arg) != kFtpOk) return kFtpInvalidParameter;
    return FtpSendLines(s, line);
}

static FtpResult ReadReplyOrThrow(FtpSession* s, FtpReply* reply, int timeoutMs);

// Reads one reply within `timeoutMs` in all. Memory running out half-way through a reply leaves
// no telling where the next one starts: the session is broken then.
static FtpResult ReadReplyWithin(FtpSession* s, FtpReply* reply, int timeoutMs) {
    try {
        return ReadReplyOrThrow(s, reply, timeoutMs);
    } catch (const std::bad_alloc&) {
        s->broken = 1;
        return kFtpNoMemory;
    }
}

static FtpResult ReadReplyOrThrow(FtpSession* s, FtpReply* reply, int timeoutMs) {
    if (s->broken) return Gone(s);
    ReplyParser parser;
    ReplyParserReset(&parser);
    int64_t deadline = NetNowMs() + timeoutMs;
    char buffer[kTlsRecordMax];  // a whole TLS record: nothing left unseen by a poll
    for (;;) {
        if (!s->received.empty()) {
            size_t used;
            int r = ReplyParserFeed(&parser, s->received.data(), s->received.size(), &used);
            s->received.erase(0, used);
            if (r < 0) {
                FtpTrace(s, ": not a reply, or too long:", parser.partial.data(), parser.partial.size());
                return FtpBreak(s, kFtpConnectionLost);
            }
            if (r == 1) {
                *reply = std::move(parser.reply);
                for (const std::string& line : reply->lines) FtpTrace(s, "<", line.data(), line.size());
                s->lastReply = *reply;
                return kFtpOk;
            }
        }
        int64_t left = deadline - NetNowMs();
        if (left <= 0) return FtpBreak(s, kFtpTimeout);
        size_t got;
        NetResult r =
            StreamReceive(s->control, s->tls, buffer, sizeof buffer, (int)left, s->wake[0], &got);
        if (r != kNetOk) return FtpBreak(s, ResultOf(r));
        if (got == 0) return FtpBreak(s, kFtpConnectionLost);
        s->received.append(buffer, got);
    }
}

FtpResult FtpReadReply(FtpSession* s, FtpReply* reply) {
    return ReadReplyWithin(s, reply, s->options.replyTimeoutMs);
}

FtpResult FtpReadReplyTo(FtpSession* s, const char* verb, FtpReply* reply) {
    FtpResult r = FtpReadReply(s, reply);
    if (r != kFtpOk) return r;
    if (!ReplyFitsCommand(verb, reply->code)) return FtpOutOfStep(s, verb, reply->code);
    return kFtpOk;
}

FtpResult FtpCommand(FtpSession* s, const char* verb, const char* arg, FtpReply* reply) {
    try {
        FtpResult r = FtpSend(s, verb, arg);
        if (r != kFtpOk) return r;
        for (int i = 0; i < kPreliminaryRepliesMax; i++) {
            r = FtpReadReplyTo(s, verb, reply);
            if (r != kFtpOk || reply->code >= 200) return r;
        }
        return FtpBreak(s, kFtpConnectionLost);
    } catch (const std::bad_alloc&) {
        // Its reply may be on its way: the session cannot be trusted to be in step.
        s->broken = 1;
        return kFtpNoMemory;
    }
}

static int Positive(const FtpReply& reply) { return reply.code < 400; }

static FtpResult Login(FtpSession* s, const char* user, const char* password) {
    FtpReply reply;
    FtpResult r = FtpCommand(s, "USER", user, &reply);
    if (r == kFtpOk && reply.code == 331) r = FtpCommand(s, "PASS", password, &reply);
    if (r != kFtpOk) return r;
    // 230 logged in, 202 PASS superfluous. 332 asks for an account, which we never have; 530
    // and the rest refuse.
    return reply.code == 230 || reply.code == 202 ? kFtpOk : kFtpLoginFailed;
}

// PWD's reply kept as the current directory; kFtpRefused when it gives none.
static FtpResult TakePwdReply(FtpSession* s, const FtpReply& reply) {
    if (reply.code != 257) return kFtpRefused;
    std::string text;
    if (!ParsePwdReplyPath(reply, &text)) return kFtpRefused;
    s->cwd = text;
    s->cwdKnown = 1;
    LinkGuardAt(&s->links, s->cwd);
    s->pwdNotUnix = s->cwd[0] != '/';
    return kFtpOk;
}

// The reply to the PWD sent with the login's last commands, read and kept when it is still owed:
// by FtpPrintWorkingDirectory (the caller's first question, on every server we know), or before
// any other command goes. A refusal keeps nothing; a reply out of form breaks the session then.
static FtpResult ReadOwedPwd(FtpSession* s) {
    if (!s->pwdOwed) return kFtpOk;
    s->pwdOwed = 0;
    FtpReply reply;
    FtpResult r = FtpReadReplyTo(s, "PWD", &reply);
    if (r == kFtpOk) TakePwdReply(s, reply);
    return r;
}

// `before`: FEAT's 211 as the server gave it before login over this plain session, which then
// stands (the features of the login alike on every server we know); else FEAT is asked now.
// Then in one write: UTF-8 on where offered, the MLSD facts where one is off, and PWD, whose
// reply is read when asked for (ReadOwedPwd).
static FtpResult AskFeatures(FtpSession* s, const FtpReply& before) {
    FtpReply reply;
    FtpResult r;
    if (before.code == 211 && !s->tls) {
        reply = before;
    } else if ((r = FtpCommand(s, "FEAT", NULL, &reply)) != kFtpOk) {
        return r;
    }
    ParseFeatReply(reply, &s->features);  // 500/502: an RFC 959 server without extensions
    // MLSD must tell type, size and time, and the unique fact where offered (the link guard's);
    // ask for them only when one is off by default.
    const FtpFeatures& f = s->features;
    int off = 0;
    for (int k = 0; k < 4; k++) off |= f.factOffered[k] && !f.factEnabled[k];
    int facts = f.mlsd && off;
    std::string text = f.utf8 ? "OPTS UTF8 ON\r\n" : "";
    if (facts) text += f.factOffered[3] ? "OPTS MLST type;size;modify;unique;\r\n"
                                        : "OPTS MLST type;size;modify;\r\n";
    text += "PWD\r\n";
    if ((r = FtpSendLines(s, text)) != kFtpOk) return r;
    if (f.utf8 && (r = FtpReadReplyTo(s, "OPTS", &reply)) != kFtpOk) return r;
    if (facts) {
        if ((r = FtpReadReplyTo(s, "OPTS", &reply)) != kFtpOk) return r;
        if (Positive(reply))
            for (int k = 0; k < 4; k++) s->features.factEnabled[k] = f.factOffered[k];
    }
    s->pwdOwed = 1;
    return kFtpOk;
}

static int TimeoutValid(int ms) { return ms >= 1 && ms <= kTimeoutMsMax; }

// The control connection in TLS, its certificate checked, within the connect time-out.
static FtpResult StartTls(FtpSession* s) {
    NetResult r;
    s->tls = TlsConnect(s->options.tlsConfig, s->control, s->tlsHost.c_str(), NULL,
                        s->options.connectTimeoutMs, s->wake[0], &r, &s->tlsFailure, &s->tlsDetail);
    if (!s->tls) {
        FtpTrace(s, ": TLS failed:", s->tlsDetail.data(), s->tlsDetail.size());
        if (r == kNetWoken) return FtpBreak(s, kFtpAborted);
        if (r == kNetTimeout && s->tlsFailure == kTlsFailHandshake) return FtpBreak(s, kFtpTimeout);
        return FtpBreak(s, kFtpTlsFailed);
    }
    std::string text = TlsDescription(s->tls);
    if (!TlsConfigInsecure(s->options.tlsConfig)) text += ", certificate verified";
    FtpTrace(s, ": TLS", text.data(), text.size());
    return kFtpOk;
}

// Explicit TLS before login: AUTH TLS when required, or when FEAT offers it (*feat keeps FEAT's
// reply). Not both in one write: in.ftpd lists no AUTH TLS, says 234 to it all the same, and
// then fails the handshake.
static FtpResult NegotiateTls(FtpSession* s, FtpReply* feat) {
    FtpReply reply;
    FtpResult r;
    if (s->options.tls == kFtpTlsAuto) {
        if ((r = FtpCommand(s, "FEAT", NULL, feat)) != kFtpOk) return r;
        FtpFeatures offered;
        ParseFeatReply(*feat, &offered);
        if (!offered.authTls) return kFtpOk;  // a plain server: the login stays plain
    }
    if ((r = FtpCommand(s, "AUTH", "TLS", &reply)) != kFtpOk) return r;
    if (reply.code != 234) {
        if (s->options.tls == kFtpTlsRequire) return kFtpTlsUnavailable;
        // Offered and then refused (pure-ftpd built with TLS but not running it lists AUTH TLS
        // all the same): a server without TLS. One that says yes must then verify.
        FtpTrace(s, ": AUTH TLS refused: the session stays plain", "", 0);
        return kFtpOk;
    }
    if (!s->received.empty()) {
        // Sent in the clear after 234, it would pass for text of the TLS session.
        FtpTrace(s, ": plain text after AUTH TLS:", s->received.data(), s->received.size());
        return FtpBreak(s, kFtpConnectionLost);
    }
    return StartTls(s);
}

// Every data connection in TLS too (RFC 4217: PBSZ before PROT).
static FtpResult ProtectData(FtpSession* s) {
    FtpReply reply;
    FtpResult r = FtpCommand(s, "PBSZ", "0", &reply);
    if (r != kFtpOk) return r;
    if (reply.code / 100 != 2) return kFtpTlsUnavailable;
    if ((r = FtpCommand(s, "PROT", "P", &reply)) != kFtpOk) return r;
    return reply.code / 100 == 2 ? kFtpOk : kFtpTlsUnavailable;
}

static FtpResult Open(FtpSession* s, const char* host, unsigned port, const char* user,
                      const char* password) {
    if (strpbrk(user, "\r\n") || strpbrk(password, "\r\n") ||
        !TimeoutValid(s->options.connectTimeoutMs) || !TimeoutValid(s->options.replyTimeoutMs) ||
        (s->options.tls != kFtpTlsNever && !s->options.tlsConfig))
        return kFtpInvalidParameter;
    {
        std::lock_guard<std::mutex> guard(s->wakeLock);
        if (s->wake[0] < 0 && !NetWakeOpen(s->wake)) return kFtpCannotConnect;
        // An abort before the pipe existed has not signalled it.
        if (s->aborted.load()) NetWakeSignal(s->wake[1]);
    }
    NetResult r;
    int resolved;
    s->control = NetConnectHost(host, port, s->options.connectTimeoutMs, s->wake[0], &r, &resolved);
    if (s->control < 0) {
        if (!resolved) return kFtpNameNotResolved;
        return r == kNetTimeout ? kFtpTimeout : r == kNetWoken ? kFtpAborted : kFtpCannotConnect;
    }
    if (!NetPeerAddress(s->control, &s->peer) || !NetLocalAddress(s->control, &s->local))
        return kFtpCannotConnect;
    s->tlsHost = host;
    FtpResult result;
    if (s->options.tls == kFtpTlsImplicit && (result = StartTls(s)) != kFtpOk) return result;

    FtpReply reply;
    reply.code = 0;
    for (int i = 0; i < kPreliminaryRepliesMax && reply.code < 200; i++) {  // 120: ready soon
        result = FtpReadReply(s, &reply);
        if (result == kFtpTimeout || result == kFtpConnectionLost || result == kFtpConnectionReset)
            return kFtpNoGreeting;
        if (result != kFtpOk) return result;
    }
    if (reply.code != 220) return kFtpCannotConnect;
    FtpReply feat;
    feat.code = 0;
    if ((s->options.tls == kFtpTlsAuto || s->options.tls == kFtpTlsRequire) &&
        (result = NegotiateTls(s, &feat)) != kFtpOk)
        return result;
    if ((result = Login(s, user, password)) != kFtpOk) return result;
    if (s->tls && (result = ProtectData(s)) != kFtpOk) return result;
    return AskFeatures(s, feat);
}

// Everything of the session closed; it stays broken.
static void Teardown(FtpSession* s) {
    TlsClose(s->tls);
    s->tls = NULL;
    NetClose(s->control);
    s->control = -1;
    s->broken = 1;
    std::lock_guard<std::mutex> guard(s->wakeLock);
    NetWakeClose(s->wake);
}

FtpResult FtpSessionOpen(FtpSession* s, const char* host, unsigned port, const char* user,
                         const char* password, const FtpOptions& options) {
    s->options = options;
    FtpResult r;
    try {
        r = Open(s, host, port, user, password);
    } catch (const std::bad_alloc&) {
        r = kFtpNoMemory;
    }
    if (r != kFtpOk) Teardown(s);  // without QUIT: the server may be anything but ready for one
    return r;
}

void FtpSessionAbort(FtpSession* s) {
    std::lock_guard<std::mutex> guard(s->wakeLock);
    s->aborted = 1;
    NetWakeSignal(s->wake[1]);
}

// QUIT without waiting for its 221: the server acts on it as it reads it, and a wait would cost
// every run a round trip at its end. What came already is read first, so that closing with it
// unread does not reset the connection before the server has read the QUIT.
void FtpSessionClose(FtpSession* s) {
    s->pwdOwed = 0;  // what waits is thrown away before the QUIT
    if (s->control >= 0 && !s->broken) {
        try {
            if (FtpSend(s, "QUIT", NULL) == kFtpOk) {
                // a few records at most: a server that never stops sending cannot hold us here
                char buffer[kTlsRecordMax];
                size_t got;
                for (int i = 0; i < 8 && StreamReceive(s->control, s->tls, buffer, sizeof buffer,
                                                       0, s->wake[0], &got) == kNetOk && got > 0;
                     i++) {
                }
            }
        } catch (const std::bad_alloc&) {
            // closing anyway
        }
    }
    Teardown(s);
}

FtpResult FtpPrintWorkingDirectory(FtpSession* s, std::string* path) {
    if (s->broken) return Gone(s);  // every call fails on a broken session, the free ones too
    FtpResult r = ReadOwedPwd(s);
    if (r != kFtpOk) return r;
    if (s->cwdKnown) {
        *path = s->cwd;
        return kFtpOk;
    }
    FtpReply reply;
    r = FtpCommand(s, "PWD", NULL, &reply);
    if (r != kFtpOk || (r = TakePwdReply(s, reply)) != kFtpOk) return r;
    *path = s->cwd;
    return kFtpOk;
}

// 1 when a listing would ask EPSV first (passive, not refused, offered or unknown, or IPv6).
static int WouldAskEpsv(const FtpSession* s) {
    return s->options.passive && !s->epsvRefused &&
           (NetIsIPv6(&s->peer) || !s->features.answered || s->features.epsv);
}

// CWD and, in the same write, the EPSV the next listing would ask (and its TYPE A, the first
// time); the EPSV's port is kept for that listing. A refused CWD still leaves the EPSV answered.
static FtpResult ChangeAndPrepare(FtpSession* s, const char* directory, FtpReply* reply) {
    s->preparedPort = 0;
    std::string text;
    if (AddCommand(&text, "CWD", directory) != kFtpOk) return kFtpInvalidParameter;
    int type = !s->typeSent;
    if (type) text += "TYPE A\r\n";
    text += "EPSV\r\n";
    FtpResult r;
    if ((r = FtpSendLines(s, text)) != kFtpOk) return r;
    if ((r = FtpReadReplyTo(s, "CWD", reply)) != kFtpOk) return r;
    if (type) {
        FtpReply typeReply;
        if ((r = FtpReadReplyTo(s, "TYPE", &typeReply)) != kFtpOk) return r;
        s->typeSent = 1;  // ASCII is the default anyway; a refusal changes nothing
    }
    FtpReply epsv;
    if ((r = FtpReadReplyTo(s, "EPSV", &epsv)) != kFtpOk) return r;
    s->lastReply = *reply;  // what a refused CWD said, for its message
    unsigned port = 0;
    if (epsv.code == 229 &&
        (ParseEpsvReply(ReplyText(epsv), &port) || ParseEpsvReply(ReplyLastText(epsv), &port)))
        s->preparedPort = port;
    else if (ReplyRefusesExtension(epsv.code))
        s->epsvRefused = 1;  // the listing falls back to PASV at once
    return kFtpOk;
}

static FtpResult ChangeOrThrow(FtpSession* s, const char* directory) {
    FtpReply reply;
    FtpResult r = WouldAskEpsv(s) ? ChangeAndPrepare(s, directory, &reply)
                                  : FtpCommand(s, "CWD", directory, &reply);
    if (r != kFtpOk) return r;
    if (!Positive(reply)) return kFtpRefused;
    s->cwdKnown = 0;
    try {
        LinkGuardMoved(&s->links, directory);
    } catch (const std::bad_alloc&) {
        LinkGuardForget(&s->links);  // the guard is off until the next PWD or absolute CWD
    }
    return kFtpOk;
}

FtpResult FtpChangeDirectory(FtpSession* s, const char* directory) {
    if (!*directory) return kFtpInvalidParameter;  // CWD needs an argument (RFC 959)
    if (strpbrk(directory, "\r\n")) return kFtpInvalidParameter;  // a command of its own
    try {
        return ChangeOrThrow(s, directory);
    } catch (const std::bad_alloc&) {
        s->broken = 1;  // a reply may be on its way
        return kFtpNoMemory;
    }
}
