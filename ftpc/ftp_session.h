// One FTP session on one control connection: connect and log in, commands and replies, PWD and
// CWD, QUIT. Listings over data connections are in ftp_listing.h. Every call returns an
// FtpResult; sessions are independent, so several may run on several threads at once.
#ifndef KELVOR_FTPC_FTP_SESSION_H
#define KELVOR_FTPC_FTP_SESSION_H

#include <stddef.h>

#include <atomic>
#include <mutex>
#include <string>

#include "ftpc/ftp_limits.h"
#include "ftpc/ftp_reply.h"
#include "ftpc/ftp_result.h"
#include "ftpc/link_guard.h"
#include "ftpc/net.h"
#include "ftpc/tls.h"

// FtpOptions::tls: when the session uses TLS (RFC 4217), control and data connections alike.
enum {
    kFtpTlsNever = 0,
    kFtpTlsAuto,      // AUTH TLS when FEAT before login offers it; plain otherwise
    kFtpTlsRequire,   // AUTH TLS, or the open fails (kFtpTlsUnavailable)
    kFtpTlsImplicit,  // TLS from the first byte (ftps://, port 990)
};

struct FtpOptions {
    int passive = 1;  // data connections: EPSV, else PASV (1); EPRT, else PORT (0)
    // Milliseconds, 1 to kTimeoutMsMax: each connect; each reply, each wait for the server's
    // data connection and each wait for listing data (ftp_limits.h bounds a listing as a whole).
    int connectTimeoutMs = kConnectTimeoutMsDefault;
    int replyTimeoutMs = kReplyTimeoutMsDefault;
    // Commands and replies to stderr (never the password), control characters escaped
    // (trace_text.h).
    int trace = 0;
    // Listings by LIST ask "LIST -a", so that servers that hide dot files (vsftpd, pure-ftpd)
    // list them; MLSD is asked as it is.
    int listHidden = 0;
    int tls = kFtpTlsNever;
    const TlsConfig* tlsConfig = nullptr;  // the trust settings: needed by every mode but Never
};

struct FtpSession {
    // For callers to read:
    std::atomic<unsigned long> commands{0};  // commands sent, each one a round trip
    FtpReply lastReply{};                    // the last reply read (code 0: none yet)

    // The client's own state:
    FtpOptions options;
    int control = -1;
    int wake[2] = {-1, -1};      // every wait watches wake[0]; FtpSessionAbort signals it
    std::atomic<int> aborted{0};
    std::mutex wakeLock;         // held while the wake pipe opens or closes, and while aborting
    NetAddress peer;             // the server end of the control connection
    NetAddress local;            // our end
    std::string received;        // bytes read past the last reply
    int broken = 0;  // the control connection is gone or out of step: every call fails
    FtpFeatures features{};  // features.mlsd turns 0 where MLSD is refused and LIST is not
    int mlsdListed = 0;      // MLSD has listed a directory here: a refusal is the directory's
    int typeSent = 0;
    int pwdOwed = 0;  // the PWD sent with the login's last commands: its reply not read yet
    int epsvRefused = 0;  // fall straight back to PASV / PORT next time
    int eprtRefused = 0;
    // The port of the EPSV sent in one write with the last CWD (passive mode), for the listing
    // that follows it: one round trip fewer per directory. 0: none waiting.
    unsigned preparedPort = 0;
    std::string cwd;  // the last PWD answer, until the next CWD
    int cwdKnown = 0;
    int pwdNotUnix = 0;  // PWD gave no Unix path: the link guard does not ask it again
    LinkGuard links;     // where we are, for MLSD servers that follow links
    TlsStream* tls = nullptr;  // the control connection's TLS; data connections resume its session
    std::string tlsHost;       // what the server's certificate must name: the host as given
    TlsFailure tlsFailure = kTlsFailNone;  // after kFtpTlsFailed: why, and OpenSSL's words
    std::string tlsDetail;
};

// Connects to host:port, reads the greeting, logs in (USER/PASS), asks FEAT once and turns on
// UTF-8 when offered. TLS as options.tls says: implicit from the first byte, or AUTH TLS before
// USER (kFtpTlsAuto asks FEAT first, and stays plain when FEAT does not offer it or AUTH TLS is
// refused), then PBSZ 0 and PROT P after login; the certificate checked against `host` before
// anything of the login is sent. On failure nothing stays open; FtpSessionClose is still safe
// to call. kFtpCannotConnect with a reply in lastReply (code not 0): the server took the
// connection but greeted with that reply, not 220; kFtpNoGreeting: it took the connection and
// sent no greeting at all (silent for the reply time-out, closed, or no reply but bytes).
FtpResult FtpSessionOpen(FtpSession* s, const char* host, unsigned port, const char* user,
                         const char* password, const FtpOptions& options);
// QUIT, not waiting for its reply, then closes everything. Safe on a broken session.
void FtpSessionClose(FtpSession* s);
// From any thread, at any time before FtpSessionClose: ends at once whatever wait a call of the
// session is in (a connect, a reply, the server's data connection, listing data), or the next
// one; that call and every later one fail with kFtpAborted. The name resolution of
// FtpSessionOpen is the one step it cannot cut short.
void FtpSessionAbort(FtpSession* s);

// The lines of s->lastReply, joined by '\n': after kFtpRefused, kFtpLoginFailed or a greeting
// other than 220, the server's own words.
std::string FtpLastReplyText(const FtpSession* s);

// Sends "verb arg" (arg may be NULL). Whatever already waits on the control connection (text
// sent after the last reply) is read first and thrown away. Any result but kFtpOk and
// kFtpInvalidParameter leaves the session broken.
FtpResult FtpSend(FtpSession* s, const char* verb, const char* arg);
// Reads one reply, whatever its code.
FtpResult FtpReadReply(FtpSession* s, FtpReply* reply);
// Reads one reply to `verb`: one that cannot answer it (ReplyFitsCommand) leaves the session
// out of step: kFtpConnectionLost.
FtpResult FtpReadReplyTo(FtpSession* s, const char* verb, FtpReply* reply);
// Send, then read up to the first reply that is not 1xx; every reply must fit `verb`.
FtpResult FtpCommand(FtpSession* s, const char* verb, const char* arg, FtpReply* reply);

// The server's current directory; kept until the next CWD, so asking again costs nothing.
FtpResult FtpPrintWorkingDirectory(FtpSession* s, std::string* path);
// CWD to `directory` (not empty): kFtpRefused when the server refuses it (4xx/5xx). In passive
// mode the next listing's EPSV goes out in the same write, its port kept for that listing.
// Nothing more goes out ahead of its turn: the listing command waits for the EPSV's answer (it
// would save no round trip, the data connection's handshake being what it waits for), and
// nothing is sent while a listing comes (servers differ in whether they answer such commands
// at once, as pyftpdlib and at times proftpd do, or after the listing's final reply).
FtpResult FtpChangeDirectory(FtpSession* s, const char* directory);
// Sends the command lines of `text` ("VERB arg\r\n" each, checked by the caller) in one write;
// what waits on the connection is read first and thrown away, as FtpSend does.
FtpResult FtpSendLines(FtpSession* s, const std::string& text);

// Writes "ftp <control><marker> <text>" to stderr when tracing, `text` escaped (trace_text.h).
void FtpTrace(const FtpSession* s, const char* marker, const char* text, size_t length);

// The session broken from here on (the server may still answer what we gave up on): `result`,
// or kFtpAborted after an abort.
FtpResult FtpBreak(FtpSession* s, FtpResult result);
// A reply whose `code` cannot answer `verb`: traced, and the session broken as out of step
// (kFtpConnectionLost).
FtpResult FtpOutOfStep(FtpSession* s, const char* verb, int code);

#endif
