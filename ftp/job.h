// One complete listing: from the connection text to the listing file, opened for the user.
#ifndef KELVOR_FTP_JOB_H
#define KELVOR_FTP_JOB_H

#include <atomic>

#include "platform/platform.h"

// 1 asks the walker to stop. Set by the front end, cleared by the job before it opens the file.
extern std::atomic<int> g_abortRequested;

// Flags for InternetConnectA: 1 as the program passes it (active mode), or
// INTERNET_FLAG_PASSIVE for passive data connections.
extern DWORD g_connectFlags;

// 1 when the finished listing is opened with the desktop's default program (the GUI always does;
// the console only when asked).
extern int g_openWhenDone;

// Runs the job on the calling (worker) thread. `owner` owns every message (see job_host.h).
// Returns 1 when the listing was written (and opened, if asked), 0 otherwise.
int RunListingJob(HWND owner, const char* connectionText, const char* outputPath);

// Opens `path` with the shell's "open" verb; the started process, or NULL.
HANDLE OpenInViewer(const char* path);

// The default listing path: the temporary-files directory followed by "KelvorFTP_Temp.txt".
// Returns 0 when it does not fit `size` bytes.
int MakeDefaultOutputPath(char* out, unsigned size);

#endif
