// The job's host on a console: problems on standard error, the job's message and the count kept
// for the run. Their texts carry the server's (its directory's name, entry names, replies), so
// control characters in them are shown escaped, never sent to the terminal.
#include "cli/cli_host.h"

#include <atomic>
#include <mutex>

#include "cli/console.h"
#include "cli/messages.h"
#include "ftp/job_host.h"

static std::mutex g_reportLock;
static std::string g_report;
static std::atomic<int> g_count(0);
static std::atomic<int> g_counting(0);

// The run words the job's failures itself (messages.h), once the job has ended.
void HostReport(HWND owner, const char* text, UINT icon)
{
    (void)owner;
    (void)icon;
    std::lock_guard<std::mutex> lock(g_reportLock);
    g_report = text;
}

std::string CliTakeReport(void)
{
    std::lock_guard<std::mutex> lock(g_reportLock);
    std::string text;
    text.swap(g_report);
    return text;
}

void HostListingProblem(const char* text, const char* shown)
{
    // one line each, whatever the text holds, in the run's language
    std::string line = CliJapanese() ? std::string("kelvorftp-cli: 不完全: ") + shown
                                     : std::string("kelvorftp-cli: incomplete: ") + text;
    ConsoleWriteError(ConsolePrintable(line, 0).c_str());
}

void HostAlert(const char* text)
{
    ConsoleWriteError(ConsolePrintable(text, 1).c_str());
}

// The progress line words the connecting itself.
void HostSetStatus(HWND owner, const char* text)
{
    (void)owner;
    (void)text;
}

void HostClearStatus(void) {}

void HostPostCount(int delta)
{
    g_count += delta;
    g_counting = 1;
}

int CliCounting(void)
{
    return g_counting.load();
}

int CliEntryCount(void)
{
    return g_count.load();
}
