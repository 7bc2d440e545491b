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
    FtpFeatures features{};
    int typeSent = 0;
    int epsvRefused = 0;  // fall straight back to PASV / PORT next time
    // The port of an EPSV sent in one write with the last CWD (passive mode), for the listing
    // that usually follows: one round trip fewer per directory. 0: none waiting.
    unsigned preparedPort = 0;
    int epsvAnswered = 0;  // an EPSV was answered 229 here: the listing may follow it unasked
    // Commands sent ahead of their turn (ftp_listing.h). `listingSent`: the listing command went
    // out with the last CWD and its EPSV, its replies still to come. `aheadDirectory`: the CWD,
    // EPSV and listing command of the directory entered next (FtpSessionHintNext's) went out
    // while the current one lists; "" when none did.
    int listingSent = 0;
    int listingFollows = 0;  // FtpSessionHintNext: the coming CWD is followed by its listing
    std::string nextDirectory;
    std::string aheadDirectory;
    std::string enteredDirectory;  // the argument of the last CWD the server accepted
    // 1 once the server answered a NOOP sent right behind a listing command only after the
    // listing's final reply, as vsftpd and pure-ftpd do: commands may then wait in its queue
    // while a listing comes. 0 when it answered sooner (pyftpdlib runs them meanwhile, and an
    // EPSV there drops the listing's data connection); -1 not known yet.
    int queuesCommands = -1;
    int probeSent = 0;  // that NOOP is out, its reply still to come
    int eprtRefused = 0;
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
// connection but greeted with that reply, not 220.
FtpResult FtpSessionOpen(FtpSession* s, const char* host, unsigned port, const char* user,
                         const char* password, const FtpOptions& options);
// QUIT with a short wait, then closes everything. Safe on a broken session.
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
// kFtpInvalidParameter leaves the session broken; so does a call while commands sent ahead
// still wait for their replies (theirs would be taken for its own).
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
// mode the next listing's EPSV goes out in the same write; after FtpSessionHintNext, once the
// connection has shown that it answers EPSV, the listing command too (for an absolute
// `directory`). Then, where the
// server keeps commands in order while a listing comes, the hinted next directory's CWD, EPSV
// and listing command go out as well, so the server goes on to it without waiting for us.
// Whatever was sent for nothing (the listing behind a refused CWD, which would list the
// directory we are still in; a hint not followed) is read and thrown away, never handed out.
FtpResult FtpChangeDirectory(FtpSession* s, const char* directory);
// The coming FtpChangeDirectory is followed by one listing of its directory, and then by a
// change to the absolute path `directory` ("" or NULL: not known). A hint only: one not
// followed costs a listing read for nothing, never a wrong one.
void FtpSessionHintNext(FtpSession* s, const char* directory);
// Every reply still owed to commands sent ahead read, and what they listed thrown away, so that
// the next command's reply is its own. Where the hinted directory's CWD went out and the server
// took it, `goBack` enters the directory entered before it again.
FtpResult FtpSettle(FtpSession* s, int goBack);
// Sends the command lines of `text` ("VERB arg\r\n" each, checked by the caller) in one write.
// While no reply is owed to commands sent before, what waits on the connection is read first
// and thrown away, as FtpSend does; otherwise their replies come first.
FtpResult FtpSendAhead(FtpSession* s, const std::string& text);

// Writes "ftp <control><marker> <text>" to stderr when tracing, `text` escaped (trace_text.h).
void FtpTrace(const FtpSession* s, const char* marker, const char* text, size_t length);

#endif
