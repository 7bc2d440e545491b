// What the trace prints of server bytes: nothing that can drive a terminal.
#include <gtest/gtest.h>

#include <string>

#include "ftpc/trace_text.h"

namespace {

TEST(TraceText, EscapesControlsAndBrokenUtf8) {
    struct {
        std::string in;
        const char* out;
    } cases[] = {
        {"250 CWD command successful.", "250 CWD command successful."},
        {"257 \"/\xe6\x97\xa5\xe6\x9c\xac\" ok", "257 \"/\xe6\x97\xa5\xe6\x9c\xac\" ok"},  // UTF-8 stays
        {"226 \x1b]0;owned\x07 \x1b[2J", "226 \\x1B]0;owned\\x07 \\x1B[2J"},              // OSC, CSI
        {"a\rb\nc\td", "a\\x0Db\\x0Ac\\x09d"},
        {std::string("nul\0here", 8), "nul\\x00here"},
        {"del\x7f", "del\\x7F"},
        {"c1 \xc2\x9b" "2J and \xc2\x85", "c1 \\xC2\\x9B2J and \\xC2\\x85"},  // U+009B is CSI too
        {"nbsp \xc2\xa0 ok", "nbsp \xc2\xa0 ok"},
        {"lone \x9b byte", "lone \\x9B byte"},
        {"cut \xe6\x97", "cut \\xE6\\x97"},
        {"overlong \xc0\xaf \xe0\x80\xaf", "overlong \\xC0\\xAF \\xE0\\x80\\xAF"},
        {"surrogate \xed\xa0\x80", "surrogate \\xED\\xA0\\x80"},
        {"cp932 \x95\x5c", "cp932 \\x95\\x5C"},
        {"back\\slash", "back\\x5Cslash"},
        {"", ""},
    };
    for (auto& c : cases) EXPECT_EQ(TraceText(c.in.data(), c.in.size()), c.out) << c.in;
}

// A reply in a message: controls escaped, every other byte (CP932, a backslash) as it came.
TEST(TraceText, MessageTextEscapesControlsOnly) {
    struct {
        std::string in;
        const char* out;
    } cases[] = {
        {"550 No such file.", "550 No such file."},
        {"226 \x1b]0;owned\x07 \x1b[2J", "226 \\x1B]0;owned\\x07 \\x1B[2J"},
        {"a\rb\nc\td", "a\\x0Db\\x0Ac\\x09d"},
        {std::string("nul\0here", 8), "nul\\x00here"},
        {"del\x7f", "del\\x7F"},
        {"cp932 \x95\x5c \x83\x5c", "cp932 \x95\x5c \x83\x5c"},
        {"back\\slash \xe8\xa1\xa8", "back\\slash \xe8\xa1\xa8"},
        {"", ""},
    };
    for (auto& c : cases) EXPECT_EQ(EscapeControlBytes(c.in.data(), c.in.size()), c.out) << c.in;
}

}  // namespace
