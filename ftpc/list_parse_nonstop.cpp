// Listings of HP NonStop (Tandem) Guardian subvolumes: one file a line, its size the EOF.
#include <string.h>
#include <strings.h>

#include "ftpc/filetime.h"
#include "ftpc/list_parse.h"
#include "ftpc/list_parse_text.h"

// "12-Jan-14" (or a four-digit year) as a FILETIME at midnight (0 when it is none).
static uint64_t NonStopDate(const Token& t) {
    static const char kMonths[] = "janfebmaraprmayjunjulaugsepoctnovdec";
    Cursor c = {t.start, t.end, 0};
    int day = (int)CursorNumber(&c, 1, 2);
    CursorExpect(&c, '-');
    int month = 0;
    for (int m = 0; m < 12 && !c.bad && c.end - c.p >= 3; m++)
        if (strncasecmp(c.p, kMonths + 3 * m, 3) == 0) month = m + 1;
    if (!month) return 0;
    c.p += 3;
    CursorExpect(&c, '-');
    const char* yearStart = c.p;
    int year = (int)CursorNumber(&c, 2, 4);
    int digits = (int)(c.p - yearStart);
    if (c.bad || c.p != c.end || digits == 3) return 0;
    return FileTimeFromCivil(FullYear(year, digits), month, day, 0, 0, 0, 0);
}

// A Guardian file name: a letter, then up to 7 letters and digits.
static int GuardianName(const Token& t) {
    size_t n = TokenLength(t);
    if (n == 0 || n > 8) return 0;
    for (const char* q = t.start; q < t.end; q++) {
        char c = (char)(*q | 0x20);
        if (!((c >= 'a' && c <= 'z') || (q > t.start && IsDigit(*q)))) return 0;
    }
    return 1;
}

// "FILE3        101            16354 14-Mar-14 15:09:12 244, 10 "oooo"": the name, the file
// code, the EOF (bytes), the last modification, the owner as group,user (a blank may follow the
// comma) and the security string.
int ParseNonStopLine(const char* line, size_t length, ListEntry* out) {
    if (!line || length == 0) return 0;
    Token t[10];
    int count = SplitTokens(line, line + length, t, 10);
    if (count < 6 || count > 8 || !GuardianName(t[0])) return 0;
    uint64_t code, size;
    if (!TokenNumber(t[1], 5, &code) || !TokenNumber(t[2], 20, &size)) return 0;
    uint64_t day = NonStopDate(t[3]);
    int hour, minute, second;
    if (!day || !ClockOfToken(t[4], &hour, &minute, &second)) return 0;
    // the owner: "255,255" or "255," then "0"
    const char* comma = (const char*)memchr(t[5].start, ',', TokenLength(t[5]));
    uint64_t n;
    if (!comma || !TokenNumber(Token{t[5].start, comma}, 3, &n)) return 0;
    int i = 6;
    if (comma + 1 == t[5].end) {
        if (i >= count || !TokenNumber(t[i], 3, &n)) return 0;
        i++;
    } else if (!TokenNumber(Token{comma + 1, t[5].end}, 3, &n)) {
        return 0;
    }
    if (count - i > 1) return 0;  // at most the security string follows
    memset(out, 0, sizeof *out);
    out->size = size;
    out->sizeKnown = 1;
    out->time = day + ((uint64_t)hour * 3600 + (uint64_t)minute * 60 + (uint64_t)second) * 10000000ULL;
    out->timePrecision = ClockPrecision(t[4]);
    SetEntryName(out, t[0].start, t[0].end);
    return 1;
}
