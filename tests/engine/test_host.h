// A job host for tests: records every message, status text and count change.
#ifndef KELVOR_TESTS_TEST_HOST_H
#define KELVOR_TESTS_TEST_HOST_H

#include <string>
#include <vector>

struct HostMessage {
    std::string text;
    unsigned icon;  // 0 for a bare alert
};

std::vector<HostMessage> TestHostMessages(void);
std::vector<std::string> TestHostStatuses(void);  // "" for a cleared status
int TestHostCountSum(void);
std::vector<std::string> TestHostProblems(void);  // HostListingProblem texts, in English
std::vector<std::string> TestHostShownProblems(void);  // and as the listing words them
void TestHostReset(void);

// Sets g_abortRequested once the count sum reaches `count` (0: never), as a user pressing the
// abort button at a known moment of the walk.
void TestHostAbortAtCount(int count);

// HostPostCount calls so far. With directory lines shown, the walk posts once for each
// directory whose listing it takes and finds entries in.
int TestHostCountPosts(void);

// Calls `hook` (NULL: none) on the walk's thread at each HostPostCount, after the count, with
// the posts so far: a test may hold the writer there. Outside the host's lock; kept by
// TestHostReset.
void TestHostOnCount(void (*hook)(int posts));

#endif
