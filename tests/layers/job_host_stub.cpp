// What ftp/job_host.h says the host supplies, doing nothing: the layer checks link with it.
#include "ftp/job_host.h"

void HostReport(HWND owner, const char* text, UINT icon)
{
    (void)owner;
    (void)text;
    (void)icon;
}

void HostSetStatus(HWND owner, const char* text)
{
    (void)owner;
    (void)text;
}

void HostClearStatus(void)
{
}
