// DOS-like listings: Windows NT / IIS (and cmd's "dir" shape) and OS/2.
#include <string.h>

#include "ftpc/filetime.h"
#include "ftpc/list_parse.h"
#include "ftpc/list_parse_text.h"

// "MM-DD-YY", "MM-DD-YYYY", the same with '/', or "YYYY-MM-DD"; 1 with the fields set. IIS
// and cmd in a day-first locale print "DD-MM-YY": a first field past 12 is the day.
static int PcDate(Cursor* c, int* year, int* month, int* day) {
    const char* start = c->p;
    uint64_t first = CursorNumber(c, 2, 4);
    size_t firstDigits = (size_t)(c->p - start);
    char sep = CursorPeek(c);
    if (c->bad || (sep != '-' && sep != '/')) return 0;
    c->p++;
    if (firstDigits == 4) {  // ISO
        *year = (int)first;
        *month = (int)CursorNumber(c, 2, 2);
        CursorExpect(c, sep);
        *day = (int)CursorNumber(c, 2, 2);
        return !c->bad;
    }
    if (firstDigits != 2) return 0;
    *month = (int)first;
    *day = (int)CursorNumber(c, 2, 2);
    CursorExpect(c, sep);
    const char* yearStart = c->p;
    *year = (int)CursorNumber(c, 2, 4);
    int digits = (int)(c->p - yearStart);
    if (c->bad || digits == 3) return 0;
    *year = FullYear(*year, digits);
    if (*month > 12 && *day <= 12) {
        int first = *month;
        *month = *day;
        *day = first;
    }
    return 1;
}

int ParseDosLine(const char* line, size_t length, ListEntry* out) {
    if (!line || length == 0) return 0;
    Cursor c = {line, line + length, 0};
    int year, month, day;
    if (!PcDate(&c, &year, &month, &day)) return 0;
    CursorBlanks(&c, 1);
    int hour = (int)CursorNumber(&c, 1, 2);
    CursorExpect(&c, ':');
    int minute = (int)CursorNumber(&c, 2, 2);
    int second = 0;
    int precision = kListTimeMinute;
    if (CursorPeek(&c) == ':') {
        c.p++;
        second = (int)CursorNumber(&c, 2, 2);
        precision = kListTimeSecond;
    }
    // "03:04PM" (IIS) or "03:04 PM" (cmd's dir); some servers print the hour after midnight
    // and noon as 00 ("00:34AM")
    Cursor ampm = c;
    CursorBlanks(&ampm, 0);
    char a = CursorPeek(&ampm);
    if (a == 'A' || a == 'a' || a == 'P' || a == 'p') {
        ampm.p++;
        char m = CursorPeek(&ampm);
        CursorExpect(&ampm, m == 'm' ? 'm' : 'M');
        if (hour > 12) ampm.bad = 1;
        hour = hour % 12 + ((a == 'P' || a == 'p') ? 12 : 0);
        c = ampm;
    }
    CursorBlanks(&c, 1);
    memset(out, 0, sizeof *out);
    if (!c.bad && c.end - c.p >= 5 && memcmp(c.p, "<DIR>", 5) == 0) {
        c.p += 5;
        out->isDirectory = 1;
        // IIS pads "<DIR>" with ten blanks: any beyond them are the name's own
        const char* q = c.p;
        while (q < c.end && q - c.p < 10 && IsBlank(*q)) q++;
        if (q - c.p == 10)
            c.p = q;
        else
            CursorBlanks(&c, 1);
    } else {
        // digits, with cmd's thousands separators allowed
        const char* start = c.p;
        uint64_t size = CursorNumber(&c, 1, 20);
        while (!c.bad && CursorPeek(&c) == ',' && c.p - start < 26) {
            c.p++;
            Cursor group = c;
            uint64_t digits = CursorNumber(&group, 3, 3);
            if (group.bad || (group.p < group.end && IsDigit(*group.p)) ||
                size > (UINT64_MAX - digits) / 1000) {
                c.bad = 1;
                break;
            }
            size = size * 1000 + digits;
            c = group;
        }
        out->size = size;
        out->sizeKnown = 1;
        // one blank after the size: a name's own leading blanks survive
        if (IsBlank(CursorPeek(&c)))
            c.p++;
        else
            c.bad = 1;
    }
    if (c.bad || c.p >= c.end) return 0;
    out->time = FileTimeFromCivil(year, month, day, hour, minute, second, 0);
    if (!out->time) return 0;
    out->timePrecision = precision;
    SetEntryName(out, c.p, c.end);
    return 1;
}

// OS/2: the size, attribute letters or "DIR", the date, the time, then the name.
int ParseOs2Line(const char* line, size_t length, ListEntry* out) {
    if (!line || length == 0) return 0;
    const char* end = line + length;
    Token t[8];
    int count = SplitTokens(line, end, t, 8);
    if (count < 4) return 0;
    uint64_t size;
    if (!TokenNumber(t[0], 20, &size)) return 0;
    memset(out, 0, sizeof *out);
    int i = 1;
    for (; i < count - 2; i++) {
        if (IsDigit(*t[i].start)) break;
        if (TokenIs(t[i], "DIR")) {
            out->isDirectory = 1;
            continue;
        }
        for (const char* q = t[i].start; q < t[i].end; q++)
            if (!strchr("ARHS", *q)) return 0;
    }
    if (i + 1 >= count) return 0;
    Cursor c = {t[i].start, t[i].end, 0};
    int year, month, day;
    if (!PcDate(&c, &year, &month, &day) || c.p != c.end) return 0;
    int hour, minute, second;
    if (!ClockOfToken(t[i + 1], &hour, &minute, &second)) return 0;
    const char* name = t[i + 1].end;
    while (name < end && IsBlank(*name)) name++;
    if (name >= end) return 0;
    out->size = size;
    out->sizeKnown = 1;
    out->time = FileTimeFromCivil(year, month, day, hour, minute, second, 0);
    if (!out->time) return 0;
    out->timePrecision = ClockPrecision(t[i + 1]);
    SetEntryName(out, name, end);
    return 1;
}
