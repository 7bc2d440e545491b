// The GUI's side of the job and history hosts: message boxes, status texts and counts.
#include "ftp/job_host.h"
#include "resources/ids.h"
#include "settings/history.h"
#include "ui/app_state.h"

void HostReport(HWND owner, const char* text, UINT icon)
{
    MessageBoxA(owner, text, "KELVORFTP", MB_OK | icon);
}

void HostListingProblem(const char* text, const char* shown)
{
    (void)text, (void)shown;  // the listing itself carries an error line for each problem
}

void HostAlert(const char* text)
{
    MessageBoxA(NULL, text, NULL, MB_OK);
}

void HostSetStatus(HWND owner, const char* text)
{
    SetDlgItemTextA(owner, IDC_STATUS, text);
    if (owner != g_mainDialog)
        SetDlgItemTextA(g_mainDialog, IDC_STATUS, text);
}

void HostClearStatus(void)
{
    SetDlgItemTextA(g_mainDialog, IDC_STATUS, "");
}

void HostPostCount(int delta)
{
    HWND receiver = g_countReceiver;
    if (receiver)
        PostMessageA(receiver, WM_LISTING_COUNT, (WPARAM)delta, 0);
}

void HistoryAlert(const char* text)
{
    MessageBoxA(g_mainDialog, text, NULL, MB_OK);
}
