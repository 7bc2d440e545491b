// Unix "ls -l" lines and NetWare's, which share the size-before-date shape: both are read by
// finding the date, not by counting columns.
#include <string.h>

#include "ftpc/filetime.h"
#include "ftpc/list_parse.h"
#include "ftpc/list_parse_text.h"

// A size where the date search looks for one: digits; "-528" (a size that is not read);
// digits glued to a group name ("ftpadmin125435904": the trailing digits); a device's
// "major,minor" (sizes of devices read as 0).
static int SizeOfToken(const Token& t, int device, uint64_t* size, unsigned* unread) {
    *size = 0;
    *unread = 0;
    if (TokenNumber(t, 20, size)) return 1;
    *size = 0;
    size_t n = TokenLength(t);
    if (n >= 2 && t.start[0] == '-') {
        uint64_t ignored;
        if (!TokenNumber(Token{t.start + 1, t.end}, 20, &ignored)) return 0;
        *unread = kListUnreadSize;
        return 1;
    }
    const char* digits = t.end;
    while (digits > t.start && IsDigit(digits[-1])) digits--;
    if (digits == t.end || digits == t.start) return 0;
    char before = digits[-1];
    if (before == ',' && device) {
        uint64_t major;
        Token first = {t.start, digits - 1};
        return first.start == first.end || TokenNumber(first, 10, &major);
    }
    int letter = (before >= 'a' && before <= 'z') || (before >= 'A' && before <= 'Z') ||
                 before == '_';
    if (!letter || device) return 0;
    return TokenNumber(Token{digits, t.end}, 20, size);
}

// "YYYY-MM-DD" into its fields.
static int IsoDate(const Token& t, int* year, int* month, int* day) {
    Cursor c = {t.start, t.end, 0};
    *year = (int)CursorNumber(&c, 4, 4);
    CursorExpect(&c, '-');
    *month = (int)CursorNumber(&c, 2, 2);
    CursorExpect(&c, '-');
    *day = (int)CursorNumber(&c, 2, 2);
    return !c.bad && c.p == c.end && CivilDateValid(*year, *month, *day);
}

// The date that starts at token i: "Mon DD HH:MM|YYYY", "DD Mon HH:MM|YYYY" (the day may end
// in '.'), BSD's "Mon DD HH:MM:SS YYYY", "12月 20[日] 06:45", ISO "YYYY-MM-DD HH:MM[:SS]" and
// ls's full-iso "YYYY-MM-DD HH:MM:SS.fraction +ZZZZ". Returns the index of the date's last
// token with *time and *precision (kListTime*) set, or -1.
static int DateAt(const Token* t, int count, int i, int64_t now, uint64_t* time, int* precision) {
    int year, month, day, hour, minute, second;
    if (i + 1 < count && IsoDate(t[i], &year, &month, &day)) {
        Token clock = t[i + 1];
        const char* dot = (const char*)memchr(clock.start, '.', TokenLength(clock));
        uint64_t fraction;
        int fractional = dot && TokenNumber(Token{dot + 1, clock.end}, 9, &fraction);
        if (fractional) clock.end = dot;
        if (!ClockOfToken(clock, &hour, &minute, &second)) return -1;
        *time = FileTimeFromCivil(year, month, day, hour, minute, second, 0);
        *precision = ClockPrecision(clock);
        int last = i + 1;
        // the zone after a full-iso time: the time is kept as printed
        if (fractional && i + 2 < count && TokenLength(t[i + 2]) == 5 &&
            (t[i + 2].start[0] == '+' || t[i + 2].start[0] == '-'))
            last = i + 2;
        return *time ? last : -1;
    }
    if (i + 2 >= count) return -1;
    month = MonthOfToken(t[i]);
    day = month ? DayOfToken(t[i + 1]) : 0;
    if (!month || !day) {
        day = DayOfToken(t[i]);
        month = day ? MonthOfToken(t[i + 1]) : 0;
        // a bare number then a month: only where the number is no CJK month itself
        if (!month || !day) return -1;
    }
    const Token& when = t[i + 2];
    if (YearOfToken(when, &year)) {
        *time = FileTimeFromCivil(year, month, day, 0, 0, 0, 0);
        *precision = kListTimeDay;
        return *time ? i + 2 : -1;
    }
    if (!ClockOfToken(when, &hour, &minute, &second)) return -1;
    *precision = ClockPrecision(when);
    // BSD's ls -T: a time with seconds, then the year
    int withSeconds = *precision == kListTimeSecond;
    if (withSeconds && i + 3 < count && YearOfToken(t[i + 3], &year)) {
        *time = FileTimeFromCivil(year, month, day, hour, minute, second, 0);
        return *time ? i + 3 : -1;
    }
    *time = RecentTime(month, day, hour, minute, second, now);
    return *time ? i + 2 : -1;
}

// The first size followed by a date among t[first..]; the date's last token's index, or -1.
static int FindSizeAndDate(const Token* t, int count, int first, int device, int64_t now,
                           ListEntry* out) {
    for (int k = first; k + 1 < count; k++) {
        uint64_t size, time;
        unsigned unread;
        int precision;
        if (!SizeOfToken(t[k], device, &size, &unread)) continue;
        int last = DateAt(t, count, k + 1, now, &time, &precision);
        if (last < 0) continue;
        out->size = size;
        out->sizeKnown = !unread && !device;  // a device's "major, minor" is no size
        out->unread = unread;
        out->time = time;
        out->timePrecision = precision;
        return last;
    }
    return -1;
}

int ParseUnixLine(const char* line, size_t length, int64_t now, ListEntry* out) {
    if (!line || length < 11) return 0;
    if (!line[0] || !strchr("-dlbcpsD", line[0])) return 0;
    for (int i = 1; i < 10; i++)
        if (!line[i] || !strchr("rwxsStTlL-", line[i])) return 0;
    const char* end = line + length;
    const char* p = line + 10;
    if (*p == '+' || *p == '.' || *p == '@') p++;  // ACL and SELinux markers
    // Blanks, or the link count glued to the permissions ("drwxr-xr-x1732").
    if (p >= end || !(IsBlank(*p) || IsDigit(*p))) return 0;

    Token t[kListTokensMax];
    int count = SplitTokens(p, end, t, kListTokensMax);
    memset(out, 0, sizeof *out);
    int device = line[0] == 'b' || line[0] == 'c';
    int last = FindSizeAndDate(t, count, 0, device, now, out);
    if (last < 0) return 0;
    // Exactly one blank separates the date from the name, so that a name's own leading blanks
    // survive.
    const char* name = t[last].end + 1;
    if (name >= end) return 0;
    const char* nameEnd = end;
    if (line[0] == 'l') {
        // "name -> target": the name alone, whatever the target holds, and the target kept.
        out->isLink = 1;
        for (const char* q = name; q + 4 <= end; q++)
            if (memcmp(q, " -> ", 4) == 0) {
                nameEnd = q;
                out->target = q + 4;
                out->targetLength = (size_t)(end - out->target);
                break;
            }
    }
    if (nameEnd == name) return 0;
    if (device) out->size = 0;  // "major, minor" stands where the size would
    out->isDirectory = line[0] == 'd';
    SetEntryName(out, name, nameEnd);
    return 1;
}

int ParseNetwareLine(const char* line, size_t length, int64_t now, ListEntry* out) {
    if (!line || length < 5) return 0;
    if ((line[0] != 'd' && line[0] != '-') || line[1] != ' ' || line[2] != '[') return 0;
    const char* end = line + length;
    const char* close = (const char*)memchr(line + 3, ']', length - 3);
    if (!close || close - line > 16) return 0;
    for (const char* q = line + 3; q < close; q++)
        if (!strchr("RWCEAFMSH-", *q)) return 0;
    Token t[kListTokensMax];
    int count = SplitTokens(close + 1, end, t, kListTokensMax);
    memset(out, 0, sizeof *out);
    // the owner first, then the size
    int last = FindSizeAndDate(t, count, 1, 0, now, out);
    if (last < 0) return 0;
    // NetWare pads the name with blanks: they are not the name's
    const char* name = t[last].end;
    while (name < end && IsBlank(*name)) name++;
    if (name >= end) return 0;
    // some NetWare servers name each entry by its absolute path ("/SYS")
    if (*name == '/') {
        const char* last = end;
        while (last > name && last[-1] != '/') last--;
        if (last == end) return 0;
        name = last;
    }
    out->isDirectory = line[0] == 'd';
    SetEntryName(out, name, end);
    return 1;
}
