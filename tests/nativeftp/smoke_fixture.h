// Helpers of the native adapter's smoke tests: logins, a whole listing and the current
// directory through listing/remote.h, against the servers of tests/ftpc/smoke_server.h.
#ifndef KELVOR_TESTS_NATIVEFTP_SMOKE_FIXTURE_H
#define KELVOR_TESTS_NATIVEFTP_SMOKE_FIXTURE_H

#include <stdint.h>

#include <map>
#include <string>
#include <vector>

#include "listing/remote.h"
#include "tests/ftpc/smoke_server.h"

// The smoke server's account on host:port.
RemoteLogin SmokeLogin(const std::string& host, unsigned port, int passive,
                       const std::string& password = "pass");

struct Found {
    int type;  // RemoteEntryType
    std::string target;
    int sizeKnown;
    uint64_t size;
    uint64_t time;
    int timePrecision;
    int timeUtc;
};
struct Problem {
    unsigned bits;
    std::string text;
};
struct Listing {
    int ok;  // RemoteList's answer
    RemoteFailure failure;
    std::map<std::string, Found> entries;  // by name
    std::vector<Problem> problems;         // in the server's order
};
// One whole listing; every entry is checked against the contract on its way.
Listing ListAll(RemoteConnection* c, const char* search);

// The current directory, or "<failed KIND: words>".
std::string Pwd(RemoteConnection* c);

#endif
