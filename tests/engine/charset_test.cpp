// String literals reach the program as the platform's bytes: CP932 in the Windows build (also
// where the second byte is 0x5C), UTF-8 natively; the tree glyphs as the listing writes them.
#include <gtest/gtest.h>

#include <string>

#include "listing/text_style.h"

TEST(Charset, LiteralsAreTheBuildsBytes)
{
    struct Case {
        const char* literal;
        const char* cp932;
        const char* utf8;
    } cases[] = {
        {"表", "\x95\x5c", "\xe8\xa1\xa8"},
        {"ソ", "\x83\x5c", "\xe3\x82\xbd"},
        {"能", "\x94\x5c", "\xe8\x83\xbd"},
        {"├─", "\x84\xa5\x84\x9f", "\xe2\x94\x9c\xe2\x94\x80"},
        {"└─", "\x84\xa4\x84\x9f", "\xe2\x94\x94\xe2\x94\x80"},
        {"│  ", "\x84\xa0\x20\x20", "\xe2\x94\x82\x20\x20"},
        {"ﾌｧｲﾙ", "\xcc\xa7\xb2\xd9", "\xef\xbe\x8c\xef\xbd\xa7\xef\xbd\xb2\xef\xbe\x99"},
    };
    for (const Case& c : cases) {
#ifdef _WIN32
        EXPECT_EQ(std::string(c.literal), std::string(c.cp932)) << c.utf8;
#else
        EXPECT_EQ(std::string(c.literal), std::string(c.utf8)) << c.utf8;
#endif
    }
}

TEST(Charset, GlyphSetsOfTheListing)
{
    SetListingTextStyle(1, 1);
    EXPECT_STREQ(g_textStyle.branch, "\x84\xa5\x84\x9f");
    EXPECT_STREQ(g_textStyle.lastBranch, "\x84\xa4\x84\x9f");
    EXPECT_STREQ(g_textStyle.pipe, "\x84\xa0\x20\x20");
    EXPECT_STREQ(g_textStyle.blank, "    ");
    EXPECT_STREQ(g_textStyle.lineEnd, "\r\n");
#ifdef _WIN32
    // the walker's own error text is the same bytes as the compiler makes of it
    EXPECT_STREQ(g_textStyle.badDirectory, "指定ディレクトリを誤っています。");
    EXPECT_STREQ(g_textStyle.tooDeep, "階層が深すぎるため、この下は省略しました。");
#endif
    SetListingTextStyle(0, 0);
    EXPECT_STREQ(g_textStyle.branch, "\xe2\x94\x9c\xe2\x94\x80");
    EXPECT_STREQ(g_textStyle.lineEnd, "\n");
#ifndef _WIN32
    EXPECT_STREQ(g_textStyle.badDirectory, "指定ディレクトリを誤っています。");
    EXPECT_STREQ(g_textStyle.tooDeep, "階層が深すぎるため、この下は省略しました。");
#endif
}
