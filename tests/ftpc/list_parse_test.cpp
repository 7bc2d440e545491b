// Listing-line parsers against lines as real servers print them, and lines that must be skipped.
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <random>
#include <string>
#include <vector>

#include "ftpc/filetime.h"
#include "ftpc/list_parse.h"

namespace {

enum Dialect { kMlsd, kList };

struct LineCase {
    const char* id;
    Dialect dialect;
    const char* line;
    const char* name;  // NULL: the line must be skipped
    int dir;
    uint64_t size;
    const char* time;  // "YYYY-MM-DD hh:mm:ss.mmm", or "" for none
};

// 2024-06-15 12:00:00 UTC: "recent" dates are placed relative to it.
const int64_t kNow = 1718452800;

const LineCase kCases[] = {
    // MLSD (RFC 3659); pyftpdlib's and pure-ftpd's lines as they sent them
    {"mlsd_pyftpdlib_file", kMlsd,
     "type=file;size=156;perm=r;modify=20071029155301;unique=8012; music.mp3", "music.mp3", 0, 156,
     "2007-10-29 15:53:01.000"},
    {"mlsd_pyftpdlib_dir", kMlsd, "type=dir;size=0;perm=el;modify=20071127230206;unique=801e33; ebooks",
     "ebooks", 1, 0, "2007-11-27 23:02:06.000"},
    {"mlsd_pureftpd_dir_with_spaces", kMlsd,
     "type=dir;sizd=4096;modify=20261220031643;UNIX.mode=0755;UNIX.uid=0;UNIX.gid=0;unique=fe00ga7e029; sub dir",
     "sub dir", 1, 0, "2026-12-20 03:16:43.000"},
    {"mlsd_pureftpd_big_file", kMlsd,
     "type=file;size=5368709120;modify=20261220031643;UNIX.mode=0644;UNIX.uid=0;UNIX.gid=0;unique=fe00ga7e02f; big.bin",
     "big.bin", 0, 5368709120ULL, "2026-12-20 03:16:43.000"},
    {"mlsd_pureftpd_slink_is_not_dir", kMlsd,
     "type=OS.unix=slink:;size=2;modify=20261220031643;UNIX.mode=0777;UNIX.uid=0;UNIX.gid=0;unique=fe00ga7e02d; link2dir",
     "link2dir", 0, 2, "2026-12-20 03:16:43.000"},
    {"mlsd_pureftpd_skip_cdir", kMlsd,
     "type=cdir;sizd=4096;modify=20261220031643;UNIX.mode=0755;UNIX.uid=0;UNIX.gid=0;unique=fe00ga7e028; .",
     NULL, 0, 0, ""},
    {"mlsd_pureftpd_skip_pdir", kMlsd,
     "type=pdir;sizd=4096;modify=20261220031643;UNIX.mode=0755;UNIX.uid=0;UNIX.gid=0;unique=fe00ga7e028; ..",
     NULL, 0, 0, ""},
    {"mlsd_proftpd_fact_order", kMlsd,
     "modify=20210115123400;perm=adfr;size=10;type=file;unique=FD00U1234;UNIX.group=0;UNIX.mode=0644;UNIX.owner=0; file name",
     "file name", 0, 10, "2021-01-15 12:34:00.000"},
    {"mlsd_fraction_seconds", kMlsd, "type=file;size=1;modify=20210115123456.789; f", "f", 0, 1,
     "2021-01-15 12:34:56.789"},
    {"mlsd_fraction_one_digit", kMlsd, "type=file;size=1;modify=20210115123456.5; f", "f", 0, 1,
     "2021-01-15 12:34:56.500"},
    {"mlsd_size_over_4gib", kMlsd, "type=file;size=5368709120;modify=20200101000000; big.bin",
     "big.bin", 0, 5368709120ULL, "2020-01-01 00:00:00.000"},
    {"mlsd_size_max_uint64", kMlsd, "type=file;size=18446744073709551615; huge", "huge", 0,
     18446744073709551615ULL, ""},
    {"mlsd_facts_case_insensitive", kMlsd, "Type=DIR;Modify=20200101000000; D", "D", 1, 0,
     "2020-01-01 00:00:00.000"},
    {"mlsd_slink_is_not_dir", kMlsd, "type=OS.unix=slink:/etc;modify=20200101000000; etc", "etc", 0,
     0, "2020-01-01 00:00:00.000"},
    {"mlsd_symlink_is_not_dir", kMlsd, "type=OS.unix=symlink;size=4; lnk", "lnk", 0, 4, ""},
    {"mlsd_name_keeps_leading_space_and_semicolon", kMlsd, "type=file;size=1;  a;b= c", " a;b= c", 0,
     1, ""},
    {"mlsd_no_facts", kMlsd, " bare", "bare", 0, 0, ""},
    {"mlsd_bad_modify_gives_no_time", kMlsd, "type=file;modify=2021011512; f", "f", 0, 0, ""},
    {"mlsd_skip_cdir", kMlsd, "type=cdir;modify=20200101000000; /pub", NULL, 0, 0, ""},
    {"mlsd_skip_pdir", kMlsd, "type=pdir;modify=20200101000000; ..", NULL, 0, 0, ""},
    {"mlsd_skip_no_space", kMlsd, "type=file;size=1;name", NULL, 0, 0, ""},
    {"mlsd_skip_nothing_after_space", kMlsd, "type=file;size=1; ", NULL, 0, 0, ""},
    {"mlsd_skip_bad_size", kMlsd, "type=file;size=12x; f", NULL, 0, 0, ""},
    {"mlsd_skip_size_overflow", kMlsd, "type=file;size=18446744073709551616; f", NULL, 0, 0, ""},
    {"mlsd_skip_fact_without_value", kMlsd, "type=file;size; f", NULL, 0, 0, ""},
    {"mlsd_skip_unterminated_facts", kMlsd, "type=file;size=1 f", NULL, 0, 0, ""},
    {"mlsd_skip_list_line", kMlsd, "drwxr-xr-x 2 u g 4096 Jan 15 12:34 dir", NULL, 0, 0, ""},

    // Unix ls -l: vsftpd, pure-ftpd and pyftpdlib lines as they sent them (numeric ids from
    // vsftpd and pure-ftpd)
    {"vsftpd_big_file_recent", kList,
     "-rw-r--r--    1 0        0        5368709120 Dec 20 03:16 big.bin", "big.bin", 0,
     5368709120ULL, "2023-12-20 03:16:00.000"},
    {"vsftpd_dir_with_spaces", kList, "drwxr-xr-x    2 0        0            4096 Dec 20 03:16 sub dir",
     "sub dir", 1, 4096, "2023-12-20 03:16:00.000"},
    {"vsftpd_symlink", kList, "lrwxrwxrwx    1 0        0               2 Dec 20 03:16 link2dir -> d2",
     "link2dir", 0, 2, "2023-12-20 03:16:00.000"},
    {"vsftpd_double_space_in_name", kList,
     "-rw-r--r--    1 0        0               2 Dec 20 03:16 name with  spaces.TXT",
     "name with  spaces.TXT", 0, 2, "2023-12-20 03:16:00.000"},
    {"pureftpd_big_file", kList, "-rw-r--r--    1 0          0          5368709120 Dec 20 03:16 big.bin",
     "big.bin", 0, 5368709120ULL, "2023-12-20 03:16:00.000"},
    {"pureftpd_symlink", kList, "lrwxrwxrwx    1 0          0                   2 Dec 20 03:16 link2dir -> d2",
     "link2dir", 0, 2, "2023-12-20 03:16:00.000"},
    {"pyftpdlib_big_file", kList, "-rw-r--r--   1 root     root     5368709120 Dec 20 03:16 big.bin",
     "big.bin", 0, 5368709120ULL, "2023-12-20 03:16:00.000"},
    {"pyftpdlib_dir", kList, "drwxr-xr-x   2 root     root         4096 Dec 20 03:16 sub dir", "sub dir",
     1, 4096, "2023-12-20 03:16:00.000"},
    {"vsftpd_file_old", kList, "-rw-r--r--    1 0        0             123 Mar 03  2019 old.txt",
     "old.txt", 0, 123, "2019-03-03 00:00:00.000"},
    {"pureftpd_file", kList, "-rw-r--r--    1 user       group            6 Jun 14 23:59 a.txt",
     "a.txt", 0, 6, "2024-06-14 23:59:00.000"},
    {"proftpd_style_year", kList, "-rw-r--r--   1 ftp      ftp          1234 Mar  3  2019 file.txt",
     "file.txt", 0, 1234, "2019-03-03 00:00:00.000"},
    {"pyftpdlib_year_two_spaces", kList, "-rw-r--r--   1 user     group           6 Jan 01  2020 y",
     "y", 0, 6, "2020-01-01 00:00:00.000"},
    {"recent_less_than_a_day_ahead_stays_this_year", kList,
     "-rw-r--r-- 1 u g 1 Jun 16 10:00 ahead", "ahead", 0, 1, "2024-06-16 10:00:00.000"},
    {"recent_more_than_a_day_ahead_is_last_year", kList, "-rw-r--r-- 1 u g 1 Jun 17 10:00 ahead",
     "ahead", 0, 1, "2023-06-17 10:00:00.000"},
    {"missing_group_column", kList, "-rw-r--r-- 1 ftp 1234 Mar 03 12:00 nogroup", "nogroup", 0, 1234,
     "2024-03-03 12:00:00.000"},
    {"missing_links_and_group", kList, "-rw-r--r-- ftp 77 Mar 03 2020 twofields", "twofields", 0, 77,
     "2020-03-03 00:00:00.000"},
    {"numeric_owner_group_like_sizes", kList, "-rw-r--r-- 1 1000 1000 5 Jan 01 2020 n", "n", 0, 5,
     "2020-01-01 00:00:00.000"},
    {"char_device", kList, "crw-rw-rw-   1 root     root       1,   3 Mar 14  2019 null", "null", 0,
     0, "2019-03-14 00:00:00.000"},
    {"block_device_no_space_after_comma", kList, "brw-rw----   1 root disk 8,0 Mar 14 2019 sda",
     "sda", 0, 0, "2019-03-14 00:00:00.000"},
    {"symlink_name_only", kList, "lrwxrwxrwx   1 root     root            7 Jan  5 10:00 bin -> usr/bin",
     "bin", 0, 7, "2024-01-05 10:00:00.000"},
    {"name_with_leading_spaces", kList, "-rw-r--r-- 1 u g 2 Jan 05 2020   lead", "  lead", 0, 2,
     "2020-01-05 00:00:00.000"},
    {"name_like_a_date", kList, "-rw-r--r-- 1 u g 2 Jan 05 2020 Jan 05 2020 x", "Jan 05 2020 x", 0, 2,
     "2020-01-05 00:00:00.000"},
    {"arrow_in_a_file_name_kept", kList, "-rw-r--r-- 1 u g 2 Jan 05 2020 a -> b", "a -> b", 0, 2,
     "2020-01-05 00:00:00.000"},
    {"acl_marker", kList, "-rw-r--r--+  1 u g 5 Jan 05 10:00 acl", "acl", 0, 5,
     "2024-01-05 10:00:00.000"},
    {"setuid_sticky_bits", kList, "drwxrwxrwt 10 root root 4096 Jan 05 10:00 tmp", "tmp", 1, 4096,
     "2024-01-05 10:00:00.000"},
    {"utf8_name", kList, "-rw-r--r-- 1 u g 3 Jan 05 2021 \xe8\xa1\xa8\xe3\x82\xbd.txt",
     "\xe8\xa1\xa8\xe3\x82\xbd.txt", 0, 3, "2021-01-05 00:00:00.000"},
    {"month_case_folded", kList, "-rw-r--r-- 1 u g 3 JAN 05 2021 up", "up", 0, 3,
     "2021-01-05 00:00:00.000"},
    {"skip_total", kList, "total 24", NULL, 0, 0, ""},
    {"skip_empty_name", kList, "-rw-r--r-- 1 u g 3 Jan 05 2021 ", NULL, 0, 0, ""},
    {"skip_no_name", kList, "-rw-r--r-- 1 u g 3 Jan 05 2021", NULL, 0, 0, ""},
    {"skip_foreign_month", kList, "-rw-r--r-- 1 u g 3 M\xc3\xa4r 05 2021 x", NULL, 0, 0, ""},
    {"skip_day_32", kList, "-rw-r--r-- 1 u g 12 Jan 32 10:00 x", NULL, 0, 0, ""},
    {"skip_feb_30", kList, "-rw-r--r-- 1 u g 12 Feb 30 2020 x", NULL, 0, 0, ""},
    {"skip_hour_25", kList, "-rw-r--r-- 1 u g 12 Jan 05 25:00 x", NULL, 0, 0, ""},
    {"skip_bad_permissions", kList, "-rw-r--r-Q 1 u g 12 Jan 05 10:00 x", NULL, 0, 0, ""},
    {"skip_permissions_glued_to_links", kList, "-rw-r--r--1 u g 12 Jan 05 10:00 x", NULL, 0, 0, ""},
    {"skip_size_not_a_number", kList, "-rw-r--r-- 1 u g 12k Jan 05 10:00 x", NULL, 0, 0, ""},
    {"skip_long_iso_dates", kList, "-rw-r--r-- 1 u g 12 2021-01-05 10:00 x", NULL, 0, 0, ""},
    {"skip_size_overflow", kList, "-rw-r--r-- 1 u g 18446744073709551616 Jan 05 2020 x", NULL, 0, 0,
     ""},

    // DOS / IIS
    {"iis_dir", kList, "01-15-21  03:04PM       <DIR>          Program Files", "Program Files", 1, 0,
     "2021-01-15 15:04:00.000"},
    {"iis_file_1999", kList, "12-31-99  11:59AM                 1234 readme.txt", "readme.txt", 0,
     1234, "1999-12-31 11:59:00.000"},
    {"iis_midnight_four_digit_year", kList, "02-29-2020  12:00AM                99 leap.txt",
     "leap.txt", 0, 99, "2020-02-29 00:00:00.000"},
    {"iis_noon", kList, "07-04-70  12:30PM                 0 old.txt", "old.txt", 0, 0,
     "1970-07-04 12:30:00.000"},
    {"iis_year_69_is_2069", kList, "07-04-69  01:30pm                 0 f", "f", 0, 0,
     "2069-07-04 13:30:00.000"},
    {"iis_24_hour_clock", kList, "07-04-21  23:30                 5 f", "f", 0, 5,
     "2021-07-04 23:30:00.000"},
    {"iis_big_file", kList, "07-04-21  01:30AM           5368709120 big", "big", 0, 5368709120ULL,
     "2021-07-04 01:30:00.000"},
    {"skip_iis_13pm", kList, "07-04-21  13:30PM                 5 f", NULL, 0, 0, ""},
    {"skip_iis_three_digit_year", kList, "07-04-021  01:30PM                 5 f", NULL, 0, 0, ""},
    {"skip_iis_no_name", kList, "07-04-21  01:30PM       <DIR>", NULL, 0, 0, ""},
    {"skip_iis_bad_month", kList, "13-04-21  01:30PM       <DIR>    x", NULL, 0, 0, ""},
    {"skip_garbage", kList, "Permission denied", NULL, 0, 0, ""},
};

std::string TimeText(uint64_t t) {
    if (t == 0) return "";
    CivilTime c;
    if (!CivilFromFileTime(t, &c)) return "invalid";
    char buf[64];
    snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03d", c.year, c.month, c.day, c.hour,
             c.minute, c.second, c.millis);
    return buf;
}

int Parse(Dialect d, const char* line, size_t length, int64_t now, ListEntry* e) {
    return d == kMlsd ? ParseMlsdLine(line, length, e) : ParseListLine(line, length, now, e);
}

class LineTable : public ::testing::TestWithParam<LineCase> {};

TEST_P(LineTable, GivesTheServersFields) {
    const LineCase& c = GetParam();
    // An exact-size copy, so that reading past the line's end is a sanitizer error.
    std::vector<char> line(c.line, c.line + strlen(c.line));
    ListEntry e;
    int ok = Parse(c.dialect, line.data(), line.size(), kNow, &e);
    if (!c.name) {
        EXPECT_FALSE(ok && ListNameUsable(e.name, e.nameLength))
            << "parsed as " << std::string(e.name, e.nameLength);
        return;
    }
    ASSERT_TRUE(ok);
    EXPECT_EQ(std::string(e.name, e.nameLength), c.name);
    EXPECT_EQ(e.isDirectory, c.dir);
    EXPECT_EQ(e.size, c.size);
    EXPECT_EQ(TimeText(e.time), c.time);
}

INSTANTIATE_TEST_SUITE_P(Dialects, LineTable, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<LineCase>& info) {
                             return std::string(info.param.id);
                         });

TEST(ListParse, RecentFeb29TakesTheLastLeapYear) {
    ListEntry e;
    const char* line = "-rw-r--r-- 1 u g 1 Feb 29 10:00 leap";
    int64_t now2025 = DaysFromCivil(2025, 6, 15) * 86400;
    ASSERT_TRUE(ParseUnixLine(line, strlen(line), now2025, &e));
    EXPECT_EQ(TimeText(e.time), "2024-02-29 10:00:00.000");
}

TEST(ListParse, RecentDateAcrossNewYearWhenTheServerIsAhead) {
    // Our clock: Dec 31 23:00; the server's (a time zone ahead) already prints Jan 1.
    ListEntry e;
    const char* line = "-rw-r--r-- 1 u g 1 Jan 01 01:00 new";
    int64_t now = DaysFromCivil(2024, 12, 31) * 86400 + 23 * 3600;
    ASSERT_TRUE(ParseUnixLine(line, strlen(line), now, &e));
    EXPECT_EQ(TimeText(e.time), "2025-01-01 01:00:00.000");
}

TEST(ListParse, NamesThatAreNeverHandedOut) {
    struct {
        const char* name;
        int usable;
    } names[] = {{".", 0}, {"..", 0}, {"...", 1}, {".hidden", 1}, {"a/b", 0}, {"", 0}, {"x", 1}};
    for (auto& n : names) EXPECT_EQ(ListNameUsable(n.name, strlen(n.name)), n.usable) << n.name;
    std::string longer(1000, 'n');  // a length limit is the caller's (FtpListDirectory's nameMax)
    EXPECT_TRUE(ListNameUsable(longer.data(), longer.size()));
    EXPECT_FALSE(ListNameUsable("a\0b", 3));
}

// Every table line with random bytes and blanks inserted, removed or replaced, and cut at
// random lengths: no parser may read outside the line or hand out a name outside it.
TEST(ListParse, MangledLinesNeverCrash) {
    std::mt19937 rng(20240615);
    const char kBytes[] = " \t\r\n;=,:-<>0123456789abcxyzJanDecAMPM\x80\xff";
    for (const LineCase& c : kCases) {
        for (int round = 0; round < 300; round++) {
            std::string s = c.line;
            int edits = 1 + (int)(rng() % 6);
            for (int k = 0; k < edits; k++) {
                size_t at = s.empty() ? 0 : rng() % (s.size() + 1);
                char b = (rng() % 4 == 0) ? (char)(rng() & 0xff) : kBytes[rng() % (sizeof kBytes - 1)];
                switch (rng() % 4) {
                case 0: s.insert(s.begin() + at, b); break;
                case 1: if (at < s.size()) s.erase(at, 1); break;
                case 2: if (at < s.size()) s[at] = b; break;
                default: s.resize(at); break;
                }
            }
            std::vector<char> line(s.begin(), s.end());
            const char* begin = line.data();
            for (int d = 0; d < 2; d++) {
                ListEntry e;
                int ok = d == 0 ? ParseMlsdLine(begin, line.size(), &e)
                                : ParseListLine(begin, line.size(), kNow, &e);
                if (!ok) continue;
                ASSERT_GE(e.name, begin);
                ASSERT_LE(e.name + e.nameLength, begin + line.size());
                ASSERT_GT(e.nameLength, 0u);
                ASSERT_TRUE(e.isDirectory == 0 || e.isDirectory == 1);
            }
        }
    }
}

}  // namespace

TEST(ListParse, CurrentDirectoryLineGivesItsFact) {
    struct {
        const char* line;
        const char* unique;  // NULL: not a cdir line with a fact
    } cases[] = {
        {"type=cdir;sizd=4096;modify=20200203040506;UNIX.mode=0755;UNIX.uid=0;UNIX.gid=0;"
         "unique=fe00g618128; .", "fe00g618128"},  // pure-ftpd
        {"Type=CDir;Unique=x1; /pub", "x1"},
        {"type=pdir;unique=fe00g618126; ..", NULL},
        {"type=dir;unique=d1; sub", NULL},
        {"type=cdir; .", NULL},
        {"type=cdir;unique=; .", NULL},
        {"type=cdir;unique=u .", NULL},  // facts must end in ';'
        {"", NULL},
    };
    for (auto& c : cases) {
        const char* unique = NULL;
        size_t length = 0;
        int ok = ParseMlsdCurrentDir(c.line, strlen(c.line), &unique, &length);
        EXPECT_EQ(ok, c.unique != NULL) << c.line;
        if (c.unique && ok) {
            EXPECT_EQ(std::string(unique, length), c.unique) << c.line;
        }
    }
}
