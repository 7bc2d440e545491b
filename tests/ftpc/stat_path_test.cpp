// Which paths may go to a server as STAT's argument (ftp_stat.h): none it could read as an
// option, a pattern or two arguments.
#include <gtest/gtest.h>

#include "ftpc/ftp_stat.h"

struct PathCase {
    const char* path;
    int usable;
};

TEST(StatPath, Table) {
    const PathCase kCases[] = {
        {"/", 1},
        {"/pub", 1},
        {"/pub/docs", 1},
        {"/a.b/c-d/e~f/.dot", 1},
        {"/\xe6\x97\xa5\xe6\x9c\xac", 1},  // UTF-8 bytes go as they are
        {"", 0},
        {"pub", 0},            // relative
        {"/pub/", 0},          // a trailing '/'
        {"//pub", 0},          // an empty component
        {"/pub/./docs", 0},
        {"/pub/..", 0},
        {"/-la", 0},           // an option
        {"/pub/-x", 0},
        {"/~user", 0},         // a home directory
        {"/with space", 0},    // pure-ftpd reads two arguments
        {"/trailing ", 0},
        {"/a*", 0},            // patterns
        {"/a?", 0},
        {"/[ab]", 0},
        {"/a]", 0},
        {"/{a,b}", 0},
        {"/back\\slash", 0},
        {"/cr\r", 0},          // a command of its own
        {"/lf\nSTAT /", 0},
        {"/tab\t", 0},
        {"/del\x7f", 0},
    };
    for (const auto& k : kCases) EXPECT_EQ(FtpStatPathUsable(k.path, 0), k.usable) << k.path;
    std::string longest = "/" + std::string(kCommandMax, 'n');
    EXPECT_EQ(FtpStatPathUsable(longest.c_str(), 0), 0);
}

// Where a path holding a space is proven to reach STAT whole, the space alone is let through.
TEST(StatPath, SpacesOnceProven) {
    const PathCase kCases[] = {
        {"/with space", 1},
        {"/trailing ", 1},
        {"/dir 03 with space/sub", 1},
        {"/a b/-x", 0},
        {"/a b/*", 0},
        {"/a b\t", 0},
        {"/a b/", 0},
    };
    for (const auto& k : kCases) EXPECT_EQ(FtpStatPathUsable(k.path, 1), k.usable) << k.path;
}
