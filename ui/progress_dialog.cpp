// The progress dialog (dialog 104): starts the worker, scrolls "Searching..." through its
// caption, shows and relays the running count, offers abort, and closes once the worker ended
// or, when the program closes, once the worker has had a moment to end.
#include "ui/progress_dialog.h"

#include "ftp/job.h"
#include "resources/ids.h"
#include "settings/history.h"
#include "ui/app_state.h"
#include "ui/window_geometry.h"

static const UINT_PTR kTimerId = 1;
static const UINT kTimerPeriodMs = 100;
// How long a close waits for the worker. Windows' WinINet ends the job's network call as soon
// as the job closes its handle; Wine's only when the server answers or its 30 s time-out ends.
static const DWORD kCloseWaitMs = 1000;

// State of the one progress dialog; the main dialog is disabled while it is open, so there is
// never more than one.
static char s_marquee[64];
static int s_marqueeLength;
static int s_scrollOffset;
static int s_total;
static HANDLE s_worker;
static int s_closing;       // the program closes: the job was asked to end
static DWORD s_closeAskedAt;

DWORD WINAPI ListingThreadProc(LPVOID parameter)
{
    return (DWORD)RunListingJob((HWND)parameter, g_connectionText, g_outputPath);
}

static BOOL StartWorker(HWND dialog)
{
    s_marqueeLength = wsprintfA(s_marquee, "               %s", "Searching...");
    s_scrollOffset = 0;
    s_total = 0;
    s_closing = 0;
    g_countReceiver = dialog;
    s_worker = CreateThread(NULL, 0, ListingThreadProc, (LPVOID)dialog, 0, NULL);
    if (!s_worker)
        return FALSE;
    SetTimer(dialog, kTimerId, kTimerPeriodMs, NULL);
    return TRUE;
}

static void OnTimer(HWND dialog)
{
    SetWindowTextA(dialog, s_marquee + s_scrollOffset);
    s_scrollOffset += 2;
    if (s_scrollOffset >= s_marqueeLength)
        s_scrollOffset = 0;
    // The worker's end is only ever learnt here: the UI thread never blocks on it.
    DWORD exitCode = 0;
    if (WaitForSingleObject(s_worker, 1) == WAIT_TIMEOUT) {
        if (!s_closing || GetTickCount() - s_closeAskedAt < kCloseWaitMs)
            return;
        // A call that cannot be cut short: the worker is left to end with the process, which
        // closes now, and the lines it wrote reach the file first. Its result is no listing.
        FlushJobListing();
    } else {
        GetExitCodeThread(s_worker, &exitCode);
    }
    KillTimer(dialog, kTimerId);
    CloseHandle(s_worker);
    s_worker = NULL;
    g_countReceiver = NULL;
    EndDialog(dialog, (INT_PTR)exitCode);
}

static void OnCount(HWND dialog, int delta)
{
    char text[16];
    s_total += delta;
    wsprintfA(text, "%d", s_total);
    SetDlgItemTextA(dialog, IDC_STATUS, text);
    PostMessageA(g_mainDialog, WM_LISTING_COUNT, (WPARAM)s_total, 0);
}

static INT_PTR CALLBACK ProgressDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    switch (message) {
    case WM_INITDIALOG:
        // The template has no place of its own: the dialog stands over the middle of its owner.
        CentreOver(dialog, GetWindow(dialog, GW_OWNER));
        if (!StartWorker(dialog)) {
            g_countReceiver = NULL;
            EndDialog(dialog, 0);
        }
        return TRUE;
    case WM_TIMER:
        if (wParam == kTimerId)
            OnTimer(dialog);
        return TRUE;
    case WM_LISTING_COUNT:
        OnCount(dialog, (int)wParam);
        return TRUE;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDC_ABORT:
            RequestJobAbort();
            return TRUE;
        case IDC_PROGRESS_RUN:
            return TRUE;
        }
        // Esc (IDCANCEL) included: the dialog only ever ends when the worker has.
        return FALSE;
    }
    return FALSE;
}

void CloseDuringJob(void)
{
    if (!s_closing) {
        s_closing = 1;
        s_closeAskedAt = GetTickCount();
    }
    RequestJobClose();
}

int RunProgressDialog(HWND owner)
{
    return (int)DialogBoxParamA(g_instance, MAKEINTRESOURCEA(IDD_PROGRESS), owner, ProgressDialog, 0);
}
