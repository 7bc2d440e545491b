// Search texts matched by the client, as Windows matches them.
#include <gtest/gtest.h>

#include <string>

#include "ftpc/name_match.h"

namespace {

// Checks the client's search-text matcher in two ways: a table of chosen patterns and names with
// the expected answers, and a comparison with a small recursive matcher over every short text of
// two alphabets. The table adds what those alphabets leave out, such as bytes outside ASCII and a
// pattern with many stars that is costly for plain backtracking. A separate test pins which search
// texts count as matching everything.
TEST(NameMatch, Table) {
    struct {
        const char* pattern;
        const char* name;
        int match;
    } cases[] = {
        {"*.*", "a.txt", 1},        {"*.*", "noext", 1},      {"*.*", ".hidden", 1},
        {"*.txt", "A.TXT", 1},      {"*.TXT", "b.txt", 1},    {"*.txt", "a.txt.gz", 0},
        {"*.txt", "txt", 0},        {"a*.*", "abc", 1},       {"a*.*", "bc", 0},
        {"a.*", "a", 1},            {"a.*", "ab", 0},         {"a.*", "a.b", 1},
        {"?", "x", 1},              {"?", "xy", 0},           {"?", "", 0},
        {"??.c", "ab.c", 1},        {"*b*", "abc", 1},        {"*b*", "ac", 0},
        {"*", "", 1},               {"**x", "yyx", 1},        {"*.", "name", 1},
        {"exact", "EXACT", 1},      {"exact", "exactly", 0},  {"\xe8\xa1\xa8*", "\xe8\xa1\xa8x", 1},
        {"\xc3\xa9*", "\xc3\x89", 0},  // only ASCII letters are folded
        {"*a*a*a*a*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", 0},
    };
    for (auto& c : cases)
        EXPECT_EQ(MatchSearchText(c.pattern, c.name), c.match) << c.pattern << " vs " << c.name;
}

TEST(NameMatch, EverythingTexts) {
    EXPECT_TRUE(SearchTextMatchesAll(NULL));
    EXPECT_TRUE(SearchTextMatchesAll(""));
    EXPECT_TRUE(SearchTextMatchesAll("*"));
    EXPECT_TRUE(SearchTextMatchesAll("*.*"));
    EXPECT_FALSE(SearchTextMatchesAll("*.txt"));
    // A name without a dot fails here: once the first star has taken it all, ".*.*" is left, and
    // its second dot cannot match the end of a name.
    EXPECT_FALSE(SearchTextMatchesAll("*.*.*"));
}

// A plainly recursive matcher of the same rules, for an exhaustive comparison.
int Reference(const char* p, const char* n) {
    if (*p == 0) return *n == 0;
    // The star either ends here or takes one more character and stays in force.
    if (*p == '*') return Reference(p + 1, n) || (*n && Reference(p, n + 1));
    if (*n == 0) {
        // Only a trailing ".*" (or "*") may match the end of the name.
        if (*p != '.') return 0;
        // Pattern "a.*" with name "a" gets here with ".*" left and matches; "a.b" with "a" stops
        // at the 'b' and fails.
        for (const char* q = p + 1; *q; q++)
            if (*q != '*') return 0;
        return 1;
    }
    if (*p == '?' || tolower((unsigned char)*p) == tolower((unsigned char)*n)) return Reference(p + 1, n + 1);
    return 0;
}

void AllStrings(const std::string& alphabet, size_t maxLength, std::vector<std::string>* out) {
    out->push_back("");
    // The vector grows while it is walked, so the size is read again each round and entries are
    // reached by index: a reference or iterator would not survive push_back.
    for (size_t i = 0; i < out->size(); i++) {
        if ((*out)[i].size() == maxLength) continue;
        for (char c : alphabet) out->push_back((*out)[i] + c);
    }
}

// Four letters up to length 5 give 1365 patterns and up to length 4 give 341 names, 465465 pairs
// in all.
TEST(NameMatch, AgreesWithReferenceOnAllShortTexts) {
    std::vector<std::string> patterns, names;
    AllStrings("a.*?", 5, &patterns);
    AllStrings("aA.b", 4, &names);
    for (const std::string& p : patterns)
        for (const std::string& n : names)
            ASSERT_EQ(MatchSearchText(p.c_str(), n.c_str()), Reference(p.c_str(), n.c_str()))
                << "pattern '" << p << "' name '" << n << "'";
}

}  // namespace
