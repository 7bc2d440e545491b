// The job's host on a console: messages on standard error, status and count kept for the
// progress line.
#include "cli/cli_host.h"

#include <atomic>
#include <mutex>

#include "cli/console.h"
#include "ftp/job_host.h"

static std::mutex g_statusLock;
static std::string g_status;
static std::atomic<int> g_count(0);
static std::atomic<int> g_counting(0);

void HostReport(HWND owner, const char* text, UINT icon)
{
    (void)owner;
    (void)icon;
    ConsoleWriteError(text);
}

void HostListingProblem(const char* text)
{
    ConsoleWriteError((std::string("kelvorftp-cli: incomplete: ") + text).c_str());
}

void HostAlert(const char* text)
{
    ConsoleWriteError(text);
}

void HostSetStatus(HWND owner, const char* text)
{
    (void)owner;
    std::lock_guard<std::mutex> lock(g_statusLock);
    g_status = text;
}

void HostClearStatus(void)
{
    std::lock_guard<std::mutex> lock(g_statusLock);
    g_status.clear();
}

void HostPostCount(int delta)
{
    g_count += delta;
    g_counting = 1;
}

std::string CliStatusText(void)
{
    std::lock_guard<std::mutex> lock(g_statusLock);
    return g_status;
}

int CliCounting(void)
{
    return g_counting.load();
}

int CliEntryCount(void)
{
    return g_count.load();
}
