// The recording job host used by the engine tests.
#include "tests/engine/test_host.h"

#include <mutex>

#include "ftp/job.h"
#include "ftp/job_host.h"

// Stands in for the job's user interface: the Host functions append what the job reports to lists
// and counters, and the TestHost functions hand out copies for a test to check. One lock guards
// them all, since the walk may report from another thread than the test's. Records pile up until
// TestHostReset, so a test resets before the run it wants to check.
static std::mutex g_lock;
static std::vector<HostMessage> g_messages;
static std::vector<std::string> g_statuses;
static std::vector<std::string> g_problems;
static std::vector<std::string> g_shownProblems;
static int g_countSum;
static int g_countPosts;
static int g_abortAt;
static void (*g_countHook)(int posts);

void HostListingProblem(const char* text, const char* shown)
{
    std::lock_guard<std::mutex> lock(g_lock);
    g_problems.push_back(text);
    g_shownProblems.push_back(shown);
}

std::vector<std::string> TestHostProblems(void)
{
    std::lock_guard<std::mutex> lock(g_lock);
    return g_problems;
}

std::vector<std::string> TestHostShownProblems(void)
{
    std::lock_guard<std::mutex> lock(g_lock);
    return g_shownProblems;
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
    void (*hook)(int posts);
    int posts;
    {
        std::lock_guard<std::mutex> lock(g_lock);
        g_countSum += delta;
        posts = ++g_countPosts;
        // At or above, since one delta can step past the mark: with a mark of 9, sums of 8 and
        // then 11 still abort.
        if (g_abortAt > 0 && g_countSum >= g_abortAt)
            g_abortRequested = 1;
        hook = g_countHook;
    }
    // Called after the lock is released, on a copy taken under it: the mutex is not recursive, so
    // a hook that asks for TestHostCountSum would otherwise deadlock.
    if (hook)
        hook(posts);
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
    g_shownProblems.clear();
    g_countSum = 0;
    g_countPosts = 0;
    // Disarms the abort, so TestHostAbortAtCount belongs after the reset; g_abortRequested itself
    // is left as it is.
    g_abortAt = 0;
}

void TestHostAbortAtCount(int count)
{
    std::lock_guard<std::mutex> lock(g_lock);
    g_abortAt = count;
}

int TestHostCountPosts(void)
{
    std::lock_guard<std::mutex> lock(g_lock);
    return g_countPosts;
}

void TestHostOnCount(void (*hook)(int posts))
{
    std::lock_guard<std::mutex> lock(g_lock);
    g_countHook = hook;
}
