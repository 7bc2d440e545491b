// A listing's bytes cut into lines under the caps of ftp_limits.h, and each line made an entry or
// a problem record of an FtpListing (ftp_listing.h), as the bytes come from the data connection.
#ifndef KELVOR_FTPC_LISTING_READER_H
#define KELVOR_FTPC_LISTING_READER_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "ftpc/ftp_listing.h"
#include "ftpc/ftp_result.h"
#include "ftpc/list_parse.h"

struct ListingReader {
    int mlsd;            // MLSD lines, else LIST's
    int64_t now;         // the clock LIST's dates without a year are read against
    const char* search;  // NULL: every entry
    size_t nameMax;      // 0: any length
    FtpListing* out;
    std::string line;
    std::string name;  // the current entry's name, terminated for the search match
    int skipping;      // the current line went past kListLineMax
    uint64_t lines, bytes;
    FtpResult error;  // kFtpNoMemory once a cap was exceeded
    int allDirectoriesKept;  // no directory entry left out by the search or the name limit
    std::string cdirUnique;  // MLSD's type=cdir line: the listed directory's own fact
    std::string vmsName;  // a VMS name alone on its line, its facts on the next
    ListColumns columns;  // where this listing's Unix lines put their names
    // Lines held back, each with its '\n', from a Unix line whose name start only the listing's
    // column can tell until a line shows that column (or the listing ends): read then, in order.
    std::string held;
    int releasing;  // the held lines are being read
    // z/OS lists a member without statistics by its name alone, which is an entry only in a
    // listing that shows itself a member listing (a member heading or line seen): until then
    // such lines wait here, and at the listing's end they are reported
    int mvsMembers;
    std::vector<std::string> memberNames;
};

// Ready for a listing into `out` (emptied): MLSD's lines when `mlsd`, the entries matching
// `search` (name_match.h) of at most `nameMax` bytes (0: any) kept as ftp_listing.h says.
void ListingReaderStart(ListingReader* r, FtpListing* out, int mlsd, const char* search,
                        size_t nameMax);
// Takes the next `length` bytes of the listing. 0 once a cap of ftp_limits.h was passed
// (r->error), and nothing more is taken.
int ListingReaderTake(ListingReader* r, const char* data, size_t length);
// The listing's end: its last line if no line end closed it, a VMS name whose facts never came,
// the lines held back for the name column (read by each line's own form), bare words in a
// listing that never showed itself a z/OS member listing.
void ListingReaderEnd(ListingReader* r);
// 1 when the bytes taken so far end with a line end (or none came): no line is half read.
int ListingReaderAtLineEnd(const ListingReader* r);

#endif
