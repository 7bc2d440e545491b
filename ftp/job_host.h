// What the job and the walker need from whoever runs them: the GUI's dialogs, the console
// front end or a test. Each host supplies these at link time.
#ifndef KELVOR_FTP_JOB_HOST_H
#define KELVOR_FTP_JOB_HOST_H

#include "platform/platform.h"

// One of the job's messages: a box owned by `owner` with the caption "KELVORFTP", an OK button
// and `icon` (MB_ICONWARNING or MB_ICONERROR).
void HostReport(HWND owner, const char* text, UINT icon);

// A bare box without caption text or owner ("GlobalAlloc" when memory runs out).
void HostAlert(const char* text);

// Status text of a running job: control 1019 of `owner` and of the main dialog.
void HostSetStatus(HWND owner, const char* text);

// Empties the main dialog's status text.
void HostClearStatus(void);

// A signed change of the running entry count (WM_LISTING_COUNT to the count receiver).
// Called on the worker thread; must never block on the user-interface thread.
void HostPostCount(int delta);

#endif
