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
std::vector<std::string> TestHostProblems(void);  // HostListingProblem texts
void TestHostReset(void);

// Sets g_abortRequested once the count sum reaches `count` (0: never), as a user pressing the
// abort button at a known moment of the walk.
void TestHostAbortAtCount(int count);

#endif
