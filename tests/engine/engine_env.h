// Shared pieces of the engine tests: the fixture's servers, job runs and listing files.
#ifndef KELVOR_TESTS_ENGINE_ENV_H
#define KELVOR_TESTS_ENGINE_ENV_H

#include <string>
#include <vector>

struct TestServer {
    std::string name;  // pureftpd, vsftpd, pyftpdlib
    std::string address;  // host:port
};

// The real servers of the fixture (KELVOR_FTP_SERVERS), and the scripted one.
std::vector<TestServer> RealServers(void);
std::string ScriptedAddress(void);
std::string TestUser(void);
std::string TestPassword(void);

// "address\user\directory\password".
std::string ConnectionFor(const std::string& address, const std::string& directory,
                          const std::string& user, const std::string& password);
std::string ConnectionFor(const TestServer& server, const std::string& directory);

// A fresh path for a listing file in the temporary directory.
std::string ListingPath(const std::string& name);
std::string ReadWhole(const std::string& path);

// Lines joined with the listing's line end, each terminated.
std::string JoinLines(const std::vector<std::string>& lines);

// The listing switches a case sets, in the order of ListingOptions' fields.
struct Opt {
    int list, files, dirs, fileDates, dirDates, sizes, sort, usePattern;
    const char* pattern;
};

// g_options from the built-in defaults with `o` applied.
void Apply(const Opt& o);

// RunListingJob with the given options, no viewer; the recording host reset first.
int RunJob(const std::string& text, const std::string& output);

#endif
