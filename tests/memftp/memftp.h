// An FTP server in memory behind the engine's calls of listing/remote.h, for tests: link the
// object library kelvor_memftp in place of ${KELVOR_REMOTE}, in either build. A test describes
// a tree and the faults to inject; the calls keep remote.h's contract for everything not
// injected, every call is recorded, and calls that break the contract are noted.
//
// One scenario for the whole process: MemFtpReset() at the start of each test. The calls may
// come from any thread, one test at a time.
#ifndef KELVOR_TESTS_MEMFTP_MEMFTP_H
#define KELVOR_TESTS_MEMFTP_MEMFTP_H

#include <stdint.h>

#include <string>
#include <vector>

#include "listing/remote.h"
#include "platform/platform.h"

// ---- the tree
// Paths are absolute, '/'-separated; each name is raw bytes of any length (any byte but '/' and
// NUL; no "." or ".." pieces). Missing parents are made as directories dated 0. Each directory
// lists its entries in the order they were added. Adding an existing path changes it in place.
// An entry dated 0 is listed without a time (kRemoteTimeNone); any other with its time to the
// second, as the server's clock shows it (not UTC), and with its size; adding it again sets
// these back so.
void MemFtpAddDirectory(const std::string& path, FILETIME written = FILETIME());
void MemFtpAddFile(const std::string& path, uint64_t size = 0, FILETIME written = FILETIME());
// A symbolic link (kRemoteLink) to `target`, listed with the target's length as its size.
void MemFtpAddLink(const std::string& path, const std::string& target,
                   FILETIME written = FILETIME());

// A FILETIME from calendar fields (no time zone: the time as a server lists it).
FILETIME MemFtpTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);

// How the listing describes the entry at `path`, made as a file when missing: the precision of
// its time (RemoteTimePrecision; kRemoteTimeNone hands out time 0), whether that time is UTC,
// and whether its size is known (when not, size 0 is handed out).
void MemFtpDescribeEntry(const std::string& path, int timePrecision, int timeUtc,
                         int sizeKnown = 1);

// A problem (RemoteProblem) in the listing of the directory `path`, in its place among the
// entries: `bits` as kRemoteProblem* and `text` as the line the server sent. Handed out
// whatever the search text.
void MemFtpAddProblem(const std::string& path, unsigned bits, const std::string& text);

// A change into the directory `path` (or through it) is refused (kRemoteRefused).
void MemFtpRefuseDirectory(const std::string& path);

// Listing the directory `path` breaks: after `after` items (entries and problems, as the search
// selects them) have gone to the sink, the listing fails with `kind` (0: at once; past the
// last item: once all went). kRemoteOk takes the break away. A kind that ends a connection
// (kRemoteLost, kRemoteTimedOut) drops the connection the listing went over.
void MemFtpBreakListing(const std::string& path, unsigned after, RemoteFailureKind kind);

// ---- the server's behaviour, written directly by a test after MemFtpReset()
// A refused call (kRemoteRefused, kRemoteLogin, kRemoteNoGreeting) comes with the server's
// reply: `lastReply` when set, else a reply of the server's own ("550 Permission denied.",
// "530 Login incorrect.", "421 Service not available."). The reply is its last line without
// the line end, control characters as \xNN, and a refusal's words are its reply; every other
// failure has the words the real implementations give ("the connection was lost", "the
// server did not answer in time", "the connection was closed", ...).
struct MemFtpServer {
    int openFails = 0;  // RemoteOpenClient fails (kRemoteUnavailable)
    // RemoteConnect fails with this kind (kRemoteOk: logs in), and with this reply ("": the
    // server's own, for a kind that comes with one)
    RemoteFailureKind connectFails = kRemoteOk;
    std::string connectReply;
    std::string loginDirectory = "/";  // where a connection starts; missing: kRemoteLogin
    // Calls are numbered from 1 in the order they arrive, as in MemFtpCalls(). From call
    // number `dropAtCall` on (0: never), every call but RemoteOpenClient, RemoteAbort,
    // RemoteClose and RemoteCloseClient fails with kRemoteLost, as after the server went away.
    unsigned dropAtCall = 0;
    // The connection that call number `dropConnectionAtCall` goes over is dropped: it and every
    // later call on that connection fail with kRemoteLost; other connections go on.
    unsigned dropConnectionAtCall = 0;
    // The call numbered `failCall` alone (0: none) fails with `failKind`, whatever it is; a kind
    // that ends a connection drops the call's connection too.
    unsigned failCall = 0;
    RemoteFailureKind failKind = kRemoteRefused;
    // RemoteCurrentDirectory: refused; or answering `pwdText` wherever the connection stands.
    int pwdRefused = 0;
    int pwdOverride = 0;
    std::string pwdText;
    std::string lastReply;  // the reply of every refused call ("": the server's own)
    // Connections open at once (0: no limit); one more is refused (kRemoteRefused,
    // "421 Too many connections.").
    unsigned connectionsMax = 0;
    // What RemoteReplacesLostConnections() returns: 0 plays WinINet's answer. Listings fail
    // honestly either way.
    int replacesLostConnections = 1;
    // Names starting with '.' are listed only over connections whose login asked listHidden,
    // as vsftpd's LIST hides them from a LIST without -a.
    int hidesDotNames = 0;
    // When set, called as each call arrives (under the server's lock: it must not call the
    // server); what it returns is kept as the call's `mark`.
    unsigned (*mark)(void) = NULL;

    // Directories listed by path (RemoteCanListPaths, RemoteListPaths). RemoteCanListPaths
    // answers `listPaths`: 0 (the default) never: each directory is listed one by one, as by a
    // client that cannot or has not shown that it can; 1 always on a
    // connection not dropped or aborted, 2 only once the connection has listed a directory
    // with RemoteList (as a client that proves such listings first); for `exact` 1 only where
    // `listPathsExact` too. RemoteListPaths lists each path as RemoteList would after a change
    // into it, and asks again for a path that is missing, refused, no directory, has a
    // MemFtpBreakListing, or is in `askAgain` (as given). Injected faults hit it as any call
    // (every path asked again).
    int listPaths = 0;
    int listPathsExact = 1;
    std::vector<std::string> askAgain;
    // The RemoteListPaths call numbered `loseBatch` among them (from 1; 0: none) lists its
    // first `loseBatchAfter` paths, then its connection drops (kRemoteLost): the rest are asked
    // again.
    unsigned loseBatch = 0;
    unsigned loseBatchAfter = 0;
    // When set, called unlocked before each path of every RemoteListPaths call is handed out,
    // with the call's number among them (from 1) and the paths handed out so far (a test may
    // abort the walk from here).
    void (*inBatch)(unsigned batch, size_t handedOut) = NULL;
};

extern MemFtpServer g_memFtp;

// Back to an empty tree (only "/"), default behaviour, nothing recorded; whatever is still
// open is freed.
void MemFtpReset(void);

// ---- what the server received
struct MemFtpCall {
    std::string name;  // "RemoteChangeDirectory", ...
    // The arguments as text: RemoteConnect "host port user password passive"; RemoteChangeDirectory
    // the directory; RemoteList the search text ("(null)" for NULL); RemoteCanListPaths `exact`;
    // RemoteListPaths `exact`, the search text, then each path, ' ' between; the others "".
    std::string args;
    std::vector<std::string> paths;   // RemoteListPaths: the paths asked for
    std::vector<std::string> listed;  // and those listed (the rest asked again), in order
    unsigned connection;         // the connection it went over (RemoteConnect: the one it
                                 // opened), numbered from 1 in the order opened; 0: none
    int ok;                      // the call succeeded (so far, while under way)
    RemoteFailureKind failure;   // its failure's kind when it failed
    unsigned returnsBefore;      // calls that had returned when it arrived
    unsigned returnOrder;        // its place among the returns, from 1; 0 while under way
    unsigned mark;               // g_memFtp.mark's value as it arrived (0 without one)
};

std::vector<MemFtpCall> MemFtpCalls(void);
// "name args" of each call, in order; only those named `name` when it is not NULL.
std::vector<std::string> MemFtpCallLines(const char* name = NULL);

// RemoteHintNext on each connection: the hint given before a change names the change after it.
// Hints followed so, and hints another change came after instead.
struct MemFtpHintCounts {
    unsigned followed;
    unsigned missed;
};
MemFtpHintCounts MemFtpHints(void);

// Clients and connections handed out and not closed yet.
int MemFtpOpenClients(void);
int MemFtpOpenConnections(void);

// Every breach of remote.h's contract seen since the reset, in words: a call on a closed or
// unknown connection or client, two calls at once on one connection, a client closed before
// its connections, a NULL where the contract wants something.
std::vector<std::string> MemFtpBreaches(void);

// Waits until at least `listings` listings have come back (RemoteList calls returned, and
// directories RemoteListPaths listed) and no call is under way on any connection; 0 when that
// has not come in `timeoutSeconds`.
int MemFtpWaitForQuiet(unsigned listings, unsigned timeoutSeconds);

#endif
