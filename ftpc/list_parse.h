// Parsers of directory-listing lines: MLSD facts (RFC 3659) and the LIST dialects of real
// servers: Unix "ls -l" in its many shapes, DOS/IIS, EPLF, VMS, OS/2, MVS data sets and
// members, NetWare, IBM i (OS/400), HP NonStop (Tandem Guardian). Pure functions, reached by the
// tests and the fuzzer.
#ifndef KELVOR_FTPC_LIST_PARSE_H
#define KELVOR_FTPC_LIST_PARSE_H

#include <stddef.h>
#include <stdint.h>

// ListEntry::unread: facts the line had but that could not be read. The entry keeps its name;
// such a fact reads as 0.
enum {
    kListUnreadSize = 1,  // MLSD "size=-1", "size=", a size past 64 bits; LIST "-528"
    kListUnreadTime = 2,  // MLSD "modify=" that is no time
};

// ListEntry::timePrecision: how much of the time the line gave, by its form.
enum {
    kListTimeNone = 0,  // no time, or one that could not be read
    kListTimeDay,       // a date alone: "Mar  3  2019", MVS data sets
    kListTimeMinute,    // hh:mm: "Dec 20 03:16", DOS, OS/2
    kListTimeSecond,    // hh:mm:ss: MLSD's modify, EPLF, VMS, "2012-02-07 00:31:59"
};

struct ListEntry {
    const char* name;  // inside the parsed line, not terminated
    size_t nameLength;
    int isDirectory;   // 1 or 0; links are never directories
    int isLink;        // 1 for a symbolic link: a Unix "l" line, MLSD's OS.unix=slink or symlink
    const char* target;  // a link's target inside the line ("name -> target", "slink:target"),
    size_t targetLength; // or NULL when the line gives none
    int sizeKnown;     // 1 when the line gave a size and it was read (a DOS <DIR> gives none)
    uint64_t size;
    int sizeApprox;    // 1 for a size given only rounded ("33.5k", "9.0M"): `size` is its value
    uint64_t time;  // 100 ns units since 1601-01-01 (filetime.h); 0 when the line gives none
    int timePrecision;  // kListTime*: kListTimeNone exactly when `time` is 0
    int timeUtc;        // 1 for a UTC time (MLSD, EPLF); 0 for the server's clock as printed
    const char* unique;  // MLSD's "unique" fact inside the line, or NULL
    size_t uniqueLength;
    unsigned unread;  // kListUnread* bits
};

// Each takes one line without its line end and returns 1 with *out filled, or 0 for a line
// that is not an entry of its form (never a guess). `now` (seconds since 1970) places a date
// printed without a year in the latest year in which it is not more than a day ahead. Times
// are the server's clock, taken as printed (MLSD's modify fact and EPLF's are UTC).

// MLSD: type=cdir/pdir lines return 0. A size or modify fact that cannot be read leaves the
// entry with the fact 0 and its kListUnread* bit set.
int ParseMlsdLine(const char* line, size_t length, ListEntry* out);
// An MLSD "type=cdir" line (the listed directory itself) with a unique fact: 1 and the fact,
// pointing into the line; else 0.
int ParseMlsdCurrentDir(const char* line, size_t length, const char** unique, size_t* uniqueLength);
// 1 for an MLSD line that is known to hold no entry: blank, type=cdir, type=pdir.
int MlsdLineIsNoise(const char* line, size_t length);
// Unix ls -l, found by the shape of the line: the permissions (ten characters, or nine without
// the type letter; blanks before them and an ACL '+', '.' or '@' after them; links may be glued to
// them), then anything (links, owner, group: missing, numeric, with blanks) up to the size, which
// is the number before the date (a group glued to it gives way to its trailing digits; "33.5k",
// "9.0M" are read as their value, flagged sizeApprox); the date as "Mon DD HH:MM|YYYY",
// "DD Mon ...", "DD. Mon., HH:MM", "Mon DD, YYYY HH:MM", numbers "3 29 03:26" and "09-26 2000",
// ISO "YYYY-MM-DD HH:MM", "2004.07.15", "01-jun-99", East Asian "12月 20 06:45",
// "2003年 3月29日", "3月 2日 2003年", "2005년  1월  6일" (UTF-8, Shift_JIS, GBK, EUC-JP,
// EUC-KR), with month names of many languages; "24:00" is the next day's midnight; or no date at
// all ("links owner group size name"). The name follows the date after one blank, and after a
// year also after the blank that pads a left-aligned year to ls's five columns ("Feb 18 2005  x");
// other dates without a time ("2004.07.15   x") are followed by padding only. A link's name
// ends before " -> "; any other line's name is whole, " -> " and all.
int ParseUnixLine(const char* line, size_t length, int64_t now, ListEntry* out);
// How a listing's Unix lines place their names. ls pads every column, so within one listing every
// name starts at one column, counted from the end of the size; a line whose blanks after a year
// may be padding or the name's own is read by the column the listing's other lines show.
struct ListColumns {
    unsigned nameColumn;  // columns (characters) from the size's end to the name; 0: not known
};
// ParseUnixLine within a listing. A line whose name start is certain (a time or a CJK day before
// it, or one blank after a year) sets columns->nameColumn; one with more blanks after a year is
// read by it when known (and *guessed = 0), else by the year's alignment alone (*guessed = 1).
int ParseUnixListingLine(const char* line, size_t length, int64_t now, ListColumns* columns,
                         int* guessed, ListEntry* out);

// DOS/IIS: "MM-DD-YY  hh:mmAM  <DIR> name" or a size in place of <DIR>; four-digit years,
// '/' between the fields, 24-hour times, seconds, ISO dates "YYYY-MM-DD". A first field past 12
// is the day ("20-05-97", "24-04-2003": servers in day-first locales); "00:34AM" is 00:34.
int ParseDosLine(const char* line, size_t length, ListEntry* out);
// EPLF: "+facts,\tname" (r: a file, /: a directory, s: size, m: UTC seconds).
int ParseEplfLine(const char* line, size_t length, ListEntry* out);
// VMS: "NAME.EXT;1  used/allocated  DD-MMM-YYYY HH:MM:SS  [owner]  (protection)"; sizes are in
// 512-byte blocks; a directory is "NAME.DIR;1" and is named NAME. The time may be missing
// ("2/8  7-JAN-2000  [owner]"): the date alone.
int ParseVmsLine(const char* line, size_t length, ListEntry* out);
// 1 for a line that holds only a VMS name ("A_LONG_NAME.TXT;1"): VMS writes a long name so and
// its facts on the next line, which the caller joins to it for ParseVmsLine.
int VmsNameAlone(const char* line, size_t length);
// OS/2: "size  [attributes] [DIR]  MM-DD-YY  HH:MM  name".
int ParseOs2Line(const char* line, size_t length, ListEntry* out);
// MVS / z/OS data sets: "Volume Unit Referred Ext Used Recfm Lrecl BlkSz Dsorg Dsname"
// (PO data sets are directories; Ext and Used may run together, "1+++++" for a Used too wide
// for its column), and "Migrated" or tape lines that give only the name. No size.
int ParseMvsLine(const char* line, size_t length, ListEntry* out);
// MVS partitioned data set members: "NAME VV.MM created changed hh:mm size init mod id" (the
// size counts records), and load-library members "NAME size TTR [alias-of] AC attributes amode
// rmode" (the size in bytes, hexadecimal; no date). A member name alone is not read here.
int ParseMvsMemberLine(const char* line, size_t length, ListEntry* out);
// A member name (1 to 8 of A-Z 0-9 @ # $) alone on its line, as z/OS lists a member without
// statistics: a file without size or date. Only a listing that shows itself a member listing
// (MvsMemberListingLine) gives such lines; anywhere else a bare word is no entry.
int MvsMemberNameAlone(const char* line, size_t length, ListEntry* out);
// 1 for a line that only a z/OS member listing holds: either member heading, or a member line
// that ParseMvsMemberLine reads.
int MvsMemberListingLine(const char* line, size_t length);
// NetWare: "d [RWCEAFMS] owner size Mon DD HH:MM name"; a name given as an absolute path
// ("/SYS", "/file/path/globals.060912") is named by its last part.
int ParseNetwareLine(const char* line, size_t length, int64_t now, ListEntry* out);
// IBM i (OS/400): "owner size date hh:mm:ss *TYPE name", or "owner *MEM name" for a member.
// *DIR, *LIB, *FLR, *DDIR and *FILE (a database file holds members; not a *FILE named .SAVF,
// a save file) are directories, *SYMLNK a link, every other type a file; a path names the
// entry by its last part. The date's order is the job's date format, which the line does not
// tell: it is read only when one of year-month-day, month-day-year and day-month-year gives a
// date not after `now` (as RecentTime allows); else the entry has no time.
int ParseOs400Line(const char* line, size_t length, int64_t now, ListEntry* out);
// HP NonStop (Tandem Guardian): "NAME code EOF DD-Mon-YY hh:mm:ss group,user "security"": a
// file of EOF bytes.
int ParseNonStopLine(const char* line, size_t length, ListEntry* out);

// A LIST line: every dialect above but MLSD, in this fixed order: EPLF, Unix, NetWare, DOS,
// OS/2, VMS, MVS data sets, MVS members, OS/400, NonStop.
int ParseListLine(const char* line, size_t length, int64_t now, ListEntry* out);

// 1 for a LIST line that is known to hold no entry: blank, "total 24", VMS's "Directory ..."
// and "Total of ..." lines, the MVS column headings, NonStop's "File Code EOF ..." heading.
int ListLineIsNoise(const char* line, size_t length);

// 1 for a name the caller may see: not empty, not "." or "..", no '/' or NUL byte.
int ListNameUsable(const char* name, size_t length);
// 1 for "." and "..", which a listing may hold and a caller never sees.
int ListNameIsDots(const char* name, size_t length);

#endif
