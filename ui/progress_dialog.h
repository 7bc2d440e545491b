// The modal progress dialog that runs one listing job on a worker thread.
#ifndef KELVOR_UI_PROGRESS_DIALOG_H
#define KELVOR_UI_PROGRESS_DIALOG_H

#include <windows.h>

// Runs the job for g_connectionText and g_outputPath under the progress dialog, owned by
// `owner`. Returns the job's result: 1 when the listing was written and opened, else 0.
int RunProgressDialog(HWND owner);

// The program closes while the job runs (UI thread): the job is asked to end at whatever step
// it is (RequestJobClose), and the dialog ends, returning 0, once the worker has or at the
// latest a second later; a worker still waiting on the network then is left to end with the
// process, its listing's lines written out first.
void CloseDuringJob(void);

// The worker's start routine: `parameter` is the progress dialog, the job's owner window.
DWORD WINAPI ListingThreadProc(LPVOID parameter);

#endif
