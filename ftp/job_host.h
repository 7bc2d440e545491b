// What the listing job needs from whoever runs it, beyond the walker's own needs
// (listing/walk_host.h): its messages and status text. Each host supplies these at link time.
#ifndef KELVOR_FTP_JOB_HOST_H
#define KELVOR_FTP_JOB_HOST_H

#include "listing/walk_host.h"
#include "platform/platform.h"

// One of the job's messages: a box owned by `owner` with the caption "KELVORFTP", an OK button
// and `icon` (MB_ICONWARNING or MB_ICONERROR).
void HostReport(HWND owner, const char* text, UINT icon);

// Status text of a running job: control 1019 of `owner` and of the main dialog.
void HostSetStatus(HWND owner, const char* text);

// Empties the main dialog's status text.
void HostClearStatus(void);

#endif
