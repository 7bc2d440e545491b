// The recording job host used by the engine tests.
#include "tests/engine/test_host.h"

#include <mutex>

#include "ftp/job.h"
#include "ftp/job_host.h"

static std::mutex g_lock;
static std::vector<HostMessage> g_messages;
static std::vector<std::string> g_statuses;
static std::vector<std::string> g_problems;
static int g_countSum;
static int g_abortAt;

void HostListingProblem(const char* text)
{
    std::lock_guard<std::mutex> lock(g_lock);
    g_problems.push_back(text);
}

std::vector<std::string> TestHostProblems(void)
{
    std::lock_guard<std::mutex> lock(g_lock);
    return g_problems;
}

void HostReport(HWND, const char* text, UINT icon)
{
    std::lock_guard<std::mutex> lock(g_lock);
    g_messages.push_back({text, icon});
}

void HostAlert(const char* text)
{
    std::lock_guard<std::mutex> lock(g_lock);
    g_messages.push_back({text, 0});
}

void HostSetStatus(HWND, const char* text)
{
    std::lock_guard<std::mutex> lock(g_lock);
    g_statuses.push_back(text);
}

void HostClearStatus(void)
{
    std::lock_guard<std::mutex> lock(g_lock);
    g_statuses.push_back("");
}

void HostPostCount(int delta)
{
    std::lock_guard<std::mutex> lock(g_lock);
    g_countSum += delta;
    if (g_abortAt > 0 && g_countSum >= g_abortAt)
        g_abortRequested = 1;
}

std::vector<HostMessage> TestHostMessages(void)
{
    std::lock_guard<std::mutex> lock(g_lock);
    return g_messages;
}

std::vector<std::string> TestHostStatuses(void)
{
    std::lock_guard<std::mutex> lock(g_lock);
    return g_statuses;
}

int TestHostCountSum(void)
{
    std::lock_guard<std::mutex> lock(g_lock);
    return g_countSum;
}

void TestHostReset(void)
{
    std::lock_guard<std::mutex> lock(g_lock);
    g_messages.clear();
    g_statuses.clear();
    g_problems.clear();
    g_countSum = 0;
    g_abortAt = 0;
}

void TestHostAbortAtCount(int count)
{
    std::lock_guard<std::mutex> lock(g_lock);
    g_abortAt = count;
}
