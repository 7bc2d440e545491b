// Listing-line parsers against lines as real servers print them, one table per dialect, and
// lines that give no entry: skipped silently or reported.
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "ftpc/filetime.h"
#include "ftpc/ftp_listing.h"
#include "ftpc/list_parse.h"
#include "ftpc/listing_reader.h"

namespace {

// The order matters at both ends: MangledLinesNeverCrash runs from kMlsd to kNone and uses the
// kNone turn for ParseListLine. A new dialect goes between them and needs its own case in ParseAs,
// or its rows fail because no parser is called.
enum Dialect {
    kMlsd, kUnix, kDos, kEplf, kVms, kOs2, kMvs, kMvsMember, kNetware, kOs400, kNonStop, kNone
};

// What a listing makes of a line that gives no entry: reported (the default) or skipped
// silently as a line known to hold none.
enum { kReported = 0, kSilent = 1 };

// One line of a listing with the fields it must give. The rows are filled by position, so a field
// added anywhere but at the end shifts the values of every row. With a NULL name only silent is
// compared; with a name silent is ignored, and the rows put kReported there.
struct LineCase {
    // Becomes part of the test's name, so it must be unique within its table and hold only
    // letters, digits and underscores. The same id in two tables would not clash, as each table is
    // instantiated under its own prefix.
    const char* id;
    Dialect dialect;  // the parser that reads it; LIST lines also through ParseListLine
    const char* line;
    const char* name;  // NULL: the line gives no entry
    // Exactly 0 or 1. A symbolic link is 0 even when it leads to a directory, as link2dir does:
    // the line does not tell what the target is, and an entry may not be link and directory at
    // once.
    int dir;
    // In bytes where the dialect gives bytes, and 0 when no size is given or it cannot be read.
    // The "nosize" word in facts tells such a 0 from a file that is really empty.
    uint64_t size;
    const char* time;  // "YYYY-MM-DD hh:mm:ss.mmm", or "" for none
    // Marks a value that is printed but makes no sense, as opposed to one the line never gives. A
    // Unix size of -528 sets the size bit, while a device's "1,   3" is merely "nosize" with no
    // bit set.
    unsigned unread;   // kListUnread* bits
    int silent;        // name NULL: kSilent or kReported
    // What the line says of its facts (FactsText): the time's precision ("day", "minute",
    // "second"; nothing without a time), "utc", "nosize" when it gives no size, "link" or
    // "link=target".
    const char* facts;
};

// 2024-06-15 12:00:00 UTC: "recent" dates are placed relative to it.
const int64_t kNow = 1718452800;

// The first blank ends the facts and everything after it is the name, so "size=1;  a;b= c" names "
// a;b= c" with its own leading blank. Facts without their closing semicolon make the line
// unreadable. A bad value costs only that fact: 18446744073709551615 is the largest size that
// fits, and one more keeps the entry with its size unread. The "sizd" fact of directories is not a
// size, hence "nosize" on those rows.
const LineCase kMlsdCases[] = {
    // MLSD (RFC 3659); pyftpdlib's and pure-ftpd's lines as they sent them
    {"mlsd_pyftpdlib_file", kMlsd,
     "type=file;size=156;perm=r;modify=20071029155301;unique=8012; music.mp3", "music.mp3", 0, 156,
     "2007-10-29 15:53:01.000", 0, kReported, "second utc"},
    {"mlsd_pyftpdlib_dir", kMlsd, "type=dir;size=0;perm=el;modify=20071127230206;unique=801e33; ebooks",
     "ebooks", 1, 0, "2007-11-27 23:02:06.000", 0, kReported, "second utc"},
    {"mlsd_pureftpd_dir_with_spaces", kMlsd,
     "type=dir;sizd=4096;modify=20261220031643;UNIX.mode=0755;UNIX.uid=0;UNIX.gid=0;unique=fe00ga7e029; sub dir",
     "sub dir", 1, 0, "2026-12-20 03:16:43.000", 0, kReported, "second utc nosize"},
    {"mlsd_pureftpd_big_file", kMlsd,
     "type=file;size=5368709120;modify=20261220031643;UNIX.mode=0644;UNIX.uid=0;UNIX.gid=0;unique=fe00ga7e02f; big.bin",
     "big.bin", 0, 5368709120ULL, "2026-12-20 03:16:43.000", 0, kReported, "second utc"},
    {"mlsd_pureftpd_slink_is_not_dir", kMlsd,
     "type=OS.unix=slink:;size=2;modify=20261220031643;UNIX.mode=0777;UNIX.uid=0;UNIX.gid=0;unique=fe00ga7e02d; link2dir",
     "link2dir", 0, 2, "2026-12-20 03:16:43.000", 0, kReported, "second utc link"},
    {"mlsd_pureftpd_skip_cdir", kMlsd,
     "type=cdir;sizd=4096;modify=20261220031643;UNIX.mode=0755;UNIX.uid=0;UNIX.gid=0;unique=fe00ga7e028; .",
     NULL, 0, 0, "", 0, kSilent, ""},
    {"mlsd_pureftpd_skip_pdir", kMlsd,
     "type=pdir;sizd=4096;modify=20261220031643;UNIX.mode=0755;UNIX.uid=0;UNIX.gid=0;unique=fe00ga7e028; ..",
     NULL, 0, 0, "", 0, kSilent, ""},
    {"mlsd_proftpd_fact_order", kMlsd,
     "modify=20210115123400;perm=adfr;size=10;type=file;unique=FD00U1234;UNIX.group=0;UNIX.mode=0644;UNIX.owner=0; file name",
     "file name", 0, 10, "2021-01-15 12:34:00.000", 0, kReported, "second utc"},
    {"mlsd_fraction_seconds", kMlsd, "type=file;size=1;modify=20210115123456.789; f", "f", 0, 1,
     "2021-01-15 12:34:56.789", 0, kReported, "second utc"},
    {"mlsd_fraction_one_digit", kMlsd, "type=file;size=1;modify=20210115123456.5; f", "f", 0, 1,
     "2021-01-15 12:34:56.500", 0, kReported, "second utc"},
    {"mlsd_size_over_4gib", kMlsd, "type=file;size=5368709120;modify=20200101000000; big.bin",
     "big.bin", 0, 5368709120ULL, "2020-01-01 00:00:00.000", 0, kReported, "second utc"},
    {"mlsd_size_max_uint64", kMlsd, "type=file;size=18446744073709551615; huge", "huge", 0,
     18446744073709551615ULL, "", 0, kReported, ""},
    {"mlsd_facts_case_insensitive", kMlsd, "Type=DIR;Modify=20200101000000; D", "D", 1, 0,
     "2020-01-01 00:00:00.000", 0, kReported, "second utc nosize"},
    {"mlsd_slink_is_not_dir", kMlsd, "type=OS.unix=slink:/etc;modify=20200101000000; etc", "etc", 0,
     0, "2020-01-01 00:00:00.000", 0, kReported, "second utc nosize link=/etc"},
    {"mlsd_symlink_is_not_dir", kMlsd, "type=OS.unix=symlink;size=4; lnk", "lnk", 0, 4, "", 0, kReported, "link"},
    {"mlsd_name_keeps_leading_space_and_semicolon", kMlsd, "type=file;size=1;  a;b= c", " a;b= c", 0,
     1, "", 0, kReported, ""},
    {"mlsd_no_facts", kMlsd, " bare", "bare", 0, 0, "", 0, kReported, "nosize"},
    {"mlsd_bad_modify_gives_no_time", kMlsd, "type=file;modify=2021011512; f", "f", 0, 0, "",
     kListUnreadTime, kReported, "nosize"},
    {"mlsd_skip_cdir", kMlsd, "type=cdir;modify=20200101000000; /pub", NULL, 0, 0, "", 0, kSilent, ""},
    {"mlsd_skip_pdir", kMlsd, "type=pdir;modify=20200101000000; ..", NULL, 0, 0, "", 0, kSilent, ""},
    {"mlsd_skip_no_space", kMlsd, "type=file;size=1;name", NULL, 0, 0, "", 0, kReported, ""},
    {"mlsd_skip_nothing_after_space", kMlsd, "type=file;size=1; ", NULL, 0, 0, "", 0, kReported, ""},
    // a fact that cannot be read: the entry stays, the fact reads 0 and is reported
    {"mlsd_bad_size_kept_unread", kMlsd, "type=file;size=12x; f", "f", 0, 0, "", kListUnreadSize, kReported, "nosize"},
    {"mlsd_size_overflow_kept_unread", kMlsd, "type=file;size=18446744073709551616; f", "f", 0, 0,
     "", kListUnreadSize, kReported, "nosize"},
    {"mlsd_twenty_nines_kept_unread", kMlsd, "type=file;size=99999999999999999999; f", "f", 0, 0,
     "", kListUnreadSize, kReported, "nosize"},
    {"mlsd_negative_size_kept_unread", kMlsd, "type=file;size=-1;modify=20200101000000; neg", "neg",
     0, 0, "2020-01-01 00:00:00.000", kListUnreadSize, kReported, "second utc nosize"},
    {"mlsd_empty_size_kept_unread", kMlsd, "type=dir;size=; d", "d", 1, 0, "", kListUnreadSize, kReported, "nosize"},
    {"mlsd_fact_without_value_kept_unread", kMlsd, "type=file;size; f", "f", 0, 0, "",
     kListUnreadSize, kReported, "nosize"},
    {"mlsd_empty_modify_kept_unread", kMlsd, "type=file;size=3;modify=; f", "f", 0, 3, "",
     kListUnreadTime, kReported, ""},
    {"mlsd_month_13_kept_unread", kMlsd, "type=file;size=3;modify=20211301000000; f", "f", 0, 3, "",
     kListUnreadTime, kReported, ""},
    {"mlsd_size_and_modify_both_unread", kMlsd, "type=file;size=x;modify=y; f", "f", 0, 0, "",
     kListUnreadSize | kListUnreadTime, kReported, "nosize"},
    {"mlsd_skip_unterminated_facts", kMlsd, "type=file;size=1 f", NULL, 0, 0, "", 0, kReported, ""},
    {"mlsd_skip_list_line", kMlsd, "drwxr-xr-x 2 u g 4096 Jan 15 12:34 dir", NULL, 0, 0, "", 0, kReported, ""},

};

// A date without a year takes the latest year that puts it no more than a day past kNow. Jun 16
// 10:00 is 22 hours ahead and stays in 2024; Jun 17 10:00 is 46 hours ahead and becomes 2023. The
// columns before the date vary too much to count, so the size is the number just before the date.
// Unlike in MLSD, a bad date or a size that is no number rejects the whole line; only a negative
// size is kept as unread.
const LineCase kUnixCases[] = {
    // Unix ls -l: vsftpd, pure-ftpd and pyftpdlib lines as they sent them (numeric ids from
    // vsftpd and pure-ftpd)
    {"vsftpd_big_file_recent", kUnix,
     "-rw-r--r--    1 0        0        5368709120 Dec 20 03:16 big.bin", "big.bin", 0,
     5368709120ULL, "2023-12-20 03:16:00.000", 0, kReported, "minute"},
    {"vsftpd_dir_with_spaces", kUnix, "drwxr-xr-x    2 0        0            4096 Dec 20 03:16 sub dir",
     "sub dir", 1, 4096, "2023-12-20 03:16:00.000", 0, kReported, "minute"},
    {"vsftpd_symlink", kUnix, "lrwxrwxrwx    1 0        0               2 Dec 20 03:16 link2dir -> d2",
     "link2dir", 0, 2, "2023-12-20 03:16:00.000", 0, kReported, "minute link=d2"},
    {"vsftpd_double_space_in_name", kUnix,
     "-rw-r--r--    1 0        0               2 Dec 20 03:16 name with  spaces.TXT",
     "name with  spaces.TXT", 0, 2, "2023-12-20 03:16:00.000", 0, kReported, "minute"},
    {"pureftpd_big_file", kUnix, "-rw-r--r--    1 0          0          5368709120 Dec 20 03:16 big.bin",
     "big.bin", 0, 5368709120ULL, "2023-12-20 03:16:00.000", 0, kReported, "minute"},
    {"pureftpd_symlink", kUnix, "lrwxrwxrwx    1 0          0                   2 Dec 20 03:16 link2dir -> d2",
     "link2dir", 0, 2, "2023-12-20 03:16:00.000", 0, kReported, "minute link=d2"},
    {"pyftpdlib_big_file", kUnix, "-rw-r--r--   1 root     root     5368709120 Dec 20 03:16 big.bin",
     "big.bin", 0, 5368709120ULL, "2023-12-20 03:16:00.000", 0, kReported, "minute"},
    {"pyftpdlib_dir", kUnix, "drwxr-xr-x   2 root     root         4096 Dec 20 03:16 sub dir", "sub dir",
     1, 4096, "2023-12-20 03:16:00.000", 0, kReported, "minute"},
    {"vsftpd_file_old", kUnix, "-rw-r--r--    1 0        0             123 Mar 03  2019 old.txt",
     "old.txt", 0, 123, "2019-03-03 00:00:00.000", 0, kReported, "day"},
    {"pureftpd_file", kUnix, "-rw-r--r--    1 user       group            6 Jun 14 23:59 a.txt",
     "a.txt", 0, 6, "2024-06-14 23:59:00.000", 0, kReported, "minute"},
    {"proftpd_style_year", kUnix, "-rw-r--r--   1 ftp      ftp          1234 Mar  3  2019 file.txt",
     "file.txt", 0, 1234, "2019-03-03 00:00:00.000", 0, kReported, "day"},
    {"pyftpdlib_year_two_spaces", kUnix, "-rw-r--r--   1 user     group           6 Jan 01  2020 y",
     "y", 0, 6, "2020-01-01 00:00:00.000", 0, kReported, "day"},
    {"recent_less_than_a_day_ahead_stays_this_year", kUnix,
     "-rw-r--r-- 1 u g 1 Jun 16 10:00 ahead", "ahead", 0, 1, "2024-06-16 10:00:00.000", 0, kReported, "minute"},
    {"recent_more_than_a_day_ahead_is_last_year", kUnix, "-rw-r--r-- 1 u g 1 Jun 17 10:00 ahead",
     "ahead", 0, 1, "2023-06-17 10:00:00.000", 0, kReported, "minute"},
    {"missing_group_column", kUnix, "-rw-r--r-- 1 ftp 1234 Mar 03 12:00 nogroup", "nogroup", 0, 1234,
     "2024-03-03 12:00:00.000", 0, kReported, "minute"},
    {"missing_links_and_group", kUnix, "-rw-r--r-- ftp 77 Mar 03 2020 twofields", "twofields", 0, 77,
     "2020-03-03 00:00:00.000", 0, kReported, "day"},
    {"numeric_owner_group_like_sizes", kUnix, "-rw-r--r-- 1 1000 1000 5 Jan 01 2020 n", "n", 0, 5,
     "2020-01-01 00:00:00.000", 0, kReported, "day"},
    {"char_device", kUnix, "crw-rw-rw-   1 root     root       1,   3 Mar 14  2019 null", "null", 0,
     0, "2019-03-14 00:00:00.000", 0, kReported, "day nosize"},
    {"block_device_no_space_after_comma", kUnix, "brw-rw----   1 root disk 8,0 Mar 14 2019 sda",
     "sda", 0, 0, "2019-03-14 00:00:00.000", 0, kReported, "day nosize"},
    {"symlink_name_only", kUnix, "lrwxrwxrwx   1 root     root            7 Jan  5 10:00 bin -> usr/bin",
     "bin", 0, 7, "2024-01-05 10:00:00.000", 0, kReported, "minute link=usr/bin"},
    // a year after one blank is left-aligned in ls's five columns: one blank after it pads
    {"name_with_leading_spaces", kUnix, "-rw-r--r-- 1 u g 2 Jan 05 2020   lead", " lead", 0, 2,
     "2020-01-05 00:00:00.000", 0, kReported, "day"},
    {"name_with_leading_spaces_year_right_aligned", kUnix, "-rw-r--r-- 1 u g 2 Jan  5  2020   lead",
     "  lead", 0, 2, "2020-01-05 00:00:00.000", 0, kReported, "day"},
    {"name_like_a_date", kUnix, "-rw-r--r-- 1 u g 2 Jan 05 2020 Jan 05 2020 x", "Jan 05 2020 x", 0, 2,
     "2020-01-05 00:00:00.000", 0, kReported, "day"},
    {"arrow_in_a_file_name_kept", kUnix, "-rw-r--r-- 1 u g 2 Jan 05 2020 a -> b", "a -> b", 0, 2,
     "2020-01-05 00:00:00.000", 0, kReported, "day"},
    {"acl_marker", kUnix, "-rw-r--r--+  1 u g 5 Jan 05 10:00 acl", "acl", 0, 5,
     "2024-01-05 10:00:00.000", 0, kReported, "minute"},
    {"setuid_sticky_bits", kUnix, "drwxrwxrwt 10 root root 4096 Jan 05 10:00 tmp", "tmp", 1, 4096,
     "2024-01-05 10:00:00.000", 0, kReported, "minute"},
    {"utf8_name", kUnix, "-rw-r--r-- 1 u g 3 Jan 05 2021 \xe8\xa1\xa8\xe3\x82\xbd.txt",
     "\xe8\xa1\xa8\xe3\x82\xbd.txt", 0, 3, "2021-01-05 00:00:00.000", 0, kReported, "day"},
    {"month_case_folded", kUnix, "-rw-r--r-- 1 u g 3 JAN 05 2021 up", "up", 0, 3,
     "2021-01-05 00:00:00.000", 0, kReported, "day"},
    {"skip_total", kUnix, "total 24", NULL, 0, 0, "", 0, kSilent, ""},
    {"skip_empty_name", kUnix, "-rw-r--r-- 1 u g 3 Jan 05 2021 ", NULL, 0, 0, "", 0, kReported, ""},
    {"skip_no_name", kUnix, "-rw-r--r-- 1 u g 3 Jan 05 2021", NULL, 0, 0, "", 0, kReported, ""},
    {"german_month_once_skipped", kUnix, "-rw-r--r-- 1 u g 3 M\xc3\xa4r 05 2021 x", "x", 0, 3,
     "2021-03-05 00:00:00.000", 0, kReported, "day"},
    {"skip_unknown_month", kUnix, "-rw-r--r-- 1 u g 3 Foo 05 2021 x", NULL, 0, 0, "", 0, kReported, ""},
    {"skip_day_32", kUnix, "-rw-r--r-- 1 u g 12 Jan 32 10:00 x", NULL, 0, 0, "", 0, kReported, ""},
    {"skip_feb_30", kUnix, "-rw-r--r-- 1 u g 12 Feb 30 2020 x", NULL, 0, 0, "", 0, kReported, ""},
    {"skip_hour_25", kUnix, "-rw-r--r-- 1 u g 12 Jan 05 25:00 x", NULL, 0, 0, "", 0, kReported, ""},
    {"skip_bad_permissions", kUnix, "-rw-r--r-Q 1 u g 12 Jan 05 10:00 x", NULL, 0, 0, "", 0, kReported, ""},
    {"permissions_glued_to_links", kUnix, "-rw-r--r--1 u g 12 Jan 05 10:00 x", "x", 0, 12,
     "2024-01-05 10:00:00.000", 0, kReported, "minute"},
    {"skip_size_not_a_number", kUnix, "-rw-r--r-- 1 u g 12q Jan 05 10:00 x", NULL, 0, 0, "", 0, kReported, ""},
    {"skip_size_two_dots", kUnix, "-rw-r--r-- 1 u g 1.2.3k Jan 05 10:00 x", NULL, 0, 0, "", 0, kReported, ""},
    {"long_iso_date", kUnix, "-rw-r--r-- 1 u g 12 2021-01-05 10:00 x", "x", 0, 12,
     "2021-01-05 10:00:00.000", 0, kReported, "minute"},
    {"skip_size_overflow", kUnix, "-rw-r--r-- 1 u g 18446744073709551616 Jan 05 2020 x", NULL, 0, 0,
     "", 0, kReported, ""},


    // Owners and groups of any shape: the size is the number before the date
    {"group_with_spaces", kUnix,
     "drwxrwxr-x   3 john smith  Domain Users     4096 Dec  9  2009 shared", "shared", 1, 4096,
     "2009-12-09 00:00:00.000", 0, kReported, "day"},
    {"unknown_owner_and_group", kUnix, "drwxr-xr-x   4 (?)      (?)          4096 Apr  8  2007 jigdo",
     "jigdo", 1, 4096, "2007-04-08 00:00:00.000", 0, kReported, "day"},
    {"no_links_owner_word", kUnix, "drwxr-xr-x               folder        0 Jul 17  2006 online",
     "online", 1, 0, "2006-07-17 00:00:00.000", 0, kReported, "day"},
    {"os2_group_of_attributes", kUnix,
     "-r--r--r--  1 ftp      -A---       13274 Mar  1  2006 UpTime.exe", "UpTime.exe", 0, 13274,
     "2006-03-01 00:00:00.000", 0, kReported, "day"},
    {"group_glued_to_size", kUnix,
     "-rw-r--r-- 1 ftpadmin ftpadmin125435904 Apr  9  2008 .pureftpd-upload", ".pureftpd-upload", 0,
     125435904, "2008-04-09 00:00:00.000", 0, kReported, "day"},
    {"links_glued_to_permissions", kUnix,
     "drwxr-xr-x1732 266      111        90112 Jun 21  2001 .rda_2", ".rda_2", 1, 90112,
     "2001-06-21 00:00:00.000", 0, kReported, "day"},
    {"name_with_trailing_blanks", kUnix, "-rw-r--r-- 1 u g 2 Jan 05 2020 trail  ", "trail  ", 0, 2,
     "2020-01-05 00:00:00.000", 0, kReported, "day"},
    {"name_blank_only_after_one", kUnix, "-rw-r--r-- 1 u g 2 Jan  5  2020  ", " ", 0, 2,
     "2020-01-05 00:00:00.000", 0, kReported, "day"},
    {"name_blank_only_after_the_padding", kUnix, "-rw-r--r-- 1 u g 2 Jan 05 2020   ", " ", 0, 2,
     "2020-01-05 00:00:00.000", 0, kReported, "day"},
    {"skip_padding_alone", kUnix, "-rw-r--r-- 1 u g 2 Jan 05 2020  ", NULL, 0, 0, "", 0, kReported, ""},
    {"negative_size_not_read", kUnix, "-rw-r--r--    1 ftp      ftp           -528 Nov 01  2007 README",
     "README", 0, 0, "2007-11-01 00:00:00.000", kListUnreadSize, kReported, "day nosize"},
    {"minutes_of_one_digit", kUnix, "drwxrwxr-x   1 500     244         660 Jan  1 00:0 bin", "bin", 1,
     660, "2024-01-01 00:00:00.000", 0, kReported, "minute"},
    {"hour_of_one_digit", kUnix, "drwxrwxrwx   1 owner    group               1024 Sep 13  0:30 audio",
     "audio", 1, 1024, "2023-09-13 00:30:00.000", 0, kReported, "minute"},
    // Dates in other forms
    {"iso_date_directory", kUnix, "drwxrwxrwx 2 root root  4096 2012-02-07 00:31 notas_servico",
     "notas_servico", 1, 4096, "2012-02-07 00:31:00.000", 0, kReported, "minute"},
    {"iso_date_with_seconds", kUnix, "-rw-r--r-- 1 u g 7 2012-02-07 00:31:59 s", "s", 0, 7,
     "2012-02-07 00:31:59.000", 0, kReported, "second"},
    {"full_iso_zone_kept_as_printed", kUnix,
     "-rw-r--r-- 1 u g 12 2021-01-05 10:00:07.123456789 +0900 full iso", "full iso", 0, 12,
     "2021-01-05 10:00:07.000", 0, kReported, "second"},
    {"bsd_time_with_seconds_and_year", kUnix,
     "-rw-r--r--  1 user  staff  12 Dec 20 06:45:12 2023 bsd", "bsd", 0, 12,
     "2023-12-20 06:45:12.000", 0, kReported, "second"},
    {"skip_iso_month_13", kUnix, "drwxrwxrwx 2 root root  4096 2012-13-07 00:31 x", NULL, 0, 0, "", 0, kReported, ""},
    // Month names in other languages (ls in a server's locale)
    {"japanese_month_utf8_recent", kUnix, "-rw-r--r-- 1 u g 3 12\xe6\x9c\x88 20 06:45 memo.txt",
     "memo.txt", 0, 3, "2023-12-20 06:45:00.000", 0, kReported, "minute"},
    {"japanese_month_utf8_year", kUnix, "-rw-r--r-- 1 u g 3  3\xe6\x9c\x88  2  2003 old", "old", 0, 3,
     "2003-03-02 00:00:00.000", 0, kReported, "day"},
    {"japanese_month_and_day_utf8", kUnix,
     "-rw-r--r-- 1 u g 3 12\xe6\x9c\x88 20\xe6\x97\xa5 06:45 day", "day", 0, 3,
     "2023-12-20 06:45:00.000", 0, kReported, "minute"},
    {"japanese_month_shift_jis", kUnix, "-rw-r--r-- 1 u g 3 12\x8c\x8e 20 06:45 sjis", "sjis", 0, 3,
     "2023-12-20 06:45:00.000", 0, kReported, "minute"},
    {"japanese_month_and_day_shift_jis", kUnix,
     "-rw-r--r-- 1 u g 3  3\x8c\x8e  2\x93\xfa  2003 sjis", "sjis", 0, 3, "2003-03-02 00:00:00.000", 0, kReported, "day"},
    {"japanese_month_euc_jp", kUnix, "-rw-r--r-- 1 u g 3 12\xb7\xee 20 06:45 euc", "euc", 0, 3,
     "2023-12-20 06:45:00.000", 0, kReported, "minute"},
    {"chinese_month_gbk", kUnix, "-rw-r--r-- 1 u g 3 12\xd4\xc2 20 06:45 gbk", "gbk", 0, 3,
     "2023-12-20 06:45:00.000", 0, kReported, "minute"},
    {"chinese_month_and_day_gbk", kUnix, "-rw-r--r-- 1 u g 3  3\xd4\xc2  2\xc8\xd5  2003 gbk", "gbk", 0,
     3, "2003-03-02 00:00:00.000", 0, kReported, "day"},
    {"korean_month_utf8", kUnix, "-rw-r--r-- 1 u g 3 12\xec\x9b\x94 20 06:45 ko", "ko", 0, 3,
     "2023-12-20 06:45:00.000", 0, kReported, "minute"},
    {"korean_month_and_day_euc_kr", kUnix, "-rw-r--r-- 1 u g 3 12\xbf\xf9 20\xc0\xcf 06:45 ko", "ko", 0,
     3, "2023-12-20 06:45:00.000", 0, kReported, "minute"},
    {"skip_month_13_in_japanese", kUnix, "-rw-r--r-- 1 u g 3 13\xe6\x9c\x88 20 06:45 x", NULL, 0, 0,
     "", 0, kReported, ""},
    {"skip_japanese_month_torn_suffix", kUnix, "-rw-r--r-- 1 u g 3 12\xe6\x9c 20 06:45 x", NULL, 0, 0,
     "", 0, kReported, ""},
    {"german_month_first", kUnix, "-rw-r--r-- 1 u g 3 Dez 20 06:45 de", "de", 0, 3,
     "2023-12-20 06:45:00.000", 0, kReported, "minute"},
    {"german_day_first_with_dot", kUnix, "-rw-r--r-- 1 u g 3 20. Dez 06:45 de", "de", 0, 3,
     "2023-12-20 06:45:00.000", 0, kReported, "minute"},
    {"german_maerz_latin1", kUnix, "-rw-r--r-- 1 u g 3 M\xe4r  3  2019 de", "de", 0, 3,
     "2019-03-03 00:00:00.000", 0, kReported, "day"},
    {"french_month_with_dot", kUnix, "-rw-r--r-- 1 u g 3 d\xc3\xa9" "c. 20 06:45 fr", "fr", 0, 3,
     "2023-12-20 06:45:00.000", 0, kReported, "minute"},
    {"french_day_first", kUnix, "-rw-r--r-- 1 u g 3 20 f\xc3\xa9vr. 2019 fr", "fr", 0, 3,
     "2019-02-20 00:00:00.000", 0, kReported, "day"},
    {"french_aout_capital", kUnix, "-rw-r--r-- 1 u g 3 Ao\xc3\xbbt  1  2019 fr", "fr", 0, 3,
     "2019-08-01 00:00:00.000", 0, kReported, "day"},
    {"russian_month", kUnix, "-rw-r--r-- 1 u g 3 \xd0\xb4\xd0\xb5\xd0\xba 20 06:45 ru", "ru", 0, 3,
     "2023-12-20 06:45:00.000", 0, kReported, "minute"},
    {"russian_day_first_genitive", kUnix,
     "-rwxrwxr-x 1 ftp ftp 123 23 \xd0\xbc\xd0\xb0\xd1\x8f 2011 test", "test", 0, 123,
     "2011-05-23 00:00:00.000", 0, kReported, "day"},
    {"russian_capital_with_dot", kUnix,
     "drwxrwxr-x 1 ftp ftp 4096 19 \xd0\x9e\xd0\xba\xd1\x82. 2011 dir", "dir", 1, 4096,
     "2011-10-19 00:00:00.000", 0, kReported, "day"},
    {"spanish_month", kUnix, "-rw-r--r-- 1 u g 3 dic. 20 2019 es", "es", 0, 3,
     "2019-12-20 00:00:00.000", 0, kReported, "day"},
    {"spanish_january", kUnix, "-rw-r--r-- 1 u g 3 ene 20 2019 es", "es", 0, 3,
     "2019-01-20 00:00:00.000", 0, kReported, "day"},
    {"italian_month", kUnix, "-rw-r--r-- 1 u g 3 mag 20 2019 it", "it", 0, 3,
     "2019-05-20 00:00:00.000", 0, kReported, "day"},
    {"dutch_month", kUnix, "-rw-r--r-- 1 u g 3 mrt 20 2019 nl", "nl", 0, 3, "2019-03-20 00:00:00.000", 0, kReported, "day"},
    {"portuguese_month", kUnix, "-rw-r--r-- 1 u g 3 out 20 2019 pt", "pt", 0, 3,
     "2019-10-20 00:00:00.000", 0, kReported, "day"},
    {"swedish_month", kUnix, "-rw-r--r-- 1 u g 3 maj 20 2019 sv", "sv", 0, 3,
     "2019-05-20 00:00:00.000", 0, kReported, "day"},
    // GNU ls 9.1 itself (ls -lgA), in the C, de_DE, fr_FR, ja_JP, ko_KR, zh_CN and pl_PL locales
    // (UTF-8, Shift_JIS, EUC-KR): names with a real leading blank, and a year that ls aligns in
    // its five columns
    {"ls_c_leading_blank_after_year", kUnix, "-rw-r--r-- 1 root       0 Aug 17  2015  leading space.txt",
     " leading space.txt", 0, 0, "2015-08-17 00:00:00.000", 0, kReported, "day"},
    {"ls_c_leading_blank_after_time", kUnix, "-rw-r--r-- 1 root       0 Dec  1 03:26  lead recent",
     " lead recent", 0, 0, "2023-12-01 03:26:00.000", 0, kReported, "minute"},
    {"ls_c_arrow_in_a_file_name", kUnix, "-rw-r--r-- 1 root       3 Oct  8  2002 x -> y", "x -> y",
     0, 3, "2002-10-08 00:00:00.000", 0, kReported, "day"},
    {"ls_de_year_left_aligned", kUnix, "drwxr-xr-x 2 root    4096 28. Feb 2018  a1", "a1", 1, 4096,
     "2018-02-28 00:00:00.000", 0, kReported, "day"},
    {"linux_ftpd_ssl_de", kUnix, "drwxr-xr-x 6 root root 4096 28. Feb 2018  a1", "a1", 1, 4096,
     "2018-02-28 00:00:00.000", 0, kReported, "day"},
    {"ls_de_leading_blank_after_year", kUnix,
     "-rw-r--r-- 1 root       0 17. Aug 2015   leading space.txt", " leading space.txt", 0, 0,
     "2015-08-17 00:00:00.000", 0, kReported, "day"},
    {"ls_de_maerz_utf8", kUnix, "-rw-r--r-- 1 root       0 29. M\xc3\xa4r 2003  old3", "old3", 0, 0,
     "2003-03-29 00:00:00.000", 0, kReported, "day"},
    {"ls_de_leading_blank_after_time", kUnix, "-rw-r--r-- 1 root       0  1. Dez 03:26  lead recent",
     " lead recent", 0, 0, "2023-12-01 03:26:00.000", 0, kReported, "minute"},
    {"ls_de_arrow_in_a_file_name", kUnix, "-rw-r--r-- 1 root       3  8. Okt 2002  x -> y", "x -> y",
     0, 3, "2002-10-08 00:00:00.000", 0, kReported, "day"},
    {"ls_de_link", kUnix, "lrwxrwxrwx 1 root      10  1. Dez 2019  lnk -> recent.txt", "lnk", 0, 10,
     "2019-12-01 00:00:00.000", 0, kReported, "day link=recent.txt"},
    {"ls_fr_month_padded", kUnix, "-rw-r--r-- 1 root       0  2 mai    2005 maifile", "maifile", 0, 0,
     "2005-05-02 00:00:00.000", 0, kReported, "day"},
    {"ls_fr_leading_blank", kUnix, "-rw-r--r-- 1 root       0 17 ao\xc3\xbbt   2015  leading space.txt",
     " leading space.txt", 0, 0, "2015-08-17 00:00:00.000", 0, kReported, "day"},
    {"ls_ja_utf8_leading_blank", kUnix,
     "-rw-r--r-- 1 root       0  8\xe6\x9c\x88 17  2015  leading space.txt", " leading space.txt", 0,
     0, "2015-08-17 00:00:00.000", 0, kReported, "day"},
    {"ls_ja_shift_jis", kUnix, "drwxr-xr-x 2 root    4096  2\x8c\x8e 28  2018 a1", "a1", 1, 4096,
     "2018-02-28 00:00:00.000", 0, kReported, "day"},
    {"ls_ko_utf8_year_first", kUnix,
     "-rw-r--r-- 1 root       0 2015\xeb\x85\x84  8\xec\x9b\x94 17\xec\x9d\xbc  leading space.txt",
     " leading space.txt", 0, 0, "2015-08-17 00:00:00.000", 0, kReported, "day"},
    {"ls_ko_utf8_recent", kUnix,
     "-rw-r--r-- 1 root       0 12\xec\x9b\x94 11\xec\x9d\xbc  09:47 recent.txt", "recent.txt", 0, 0,
     "2023-12-11 09:47:00.000", 0, kReported, "minute"},
    {"ls_ko_euc_kr_year_first", kUnix, "drwxr-xr-x 2 root    4096 2018\xb3\xe2  2\xbf\xf9 28\xc0\xcf a1",
     "a1", 1, 4096, "2018-02-28 00:00:00.000", 0, kReported, "day"},
    {"ls_zh_utf8_glued", kUnix, "drwxr-xr-x 2 root    4096 2018\xe5\xb9\xb4 2\xe6\x9c\x88" "28\xe6\x97\xa5 a1",
     "a1", 1, 4096, "2018-02-28 00:00:00.000", 0, kReported, "day"},
    {"ls_zh_utf8_year_and_month_glued", kUnix,
     "lrwxrwxrwx 1 root      10 2019\xe5\xb9\xb4" "12\xe6\x9c\x88 1\xe6\x97\xa5 lnk -> recent.txt", "lnk",
     0, 10, "2019-12-01 00:00:00.000", 0, kReported, "day link=recent.txt"},
    {"ls_zh_utf8_recent_glued", kUnix,
     "-rw-r--r-- 1 root       0 12\xe6\x9c\x88" "11\xe6\x97\xa5 09:47 recent.txt", "recent.txt", 0, 0,
     "2023-12-11 09:47:00.000", 0, kReported, "minute"},
    {"ls_pl_iso_date_alone", kUnix, "-rw-r--r-- 1 root       0 2005-05-02  maifile", "maifile", 0, 0,
     "2005-05-02 00:00:00.000", 0, kReported, "day"},
    {"ls_pl_month_day_time", kUnix, "-rw-r--r-- 1 root       0 12-11 09:47 recent.txt", "recent.txt", 0,
     0, "2023-12-11 09:47:00.000", 0, kReported, "minute"},
    {"ls_it_clock_with_a_dot", kUnix, "-rw-r--r-- 1 root       0 11 dic 09.47 recent.txt", "recent.txt",
     0, 0, "2023-12-11 09:47:00.000", 0, kReported, "minute"},
    // other servers: a left-aligned year (Cyberduck's and FileZilla's tables)
    {"year_left_aligned", kUnix,
     "-rw-r--r--   1 20708    205         3553312 Feb 18 2005  D3I0_515.fmr", "D3I0_515.fmr", 0,
     3553312, "2005-02-18 00:00:00.000", 0, kReported, "day"},
    {"year_left_aligned_day_padded", kUnix,
     "drwxr-sr-x  14 17037    209            4096 Oct  6 2000  v3r7", "v3r7", 1, 4096,
     "2000-10-06 00:00:00.000", 0, kReported, "day"},
    // sizes rounded by ls -h: their value, flagged approximate
    {"size_mebibytes", kUnix, "-rw-rw-rw- 1 ftp operator 9.0M Mar 22 17:44 Cyberduck-2.7.3.dmg",
     "Cyberduck-2.7.3.dmg", 0, 9437184, "2024-03-22 17:44:00.000", 0, kReported, "minute approx"},
    {"size_kibibytes_trailing_blank", kUnix, "-rw-rw-rw- 1 ftp operator 172.4k Mar 7 16:01 HEALY071.TXT ",
     "HEALY071.TXT ", 0, 176537, "2024-03-07 16:01:00.000", 0, kReported, "minute approx"},
    {"size_kibibytes_no_links", kUnix,
     "-rw-r--r--   1 root     other  33.5k Oct 5 21:22 08-unix-namedsize file",
     "08-unix-namedsize file", 0, 34304, "2023-10-05 21:22:00.000", 0, kReported, "minute approx"},
    {"size_whole_kibibytes", kUnix, "-rw-r--r-- 1 u g 12k Jan 05 10:00 x", "x", 0, 12288,
     "2024-01-05 10:00:00.000", 0, kReported, "minute approx"},
    {"size_gibibytes_upper_k", kUnix, "-rw-r--r-- 1 u g 1.5G Jan 05 10:00 g", "g", 0, 1610612736,
     "2024-01-05 10:00:00.000", 0, kReported, "minute approx"},
    // permissions in other shapes
    {"line_indented", kUnix, "  -rw-r--r-- 1 u g 5 Jan 05 10:00 indented", "indented", 0, 5,
     "2024-01-05 10:00:00.000", 0, kReported, "minute"},
    {"acl_marker_glued_to_links", kUnix, "drwxr-x---+1464 chrism   chrism     41472 Feb 25 13:17 20090225",
     "20090225", 1, 41472, "2024-02-25 13:17:00.000", 0, kReported, "minute"},
    {"acl_marker_solaris", kUnix, "drwxrwsr-x+ 34 cristol  molvis      3072 Jul 12 20:16 molvis",
     "molvis", 1, 3072, "2023-07-12 20:16:00.000", 0, kReported, "minute"},
    {"selinux_marker", kUnix, "-rw-r--r--. 1 root root 5 Jan 05 10:00 labelled", "labelled", 0, 5,
     "2024-01-05 10:00:00.000", 0, kReported, "minute"},
    {"macos_xattr_marker", kUnix, "-rw-r--r--@ 1 user staff 5 Jan 05 10:00 mac", "mac", 0, 5,
     "2024-01-05 10:00:00.000", 0, kReported, "minute"},
    {"nine_character_mode", kUnix, "rwxr-xr-x 1 u g 5 Jan 05 10:00 nine", "nine", 0, 5,
     "2024-01-05 10:00:00.000", 0, kReported, "minute"},
    {"skip_nine_characters_out_of_place", kUnix, "wrxr-xr-x 1 u g 5 Jan 05 10:00 x", NULL, 0, 0, "",
     0, kReported, ""},
    // localized dates (FileZilla's and commons-net's tables)
    {"month_and_day_as_numbers", kUnix,
     "-rw-r--r--   1 root     other        531 3 29 03:26 02-unix-std file", "02-unix-std file", 0,
     531, "2024-03-29 03:26:00.000", 0, kReported, "minute"},
    {"month_dash_day_year", kUnix, "-rw-r--r--   1 root     other        531 09-26 2000 05-unix-date file",
     "05-unix-date file", 0, 531, "2000-09-26 00:00:00.000", 0, kReported, "day"},
    {"month_dash_day_time", kUnix,
     "-rw-r--r--   1 root     other        531 09-26 13:45 06-unix-date file", "06-unix-date file",
     0, 531, "2023-09-26 13:45:00.000", 0, kReported, "minute"},
    {"skip_numeric_feb_30", kUnix, "-rw-r--r-- 1 u g 3 2 30 10:00 x", NULL, 0, 0, "", 0, kReported, ""},
    {"vshell_year_and_time", kUnix, "-rwxr-xr-x    1 user group        9 Oct 08, 2002 09:47 23-vshell-new file",
     "23-vshell-new file", 0, 9, "2002-10-08 09:47:00.000", 0, kReported, "minute"},
    {"german_month_spelled_with_comma", kUnix,
     "dr-xr-xr-x   2 root     other      2235 26. Juli, 20:10 28-datetest-ger dir", "28-datetest-ger dir",
     1, 2235, "2023-07-26 20:10:00.000", 0, kReported, "minute"},
    {"german_month_dot_and_comma", kUnix,
     "drwxr-xr-x 6 user sys 1024 30. Jan., 12:40 59-localized-date-dir", "59-localized-date-dir", 1,
     1024, "2024-01-30 12:40:00.000", 0, kReported, "minute"},
    {"german_blanks_in_the_date", kUnix,
     "-r-xr-xr-x   2 root     other      2235 2.   Okt.  2003 29-datetest-ger file",
     "29-datetest-ger file", 0, 2235, "2003-10-02 00:00:00.000", 0, kReported, "day"},
    {"japanese_month_day_year_utf8", kUnix,
     "-rw-rw---- 1 ep1adm sapsys 0 6\xe6\x9c\x88 3\xe6\x97\xa5 2003\xe5\xb9\xb4 "
     "\xe8\xa9\xa6\xe9\xa8\x93\xe3\x83\x95\xe3\x82\xa1\xe3\x82\xa4\xe3\x83\xab.csv",
     "\xe8\xa9\xa6\xe9\xa8\x93\xe3\x83\x95\xe3\x82\xa1\xe3\x82\xa4\xe3\x83\xab.csv", 0, 0,
     "2003-06-03 00:00:00.000", 0, kReported, "day"},
    {"japanese_month_day_time_utf8", kUnix, "-rw-rw---- 1 ep1adm sapsys 0 8\xe6\x9c\x88 17\xe6\x97\xa5 20:10 caerrinf",
     "caerrinf", 0, 0, "2023-08-17 20:10:00.000", 0, kReported, "minute"},
    {"japanese_month_day_year_cp932", kUnix,
     "-rw-r--r--   1 root       sys           8473  4\x8c\x8e 18\x93\xfa 2003\x94\x4e 32-datatest-japanese file",
     "32-datatest-japanese file", 0, 8473, "2003-04-18 00:00:00.000", 0, kReported, "day"},
    {"japanese_year_first_cp932", kUnix,
     "-rw-r--r-- 1 root sys 8473 2003\x94\x4e  3\x8c\x8e 29\x93\xfa sjis", "sjis", 0, 8473,
     "2003-03-29 00:00:00.000", 0, kReported, "day"},
    {"japanese_year_first_utf8", kUnix,
     "-rw-r--r-- 1 root sys 8473 2003\xe5\xb9\xb4  3\xe6\x9c\x88 29\xe6\x97\xa5 utf8", "utf8", 0, 8473,
     "2003-03-29 00:00:00.000", 0, kReported, "day"},
    {"korean_year_first_utf8", kUnix,
     "drwxr-xr-x   5 root     sys          512 2005\xEB\x85\x84  1\xEC\x9B\x94  6\xEC\x9D\xBC 54-asian date year first dir",
     "54-asian date year first dir", 1, 512, "2005-01-06 00:00:00.000", 0, kReported, "day"},
    {"korean_month_day_utf8", kUnix, "-rw-r--r-- 1 u g 3 3\xec\x9b\x94 29\xec\x9d\xbc 03:26 ko", "ko", 0,
     3, "2024-03-29 03:26:00.000", 0, kReported, "minute"},
    {"skip_cjk_year_first_bad_day", kUnix, "-rw-r--r-- 1 u g 3 2003\xe5\xb9\xb4  2\xe6\x9c\x88 30\xe6\x97\xa5 x",
     NULL, 0, 0, "", 0, kReported, ""},
    {"dotted_date_padded", kUnix, "-r-xr-xr-x   2 root  root  96 2004.07.15   35-dotted-date file",
     "35-dotted-date file", 0, 96, "2004-07-15 00:00:00.000", 0, kReported, "day"},
    {"slashed_date_with_time", kUnix, "-r-xr-xr-x   2 root     other      2235 1999/10/12 17:12 30-datetest file",
     "30-datetest file", 0, 2235, "1999-10-12 17:12:00.000", 0, kReported, "minute"},
    {"day_month_name_two_digit_year", kUnix,
     "-r-xr-xr-x 2 owner group 4512 01-jun-99 42_unix_shortdatemonth file", "42_unix_shortdatemonth file",
     0, 4512, "1999-06-01 00:00:00.000", 0, kReported, "day"},
    {"no_date", kUnix, "drwxr-xr-x 3 slopri devlab 512 71-unix-dateless", "71-unix-dateless", 1, 512,
     "", 0, kReported, ""},
    {"skip_no_date_but_a_bad_one", kUnix, "-rw-r--r-- 1 u g 3 Jan 32 2020 x", NULL, 0, 0, "", 0, kReported, ""},
    {"midnight_as_24_00", kUnix,
     "-rw-------      1  99999999 0              3 Apr   4 24:00 alternate_midnight",
     "alternate_midnight", 0, 3, "2024-04-05 00:00:00.000", 0, kReported, "minute"},
    {"midnight_as_24_00_at_a_year_end", kUnix, "-rw-r--r-- 1 u g 3 2023-12-31 24:00 y", "y", 0, 3,
     "2024-01-01 00:00:00.000", 0, kReported, "minute"},
    {"skip_24_01", kUnix, "-rw-r--r-- 1 u g 3 Apr 4 24:01 x", NULL, 0, 0, "", 0, kReported, ""},
    // " -> " in the name of a file or directory is the name's
    {"arrow_in_a_directory_name_kept", kUnix, "drwxr-xr-x 2 u g 4096 Jan 05 10:00 d -> e", "d -> e", 1,
     4096, "2024-01-05 10:00:00.000", 0, kReported, "minute"},
    // Links: the name ends before " -> ", whatever the target holds
    {"symlink_target_with_spaces_and_a_date", kUnix,
     "lrwxrwxrwx 1 u g 20 Jan 05 10:00 my link -> My Docs/Jan 05 2020 x", "my link", 0, 20,
     "2024-01-05 10:00:00.000", 0, kReported, "minute link=My Docs/Jan 05 2020 x"},
    {"symlink_without_target", kUnix, "lrwxrwxrwx 1 0  0 26 Sep 18 2008 pub", "pub", 0, 26,
     "2008-09-18 00:00:00.000", 0, kReported, "day link"},
};

// Two-digit years turn at 70: 70 is 1970 and 69 is 2069. The date is read month first unless the
// first field is over 12, so 05-06-2020 is May 6 and 20-05-97 is May 20. 12:00AM is hour 0, and
// 00:34PM is read as 12:34. After "<DIR>" ten blanks are padding, so twelve leave a name with two
// of its own; after a file's size a single blank is the separator.
const LineCase kDosCases[] = {
    // DOS / IIS
    {"iis_dir", kDos, "01-15-21  03:04PM       <DIR>          Program Files", "Program Files", 1, 0,
     "2021-01-15 15:04:00.000", 0, kReported, "minute nosize"},
    {"iis_file_1999", kDos, "12-31-99  11:59AM                 1234 readme.txt", "readme.txt", 0,
     1234, "1999-12-31 11:59:00.000", 0, kReported, "minute"},
    {"iis_midnight_four_digit_year", kDos, "02-29-2020  12:00AM                99 leap.txt",
     "leap.txt", 0, 99, "2020-02-29 00:00:00.000", 0, kReported, "minute"},
    {"iis_noon", kDos, "07-04-70  12:30PM                 0 old.txt", "old.txt", 0, 0,
     "1970-07-04 12:30:00.000", 0, kReported, "minute"},
    {"iis_year_69_is_2069", kDos, "07-04-69  01:30pm                 0 f", "f", 0, 0,
     "2069-07-04 13:30:00.000", 0, kReported, "minute"},
    {"iis_24_hour_clock", kDos, "07-04-21  23:30                 5 f", "f", 0, 5,
     "2021-07-04 23:30:00.000", 0, kReported, "minute"},
    {"iis_big_file", kDos, "07-04-21  01:30AM           5368709120 big", "big", 0, 5368709120ULL,
     "2021-07-04 01:30:00.000", 0, kReported, "minute"},
    {"skip_iis_13pm", kDos, "07-04-21  13:30PM                 5 f", NULL, 0, 0, "", 0, kReported, ""},
    {"skip_iis_three_digit_year", kDos, "07-04-021  01:30PM                 5 f", NULL, 0, 0, "", 0, kReported, ""},
    {"skip_iis_no_name", kDos, "07-04-21  01:30PM       <DIR>", NULL, 0, 0, "", 0, kReported, ""},
    // a first field past 12 is the day; past 12 in both it is no date
    {"skip_iis_bad_month", kDos, "13-14-21  01:30PM       <DIR>    x", NULL, 0, 0, "", 0, kReported, ""},
    {"skip_garbage", kDos, "Permission denied", NULL, 0, 0, "", 0, kReported, ""},
    {"iis_four_digit_year_dir", kDos, "01-15-2021  03:04PM       <DIR>          Program Files",
     "Program Files", 1, 0, "2021-01-15 15:04:00.000", 0, kReported, "minute nosize"},
    {"iso_date_24_hour", kDos, "2021-01-15  15:04       <DIR>          iso dir", "iso dir", 1, 0,
     "2021-01-15 15:04:00.000", 0, kReported, "minute nosize"},
    {"cmd_slashes_and_spaced_pm", kDos, "01/15/2021  03:04 PM    <DIR>          cmd dir", "cmd dir", 1,
     0, "2021-01-15 15:04:00.000", 0, kReported, "minute nosize"},
    {"cmd_thousands_separators", kDos, "01/15/2021  03:04 PM         1,234,567 big.txt", "big.txt", 0,
     1234567, "2021-01-15 15:04:00.000", 0, kReported, "minute"},
    {"seconds_in_the_time", kDos, "07-04-21  23:30:15                 5 secs", "secs", 0, 5,
     "2021-07-04 23:30:15.000", 0, kReported, "second"},
    {"file_name_leading_blank_kept", kDos, "07-04-21  01:30PM                 5  lead", " lead", 0, 5,
     "2021-07-04 13:30:00.000", 0, kReported, "minute"},
    {"dir_name_blanks_past_the_padding_kept", kDos,
     "01-15-21  03:04PM       <DIR>            two lead", "  two lead", 1, 0,
     "2021-01-15 15:04:00.000", 0, kReported, "minute nosize"},
    {"skip_iis_broken_thousands", kDos, "07-04-21  01:30PM          1,23 x", NULL, 0, 0, "", 0, kReported, ""},
    {"skip_iis_mixed_separators", kDos, "07-04/21  01:30PM          5 x", NULL, 0, 0, "", 0, kReported, ""},
    // Day-first dates of IIS in other locales (commons-net's NT table holds this line as one it
    // cannot read), 24-hour clocks of Windows CE, "00" for the hour after midnight
    {"iis_day_first_two_digit_year", kDos, "20-05-97  03:31PM                  681 .bash_history",
     ".bash_history", 0, 681, "1997-05-20 15:31:00.000", 0, kReported, "minute"},
    {"iis_day_first_four_digit_year", kDos, "26-05-1995  10:57AM               143712 $LDR$",
     "$LDR$", 0, 143712, "1995-05-26 10:57:00.000", 0, kReported, "minute"},
    {"iis_day_first_dir", kDos, "13-04-21  01:30PM       <DIR>    x", "x", 1, 0,
     "2021-04-13 13:30:00.000", 0, kReported, "minute nosize"},
    {"iis_both_fields_small_stay_month_first", kDos, "05-06-2020  10:57AM      1 f", "f", 0, 1,
     "2020-05-06 10:57:00.000", 0, kReported, "minute"},
    {"iis_zero_hour_am", kDos, "05-22-97  00:34AM                  828 AUTOEXEC.BAK",
     "AUTOEXEC.BAK", 0, 828, "1997-05-22 00:34:00.000", 0, kReported, "minute"},
    {"iis_zero_hour_pm_is_noon", kDos, "05-22-97  00:34PM                  828 noon", "noon", 0, 828,
     "1997-05-22 12:34:00.000", 0, kReported, "minute"},
    {"iis_twelve_am_big_file", kDos, "05-22-97  12:08AM                  5000000000 AUTOEXEC.BAK",
     "AUTOEXEC.BAK", 0, 5000000000ULL, "1997-05-22 00:08:00.000", 0, kReported, "minute"},
    {"iis_seconds_and_pm", kDos, "07-04-21  01:30:15PM                 5 secs", "secs", 0, 5,
     "2021-07-04 13:30:15.000", 0, kReported, "second"},
    {"wince_one_blank_after_dir", kDos, "03-10-21 11:12       <DIR> System Volume Information",
     "System Volume Information", 1, 0, "2021-03-10 11:12:00.000", 0, kReported, "minute nosize"},
    {"wince_24_hour_file", kDos, "09-13-10  13:08                   23 Control Panel.lnk",
     "Control Panel.lnk", 0, 23, "2010-09-13 13:08:00.000", 0, kReported, "minute"},
};

// The facts stand between the plus sign and a tab, separated by commas, and the name is all that
// follows the tab, trailing blanks included. A slash marks a directory, "s" the size and "m" the
// time in seconds since 1970, which is why these times are UTC. Without a tab or a name there is
// no entry, but a bad size or time only goes unread.
const LineCase kEplfCases[] = {
    {"eplf_directory", kEplf, "+i8388621.29609,m824255902,/,\tdev", "dev", 1, 0,
     "1996-02-13 23:58:22.000", 0, kReported, "second utc nosize"},
    {"eplf_file", kEplf, "+i8388621.44468,m839956783,r,s10376,\tRFCEPLF", "RFCEPLF", 0, 10376,
     "1996-08-13 17:19:43.000", 0, kReported, "second utc"},
    {"eplf_name_with_blanks", kEplf, "+r,s5,\ttwo words ", "two words ", 0, 5, "", 0, kReported, ""},
    {"eplf_bad_size_kept_unread", kEplf, "+m824255902,r,s12x,\tbad", "bad", 0, 0,
     "1996-02-13 23:58:22.000", kListUnreadSize, kReported, "second utc nosize"},
    {"eplf_bad_time_kept_unread", kEplf, "+mX,r,s1,\tbad", "bad", 0, 1, "", kListUnreadTime, kReported, ""},
    {"skip_eplf_without_tab", kEplf, "+i1,m2,r, x", NULL, 0, 0, "", 0, kReported, ""},
    {"skip_eplf_without_name", kEplf, "+i1,m2,r,\t", NULL, 0, 0, "", 0, kReported, ""},
};

// Sizes are in blocks of 512 bytes, and of "213/216" the first number, the blocks used, counts:
// 213 * 512 = 109056. A directory loses its ".DIR;1" in either case of letters, while a file keeps
// its version as part of the name. Hundredths of a second are dropped. A line with an error text
// in place of its facts still gives the name, with both size and time unread.
const LineCase kVmsCases[] = {
    {"vms_file_blocks_and_seconds", kVms,
     "CII-MANUAL.TEX;1  213/216  29-JAN-1996 03:33:12  [ANONYMOU,ANONYMOUS]   (RWED,RWED,,)",
     "CII-MANUAL.TEX;1", 0, 213 * 512, "1996-01-29 03:33:12.000", 0, kReported, "second"},
    {"vms_directory_named_without_dir", kVms,
     "SUBDIR.DIR;1          1/3     15-JUN-1999 10:11:12.34  [SYSTEM]  (RWE,RWE,RE,RE)", "SUBDIR", 1,
     512, "1999-06-15 10:11:12.000", 0, kReported, "second"},
    {"vms_used_blocks_only_no_seconds", kVms,
     "LOGIN.COM;5   2  5-MAR-2020 08:00  [USER]  (RWED,RWED,RE,)", "LOGIN.COM;5", 0, 1024,
     "2020-03-05 08:00:00.000", 0, kReported, "minute"},
    {"vms_two_digit_year", kVms, "OLD.DAT;2   4/6   1-DEC-99 23:59:59  [X]  (R,R,R,R)", "OLD.DAT;2", 0,
     2048, "1999-12-01 23:59:59.000", 0, kReported, "second"},
    {"vms_lower_case_dir", kVms, "logs.dir;1  1/3  2-JAN-2001 00:00:00  [U]  (RWE,RWE,,)", "logs", 1,
     512, "2001-01-02 00:00:00.000", 0, kReported, "second"},
    {"vms_long_name_joined_with_its_facts", kVms,
     "A_VERY_LONG_FILE_NAME_FOR_VMS.TXT;1                      12/15      1-JAN-2020 10:00:00  "
     "[USER]  (RWED,RWED,RE,)",
     "A_VERY_LONG_FILE_NAME_FOR_VMS.TXT;1", 0, 12 * 512, "2020-01-01 10:00:00.000", 0, kReported, "second"},
    {"vms_no_privilege_kept_unread", kVms,
     "SECRET.TXT;3   %RMS-E-PRV, insufficient privilege or file protection violation",
     "SECRET.TXT;3", 0, 0, "", kListUnreadSize | kListUnreadTime, kReported, "nosize"},
    {"skip_vms_without_version", kVms, "FILE.TXT  12  1-JAN-2020 00:00  [U]  (R,R,R,R)", NULL, 0, 0,
     "", 0, kReported, ""},
    {"skip_vms_bad_month", kVms, "FILE.TXT;1  12  1-JEN-2020 00:00  [U]  (R,R,R,R)", NULL, 0, 0, "", 0, kReported, ""},
    {"vms_directory_heading", kVms, "Directory DISK$ANON:[ANONYMOUS]", NULL, 0, 0, "", 0, kSilent, ""},
    {"vms_total", kVms, "Total of 3 files, 216/222 blocks.", NULL, 0, 0, "", 0, kSilent, ""},
    // VMS servers that print no time, and hundredths without a protection (FluentFTP's table)
    {"vms_date_without_time", kVms,
     "pdf-notime-file;1    2/8    7-JAN-2000    [IV2_XXX]   (RWED,RWED,RE,)", "pdf-notime-file;1",
     0, 1024, "2000-01-07 00:00:00.000", 0, kReported, "day"},
    {"vms_date_alone_at_the_end", kVms, "LAST.TXT;1    2/8    7-JAN-2000", "LAST.TXT;1", 0, 1024,
     "2000-01-07 00:00:00.000", 0, kReported, "day"},
    {"vms_hundredths_no_owner", kVms, "pdf-file;1       155   2-JUL-2003 10:30:13.64",
     "pdf-file;1", 0, 155 * 512, "2003-07-02 10:30:13.000", 0, kReported, "second"},
    {"vms_lower_case_dir_minutes", kVms, "pdf-dir.DIR;1  1 19-NOV-2001 21:41 [root,root] (RWE,RWE,RE,RE)",
     "pdf-dir", 1, 512, "2001-11-19 21:41:00.000", 0, kReported, "minute"},
    {"skip_vms_without_time_bad_month", kVms,
     "pdf-notime-file;1    6/8    15-JUI-2002    PRONAS   (RWED,RWED,RE,)", NULL, 0, 0, "", 0,
     kReported, ""},
    {"skip_vms_no_clock_after_date", kVms, "A.TXT;1    2/8    7-JAN-2000 later", NULL, 0, 0, "", 0,
     kReported, ""},
    {"vms_grand_total", kVms, "Grand total of 2 directories, 4 files, 300/320 blocks.", NULL, 0, 0,
     "", 0, kSilent, ""},
};

// The size comes first here, then the attributes, the date with the month first, the time and the
// name. Directories print a size of 0, which counts as known, so unlike the DOS rows they carry no
// "nosize". A letter that is no attribute rejects the line.
const LineCase kOs2Cases[] = {
    {"os2_directory", kOs2, "     0           DIR   04-11-95   16:26  ADDRESS", "ADDRESS", 1, 0,
     "1995-04-11 16:26:00.000", 0, kReported, "minute"},
    {"os2_file_with_attribute", kOs2, "   612      A          07-28-95   16:45  air_tra1.bag",
     "air_tra1.bag", 0, 612, "1995-07-28 16:45:00.000", 0, kReported, "minute"},
    {"os2_attributes_together", kOs2, "  1234      RA         12-31-21   23:59  two words.txt",
     "two words.txt", 0, 1234, "2021-12-31 23:59:00.000", 0, kReported, "minute"},
    {"os2_no_attributes", kOs2, "    77                 01-02-03   04:05  plain", "plain", 0, 77,
     "2003-01-02 04:05:00.000", 0, kReported, "minute"},
    {"skip_os2_unknown_attribute", kOs2, "   612      Q          07-28-95   16:45  x", NULL, 0, 0, "", 0, kReported, ""},
    {"skip_os2_no_name", kOs2, "   612      A          07-28-95   16:45", NULL, 0, 0, "", 0, kReported, ""},
};

// The time is the day the data set was last referred to, and **NONE** gives no time. Used counts
// space on the volume and not bytes, so no row has a size. PO and PO-E are directories of members,
// PS is a file. Quotes around a name are removed. When Ext and Used run into each other the name
// must still be found, though digits after a plus sign reject the line.
const LineCase kMvsCases[] = {
    {"mvs_sequential_data_set", kMvs,
     "WYOSPT 3420   2003/03/24  2   90  FB      80  3120  PS  SOME.DATA.SET", "SOME.DATA.SET", 0, 0,
     "2003-03-24 00:00:00.000", 0, kReported, "day nosize"},
    {"mvs_partitioned_quoted", kMvs,
     "PRV231 3390   2014/01/15  1    1  VB     259 27998  PO  'USER.LOADLIB'", "USER.LOADLIB", 1, 0,
     "2014-01-15 00:00:00.000", 0, kReported, "day nosize"},
    {"mvs_pdse_never_referred", kMvs,
     "PRV231 3390   **NONE**    1    1  FB      80 27920  PO-E  JCL.PDSE", "JCL.PDSE", 1, 0, "", 0, kReported, "nosize"},
    {"mvs_migrated", kMvs, "Migrated                                                SOME.OLD.DS",
     "SOME.OLD.DS", 0, 0, "", 0, kReported, "nosize"},
    {"mvs_tape", kMvs, "ARCIVE Not Direct Access Device                         KJ.IOP998.ERROR",
     "KJ.IOP998.ERROR", 0, 0, "", 0, kReported, "nosize"},
    {"mvs_vsam_cluster", kMvs, "                                                  VSAM  USER.KSDS",
     "USER.KSDS", 0, 0, "", 0, kReported, "nosize"},
    {"skip_mvs_bad_referred_date", kMvs,
     "WYOSPT 3420   2003/13/24  2   90  FB      80  3120  PS  SOME.DATA.SET", NULL, 0, 0, "", 0, kReported, ""},
    // z/OS runs Ext and Used together when they outgrow their columns (FluentFTP's and
    // commons-net's tables): "+" marks a Used too wide for its column
    {"mvs_used_overflowed_plus", kMvs,
     "YNSABH 3390   2022/02/18  1+++++  VBS  32767 27966  PS  $.BDATA.XBB", "$.BDATA.XBB", 0, 0,
     "2022-02-18 00:00:00.000", 0, kReported, "day nosize"},
    {"mvs_ext_and_used_run_together", kMvs,
     "PEX26F 3390   2017/07/03  115807  FB   29600 29600  PS    INCOMING.FIN.D170630.T160630",
     "INCOMING.FIN.D170630.T160630", 0, 0, "2017-07-03 00:00:00.000", 0, kReported, "day nosize"},
    {"mvs_used_plus_in_its_own_column", kMvs,
     "YNSABH 3390   2022/02/18  1 +++++  VBS  32767 27966  PS  $.BDATA.XBB", "$.BDATA.XBB", 0, 0,
     "2022-02-18 00:00:00.000", 0, kReported, "day nosize"},
    {"mvs_fba_partitioned", kMvs, "TST017 3390   2023/09/08  2   59  FBA    133 32718  PO    NAME",
     "NAME", 1, 0, "2023-09-08 00:00:00.000", 0, kReported, "day nosize"},
    {"mvs_undefined_records", kMvs, "VVVVVV 3390   2020/04/18  1   60   U   32760 32760  PO    NAME",
     "NAME", 1, 0, "2020-04-18 00:00:00.000", 0, kReported, "day nosize"},
    {"skip_mvs_plus_before_digits", kMvs,
     "YNSABH 3390   2022/02/18  +++++1  VBS  32767 27966  PS  $.BDATA.XBB", NULL, 0, 0, "", 0,
     kReported, ""},
    {"skip_mvs_glued_columns", kMvs, "PSMLC133902005/04/041VB2799427998PSfile1.I", NULL, 0, 0, "", 0,
     kReported, ""},
    {"mvs_column_headings", kMvs, "Volume Unit    Referred Ext Used Recfm Lrecl BlkSz Dsorg Dsname",
     NULL, 0, 0, "", 0, kSilent, ""},
};

// A member with statistics takes its time from the second date, the change and not the creation,
// and its size from the first number after the clock. A load module's size is hexadecimal: 005F48
// is 24392. Its address mode is checked, so that 32 in place of 31 rejects the line.
const LineCase kMvsMemberCases[] = {
    {"mvs_member_with_statistics", kMvsMember,
     "MEMBER1   01.01 2003/03/24 2003/03/25 10:10    10    10     0 USER1", "MEMBER1", 0, 10,
     "2003-03-25 10:10:00.000", 0, kReported, "minute"},
    {"mvs_member_national_characters", kMvsMember,
     "$A@#1     02.13 2020/01/01 2021/06/30 23:59:58  1200  1000    12 IBMUSER", "$A@#1", 0, 1200,
     "2021-06-30 23:59:58.000", 0, kReported, "second"},
    {"mvs_member_commons_net", kMvsMember,
     "SAVE03    01.03 2002/09/12 2002/10/11 09:37    11    11     0 KIL001", "SAVE03", 0, 11,
     "2002-10-11 09:37:00.000", 0, kReported, "minute"},
    // a name alone is an entry only in a member listing (ListingReader's tests); a line by
    // itself it is a bare word
    {"mvs_member_name_alone_is_no_line_of_its_own", kMvsMember, "NOSTATS", NULL, 0, 0, "", 0,
     kReported, ""},
    // z/OS load libraries (FluentFTP's table): the size in bytes, hexadecimal
    {"mvs_load_module", kMvsMember,
     "EAGKCPT   000058   000009          00 FO             RN RU            31    ANY", "EAGKCPT", 0,
     0x58, "", 0, kReported, ""},
    {"mvs_load_module_alias", kMvsMember,
     "EAGRTPRC  005F48   000011 EAGRTALT 00 FO             RN RU            31    ANY", "EAGRTPRC", 0,
     0x5F48, "", 0, kReported, ""},
    {"mvs_load_module_24_bit", kMvsMember, "IEFBR14   000008   00000F          01 RN RU  24 24",
     "IEFBR14", 0, 8, "", 0, kReported, ""},
    {"skip_mvs_load_module_bad_amode", kMvsMember,
     "EAGKCPT   000058   000009          00 FO             RN RU            32    ANY", NULL, 0, 0, "",
     0, kReported, ""},
    {"skip_mvs_load_module_size_not_hex", kMvsMember,
     "EAGKCPT   0000G8   000009          00 FO             RN RU            31    ANY", NULL, 0, 0, "",
     0, kReported, ""},
    {"mvs_load_module_headings", kMvsMember,
     " Name      Size     TTR   Alias-of AC --------- Attributes --------- Amode Rmode", NULL, 0, 0,
     "", 0, kSilent, ""},
    {"skip_mvs_member_lower_case", kMvsMember, "lowercase", NULL, 0, 0, "", 0, kReported, ""},
    {"skip_mvs_member_nine_characters", kMvsMember, "NINECHARS", NULL, 0, 0, "", 0, kReported, ""},
    {"mvs_member_headings", kMvsMember,
     " Name     VV.MM   Created       Changed      Size  Init   Mod   Id", NULL, 0, 0, "", 0,
     kSilent, ""},
};

// Dates follow the same rule as Unix lines: with kNow in June 2024, Jan 16 is in 2024 and Oct 20
// in 2023. A right that is missing shows as a hyphen and an unknown letter rejects the line. When
// the name is an absolute path only its last part is kept, so "/dir/" leaves nothing and gives no
// entry.
const LineCase kNetwareCases[] = {
    {"netware_directory_recent", kNetware,
     "d [R----F--] supervisor            512       Jan 16 18:53    login", "login", 1, 512,
     "2024-01-16 18:53:00.000", 0, kReported, "minute"},
    {"netware_file_last_year", kNetware,
     "- [R----F--] rhesus             214059       Oct 20 15:27    cx.exe", "cx.exe", 0, 214059,
     "2023-10-20 15:27:00.000", 0, kReported, "minute"},
    {"netware_all_rights_year", kNetware, "- [RWCEAFMS] Admin 1234 Apr 04 2002 two words.txt",
     "two words.txt", 0, 1234, "2002-04-04 00:00:00.000", 0, kReported, "day"},
    // NetWare servers that name each entry by its absolute path
    {"netware_absolute_path_directory", kNetware,
     "d [-W--AFM--] ITS-GN-BLG5-SYS         512 May 16 00:22 /SYS", "SYS", 1, 512,
     "2024-05-16 00:22:00.000", 0, kReported, "minute"},
    {"netware_absolute_path_file", kNetware,
     "- [RWCEAFMS] E01734                    23 Sep 12 2006 /file/path/globals.060912",
     "globals.060912", 0, 23, "2006-09-12 00:00:00.000", 0, kReported, "day"},
    {"skip_netware_path_without_name", kNetware, "d [RWCEAFMS] Admin 512 Sep 12 2006 /dir/", NULL,
     0, 0, "", 0, kReported, ""},
    {"skip_netware_unknown_right", kNetware, "d [R----X--] a 1 Jan 1 2000 x", NULL, 0, 0, "", 0, kReported, ""},
};

// IBM i (OS/400): commons-net's and FluentFTP's tables. The date's order is the job's date
// format: read when only one order gives a date up to a day after kNow (2024-06-15).
const LineCase kOs400Cases[] = {
    {"os400_stream_file_date_ambiguous", kOs400,
     "PEP              4019 04/03/18 18:58:16 *STMF      einladung.zip", "einladung.zip", 0, 4019, "",
     0, kReported, ""},
    {"os400_directory_trailing_slash", kOs400,
     "PEP             36864 04/03/24 14:06:34 *DIR       dir1/", "dir1", 1, 36864, "", 0, kReported,
     ""},
    {"os400_big_stream_file", kOs400,
     "PEP              5000000000 04/03/24 14:06:29 *STMF      build.xml", "build.xml", 0,
     5000000000ULL, "", 0, kReported, ""},
    {"os400_save_file_is_a_file_day_first", kOs400,
     "QPGMR        16347136 29.06.13 15:45:09 *FILE      RPGUNIT.SAVF", "RPGUNIT.SAVF", 0, 16347136,
     "2013-06-29 15:45:09.000", 0, kReported, "second"},
    {"os400_database_file_is_a_directory", kOs400,
     "CFT             36864 28/11/15 15:19:30 *FILE AMANDA3.FILE", "AMANDA3.FILE", 1, 36864,
     "2015-11-28 15:19:30.000", 0, kReported, "second"},
    {"os400_member_named_by_its_last_part", kOs400,
     "CFT                                     *MEM AMANDA3.FILE/AMANDA3.MBR", "AMANDA3.MBR", 0, 0, "",
     0, kReported, "nosize"},
    {"os400_member_two_blanks", kOs400,
     "QPGMR                                   *MEM       RPGUNITC1.FILE/RUCALLTST.MBR",
     "RUCALLTST.MBR", 0, 0, "", 0, kReported, "nosize"},
    {"os400_absolute_path_month_first", kOs400,
     "ZFTPDEV 9069 05/20/15 15:36:52 *STMF /DRV/AUDWRKSHET/AUDWRK0204232015114625.PDF",
     "AUDWRK0204232015114625.PDF", 0, 9069, "2015-05-20 15:36:52.000", 0, kReported, "second"},
    {"os400_name_with_a_blank", kOs400, "TESTUSR         12345 01/12/18 18:34:01 *STMF B0001234567 K",
     "B0001234567 K", 0, 12345, "", 0, kReported, ""},
    {"os400_library_is_a_directory", kOs400,
     "QSYS           2609152 02/21/00 17:27:58 *LIB       QGPL.LIB", "QGPL.LIB", 1, 2609152,
     "2000-02-21 17:27:58.000", 0, kReported, "second"},
    {"os400_future_order_left_out", kOs400,
     "QSYS              4096 30/01/05 08:00:00 *FLR       QDOC", "QDOC", 1, 4096,
     "2005-01-30 08:00:00.000", 0, kReported, "second"},
    {"skip_os400_hour_30", kOs400, "PEP              6409 04/03/24 30:06:29 *STMF      build.xml", NULL,
     0, 0, "", 0, kReported, ""},
    {"skip_os400_two_field_date", kOs400, "PEP               422 03/24 14:06:26 *STMF      readme", NULL,
     0, 0, "", 0, kReported, ""},
    {"skip_os400_no_type_star", kOs400, "PEP              4019 04/03/18 18:58:16 STMF       einladung.zip",
     NULL, 0, 0, "", 0, kReported, ""},
    {"skip_os400_file_without_name", kOs400, "QPGMR          135168 04/03/18 13:18:19 *FILE", NULL, 0, 0,
     "", 0, kReported, ""},
    {"skip_os400_member_without_name", kOs400, "QPGMR                                   *MEM       ",
     NULL, 0, 0, "", 0, kReported, ""},
    {"skip_os400_no_date_in_any_order", kOs400, "PEP  4019 44/33/55 18:58:16 *STMF  x", NULL, 0, 0, "",
     0, kReported, ""},
};

// HP NonStop (Tandem Guardian): FluentFTP's table.
const LineCase kNonStopCases[] = {
    {"nonstop_owner_with_blank", kNonStop, "FILE1 101 528 12-Jan-14 14:21:18 255, 0 \"extra1\"",
     "FILE1", 0, 528, "2014-01-12 14:21:18.000", 0, kReported, "second"},
    {"nonstop_owner_without_blank", kNonStop, "FILE2 101 528 13-Feb-14 14:21:18 255,255 \"extra2\"",
     "FILE2", 0, 528, "2014-02-13 14:21:18.000", 0, kReported, "second"},
    {"nonstop_padded_columns", kNonStop,
     "FILE3        101            16354 14-Mar-14 15:09:12 244, 10 \"extra3\"", "FILE3", 0, 16354,
     "2014-03-14 15:09:12.000", 0, kReported, "second"},
    {"nonstop_unquoted_security", kNonStop, "FILE4      0            16384 15-Aug-14 11:44:56 244,10 NUNU",
     "FILE4", 0, 16384, "2014-08-15 11:44:56.000", 0, kReported, "second"},
    {"nonstop_heading", kNonStop,
     "File         Code             EOF  Last Modification    Owner  RWEP", NULL, 0, 0, "", 0,
     kSilent, ""},
    {"skip_nonstop_bad_month", kNonStop, "FILE1 101 528 12-Jen-14 14:21:18 255, 0 \"x\"", NULL, 0, 0,
     "", 0, kReported, ""},
    {"skip_nonstop_name_starts_with_digit", kNonStop, "1FILE 101 528 12-Jan-14 14:21:18 255,0 \"x\"",
     NULL, 0, 0, "", 0, kReported, ""},
    {"skip_nonstop_no_owner", kNonStop, "FILE1 101 528 12-Jan-14 14:21:18 \"x\"", NULL, 0, 0, "", 0,
     kReported, ""},
};

// Lines that hold no entry: the known ones are skipped silently, everything else is reported.
const LineCase kOtherLines[] = {
    {"blank", kNone, "   ", NULL, 0, 0, "", 0, kSilent, ""},
    {"total_human_readable", kNone, "total 12K", NULL, 0, 0, "", 0, kSilent, ""},
    {"total_japanese", kNone, "\xe5\x90\x88\xe8\xa8\x88 24", NULL, 0, 0, "", 0, kSilent, ""},
    {"total_german", kNone, "insgesamt 24", NULL, 0, 0, "", 0, kSilent, ""},
    {"total_russian", kNone, "\xd0\xb8\xd1\x82\xd0\xbe\xd0\xb3\xd0\xbe 24", NULL, 0, 0, "", 0,
     kSilent, ""},
    {"server_error_reported", kNone, "ftpd: .: Permission denied", NULL, 0, 0, "", 0, kReported, ""},
    {"two_numbers_reported", kNone, "12 34", NULL, 0, 0, "", 0, kReported, ""},
    // a bare word names no entry (a z/OS member name alone counts only in a member listing)
    {"bare_word_reported", kNone, "ABC", NULL, 0, 0, "", 0, kReported, ""},
    {"bare_lower_case_word_reported", kNone, "readme", NULL, 0, 0, "", 0, kReported, ""},
    {"garbage_reported", kNone, "g a r b a g e    1 ftp      ftp           528 Nov 01  2007 README",
     NULL, 0, 0, "", 0, kReported, ""},
};

// Renders a file time the way the tables write it, so that a mismatch shows two readable dates
// instead of two large numbers. The fields are printed with no change of zone, as a LIST time
// stands for what the server printed.
std::string TimeText(uint64_t t) {
    // Zero is the parsers' value for "no time", not a date, and the tables write it as an empty
    // string.
    if (t == 0) return "";
    CivilTime c;
    // The word matches no row's time, so a value that cannot be turned into a date fails the
    // comparison instead of being taken for an absent one.
    if (!CivilFromFileTime(t, &c)) return "invalid";
    char buf[64];
    // The text is 23 characters for a four-digit year, well inside the buffer. The milliseconds
    // are kept because MLSD may send fractions: ".5" must come out as 500 and not as 5.
    snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03d", c.year, c.month, c.day, c.hour,
             c.minute, c.second, c.millis);
    return buf;
}

// Calls the one parser a row names, without the choice among dialects that ParseListLine makes.
// Only three parsers take the present time: Unix and NetWare to supply a missing year, OS/400 to
// rule out orders of the date that would lie in the future.
int ParseAs(Dialect d, const char* line, size_t length, int64_t now, ListEntry* e) {
    switch (d) {
    case kMlsd: return ParseMlsdLine(line, length, e);
    case kUnix: return ParseUnixLine(line, length, now, e);
    case kDos: return ParseDosLine(line, length, e);
    case kEplf: return ParseEplfLine(line, length, e);
    case kVms: return ParseVmsLine(line, length, e);
    case kOs2: return ParseOs2Line(line, length, e);
    case kMvs: return ParseMvsLine(line, length, e);
    case kMvsMember: return ParseMvsMemberLine(line, length, e);
    case kNetware: return ParseNetwareLine(line, length, now, e);
    case kOs400: return ParseOs400Line(line, length, now, e);
    case kNonStop: return ParseNonStopLine(line, length, e);
    // Rows of this kind belong to no dialect and expect no entry, so "not parsed" is the right
    // answer; their real check is the one through ParseListLine.
    case kNone: return 0;
    }
    // Every enumerator returns above, so this is reached only by a value outside the enumeration.
    return 0;
}

// The facts column of an entry: precision, zone, size and link in that order.
std::string FactsText(const ListEntry& e) {
    // Indexed by the entry's timePrecision, so the order follows its values from 0, no time, to 3,
    // seconds. Renumbering those constants would put the wrong word in the text and fail the rows
    // that have a time.
    static const char* const kPrecision[] = {"", "day", "minute", "second"};
    std::string text;
    // Puts a blank between words only, and skips an empty one. An entry with neither time nor size
    // thus gives "nosize" with no blank before it, as the rows spell it.
    auto add = [&text](const std::string& word) {
        if (!word.empty()) text += (text.empty() ? "" : " ") + word;
    };
    // The range is checked before the array is indexed, so a precision outside it shows up as
    // "bad", a word no row expects, and not as a read past the array.
    add(e.timePrecision >= 0 && e.timePrecision <= 3 ? kPrecision[e.timePrecision] : "bad");
    if (e.timeUtc) add("utc");
    if (!e.sizeKnown) add("nosize");
    // Set for sizes a server has rounded, such as 9.0M. It stands after the time and before any
    // link, and the words must keep this order because the whole text is compared at once.
    if (e.sizeApprox) add("approx");
    // The target is a piece of the line given by pointer and length, with no terminator, so it has
    // to be copied by its length. A link whose line names no target has a null pointer and gives
    // the bare word.
    if (e.isLink) add(e.target ? "link=" + std::string(e.target, e.targetLength) : "link");
    return text;
}

// How a listing takes a line that gave no entry, from the parsers' own answers: a parsed
// "." or "..", or a known non-entry line, is silent; anything else is reported.
int SilentLine(int mlsd, const char* line, size_t length) {
    ListEntry e;
    // An MLSD listing and a LIST listing are judged by different parsers, so the same text can
    // come out differently: a Unix line is an entry in one and a line to report in the other.
    int ok = mlsd ? ParseMlsdLine(line, length, &e) : ParseListLine(line, length, kNow, &e);
    // A line that did parse is passed over only when it names the directory itself or its parent.
    // Any other name makes this 0, which means it must not vanish silently.
    if (ok) return ListNameIsDots(e.name, e.nameLength);
    // Reached when no entry could be read. The row "type=cdir; ... /pub" needs this step: its name
    // is not made of dots, so the line has to be known as one without an entry.
    return mlsd ? MlsdLineIsNoise(line, length) : ListLineIsNoise(line, length);
}

// Holds no state of its own. One class serves all the tables, each instantiated under its own
// prefix further down.
class LineTable : public ::testing::TestWithParam<LineCase> {};

// Every row is parsed at least twice: by the parser of its dialect, and for LIST lines by
// ParseListLine as well, which must find the right dialect without being told. Rows without a name
// take the first half and leave; the others go on to compare every field.
TEST_P(LineTable, GivesTheServersFields) {
    const LineCase& c = GetParam();
    // An exact-size copy, so that reading past the line's end is a sanitizer error.
    std::vector<char> line(c.line, c.line + strlen(c.line));
    ListEntry e;
    // The parser gets a length and a buffer with no terminator behind it, the way a line lies
    // inside a larger block of received bytes.
    int ok = ParseAs(c.dialect, line.data(), line.size(), kNow, &e);
    int mlsd = c.dialect == kMlsd;
    if (!c.name) {
        // Two outcomes count as "no entry": the parser refuses, or it reads a name that may not be
        // handed out, such as "..". The message below is built only when the check fails, so the
        // name is read only after a parse that set it.
        EXPECT_FALSE(ok && ListNameUsable(e.name, e.nameLength))
            << "parsed as " << std::string(e.name, e.nameLength);
        // A line its own dialect refuses must not slip through as something else, since
        // ParseListLine offers it to the other parsers too. MLSD lines are left out, as they never
        // pass through that choice.
        if (!mlsd) {
            ListEntry any;
            int parsed = ParseListLine(line.data(), line.size(), kNow, &any);
            EXPECT_FALSE(parsed && ListNameUsable(any.name, any.nameLength))
                << "another dialect read it as " << std::string(any.name, any.nameLength);
        }
        // Whether the line is dropped or shown to the user matters as much as refusing it: a
        // heading reported as a problem would be noise, and an unreadable entry dropped silently
        // would be a missing file.
        EXPECT_EQ(SilentLine(mlsd, line.data(), line.size()), c.silent)
            << (c.silent ? "must be skipped silently" : "must be reported");
        return;
    }
    // An ASSERT, because the fields below mean nothing after a failed parse.
    ASSERT_TRUE(ok);
    // The name points into the line and is not terminated, so it is copied by its length.
    // Comparing the copy also catches a blank too many or too few at either end.
    EXPECT_EQ(std::string(e.name, e.nameLength), c.name);
    EXPECT_EQ(e.isDirectory, c.dir);
    EXPECT_EQ(e.size, c.size);
    EXPECT_EQ(TimeText(e.time), c.time);
    // The bits are compared as a whole, so a row with 0 also proves that nothing was marked unread
    // by mistake.
    EXPECT_EQ(e.unread, c.unread);
    EXPECT_EQ(FactsText(e), c.facts);
    // The two ways of saying "no time" must agree for every row: a precision without a time, or a
    // time without a precision, would mislead whoever looks at only one of them.
    EXPECT_EQ(e.timePrecision == kListTimeNone, e.time == 0);
    EXPECT_FALSE(e.isLink && e.isDirectory);
    if (!mlsd) {
        // in the fixed order no earlier dialect takes the line
        ListEntry chain;
        // Success alone would not do here, as an earlier dialect could take the line and split it
        // differently. The name, size, time and facts are therefore compared again below.
        ASSERT_TRUE(ParseListLine(line.data(), line.size(), kNow, &chain));
        EXPECT_EQ(std::string(chain.name, chain.nameLength), c.name);
        EXPECT_EQ(chain.size, c.size);
        EXPECT_EQ(TimeText(chain.time), c.time);
        EXPECT_EQ(FactsText(chain), c.facts);
    }
}

// A named function and not a lambda, as all the instantiations share it. It returns a copy of the
// row's id, which googletest appends to the test's name.
std::string CaseId(const ::testing::TestParamInfo<LineCase>& info) {
    return std::string(info.param.id);
}

// Gives tests such as Mlsd/LineTable.GivesTheServersFields/mlsd_no_facts. A new table needs a line
// here to be run at all, and another in AllCases to take part in the mangled-line pass; neither is
// noticed when forgotten.
INSTANTIATE_TEST_SUITE_P(Mlsd, LineTable, ::testing::ValuesIn(kMlsdCases), CaseId);
INSTANTIATE_TEST_SUITE_P(Unix, LineTable, ::testing::ValuesIn(kUnixCases), CaseId);
INSTANTIATE_TEST_SUITE_P(Dos, LineTable, ::testing::ValuesIn(kDosCases), CaseId);
INSTANTIATE_TEST_SUITE_P(Eplf, LineTable, ::testing::ValuesIn(kEplfCases), CaseId);
INSTANTIATE_TEST_SUITE_P(Vms, LineTable, ::testing::ValuesIn(kVmsCases), CaseId);
INSTANTIATE_TEST_SUITE_P(Os2, LineTable, ::testing::ValuesIn(kOs2Cases), CaseId);
INSTANTIATE_TEST_SUITE_P(Mvs, LineTable, ::testing::ValuesIn(kMvsCases), CaseId);
INSTANTIATE_TEST_SUITE_P(MvsMember, LineTable, ::testing::ValuesIn(kMvsMemberCases), CaseId);
INSTANTIATE_TEST_SUITE_P(Netware, LineTable, ::testing::ValuesIn(kNetwareCases), CaseId);
INSTANTIATE_TEST_SUITE_P(Os400, LineTable, ::testing::ValuesIn(kOs400Cases), CaseId);
INSTANTIATE_TEST_SUITE_P(NonStop, LineTable, ::testing::ValuesIn(kNonStopCases), CaseId);
// These rows are of kind kNone, so ParseAs always refuses them, and what they test is
// ParseListLine and the choice between silence and a report.
INSTANTIATE_TEST_SUITE_P(OtherLines, LineTable, ::testing::ValuesIn(kOtherLines), CaseId);

// Every case of every table, for the mangled-line pass.
std::vector<LineCase> AllCases() {
    // The rows hold pointers to string literals, which live as long as the program, so copying
    // them into one vector is enough. The order counts for repeatability: the pass that uses them
    // draws from a single generator, and a row added in the middle changes the edits of all rows
    // after it.
    std::vector<LineCase> all;
    all.insert(all.end(), std::begin(kMlsdCases), std::end(kMlsdCases));
    all.insert(all.end(), std::begin(kUnixCases), std::end(kUnixCases));
    all.insert(all.end(), std::begin(kDosCases), std::end(kDosCases));
    all.insert(all.end(), std::begin(kEplfCases), std::end(kEplfCases));
    all.insert(all.end(), std::begin(kVmsCases), std::end(kVmsCases));
    all.insert(all.end(), std::begin(kOs2Cases), std::end(kOs2Cases));
    all.insert(all.end(), std::begin(kMvsCases), std::end(kMvsCases));
    all.insert(all.end(), std::begin(kMvsMemberCases), std::end(kMvsMemberCases));
    all.insert(all.end(), std::begin(kNetwareCases), std::end(kNetwareCases));
    all.insert(all.end(), std::begin(kOs400Cases), std::end(kOs400Cases));
    all.insert(all.end(), std::begin(kNonStopCases), std::end(kNonStopCases));
    all.insert(all.end(), std::begin(kOtherLines), std::end(kOtherLines));
    return all;
}

// VMS puts a name too long for its column on a line of its own, with the facts on the next, and
// this is how such a line is recognized. It needs a name, a semicolon and a version number, with
// nothing before or after: "SUB.DIR;12" qualifies, while ";1", "NAME.TXT;" and a name with a blank
// before it do not.
TEST(ListParse, VmsNameAloneOnItsLine) {
    struct {
        const char* line;
        int alone;
    } cases[] = {{"A_VERY_LONG_FILE_NAME_FOR_VMS.TXT;1", 1}, {"SUB.DIR;12", 1},
                 {"NAME.TXT;1  12/15  1-JAN-2020 10:00", 0}, {" NAME.TXT;1", 0},
                 {"NAME.TXT;", 0}, {";1", 0}, {"NAME.TXT", 0}, {"", 0}};
    for (auto& c : cases) EXPECT_EQ(VmsNameAlone(c.line, strlen(c.line)), c.alone) << c.line;
}

// A listing read whole, in pieces of 7 bytes: each record as "name" for an entry or "!line"
// for a reported line, joined with '|'.
std::string ReadListing(const std::string& bytes) {
    // The reader writes its records into this listing, so the listing has to outlive the calls
    // below and is looked at only after the reader has ended.
    FtpListing out;
    ListingReader r;
    ListingReaderStart(&r, &out, 0, NULL, 0);
    // Seven bytes are shorter than any line worth the name, so nearly every line arrives in
    // several calls and the reader has to keep its unfinished part from one to the next. The
    // smaller of 7 and the rest is offered, so the last piece stays within the string.
    for (size_t at = 0; at < bytes.size(); at += 7)
        EXPECT_TRUE(ListingReaderTake(&r, bytes.data() + at, std::min<size_t>(7, bytes.size() - at)));
    // Ending the reader comes before counting: a last line without a line end, like "ABC" alone,
    // is complete only now, and lines held back until the listing's kind is known must be settled
    // too.
    ListingReaderEnd(&r);
    std::string text;
    for (size_t i = 0; i < FtpListingCount(&out); i++) {
        FtpEntry e = FtpListingEntry(&out, i);
        if (i) text += '|';
        // For a problem record the name field holds the line that could not be read, which is why
        // the same append below serves both kinds.
        if (e.problem) text += '!';
        text.append(e.name, e.nameLength);
        // The size is added only when known, so the text also shows which members came with
        // statistics: "SAVE04|SAVE03:11" has a name alone first and a member of size 11 after it.
        if (!e.problem && e.sizeKnown) text += ":" + std::to_string(e.size);
    }
    return text;
}

// z/OS lists a member without statistics by its name alone: an entry once the listing shows
// itself a member listing (its heading, or a member line with statistics, before or after);
// anywhere else a bare word is reported.
TEST(ListingReader, BareWordIsAMemberOnlyInAMemberListing) {
    const char kHeading[] = " Name     VV.MM   Created       Changed      Size  Init   Mod   Id\r\n";
    const char kStats[] = "SAVE03    01.03 2002/09/12 2002/10/11 09:37    11    11     0 KIL001\r\n";
    // A bare word can be judged only with the rest of the listing. "AAA" and "BBB" come before the
    // line that shows the kind and must still turn into entries, in their place in the order. Even
    // in a member listing a word must look like a member name: "lower" has small letters, and
    // "TOOLONGNAME" has 11 characters where eight are the limit. The heading of a data set listing
    // changes nothing for a bare word.
    struct {
        const char* what;
        std::string listing;
        const char* records;
    } cases[] = {
        {"bare word in a Unix listing", "ABC\r\n-rw-r--r-- 1 u g 3 Jan 05 2021 x\r\n", "!ABC|x:3"},
        {"bare word alone", "ABC\r\n", "!ABC"},
        {"bare word without its line end", "ABC", "!ABC"},
        {"after the member heading", std::string(kHeading) + "SAVE04\r\n" + kStats,
         "SAVE04|SAVE03:11"},
        {"trailing blanks as z/OS pads them", std::string(kHeading) + "SAVE04        \r\n", "SAVE04"},
        {"before a member line with statistics", std::string("AAA\r\nBBB\r\n") + kStats,
         "AAA|BBB|SAVE03:11"},
        {"after a member line with statistics", std::string(kStats) + "ZZZ\r\n", "SAVE03:11|ZZZ"},
        {"after the load-library heading",
         " Name      Size     TTR   Alias-of AC --------- Attributes --------- Amode Rmode\r\n"
         "EAGKCPT   000058   000009          00 FO             RN RU            31    ANY\r\n"
         "NOSTATS\r\n",
         "EAGKCPT:88|NOSTATS"},
        {"no member name even in a member listing", std::string(kHeading) + "lower\r\nTOOLONGNAME\r\n",
         "!lower|!TOOLONGNAME"},
        {"a data set listing is no member listing",
         "Volume Unit    Referred Ext Used Recfm Lrecl BlkSz Dsorg Dsname\r\n"
         "WYOSPT 3420   2003/03/24  2   90  FB      80  3120  PS  SOME.DATA.SET\r\nABC\r\n",
         "SOME.DATA.SET|!ABC"},
    };
    // The expected sizes are decimal whatever the server printed: the load module's 000058 is
    // hexadecimal and appears as 88.
    for (auto& c : cases) EXPECT_EQ(ReadListing(c.listing), c.records) << c.what;
}

// The usual choice of the latest year not in the future gives 2025 here, which has no Feb 29. The
// parser has to go on to 2024, where the day exists, and not reject the line as a bad date.
TEST(ListParse, RecentFeb29TakesTheLastLeapYear) {
    ListEntry e;
    const char* line = "-rw-r--r-- 1 u g 1 Feb 29 10:00 leap";
    // DaysFromCivil counts days from 1970-01-01, so multiplying by 86400 gives midnight UTC of
    // that day in the same seconds as kNow.
    int64_t now2025 = DaysFromCivil(2025, 6, 15) * 86400;
    ASSERT_TRUE(ParseUnixLine(line, strlen(line), now2025, &e));
    EXPECT_EQ(TimeText(e.time), "2024-02-29 10:00:00.000");
}

TEST(ListParse, RecentDateAcrossNewYearWhenTheServerIsAhead) {
    // Our clock: Dec 31 23:00; the server's (a time zone ahead) already prints Jan 1.
    ListEntry e;
    // The date is two hours ahead of our clock if it belongs to the next year, and nearly a year
    // old if it belongs to the current one. Being less than a day ahead, it is the next year's, so
    // the parser must try the year after the present one as well.
    const char* line = "-rw-r--r-- 1 u g 1 Jan 01 01:00 new";
    int64_t now = DaysFromCivil(2024, 12, 31) * 86400 + 23 * 3600;
    ASSERT_TRUE(ParseUnixLine(line, strlen(line), now, &e));
    EXPECT_EQ(TimeText(e.time), "2025-01-01 01:00:00.000");
}

TEST(ListParse, NamesThatAreNeverHandedOut) {
    // Only the exact names "." and ".." are refused among those made of dots; "..." and ".hidden"
    // are ordinary names. A slash is refused because such a name would reach into another
    // directory when joined to a path, and an empty one would stand for the directory itself.
    struct {
        const char* name;
        int usable;
    } names[] = {{".", 0}, {"..", 0}, {"...", 1}, {".hidden", 1}, {"a/b", 0}, {"", 0}, {"x", 1}};
    for (auto& n : names) EXPECT_EQ(ListNameUsable(n.name, strlen(n.name)), n.usable) << n.name;
    std::string longer(1000, 'n');  // a length limit is the caller's (FtpListDirectory's nameMax)
    EXPECT_TRUE(ListNameUsable(longer.data(), longer.size()));
    // The length is given as 3 so that the check sees the byte after the "a". Measured with strlen
    // the name would be "a" and pass, and any later use as a C string would open a different file.
    EXPECT_FALSE(ListNameUsable("a\0b", 3));
}

// Every table line with random bytes and blanks inserted, removed or replaced, and cut at
// random lengths: no parser may read outside the line or hand out a name outside it.
TEST(ListParse, MangledLinesNeverCrash) {
    // The seed is fixed, so a run of the same program makes the same lines again and a failure can
    // be repeated.
    std::mt19937 rng(20240615);
    // Bytes the parsers give a meaning to: separators, digits, letters of months and of AM, PM and
    // DIR, and bytes that occur in the localized months above. Purely random bytes would nearly
    // always be refused at the first column and never get deep into a parser.
    const char kBytes[] = " \t\r\n;=,:-<>/.'[]()+*%0123456789abcxyzJanDecAMPMDIR\x80\xff\xe6\x9c\x88\x8c";
    for (const LineCase& c : AllCases()) {
        // Each round starts again from the untouched line, so the damage does not pile up and most
        // lines stay close to something a parser accepts.
        for (int round = 0; round < 300; round++) {
            std::string s = c.line;
            int edits = 1 + (int)(rng() % 6);
            for (int k = 0; k < edits; k++) {
                // The position may equal the length, which is the place for adding at the end.
                // Erasing and replacing have no byte there, so those two cases check for it and
                // then do nothing.
                size_t at = s.empty() ? 0 : rng() % (s.size() + 1);
                // One time in four any of the 256 values is taken, zero included. Otherwise a byte
                // comes from the list, whose closing terminator is left out by the minus one.
                char b = (rng() % 4 == 0) ? (char)(rng() & 0xff) : kBytes[rng() % (sizeof kBytes - 1)];
                switch (rng() % 6) {
                case 0: s.insert(s.begin() + at, b); break;
                case 1: if (at < s.size()) s.erase(at, 1); break;
                case 2: if (at < s.size()) s[at] = b; break;
                // One to four blanks or tabs at once shift the columns, which tests the parsers
                // that tell padding from a name's own blanks.
                case 3: s.insert(at, std::string(1 + rng() % 4, rng() % 2 ? ' ' : '\t')); break;
                case 4: {  // a run of blanks taken out
                    // Takes out the blanks from the chosen position on, which glues two columns
                    // together as some servers do. Away from a blank the run is empty and the line
                    // stays as it is.
                    size_t end = at;
                    while (end < s.size() && (s[end] == ' ' || s[end] == '\t')) end++;
                    s.erase(at, end - at);
                    break;
                }
                // The position is never past the end, so this only shortens. At 0 it leaves an
                // empty line, which the parsers have to take as well.
                default: s.resize(at); break;
                }
            }
            // The vector is made anew at the line's exact length, so that a sanitizer notices a
            // read of even one byte past the end; the string would have its terminator there. For
            // an empty line the pointer may be null, with a length of 0.
            std::vector<char> line(s.begin(), s.end());
            const char* begin = line.data();
            // Each mangled line goes to every parser and not only to the one of its dialect, since
            // ParseListLine will offer any parser lines that were meant for another.
            for (int d = kMlsd; d <= kNone; d++) {
                ListEntry e;
                int ok = d == kNone ? ParseListLine(begin, line.size(), kNow, &e)
                                    : ParseAs((Dialect)d, begin, line.size(), kNow, &e);
                // The answers of these two calls do not matter here. They run for the sanitizer's
                // sake, as they see the same unreadable lines the parsers do.
                ListLineIsNoise(begin, line.size());
                MlsdLineIsNoise(begin, line.size());
                // A refusal is a good result for a damaged line, and the entry's fields are then
                // not to be looked at.
                if (!ok) continue;
                // An entry owns no text: its name has to be a stretch of the line handed in. A
                // pointer to anywhere else would dangle or show foreign bytes once the caller
                // copies it.
                ASSERT_GE(e.name, begin);
                // The end may coincide with the line's end but not pass it. Together with the
                // check above and the one below, this pins the name to at least one byte inside
                // the line.
                ASSERT_LE(e.name + e.nameLength, begin + line.size());
                ASSERT_GT(e.nameLength, 0u);
                ASSERT_TRUE(e.isDirectory == 0 || e.isDirectory == 1);
                // Only the two known bits may ever be set, so a caller that tests for them misses
                // nothing.
                ASSERT_EQ(e.unread & ~(unsigned)(kListUnreadSize | kListUnreadTime), 0u);
                ASSERT_FALSE(e.isLink && e.isDirectory);
                // A target is optional even for a link, but one without a link would be a name
                // wrongly split at an arrow. Like the name it must lie within the line.
                if (e.target) {
                    ASSERT_TRUE(e.isLink);
                    ASSERT_GE(e.target, begin);
                    ASSERT_LE(e.target + e.targetLength, begin + line.size());
                }
                // The agreement between time and precision has to hold for damaged dates too,
                // where a parser may have read a part of the date before giving up on it.
                ASSERT_EQ(e.timePrecision == kListTimeNone, e.time == 0);
                ASSERT_TRUE(e.timePrecision >= kListTimeNone && e.timePrecision <= kListTimeSecond);
            }
        }
    }
}

// A whole LIST listing through the reader, fed in pieces of `piece` bytes: each record's name,
// "!" before a problem line.
std::vector<std::string> ReadListing(const std::string& bytes, size_t piece) {
    // Differs from the function of the same name above in taking the piece size and returning the
    // names apart, without sizes. Names with blanks at either end can then be compared exactly.
    FtpListing out;
    ListingReader r;
    ListingReaderStart(&r, &out, 0, NULL, 0);
    for (size_t at = 0; at < bytes.size(); at += piece)
        EXPECT_TRUE(ListingReaderTake(&r, bytes.data() + at, std::min(piece, bytes.size() - at)));
    // Lines whose leading blanks are in doubt may still be waiting for one that shows the names'
    // column. Ending the reader settles them by their own alignment, so the records are complete
    // only after it.
    ListingReaderEnd(&r);
    std::vector<std::string> names;
    for (size_t i = 0; i < FtpListingCount(&out); i++) {
        FtpEntry e = FtpListingEntry(&out, i);
        // The mark is put before the text of an unreadable line, so that one list shows entries
        // and problems in the order they came.
        names.push_back((e.problem ? "!" : "") + std::string(e.name, e.nameLength));
    }
    return names;
}

// ls pads every column, so a listing's names start at one column: where the blanks after a date
// could be padding or the name's own, the listing's other lines tell. Listings of GNU ls 9.1
// (ls -lgA) over one directory.
TEST(ListingReader, NamesStartAtTheListingsColumn) {
    // In the Polish listing "12-11 09:47" takes 11 characters and "2015-08-17" only 10. Of the
    // three blanks after that date one is padding, one the separator and one the name's own, but
    // only the line with a time reveals it. Where years are padded to six columns, the three
    // blanks before "plain" are all the server's, though the year's alignment alone would give the
    // name one of them.
    struct {
        const char* id;
        const char* listing;
        std::vector<std::string> names;
    } cases[] = {
        {"c_locale_real_leading_blanks",
         "total 12\r\n"
         "-rw-r--r-- 1 root       0 Dec  1 03:26  lead recent\r\n"
         "-rw-r--r-- 1 root       0 Aug 17  2015  leading space.txt\r\n"
         "drwxr-xr-x 2 root    4096 Feb 28  2018 a1\r\n"
         "-rw-r--r-- 1 root       3 Oct  8  2002 x -> y\r\n",
         {" lead recent", " leading space.txt", "a1", "x -> y"}},
        {"de_locale_year_left_aligned",
         "insgesamt 12\r\n"
         "drwxr-xr-x 2 root    4096 28. Feb 2018  a1\r\n"
         "-rw-r--r-- 1 root       0 17. Aug 2015   leading space.txt\r\n"
         "-rw-r--r-- 1 root       0  1. Dez 03:26  lead recent\r\n"
         "-rw-r--r-- 1 root       0 29. M\xc3\xa4r 2003  old3\r\n"
         "-rw-r--r-- 1 root       0 11. Dez 09:47 recent.txt\r\n",
         {"a1", " leading space.txt", " lead recent", "old3", "recent.txt"}},
        // old files first: read once a time shows the column
        {"pl_locale_iso_dates_held_until_a_time",
         "-rw-r--r-- 1 root       0 2015-08-17   leading space.txt\n"
         "lrwxrwxrwx 1 root      10 2019-12-01  lnk -> recent.txt\n"
         "-rw-r--r-- 1 root       0 12-11 09:47 recent.txt\n"
         "-rw-r--r-- 1 root       3 2002-10-08  x -> y\n",
         {" leading space.txt", "lnk", "recent.txt", "x -> y"}},
        // a column the lines show overrules the year's alignment: this server pads its years
        // to six columns
        {"column_overrules_the_alignment",
         "-rw-r--r-- 1 u g 5 Feb 18 2005    spaced\n"
         "-rw-r--r-- 1 u g 5 Feb 18 2005   plain\n"
         "-rw-r--r-- 1 u g 5 Feb 18  12:00 recent\n"
         "garbage line\n",
         {" spaced", "plain", "recent", "!garbage line"}},
        // nothing shows the column: each line by its year's alignment, in the listing's order
        {"no_column_known",
         "-rw-r--r-- 1 u g 5 Feb 18 2005  left\n"
         "not a listing line\n"
         "-rw-r--r-- 1 u g 5 Feb 18  2005  right\n",
         {"left", "!not a listing line", " right"}},
    };
    for (auto& c : cases) {
        // One byte at a time, a size that cuts lines at changing places, and one larger than any
        // of these listings, so that each arrives in a single call. Holding lines back must not
        // depend on how many calls brought them.
        for (size_t piece : {(size_t)1, (size_t)7, (size_t)4096})
            EXPECT_EQ(ReadListing(c.listing, piece), c.names) << c.id << " in pieces of " << piece;
    }
}

TEST(ListingReader, ApproximateSizesAreFlagged) {
    FtpListing out;
    ListingReader r;
    ListingReaderStart(&r, &out, 0, NULL, 0);
    // Both lines come to the same number, as 33.5 * 1024 is 34304, so only the flag can tell the
    // rounded size from the exact one. Someone comparing sizes to see whether a file has changed
    // depends on that difference.
    const char* listing = "-rw-r--r-- 1 root other 33.5k Oct 5 21:22 rounded\n"
                          "-rw-r--r-- 1 root other 34304 Oct 5 21:22 exact\n";
    ASSERT_TRUE(ListingReaderTake(&r, listing, strlen(listing)));
    ListingReaderEnd(&r);
    // An ASSERT, since the two records are fetched by index right after it and must exist.
    ASSERT_EQ(FtpListingCount(&out), 2u);
    FtpEntry rounded = FtpListingEntry(&out, 0), exact = FtpListingEntry(&out, 1);
    EXPECT_EQ(rounded.size, 34304u);
    EXPECT_TRUE(rounded.sizeKnown && rounded.sizeApprox);
    EXPECT_EQ(exact.size, 34304u);
    EXPECT_TRUE(exact.sizeKnown && !exact.sizeApprox);
}

}  // namespace

// The line for the listed directory itself yields no entry, but its unique fact identifies the
// directory. Names and the type's value are matched in either case, while the fact is returned as
// sent. The parent's line, a subdirectory's line, an empty fact and facts that do not end in a
// semicolon all give nothing.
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
        // The parser sets this to a place inside the line and copies nothing, so the result lives
        // only as long as the line, here a literal of the table.
        const char* unique = NULL;
        size_t length = 0;
        int ok = ParseMlsdCurrentDir(c.line, strlen(c.line), &unique, &length);
        EXPECT_EQ(ok, c.unique != NULL) << c.line;
        // Both conditions are needed: if the parser refuses a line that should have a fact, the
        // check above has already failed and the pointer may still be null.
        if (c.unique && ok) {
            // The fact is followed by the rest of the line, as in "x1; /pub", so the length
            // decides where it ends.
            EXPECT_EQ(std::string(unique, length), c.unique) << c.line;
        }
    }
}
