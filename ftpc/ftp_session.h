// One FTP control connection: connect, login, commands and replies, PWD and CWD; and the
// listing over a data connection (ftp_listing.cpp). Functions return 1/0 and leave WinINet's
// error code in the last error.
#ifndef KELVOR_FTPC_FTP_SESSION_H
#define KELVOR_FTPC_FTP_SESSION_H

#include <stdint.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "ftpc/ftp_reply.h"
#include "ftpc/link_guard.h"
#include "ftpc/net.h"

struct FtpSession {
    int control = -1;
    std::atomic<int> data{-1};  // the open data socket, so that an abort can shut it down
    std::mutex fdLock;          // held while `data` changes and while aborting
    NetAddress peer;            // the server end of the control connection
    NetAddress local;           // our end
    std::string received;       // bytes read past the last reply
    int connectTimeoutMs = 0;
    int replyTimeoutMs = 0;
    int passive = 0;
    int broken = 0;  // the control connection is gone or out of step: every call fails
    FtpFeatures features{};
    int typeSent = 0;
    int epsvRefused = 0;  // fall straight back to PASV / PORT next time
    int eprtRefused = 0;
    std::string cwd;  // the last PWD answer, until the next CWD
    int cwdKnown = 0;
    LinkGuard links;  // where we are, for MLSD servers that follow links
    std::atomic<unsigned long> commands{0};
    int trace = 0;
};

// Connects to host:port, reads the greeting, logs in (USER/PASS), asks FEAT once and turns on
// UTF-8 when offered.
int FtpSessionOpen(FtpSession* s, const char* host, unsigned port, const char* user,
                   const char* password, int passive);
// QUIT with a short wait, then closes everything. Safe on a broken session.
void FtpSessionClose(FtpSession* s);
// From any thread: wakes a call blocked on the session's sockets; the call then fails.
void FtpSessionAbort(FtpSession* s);

// Sends "verb arg" (arg may be NULL) and reads the reply; 1xx replies are returned as they come
// so that data commands see them. 0 when the connection failed (the session is broken).
int FtpSend(FtpSession* s, const char* verb, const char* arg);
int FtpReadReply(FtpSession* s, FtpReply* reply);
// Send, then read up to the first reply that is not 1xx.
int FtpCommand(FtpSession* s, const char* verb, const char* arg, FtpReply* reply);

int FtpPrintWorkingDirectory(FtpSession* s, std::string* path);
int FtpChangeDirectory(FtpSession* s, const char* directory);

// One entry of a listing kept in memory: the name lives in FtpListing::names.
struct ListRecord {
    uint64_t size;
    uint64_t time;
    uint32_t nameOffset;
    uint32_t attributes;
};

struct FtpListing {
    std::string names;  // NUL-terminated names one after the other
    std::vector<ListRecord> records;
};

// Lists the current directory (MLSD when offered, else LIST) and keeps the entries whose names
// match `search`. 1 with the whole listing read and completed by the server, else 0.
int FtpListDirectory(FtpSession* s, const char* search, FtpListing* out);

// Our milliseconds of time-out for `name` ("KELVOR_FTP_TIMEOUT_MS"), else `fallback`.
int FtpTimeoutFromEnvironment(const char* name, int fallback);

#endif
