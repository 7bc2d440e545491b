// --exclude's shell patterns: whole names, case counting, characters rather than bytes.
#include <gtest/gtest.h>

#include <string>

#include "listing/name_pattern.h"

TEST(NamePattern, MatchesWholeNamesAsTheShellDoes)
{
    struct Case {
        const char* pattern;
        const char* name;
        int matches;
    } cases[] = {
        {"*.txt", "a.txt", 1},
        {"*.txt", "a.txt.bak", 0},  // the whole name
        {"*.txt", ".txt", 1},       // a leading '.' is no exception
        {"*", "", 1},
        {"*", ".hidden", 1},
        {".*", ".git", 1},
        {".*", "git", 0},
        {"a*b*c", "aXbYc", 1},
        {"a*b*c", "abcbc", 1},
        {"a*b*c", "abcb", 0},
        {"*a*a*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", 0},  // no blow-up
        {"?.gif", "z.gif", 1},
        {"?.gif", "zz.gif", 0},
        {"??", "a", 0},
        {"README", "readme", 0},  // case counts
        {"node_modules", "node_modules", 1},
        {"node_modules", "node_modules2", 0},
        {"[abc].txt", "b.txt", 1},
        {"[abc].txt", "d.txt", 0},
        {"[a-c]x", "cx", 1},
        {"[a-c]x", "Cx", 0},
        {"[!a-c]x", "dx", 1},
        {"[^a-c]x", "ax", 0},
        {"[]]", "]", 1},          // ']' first is one of the set
        {"[!]]", "a", 1},
        {"[a-]", "-", 1},         // '-' last is itself
        {"[x", "[x", 1},          // no ']': the '[' is itself
        {"\\*", "*", 1},          // escaped
        {"\\*", "a", 0},
        {"[\\]]", "]", 1},
        {"a\\", "a\\", 1},        // a '\' at the end is itself
        {"", "", 1},
        {"", "a", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MatchNamePattern(c.pattern, c.name, 0), c.matches)
            << "\"" << c.pattern << "\" on \"" << c.name << "\"";
}

TEST(NamePattern, OneCharacterIsAWholeUtf8OrCp932Character)
{
    struct Case {
        const char* pattern;
        const char* name;
        int cp932;
        int matches;
    } cases[] = {
        // the UTF-8 cases as UTF-8 bytes, whatever the compiler makes of literals (CP932 on
        // Windows)
        {u8"?.txt", u8"表.txt", 0, 1},                 // three bytes, one character
        {u8"???.txt", u8"表.txt", 0, 0},
        {u8"[表裏].txt", u8"裏.txt", 0, 1},
        {u8"[あ-ん]", u8"か", 0, 1},                    // a range of code points
        {u8"[あ-ん]", u8"カ", 0, 0},
        {"?", "\xff", 0, 1},                        // a byte that is no UTF-8: one character
        {"?", "\x95\x5c", 1, 1},                    // 表 in CP932, its trail byte a backslash
        {"?", "\x95\x5c", 0, 0},                    // the same bytes read as UTF-8: two
        {"\x95\x5c*", "\x95\x5c.txt", 1, 1},        // not an escape in CP932
        {"[\x88\x9f-\x88\xa0]", "\x88\x9f", 1, 1},  // a range of CP932 pairs
    };
    for (const Case& c : cases)
        EXPECT_EQ(MatchNamePattern(c.pattern, c.name, c.cp932), c.matches)
            << "\"" << c.pattern << "\" on \"" << c.name << "\" cp932 " << c.cp932;
}
