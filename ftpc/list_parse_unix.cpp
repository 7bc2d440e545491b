// Unix "ls -l" lines and NetWare's, which share the size-before-date shape: both are read by
// finding the date, not by counting columns.
#include <string.h>

#include "ftpc/filetime.h"
#include "ftpc/list_parse.h"
#include "ftpc/list_parse_text.h"

// "9.0M", "172.4k", "33.5k", "12k" (ls -h): digits, up to three decimals and a binary unit; the
// value truncated to bytes. 0 when it is no such size or past 64 bits.
static int RoundedSize(const Token& t, uint64_t* size) {
    Cursor c = {t.start, t.end - 1, 0};
    if (TokenLength(t) < 2) return 0;
    const char* units = "kKMGTP";
    const char* unit = strchr(units, t.end[-1]);
    if (!unit || !*unit) return 0;
    int power = unit - units < 2 ? 1 : (int)(unit - units);
    uint64_t whole = CursorNumber(&c, 1, 15);
    uint64_t scale = 1, fraction = 0;
    if (CursorPeek(&c) == '.') {
        c.p++;
        const char* digits = c.p;
        fraction = CursorNumber(&c, 1, 3);
        for (const char* q = digits; q < c.p; q++) scale *= 10;
    }
    if (c.bad || c.p != c.end) return 0;
    uint64_t value = whole * scale + fraction;  // at most 10^18
    for (int i = 0; i < power; i++) {
        if (value > UINT64_MAX / 1024) return 0;
        value *= 1024;
    }
    *size = value / scale;
    return 1;
}

// A size where the date search looks for one: digits; "-528" (a size that is not read);
// digits glued to a group name ("ftpadmin125435904": the trailing digits); a device's
// "major,minor" (sizes of devices read as 0); a rounded size ("33.5k", *approx set).
static int SizeOfToken(const Token& t, int device, uint64_t* size, unsigned* unread, int* approx) {
    *size = 0;
    *unread = 0;
    *approx = 0;
    if (TokenNumber(t, 20, size)) return 1;
    *size = 0;
    size_t n = TokenLength(t);
    if (n >= 2 && t.start[0] == '-') {
        uint64_t ignored;
        if (!TokenNumber(Token{t.start + 1, t.end}, 20, &ignored)) return 0;
        *unread = kListUnreadSize;
        return 1;
    }
    if (!device && RoundedSize(t, size)) {
        *approx = 1;
        return 1;
    }
    *size = 0;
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

// Numbers a, b, c as "a<sep>b<sep>c" with the given digit counts (cDigits 2: also 4 allowed).
static int NumericDate(const Token& t, char sep, int aDigits, int bDigits, int cMin, int cMax,
                       int* a, int* b, int* c) {
    Cursor k = {t.start, t.end, 0};
    *a = (int)CursorNumber(&k, aDigits, aDigits);
    CursorExpect(&k, sep);
    *b = (int)CursorNumber(&k, 1, bDigits);
    if (cMax == 0) return !k.bad && k.p == k.end;
    CursorExpect(&k, sep);
    const char* from = k.p;
    *c = (int)CursorNumber(&k, cMin, cMax);
    if (!k.bad && k.p - from == 3) return 0;  // a year has two digits or four
    return !k.bad && k.p == k.end;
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

// How a date shows where its name starts (list_parse.h, ParseUnixListingLine).
enum {
    kAfterClock,    // a time, a CJK day or a year glued to its suffix: the name after one blank
    kAfterYear,     // a bare year at the end, in ls's five columns left- or right-aligned
    kAfterPadding,  // another date without a time: any further blanks are padding
    kAfterIso,      // ISO "YYYY-MM-DD" alone, one blank short of ls's "MM-DD hh:mm"
};

struct UnixDate {
    int last;        // the index of the date's last token
    uint64_t time;
    int precision;   // kListTime*
    int after;       // kAfter*
};

const uint64_t kFileTimeDay = 864000000000ULL;

// hh:mm[:ss], and "24:00" (the next day's midnight: *nextDay set).
static int UnixClock(const Token& t, int* hour, int* minute, int* second, int* nextDay) {
    *nextDay = 0;
    if (ClockOfToken(t, hour, minute, second)) return 1;
    // "09.47": the clock of Czech, Finnish, Hungarian, Italian and Swedish locales
    if (TokenLength(t) == 5 && t.start[2] == '.') {
        Cursor c = {t.start, t.end, 0};
        *hour = (int)CursorNumber(&c, 2, 2);
        CursorExpect(&c, '.');
        *minute = (int)CursorNumber(&c, 2, 2);
        *second = 0;
        if (!c.bad && c.p == c.end && *hour <= 23 && *minute <= 59) return 1;
    }
    if ((TokenIs(t, "24:00") || TokenIs(t, "24:00:00"))) {
        *hour = *minute = *second = 0;
        *nextDay = 1;
        return 1;
    }
    return 0;
}

// A token without a trailing ',' ("Oct 08, 2002", "26. Juli, 20:10"); *comma says if it had one.
static Token WithoutComma(const Token& t, int* comma) {
    *comma = TokenLength(t) >= 2 && t.end[-1] == ',';
    return *comma ? Token{t.start, t.end - 1} : t;
}

// The time of year/month/day followed by the clock or year token at `when` (recent dates take the
// year of RecentTime); fills *d and returns 1, or 0.
static int DateWithClockOrYear(const Token* t, int count, int whenAt, int year, int month, int day,
                               int64_t now, UnixDate* d) {
    if (whenAt >= count) return 0;
    const Token& when = t[whenAt];
    int hour, minute, second, nextDay, y;
    if (year == 0 && YearOfToken(when, &y)) {
        d->time = FileTimeFromCivil(y, month, day, 0, 0, 0, 0);
        d->precision = kListTimeDay;
        d->last = whenAt;
        d->after = kAfterYear;
        return d->time != 0;
    }
    if (!UnixClock(when, &hour, &minute, &second, &nextDay)) return 0;
    d->precision = ClockPrecision(when);
    d->last = whenAt;
    d->after = kAfterClock;
    if (year) {
        d->time = FileTimeFromCivil(year, month, day, hour, minute, second, 0);
    } else if (d->precision == kListTimeSecond && whenAt + 1 < count &&
               YearOfToken(t[whenAt + 1], &y)) {
        // BSD's ls -T: a time with seconds, then the year
        d->time = FileTimeFromCivil(y, month, day, hour, minute, second, 0);
        d->last = whenAt + 1;
    } else {
        d->time = RecentTime(month, day, hour, minute, second, now);
    }
    if (d->time && nextDay) d->time += kFileTimeDay;
    return d->time != 0;
}

// East Asian dates made of pieces (CjkDatePiece), glued or apart, from token i: "2003年 3月29日",
// "2005년  1월  6일", "2019年12月 1日", "3月 2日 2003年", "12月11日 09:47". 1 with *d set.
static int CjkDateAt(const Token* t, int count, int i, int64_t now, UnixDate* d) {
    int year = 0, month = 0, day = 0, yearAt = -1, dayAt = -1;
    char order[4];
    int pieces = 0;
    for (int k = i; k < count && k < i + 3 && pieces < 3; k++) {
        const char* p = t[k].start;
        int whole = 1;
        while (p < t[k].end) {
            int kind, value;
            const char* after;
            if (pieces == 3 || !CjkDatePiece(p, t[k].end, &kind, &value, &after)) {
                whole = 0;
                break;
            }
            order[pieces++] = (char)kind;
            if (kind == 'y') year = value, yearAt = k;
            if (kind == 'm') month = value;
            if (kind == 'd') day = value, dayAt = k;
            p = after;
        }
        if (!whole) {
            if (p != t[k].start) return 0;  // a token only partly a date
            break;
        }
    }
    d->after = kAfterClock;
    if (pieces == 3 && ((order[0] == 'y' && order[1] == 'm' && order[2] == 'd') ||
                        (order[0] == 'm' && order[1] == 'd' && order[2] == 'y'))) {
        d->time = CivilDateValid(year, month, day) ? FileTimeFromCivil(year, month, day, 0, 0, 0, 0) : 0;
        d->precision = kListTimeDay;
        d->last = yearAt > dayAt ? yearAt : dayAt;
        return d->time != 0;
    }
    if (pieces == 2 && order[0] == 'm' && order[1] == 'd')
        return DateWithClockOrYear(t, count, dayAt + 1, 0, month, day, now, d);
    return 0;
}

// The date that starts at token i: "Mon DD HH:MM|YYYY", "DD Mon ...", "DD. Mon., HH:MM",
// clocks "09:47", "09.47" and "24:00",
// "Mon DD, YYYY HH:MM", BSD's "Mon DD HH:MM:SS YYYY", "12月 20[日] 06:45", the CJK forms of
// CjkDateAt, numbers "3 29 03:26" and "09-26 2000", ISO "YYYY-MM-DD [HH:MM[:SS]]" and ls's
// full-iso "YYYY-MM-DD HH:MM:SS.fraction +ZZZZ", "2004.07.15" and "1999/10/12" with or without a
// time, "01-jun-99". 1 with *d set.
static int DateAt(const Token* t, int count, int i, int64_t now, UnixDate* d) {
    if (i >= count) return 0;
    int year, month, day, hour, minute, second, nextDay;
    if (i + 1 < count && IsoDate(t[i], &year, &month, &day)) {
        Token clock = t[i + 1];
        const char* dot = (const char*)memchr(clock.start, '.', TokenLength(clock));
        uint64_t fraction;
        int fractional = dot && TokenNumber(Token{dot + 1, clock.end}, 9, &fraction);
        if (fractional) clock.end = dot;
        if (!UnixClock(clock, &hour, &minute, &second, &nextDay)) {
            // the date alone, as ls prints old files in a Polish locale
            d->time = FileTimeFromCivil(year, month, day, 0, 0, 0, 0);
            d->precision = kListTimeDay;
            d->after = kAfterIso;
            d->last = i;
            return d->time != 0;
        }
        d->time = FileTimeFromCivil(year, month, day, hour, minute, second, 0);
        if (d->time && nextDay) d->time += kFileTimeDay;
        d->precision = ClockPrecision(clock);
        d->after = kAfterClock;
        d->last = i + 1;
        // the zone after a full-iso time: the time is kept as printed
        if (fractional && i + 2 < count && TokenLength(t[i + 2]) == 5 &&
            (t[i + 2].start[0] == '+' || t[i + 2].start[0] == '-'))
            d->last = i + 2;
        return d->time != 0;
    }
    // "2004.07.15", "1999/10/12", each maybe with a time
    if ((NumericDate(t[i], '.', 4, 2, 2, 2, &year, &month, &day) ||
         NumericDate(t[i], '/', 4, 2, 2, 2, &year, &month, &day)) &&
        CivilDateValid(year, month, day)) {
        if (DateWithClockOrYear(t, count, i + 1, year, month, day, now, d)) return 1;
        d->time = FileTimeFromCivil(year, month, day, 0, 0, 0, 0);
        d->precision = kListTimeDay;
        d->after = kAfterPadding;
        d->last = i;
        return d->time != 0;
    }
    // "01-jun-99", "01-jun-1999"
    {
        Cursor c = {t[i].start, t[i].end, 0};
        day = (int)CursorNumber(&c, 1, 2);
        CursorExpect(&c, '-');
        const char* name = c.p;
        while (!c.bad && c.p < c.end && *c.p != '-') c.p++;
        Token monthName = {name, c.p};
        CursorExpect(&c, '-');
        const char* digits = c.p;
        year = (int)CursorNumber(&c, 2, 4);
        int yearDigits = (int)(c.p - digits);
        if (!c.bad && c.p == c.end && yearDigits != 3 && monthName.start < monthName.end &&
            !IsDigit(*monthName.start) && (month = MonthOfToken(monthName)) != 0) {
            year = FullYear(year, yearDigits);
            if (!CivilDateValid(year, month, day)) return 0;
            if (DateWithClockOrYear(t, count, i + 1, year, month, day, now, d)) return 1;
            d->time = FileTimeFromCivil(year, month, day, 0, 0, 0, 0);
            d->precision = kListTimeDay;
            d->after = kAfterPadding;
            d->last = i;
            return d->time != 0;
        }
    }
    // "09-26 2000", "09-26 13:45"
    if (NumericDate(t[i], '-', 2, 2, 0, 0, &month, &day, &year) && month >= 1 && month <= 12 &&
        day >= 1 && day <= 31)
        return DateWithClockOrYear(t, count, i + 1, 0, month, day, now, d);
    if (CjkDateAt(t, count, i, now, d)) return 1;
    if (i + 2 >= count) return 0;
    int firstComma, secondComma;
    Token first = WithoutComma(t[i], &firstComma);
    Token next = WithoutComma(t[i + 1], &secondComma);
    if (firstComma) return 0;
    month = MonthOfToken(first);
    day = month ? DayOfToken(next) : 0;
    if (!month || !day) {
        day = DayOfToken(first);
        month = day ? MonthOfToken(next) : 0;
        // a bare number then a month: only where the number is no CJK month itself
    }
    if (!month || !day) {
        // both as numbers, month first: "3 29 03:26"
        uint64_t m, dd;
        if (secondComma || !TokenNumber(first, 2, &m) || !TokenNumber(next, 2, &dd) || m < 1 ||
            m > 12 || dd < 1 || dd > 31)
            return 0;
        month = (int)m;
        day = (int)dd;
    }
    // "Oct 08, 2002 09:47": a year and then the time
    if (secondComma && YearOfToken(t[i + 2], &year) &&
        DateWithClockOrYear(t, count, i + 3, year, month, day, now, d))
        return 1;
    // "3月 2日 2003年"
    int kind, value;
    const char* after;
    if (CjkDatePiece(t[i + 2].start, t[i + 2].end, &kind, &value, &after) && kind == 'y' &&
        after == t[i + 2].end) {
        d->time = CivilDateValid(value, month, day) ? FileTimeFromCivil(value, month, day, 0, 0, 0, 0) : 0;
        d->precision = kListTimeDay;
        d->after = kAfterClock;
        d->last = i + 2;
        return d->time != 0;
    }
    return DateWithClockOrYear(t, count, i + 2, 0, month, day, now, d);
}

// The first size followed by a date among t[first..]; the size's token index (and the date in
// *d), or -1.
static int FindSizeAndDate(const Token* t, int count, int first, int device, int64_t now,
                           ListEntry* out, UnixDate* d) {
    for (int k = first; k + 1 < count; k++) {
        uint64_t size;
        unsigned unread;
        int approx;
        if (!SizeOfToken(t[k], device, &size, &unread, &approx)) continue;
        if (!DateAt(t, count, k + 1, now, d)) continue;
        out->size = size;
        out->sizeKnown = !unread && !device;  // a device's "major, minor" is no size
        out->sizeApprox = approx;
        out->unread = unread;
        out->time = d->time;
        out->timePrecision = d->precision;
        return k;
    }
    return -1;
}

// The columns a terminal gives [p, end): every byte but UTF-8's continuation bytes counts one,
// which is the same for every line of one listing in any encoding ls wrote it in.
static unsigned Columns(const char* p, const char* end) {
    unsigned n = 0;
    for (; p < end; p++) n += ((unsigned char)*p & 0xC0) != 0x80;
    return n;
}

// A token that would start a date: a month name, a time, a four-digit year, digits with '-', '.'
// or '/' between them.
static int LooksLikeDate(const Token& t) {
    if (MonthOfToken(t)) return 1;
    int digits = 0, marks = 0;
    for (const char* q = t.start; q < t.end; q++) {
        if (IsDigit(*q))
            digits++;
        else if (*q == ':' || *q == '-' || *q == '.' || *q == '/' || *q == ',')
            marks++;
        else
            return 0;
    }
    return digits > 0 && (marks > 0 || digits == 4);
}

// The type letter's place: 1 when the line starts with "ls -l" permissions, ten characters or
// nine (no type letter, *nine set).
static int Permissions(const char* p, const char* end, int* nine) {
    static const char kBits[] = "rwxsStTlL-";
    *nine = 0;
    if (end - p < 11) return 0;
    int ten = p[0] && strchr("-dlbcpsD", p[0]) != NULL;
    for (int i = 1; i < 10 && ten; i++) ten = p[i] && strchr(kBits, p[i]) != NULL;
    if (ten) return 1;
    // nine: read, write and execute in their places
    for (int i = 0; i < 9; i++) {
        char c = p[i];
        int ok = (i % 3 == 0) ? (c == 'r' || c == '-')
                 : (i % 3 == 1) ? (c == 'w' || c == '-')
                                : (c && strchr("xsStTlL-", c) != NULL);
        if (!ok) return 0;
    }
    *nine = 1;
    return 1;
}

int ParseUnixListingLine(const char* line, size_t length, int64_t now, ListColumns* columns,
                         int* guessed, ListEntry* out) {
    if (guessed) *guessed = 0;
    if (!line) return 0;
    int guess = 0;  // said only of a line read as an entry
    const char* end = line + length;
    const char* start = line;
    while (start < end && IsBlank(*start)) start++;  // lines some servers indent
    int nine;
    if (!Permissions(start, end, &nine)) return 0;
    char type = nine ? '-' : start[0];
    const char* p = start + (nine ? 9 : 10);
    if (*p == '+' || *p == '.' || *p == '@') p++;  // ACL and SELinux markers
    // Blanks, or the link count glued to the permissions ("drwxr-xr-x1732").
    if (p >= end || !(IsBlank(*p) || IsDigit(*p))) return 0;

    Token t[kListTokensMax];
    int count = SplitTokens(p, end, t, kListTokensMax);
    memset(out, 0, sizeof *out);
    int device = type == 'b' || type == 'c';
    UnixDate d;
    int sizeAt = FindSizeAndDate(t, count, 0, device, now, out, &d);
    const char* name;
    if (sizeAt >= 0) {
        const char* dateEnd = t[d.last].end;
        const char* firstName = dateEnd;
        while (firstName < end && IsBlank(*firstName)) firstName++;
        size_t blanks = (size_t)(firstName - dateEnd);
        if (blanks == 0) return 0;
        name = dateEnd + 1;  // exactly one blank: a name's own leading blanks survive
        const char* sizeEnd = t[sizeAt].end;
        if (blanks >= 2 && d.after != kAfterClock) {
            // Padding or the name's own blanks: the listing's column says, else the date's form.
            unsigned at = Columns(sizeEnd, name);
            unsigned known = columns ? columns->nameColumn : 0;
            if (known >= at && known - at < blanks) {
                name += known - at;
            } else {
                guess = 1;
                if (d.after == kAfterPadding) {
                    name = firstName < end ? firstName : name;
                } else {
                    // a year left-aligned in five columns has one blank before it, and one after
                    if (d.after == kAfterIso || t[d.last].start - t[d.last - 1].end == 1) name++;
                }
            }
        } else if (columns) {
            columns->nameColumn = Columns(sizeEnd, name);
        }
    } else {
        // No date at all: "links owner group size name".
        uint64_t links, size;
        unsigned unread;
        int approx;
        if (device || count < 5 || !TokenNumber(t[0], 10, &links) ||
            !SizeOfToken(t[3], 0, &size, &unread, &approx) || unread)
            return 0;
        for (int k = 4; k < count && k < 7; k++)
            if (LooksLikeDate(t[k])) return 0;
        out->size = size;
        out->sizeKnown = 1;
        out->sizeApprox = approx;
        name = t[4].start;
        if (name - 1 > t[3].end) return 0;  // one blank: a name's leading blanks are unknown here
    }
    if (name >= end) return 0;
    const char* nameEnd = end;
    if (type == 'l') {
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
    out->isDirectory = type == 'd';
    SetEntryName(out, name, nameEnd);
    if (guessed) *guessed = guess;
    return 1;
}

int ParseUnixLine(const char* line, size_t length, int64_t now, ListEntry* out) {
    return ParseUnixListingLine(line, length, now, NULL, NULL, out);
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
    UnixDate d;
    if (FindSizeAndDate(t, count, 1, 0, now, out, &d) < 0) return 0;
    // NetWare pads the name with blanks: they are not the name's
    const char* name = t[d.last].end;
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
