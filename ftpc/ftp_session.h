// One FTP session on one control connection: connect and log in, commands and replies, PWD and
// CWD, QUIT. Listings over data connections are in ftp_listing.h. Every call returns an
// FtpResult; sessions are independent, so several may run on several threads at once.
#ifndef KELVOR_FTPC_FTP_SESSION_H
#define KELVOR_FTPC_FTP_SESSION_H

#include <atomic>
#include <mutex>
#include <string>

#include "ftpc/ftp_limits.h"
#include "ftpc/ftp_reply.h"
#include "ftpc/ftp_result.h"
#include "ftpc/link_guard.h"
#include "ftpc/net.h"

struct FtpOptions {
    int passive = 1;  // data connections: EPSV, else PASV (1); EPRT, else PORT (0)
    // Milliseconds, 1 to kTimeoutMsMax: each connect; each reply and each wait for listing data.
    int connectTimeoutMs = kConnectTimeoutMsDefault;
    int replyTimeoutMs = kReplyTimeoutMsDefault;
    int trace = 0;  // commands and replies to stderr (never the password)
};

struct FtpSession {
    // For callers to read:
    std::atomic<unsigned long> commands{0};  // commands sent, each one a round trip
    FtpReply lastReply{};                    // the last reply read (code 0: none yet)

    // The client's own state:
    FtpOptions options;
    int control = -1;
    std::atomic<int> data{-1};  // the open data socket, so that an abort can shut it down
    std::mutex fdLock;          // held while `data` changes and while aborting
    NetAddress peer;            // the server end of the control connection
    NetAddress local;           // our end
    std::string received;       // bytes read past the last reply
    int broken = 0;  // the control connection is gone or out of step: every call fails
    FtpFeatures features{};
    int typeSent = 0;
    int epsvRefused = 0;  // fall straight back to PASV / PORT next time
    int eprtRefused = 0;
    std::string cwd;  // the last PWD answer, until the next CWD
    int cwdKnown = 0;
    LinkGuard links;  // where we are, for MLSD servers that follow links
};

// Connects to host:port, reads the greeting, logs in (USER/PASS), asks FEAT once and turns on
// UTF-8 when offered. On failure nothing stays open; FtpSessionClose is still safe to call.
FtpResult FtpSessionOpen(FtpSession* s, const char* host, unsigned port, const char* user,
                         const char* password, const FtpOptions& options);
// QUIT with a short wait, then closes everything. Safe on a broken session.
void FtpSessionClose(FtpSession* s);
// From any thread: wakes a call blocked on the session's sockets; the call then fails.
void FtpSessionAbort(FtpSession* s);

// The lines of s->lastReply, joined by '\n': after kFtpRefused, kFtpLoginFailed or a greeting
// other than 220, the server's own words.
std::string FtpLastReplyText(const FtpSession* s);

// Sends "verb arg" (arg may be NULL) and reads the reply; 1xx replies are returned as they come
// so that data commands see them. Any result but kFtpOk and kFtpInvalidParameter leaves the
// session broken.
FtpResult FtpSend(FtpSession* s, const char* verb, const char* arg);
FtpResult FtpReadReply(FtpSession* s, FtpReply* reply);
// Send, then read up to the first reply that is not 1xx, whatever its code.
FtpResult FtpCommand(FtpSession* s, const char* verb, const char* arg, FtpReply* reply);

// The server's current directory; kept until the next CWD, so asking again costs nothing.
FtpResult FtpPrintWorkingDirectory(FtpSession* s, std::string* path);
// CWD to `directory` (not empty): kFtpRefused unless the server answers 2xx.
FtpResult FtpChangeDirectory(FtpSession* s, const char* directory);

#endif
