// Names as the listing writes them (listing/name_text.h): each decoded by itself, converted to
// the listing's encoding, and what cannot be written so escaped as \xNN, the same in both
// builds (iconv natively, Windows' code pages under Wine).
#include <gtest/gtest.h>

#include <string>

#include "listing/name_text.h"
#include "listing/text_style.h"
#include "platform/platform.h"

namespace {

// Checks how ShownName turns the raw bytes of a server's name into listing text. Each row of
// kNameCases gives both encodings, the bytes and the text expected. The encodings are set through
// shared settings before the call, not passed to it, and the fixture puts them back after each
// row. A separate test covers the spellings that ParseServerNameEncoding accepts.
struct NameCase {
    const char* id;
    ServerNameEncoding server;
    int cp932;  // the listing's encoding: CP932, else UTF-8
    // A hex escape in a literal takes in all hex digits that follow, so rows whose next letter is
    // one, such as "\x80" "b", are split into two literals.
    const char* raw;
    // Escapes show the bytes the server sent, not a code point: the same accented letter is
    // \xC3\xA9 from a UTF-8 name and \xE9 from a Latin-1 one.
    const char* shown;
};

// Under kServerNamesAuto, bytes that are valid UTF-8 are read as UTF-8 and others as CP932. C3 BD
// is valid in both and comes out as one Latin letter; only with CP932 named does it become two
// halfwidth characters. 95 5C is no UTF-8, so auto reads it as 表, while naming UTF-8 leaves it
// escaped.
const NameCase kNameCases[] = {
    {"ascii_as_it_is", kServerNamesAuto, 0, "read me.txt", "read me.txt"},
    {"ascii_as_it_is_in_cp932", kServerNamesAuto, 1, "read me.txt", "read me.txt"},
    {"utf8_to_utf8", kServerNamesAuto, 0, "\xe8\xa1\xa8.txt", "\xe8\xa1\xa8.txt"},
    {"utf8_to_cp932_trail_5c", kServerNamesAuto, 1, "\xe8\xa1\xa8.txt", "\x95\x5c.txt"},
    {"utf8_halfwidth_to_cp932", kServerNamesAuto, 1, "\xef\xbe\x8c\xef\xbd\xa7\xef\xbd\xb2\xef\xbe\x99",
     "\xcc\xa7\xb2\xd9"},
    {"shift_jis_to_utf8", kServerNamesAuto, 0, "\x93\xfa\x96\x7b", "\xe6\x97\xa5\xe6\x9c\xac"},
    {"shift_jis_5c_to_utf8", kServerNamesAuto, 0, "\x95\x5c", "\xe8\xa1\xa8"},
    {"shift_jis_to_cp932_unchanged", kServerNamesAuto, 1, "\x95\x5c\x83\x5c", "\x95\x5c\x83\x5c"},
    // what CP932 cannot hold: the server's bytes, escaped
    {"latin_letter_to_cp932", kServerNamesAuto, 1, "caf\xc3\xa9.txt", "caf\\xC3\\xA9.txt"},
    {"emoji_to_cp932", kServerNamesAuto, 1, "a\xf0\x9f\x98\x80" "b", "a\\xF0\\x9F\\x98\\x80b"},
    {"japanese_kept_beside_escape", kServerNamesAuto, 1, "\xe8\xa1\xa8\xc3\xa9",
     "\x95\x5c\\xC3\\xA9"},
    // CP932 writes 〜 and ～ alike: only ～ reads back as itself
    {"fullwidth_tilde_to_cp932", kServerNamesAuto, 1, "\xef\xbd\x9e", "\x81\x60"},
    {"wave_dash_escaped_in_cp932", kServerNamesAuto, 1, "\xe3\x80\x9c", "\\xE3\\x80\\x9C"},
    // control characters and the backslash: always escaped
    {"tab", kServerNamesAuto, 0, "a\tb", "a\\x09b"},
    {"cr_lf_esc_del", kServerNamesAuto, 0, "\r\n\x1b[0m\x7f", "\\x0D\\x0A\\x1B[0m\\x7F"},
    {"backslash", kServerNamesAuto, 0, "a\\b", "a\\x5Cb"},
    {"backslash_in_cp932", kServerNamesAuto, 1, "a\\b", "a\\x5Cb"},
    {"c1_control_in_utf8", kServerNamesAuto, 0, "a\xc2\x85" "b", "a\\xC2\\x85b"},
    {"control_beside_japanese", kServerNamesAuto, 0, "\xe8\xa1\xa8\t", "\xe8\xa1\xa8\\x09"},
    // neither UTF-8 nor CP932
    {"bytes_of_no_set", kServerNamesAuto, 0, "x\x80\xff", "x\\x80\\xFF"},
    {"lone_lead_byte", kServerNamesAuto, 0, "\x93\xfa\x96", "\xe6\x97\xa5\\x96"},
    // the server's encoding named
    {"latin1_named", kServerNamesLatin1, 0, "caf\xe9", "caf\xc3\xa9"},
    {"latin1_to_cp932", kServerNamesLatin1, 1, "caf\xe9", "caf\\xE9"},
    {"latin1_c1_escaped", kServerNamesLatin1, 0, "\x85", "\\x85"},
    {"euc_jp_named", kServerNamesEucJp, 0, "\xc6\xfc\xcb\xdc", "\xe6\x97\xa5\xe6\x9c\xac"},
    {"euc_jp_to_cp932", kServerNamesEucJp, 1, "\xc6\xfc\xcb\xdc", "\x93\xfa\x96\x7b"},
    {"cp932_named_reads_halfwidth_pair", kServerNamesCp932, 0, "\xc3\xbd",
     "\xef\xbe\x83\xef\xbd\xbd"},
    {"auto_reads_the_same_pair_as_utf8", kServerNamesAuto, 0, "\xc3\xbd", "\xc3\xbd"},
    {"utf8_named_escapes_cp932_bytes", kServerNamesUtf8, 0, "\x95\x5c", "\\x95\\x5C"},
};

class NameText : public ::testing::TestWithParam<NameCase> {
protected:
    void TearDown() override
    {
        // Both settings outlive the test, so without this a row that names Latin-1 or CP932 would
        // change how later tests in the same process read and write names.
        SetServerNameEncoding(kServerNamesAuto);
        SetListingTextStyle(kPlatformListingCp932, kPlatformListingCrlf);
    }
};

TEST_P(NameText, WrittenInTheListingsEncoding)
{
    const NameCase& c = GetParam();
    SetServerNameEncoding(c.server);
    SetListingTextStyle(c.cp932, 0);
    EXPECT_EQ(ShownName(std::string(c.raw)), c.shown);
}

// The id becomes part of the test's name, so googletest needs it to be unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Names, NameText, ::testing::ValuesIn(kNameCases),
                         [](const ::testing::TestParamInfo<NameCase>& info) {
                             return std::string(info.param.id);
                         });

TEST(NameTextSetting, Spellings)
{
    struct {
        // Capitals do not matter, and an encoding can have more than one spelling: "utf-8" and
        // "UTF8" give the same value.
        const char* text;
        int ok;
        ServerNameEncoding encoding;
    } cases[] = {
        {"auto", 1, kServerNamesAuto},     {"utf-8", 1, kServerNamesUtf8},
        {"UTF8", 1, kServerNamesUtf8},     {"cp932", 1, kServerNamesCp932},
        {"Shift_JIS", 1, kServerNamesCp932}, {"euc-jp", 1, kServerNamesEucJp},
        {"latin1", 1, kServerNamesLatin1}, {"ISO-8859-1", 1, kServerNamesLatin1},
        {"koi8-r", 0, kServerNamesAuto},   {"", 0, kServerNamesAuto},
    };
    for (auto& c : cases) {
        ServerNameEncoding e = kServerNamesAuto;
        EXPECT_EQ(ParseServerNameEncoding(c.text, &e), c.ok) << c.text;
        // After a refusal e is not looked at, so the encoding in the "koi8-r" and empty rows only
        // fills the field.
        if (c.ok) {
            EXPECT_EQ(e, c.encoding) << c.text;
        }
    }
}

}  // namespace
