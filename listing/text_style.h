// The listing's own bytes: tree glyphs, line ends and the walker's error texts, in CP932 or UTF-8.
#ifndef KELVOR_LISTING_TEXT_STYLE_H
#define KELVOR_LISTING_TEXT_STYLE_H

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

// How entries are written beyond their bytes; all 0 by default, as the GUI writes.
struct ListingForm {
    int json;      // one JSON object per entry and problem (JSON Lines), no root line
    int nulEnds;   // each line ends with a NUL byte instead of the line end
    int rootOnce;  // list mode writes "/x" for entries under "/", not "//x"
    int entriesOnly;  // list mode and NUL ends: only entries are records; problems go to
                      // HostListingProblem alone (the command line's machine outputs)
    int serverZoneKnown;     // JSON: LIST times are the server's clock at this offset from UTC
    int serverZoneMinutes;
};
extern ListingForm g_listingForm;

#endif
