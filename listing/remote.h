// The engine's own way to an FTP server: what the walk and the job ask of one, and nothing
// else. Each platform supplies these calls at link time: wininet/ over WinINet (Windows),
// nativeftp/ over our client ftpc/ (natively), tests/memftp over a tree in memory (tests).
//
// The contract every implementation keeps:
// - A connection keeps a current directory between calls; relative names are resolved against
//   it. Calls block until the server answers and run on one thread at a time per connection;
//   RemoteAbort alone may come from any thread.
// - Every call that can fail fills the caller's RemoteFailure: the record is the caller's own
//   (a connection's, a job's), never shared between connections.
// - A listing hands out every line the server sent: each entry, or a problem that says why a
//   line gave none. Nothing is dropped in silence; ".", ".." and names holding '/' or NUL never
//   come as entries.
#ifndef KELVOR_LISTING_REMOTE_H
#define KELVOR_LISTING_REMOTE_H

#include <stddef.h>
#include <stdint.h>

#include <string>

// ---- failures

enum RemoteFailureKind {
    kRemoteOk = 0,
    kRemoteRefused,        // the server said no (a 4xx/5xx reply, in `reply`)
    kRemoteLost,           // the control connection dropped, was reset or is out of step
    kRemoteTimedOut,       // the server did not answer in time: the connection is gone
    kRemoteNotResolved,    // the host name has no address
    kRemoteCannotConnect,  // no connection could be made (for a listing: no data connection)
    kRemoteNoGreeting,     // the server took the connection but greeted with no 220
    kRemoteLogin,          // the user name or password was refused
    kRemoteTls,            // TLS could not be had: `tlsReason`
    kRemoteNoMemory,
    kRemoteAborted,        // RemoteAbort ended the call: this and every later one fail so
    kRemoteBadArgument,    // an argument no command can carry (CR, LF, NUL)
    kRemoteUnavailable,    // the client library cannot be used at all (RemoteOpenClient)
};

enum RemoteTlsReason {
    kRemoteTlsNoFailure = 0,
    kRemoteTlsNotOffered,     // required, or offered by FEAT, but AUTH TLS, PBSZ or PROT P refused
    kRemoteTlsHandshake,      // no TLS 1.2+ agreed, or the server broke off
    kRemoteTlsUnknownIssuer,
    kRemoteTlsNameMismatch,
    kRemoteTlsExpired,
    kRemoteTlsNotYetValid,
    kRemoteTlsCertificate,    // refused for another reason
    kRemoteTlsSettings,       // the trust settings cannot be had (the CA file unreadable)
};

struct RemoteFailure {
    RemoteFailureKind kind = kRemoteOk;
    int tlsReason = kRemoteTlsNoFailure;  // kRemoteTls: a RemoteTlsReason
    std::string reply;   // the server's last reply (its last line), control characters as \xNN;
                         // empty when none came with the failure
    std::string words;   // what happened in a few English words: the reply when the server
                         // refused, else "the connection was lost", "timed out", ...
    std::string detail;  // kRemoteTls: the TLS library's words; else the platform's error code
};

// 1 when the failure leaves nothing more to ask on its connection (lost, timed out, aborted).
int RemoteFailureEndsConnection(const RemoteFailure* failure);

// ---- logging in

enum {
    kRemoteTlsAuto = 0,  // AUTH TLS when the server offers it, then a verified certificate
    kRemoteTlsRequire,   // AUTH TLS or fail
    kRemoteTlsNever,
    kRemoteTlsImplicit,  // TLS from the first byte (ftps://)
};

struct RemoteLogin {
    std::string host;      // a name or a numeric address, without brackets
    unsigned port = 21;
    std::string user;      // empty: anonymous
    std::string password;
    int passive = 0;       // passive data connections (else active)
    int tlsMode = kRemoteTlsNever;
    std::string tlsCaFile; // authorities trusted beside the system's ("" none)
    int tlsInsecure = 0;   // skip the certificate and name checks
    int listHidden = 0;    // the names a server hides (vsftpd's and pure-ftpd's dot files)
                           // listed too: LIST -a where the listing is LIST (MLSD lists them
                           // anyway); only where kRemoteCanListHidden
};

// 1 where the implementation speaks FTPS.
extern const int kRemoteHasTls;

// 1 where the implementation can ask the server for hidden names (RemoteLogin::listHidden).
extern const int kRemoteCanListHidden;

// 1 when a connection could be opened with these TLS settings (the CA file read); 0 with
// `*error` set. Without TLS built in, only kRemoteTlsNever passes.
int RemoteCheckTls(const RemoteLogin* login, std::string* error);

// ---- entries

enum RemoteEntryType {
    kRemoteFile = 0,
    kRemoteDirectory,
    kRemoteLink,  // never entered by the walk; `target` where the listing gives it
};

enum RemoteTimePrecision {
    kRemoteTimeNone = 0,  // the listing gave no time
    kRemoteTimeDay,
    kRemoteTimeMinute,
    kRemoteTimeSecond,
};

// One entry as the server described it. The texts point into the implementation's buffer and
// live until the sink call returns.
struct RemoteEntry {
    const char* name;  // the server's bytes; never empty, ".", ".." or with '/' or NUL
    size_t nameLength;
    int type;          // RemoteEntryType
    const char* target;  // a link's target, "" when none given
    size_t targetLength;
    int sizeKnown;
    uint64_t size;
    int sizeApprox;     // 1: the listing gave the size only rounded ("33.5k" from ls -h); 0: exact
    uint64_t time;      // 100 ns units since 1601-01-01, as the listing gave it; 0 when none
    int timePrecision;  // RemoteTimePrecision
    int timeUtc;        // 1: UTC (MLSD); 0: the server's clock as it printed it (LIST)
};

// RemoteProblem::bits: why a line of the listing gave no whole entry.
enum {
    kRemoteProblemLine = 1,  // the line matches no listing form
    kRemoteProblemSize = 2,  // the entry before it is listed, but its size could not be read
    kRemoteProblemTime = 4,  // the entry before it is listed, but its time could not be read
    kRemoteProblemName = 8,  // a name holding '/' or NUL, which no path can carry
    kRemoteProblemLong = 16, // a name or line too long to be handed out whole
    kRemoteProblemCut = 32,  // `text` is only the start of the line or name
};

struct RemoteProblem {
    unsigned bits;
    const char* text;  // the server's bytes (the line, or the name), NUL-free
    size_t length;
};

// Where a listing goes, entry by entry and problem by problem, in the server's order. A call
// returning 0 (memory ran out) ends the listing with kRemoteNoMemory.
struct RemoteSink {
    void* context;
    int (*entry)(void* context, const RemoteEntry* entry);
    int (*problem)(void* context, const RemoteProblem* problem);
};

// ---- the calls

struct RemoteClient;      // what connections share (WinINet's internet handle); one per job
struct RemoteConnection;  // one logged-in control connection

// NULL with `*failure` set (kRemoteUnavailable, kRemoteNoMemory) when FTP cannot be used.
RemoteClient* RemoteOpenClient(RemoteFailure* failure);
// After every connection opened under it is closed.
void RemoteCloseClient(RemoteClient* client);

// Connects and logs in; NULL with `*failure` set. Nothing stays open on failure.
RemoteConnection* RemoteConnect(RemoteClient* client, const RemoteLogin* login,
                                RemoteFailure* failure);

// The server's current directory, whatever its length.
int RemoteCurrentDirectory(RemoteConnection* c, std::string* path, RemoteFailure* failure);

// Changes into `directory` (absolute, or relative to the current directory). An empty text
// changes nothing: WinINet passes it on to the server, which stays where it is or refuses;
// our client stays where it is without asking (CWD needs an argument).
int RemoteChangeDirectory(RemoteConnection* c, const char* directory, RemoteFailure* failure);

// Lists the current directory: every entry whose name matches `search` (NULL or "*.*": all;
// wildcards are matched by the implementation or the server, never by the engine), and every
// problem line whatever `search` says. 1 with the whole listing handed to `sink` (an empty one
// included); 0 with `*failure` set, what the sink got then being no listing.
int RemoteList(RemoteConnection* c, const char* search, const RemoteSink* sink,
               RemoteFailure* failure);

// The directory the change after the coming one will enter (absolute; "" none), so that the
// implementation may send its commands early. A hint only: one not followed costs time, never
// a wrong listing. May do nothing.
void RemoteHintNext(RemoteConnection* c, const char* path);

// ---- several directories at once, by path

// RemoteListPaths' answer for each path.
enum RemotePathResult {
    kRemotePathListed = 0,  // its whole listing went to its sink
    kRemotePathAskAgain,    // not listed so: the caller lists it the usual way (a change into
                            // it, then RemoteList), where any fault of it shows as usual
};

// 1 when `c` may list directories by path, many in one exchange (RemoteListPaths): the
// implementation can, and this connection has shown that such a listing holds what RemoteList's
// holds. `exact` 0: names, types and file sizes must agree; 1: every fact of RemoteEntry as well
// (times, their precision and zone, link targets). 0: list them one by one. What a connection
// answers may change after any of its calls.
int RemoteCanListPaths(RemoteConnection* c, int exact);

// Lists the directories `paths[0..count)` (absolute, the server's bytes), each as RemoteList
// would list it after a change into it: every entry matching `search` (as RemoteList) and every
// problem line, in the server's order, to sinks[i]. results[i] (RemotePathResult) says what
// became of paths[i]. A sink gets its listing only once that listing is known whole and true, so
// a path asked again has had nothing handed to its sink. 1 while the connection stays usable;
// 0 with `*failure` set when it is lost or aborted (every path not listed by then is
// kRemotePathAskAgain). Only after RemoteCanListPaths gave 1 for the same `exact`.
int RemoteListPaths(RemoteConnection* c, const char* const* paths, size_t count,
                    const char* search, int exact, const RemoteSink* sinks, int* results,
                    RemoteFailure* failure);

// From any thread: ends whatever call the connection waits in, and makes every later call fail
// with kRemoteAborted. The connection must still be closed by its owner.
void RemoteAbort(RemoteConnection* c);

// From any thread: every RemoteConnect under `client` still under way fails at once with
// kRemoteAborted, and so does every later one (a walk that has ended needs no more connections,
// and one still logging in would only keep it waiting). May do nothing.
void RemoteStopConnecting(RemoteClient* client);

// 1 when the connection's commands (the login's password among them) went over TLS.
int RemoteUsesTls(RemoteConnection* c);

// Logs out and frees the connection (after an abort too).
void RemoteClose(RemoteConnection* c);

// 1 where a listing cut short by a dropped connection always fails, so that the walk may open
// a new connection and fetch it again; 0 where such a listing may pass for whole (WinINet) and
// only the next call shows the loss: the walk then ends there.
int RemoteReplacesLostConnections(void);

#endif
