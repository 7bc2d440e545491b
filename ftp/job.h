// One complete listing: from the connection text to the listing file, opened for the user.
#ifndef KELVOR_FTP_JOB_H
#define KELVOR_FTP_JOB_H

#include <string>

#include "listing/remote.h"
#include "listing/walk_host.h"  // g_abortRequested, which the front ends set
#include "listing/walker.h"
#include "platform/platform.h"

// Where a job connects, as whom, and what it lists: the connection text's fields once split, or
// a URL's as they are.
struct JobLogin {
    std::string server;     // as the user wrote it ("host", "host:port", "[v6]:port"), for messages
    RemoteLogin remote;     // remote.port 0: the server's port could not be read
    std::string directory;  // the directory field, as typed
};

// 1 when the finished listing is opened with the desktop's default program (the GUI always does;
// the console only when asked).
extern int g_openWhenDone;

// How the last job's walk went (listing/walker.h): problems > 0 means the listing written is
// incomplete. Reset when a job starts; read after RunListingJob returns.
extern WalkOutcome g_lastWalk;

// Why the last job failed, for a front end that words its messages itself (the console); the
// job's own messages still go to HostReport as the GUI shows them. Set by RunListingJob.
enum JobFailureKind {
    kJobOk,
    kJobBadText,            // the connection text lacks a field
    kJobNoInternet,         // the FTP client cannot be used (RemoteOpenClient failed)
    kJobBadPort,            // the port is no number from 1 to 65535
    kJobCannotConnect,      // connecting or logging in failed: `remote`
    kJobNoServerDirectory,  // PWD failed
    kJobNoDirectory,        // the directory cannot be entered: `remote`
    kJobNoWayBack,          // the start directory cannot be entered again
    kJobCannotOpenOutput,
    kJobWriteFailed,
    kJobCannotOpenViewer,
    kJobAborted,            // stopped by RequestJobAbort
};
struct JobFailure {
    JobFailureKind kind;
    RemoteFailure remote;  // the failed call's record: its kind, the server's reply, the words
    std::string host;      // as connected to, and its port
    unsigned port;
    std::string directory;  // the directory asked for; kJobNoWayBack: the start directory
    std::string user;       // as logged in ("" or "anonymous": anonymous)
    int fileError;          // kJobCannotOpenOutput, kJobWriteFailed: errno then (0 unknown)
};
extern JobFailure g_lastFailure;

// 1 when the last job logged in with a user name and password (not anonymously) over a
// connection without TLS although the login allowed TLS (kRemoteTlsAuto): the server offered
// none, so the password went in the clear. Reset when a job starts.
extern int g_lastLoginInTheClear;

// Runs the job on the calling (worker) thread. `owner` owns every message (see job_host.h).
// Returns 1 when the listing was written (and opened, if asked), 0 otherwise. A walk cut short
// still writes and opens what it has, then says so in a warning box.
// The connection text is split at its separators (connection_text.h) and logs in as the
// Windows program always has: active mode, no TLS.
int RunListingJob(HWND owner, const char* connectionText, const char* outputPath);

// The same job for a login already split (the command line's URL, its fields as they are).
int RunLoginJob(HWND owner, const JobLogin* login, const char* outputPath);

// Connections a walk may use at once (each on its own thread): the walk's own and more opened
// as it needs them; 1 walks strictly sequentially. Default 8.
extern int g_connections;

// Asks the running job to stop: sets g_abortRequested and, once the walk runs, aborts its
// connections, so that a call waiting on the network returns at once; the lines written so far
// stay. Any thread. Returns 1 when a walk was running (the job ends soon, its listing kept),
// 0 when the job had not started walking (it drops the request while it connects).
int RequestJobAbort(void);

// The program closes while a job runs: the job ends at whatever step it is (connecting
// included, once the connection's login has returned), keeps the lines it wrote, opens no
// viewer, shows no message and returns 0, so no history changes. Any thread.
void RequestJobClose(void);

// Writes out what the running job's listing stream holds, for a front end that must end the
// process before the job has closed its file (a second Ctrl+C): the lines written so far reach
// the file. Any thread but never a signal handler; while the job closes the file it waits for
// the close. Nothing to do before the file is open or after it is closed.
void FlushJobListing(void);

// Opens `path` with the shell's "open" verb; the started process, or NULL.
HANDLE OpenInViewer(const char* path);

// The default listing path: the temporary-files directory followed by "KelvorFTP_Temp.txt".
// Returns 0 when it does not fit `size` bytes.
int MakeDefaultOutputPath(char* out, unsigned size);

#endif
