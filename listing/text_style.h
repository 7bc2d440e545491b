// The listing's own bytes: tree glyphs, line ends and the walker's error texts, in CP932 or UTF-8.
#ifndef KELVOR_LISTING_TEXT_STYLE_H
#define KELVOR_LISTING_TEXT_STYLE_H

#include <string>
#include <vector>

struct ListingTextStyle {
    const char* branch;      // "├─"
    const char* lastBranch;  // "└─"
    const char* pipe;        // "│  ", or "│   " for narrow glyphs
    const char* blank;       // "    "
    const char* lineEnd;     // "\r\n" or "\n"
    const char* badDirectory;  // error line of a directory that cannot be entered
    const char* tooDeep;       // error line in place of contents past the depth limit
    const char* listFailed;    // error line of a directory whose listing could not be read
    const char* connectionLost;  // last line of a walk whose connection was lost
    const char* outOfMemory;     // last line of a walk that ran out of memory
    const char* unreadLine;      // error line of a listing line that gave no whole entry
    // Why, after an error line, where the server's own reply does not say it:
    const char* reasonTimedOut;  // the server did not answer in time
    const char* reasonClosed;    // the connection was closed (an abort)
    const char* reasonNoData;    // no data connection could be made
    const char* reasonRefused;   // refused without a reply
    int cp932;                   // the texts (and the names written with them) are CP932
};

// The style the walker writes. Default: the platform's, CP932 and CR LF on Windows (what the
// GUI writes), UTF-8 and LF natively.
extern ListingTextStyle g_textStyle;

// How wide the tree glyphs are drawn. Wide: the GUI's bytes, which line up where box glyphs take
// two columns (Japanese fonts). Narrow: tree(1)'s "├── ", "└── ", "│   ", "    ", every level
// four columns where they take one (Western terminals). Ascii: "|-- " and "`-- " for plain logs.
enum ListingGlyphs { kGlyphsWide, kGlyphsNarrow, kGlyphsAscii };

void SetListingTextStyle(int cp932, int crlf, int glyphs = kGlyphsWide);

// How entries are written beyond their bytes, and which are entries at all; all 0 (none) by
// default, as the GUI writes.
struct ListingForm {
    int json;      // one JSON object per entry and problem (JSON Lines), no root line
    int nulEnds;   // each line ends with a NUL byte instead of the line end
    int rootOnce;  // list mode writes "/x" for entries under "/", not "//x"
    int entriesOnly;  // list mode and NUL ends: only entries are records; problems go to
                      // HostListingProblem alone (the command line's machine outputs)
    int serverZoneKnown;     // JSON: LIST times are the server's clock at this offset from UTC
    int serverZoneMinutes;
    int maxDepth;    // levels listed below the root, 1 its entries alone: a directory on the last
                     // level is written but not entered, and that is no problem; 0: every level
                     // (down to WALK_MAX_DEPTH)
    int dirsFirst;   // each directory's subdirectories before its other entries, each group in
                     // its order (sorted or the server's)
    int humanSizes;  // sizes as tree -h writes them, without its padding: bytes below 1024, then
                     // one decimal below 10 of the unit reached ("4.0K", "12M", "1.5G")
    int report;      // tree mode (neither list mode, JSON nor NUL ends): after the listing a blank
                     // line and tree(1)'s count line, "N directories, M files" ("1 directory,
                     // 1 file"), or "N directories" without file lines; the root counts as a
                     // directory when anything is listed below it
    // Shell patterns (name_pattern.h) matched against each name as the server sends it and as
    // the listing writes it: a name matching one is no entry at all, neither written, counted,
    // entered nor fetched.
    std::vector<std::string> exclude;
};
extern ListingForm g_listingForm;

#endif
