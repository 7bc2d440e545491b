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
void TestHostReset(void);

#endif
