// Directory listings over a data connection, read whole into memory, and the entries they hold.
#ifndef KELVOR_FTPC_FTP_LISTING_H
#define KELVOR_FTPC_FTP_LISTING_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "ftpc/ftp_result.h"
#include "ftpc/ftp_session.h"

// FtpEntry::problem: 0 for an entry. Any other value makes the record no entry but a line of
// the listing that did not give a whole entry: `name` is then the line as the server sent it
// (any bytes, NUL included, without its line end), and the bits say what went wrong.
enum {
    kFtpProblemLine = 1,  // the line matches no listing form
    kFtpProblemSize = 2,  // the entry before it is listed, but its size could not be read (0)
    kFtpProblemTime = 4,  // the entry before it is listed, but its time could not be read (0)
    kFtpProblemName = 8,  // a name holding '/' or NUL, which no path can carry
    kFtpProblemLong = 16,  // a name longer than the caller's limit, or a line past kListLineMax
    kFtpProblemCut = 32,   // `name` is only the start of the line (a line past kListLineMax)
};

// FtpEntry::timePrecision: how much of the time the listing gave (a date, a minute, a second).
enum {
    kFtpTimeNone = 0,  // no time: `time` is 0
    kFtpTimeDay,       // a date alone ("Mar  3  2019"): `time` is its midnight
    kFtpTimeMinute,
    kFtpTimeSecond,
};

// One entry as the server described it. The texts point into the FtpListing that holds it.
struct FtpEntry {
    const char* name;  // NUL-terminated; never empty, ".", ".." or with '/' or NUL inside
    size_t nameLength;
    int isDirectory;  // 1 or 0: links are never directories, nor an MLSD link back up the tree
    int isLink;       // 1 for a symbolic link the listing shows as one (list_parse.h)
    const char* target;  // a link's target, NUL-terminated (as far as a NUL in it); "" when the
    size_t targetLength; // listing gives none
    int sizeKnown;    // 1 when the listing gave the size; else `size` is 0
    uint64_t size;
    int sizeApprox;   // 1 when the listing gave the size only rounded ("33.5k"): `size` is its value
    uint64_t time;  // 100 ns units since 1601-01-01 (filetime.h): MLSD's UTC, LIST's server clock
                    // as printed (midnight for a date without a time); 0 when not given
    int timePrecision;  // kFtpTime*
    int timeUtc;        // 1: `time` is UTC (MLSD, EPLF); 0: the server's clock as it printed it
    const char* unique;  // MLSD's "unique" fact, NUL-terminated; "" when not given
    size_t uniqueLength;
    unsigned problem;  // kFtpProblem* bits; 0 for an entry
};

// FtpListingRecord::flags: the entry's kind and what its facts are worth.
enum {
    kFtpRecordDirectory = 1,
    kFtpRecordLink = 2,       // a link: its target follows the name in the text
    kFtpRecordSizeKnown = 4,
    kFtpRecordUtc = 8,
    kFtpRecordPrecisionShift = 4,  // bits 4 and 5: the time's kFtpTime* precision
    kFtpRecordSizeApprox = 64,     // the size is rounded ("33.5k")
};

// Compact storage: millions of entries cost a few dozen bytes each. Read through the calls below.
struct FtpListingRecord {
    uint64_t size;
    uint64_t time;
    uint32_t textOffset;  // the name and its NUL, then a link's target and its NUL (links only),
                          // then the unique fact and its NUL
    uint16_t nameLength;
    uint8_t flags;    // kFtpRecord* bits
    uint8_t problem;  // kFtpProblem* bits
};

struct FtpListing {
    std::string text;
    std::vector<FtpListingRecord> records;
};

size_t FtpListingCount(const FtpListing* listing);
FtpEntry FtpListingEntry(const FtpListing* listing, size_t index);

// Lists the current directory (MLSD when FEAT offered it, else LIST; always without an argument,
// which servers would glob) and keeps the entries whose names match `search` (name_match.h) and
// are at most `nameMax` bytes long (0: any length). No line is dropped in silence: a line that
// gives no whole entry (no listing form, a fact not read, a name no path can carry or longer
// than `nameMax`, a line past kListLineMax) is kept as a problem record, whatever `search` says
// (a fact's problem only with its entry); known non-entries (blank lines, "total 24", ".",
// "..", MLSD's cdir and pdir) are not. kFtpOk only with the whole listing read and completed
// by the server (226/250); an empty listing is kFtpOk too. Anything less fails and
// hands out nothing: a refusal of the listing or one sent while it comes (425, 426, 450, 451...)
// is kFtpRefused with the reply in lastReply, the session still in step; data that stalls or
// comes slower than ftp_limits.h allows is kFtpTimeout, a data connection reset under a 226
// kFtpConnectionReset, both leaving the session broken (a TLS data connection the server closed
// without close_notify is no reset when its bytes end with a whole line and the 226 came: many
// servers end TLS data so); memory running out is kFtpNoMemory,
// the session in step or broken. MLSD directory entries that lead back up the tree come out as
// non-directories (link_guard.h), which may cost an MLST per directory no listing described.
FtpResult FtpListDirectory(FtpSession* s, const char* search, size_t nameMax, FtpListing* out);

// MLSD where FEAT offered it, else LIST.
const char* FtpListingVerb(const FtpSession* s);
// The listing command's argument: "-a" for LIST with FtpOptions::listHidden, else NULL.
const char* FtpListingArgument(const FtpSession* s);

#endif
