// Listings of IBM i (OS/400): the integrated file system's and QSYS.LIB's objects, owner first.
#include <string.h>

#include "ftpc/filetime.h"
#include "ftpc/list_parse.h"
#include "ftpc/list_parse_text.h"

// "*STMF", "*FILE", "*MEM", "*DIR", "*LIB": '*' and 2 to 10 of A-Z and 0-9.
static int ObjectType(const Token& t) {
    size_t n = TokenLength(t);
    if (n < 3 || n > 11 || t.start[0] != '*') return 0;
    for (const char* q = t.start + 1; q < t.end; q++)
        if (!IsUpper(*q) && !IsDigit(*q)) return 0;
    return 1;
}

// One field of a date: 2 digits, or 4 for a year; its digit count, or 0.
static int DateField(Cursor* c, int* value) {
    const char* start = c->p;
    *value = (int)CursorNumber(c, 2, 4);
    int digits = (int)(c->p - start);
    return c->bad || digits == 3 ? 0 : digits;
}

// The job's date format decides the order of "04/03/18" (yy/mm/dd, mm/dd/yy or dd/mm/yy, with
// '/', '.', '-' or ',' between). 1 for a date in at least one order, with *time that of the one
// order giving a date at most a day after `now`, or 0 when more than one does; 0 for no date.
static int Os400Time(const Token& date, const Token& clock, int64_t now, uint64_t* time,
                     int* precision) {
    *time = 0;
    *precision = kListTimeNone;
    int hour, minute, second;
    if (!ClockOfToken(clock, &hour, &minute, &second)) return 0;
    Cursor c = {date.start, date.end, 0};
    int f[3], digits[3];
    char sep = 0;
    for (int i = 0; i < 3; i++) {
        if (i > 0) {
            char s = CursorPeek(&c);
            if (!s || !strchr("/.-,", s) || (sep && s != sep)) return 0;
            sep = s;
            c.p++;
        }
        digits[i] = DateField(&c, &f[i]);
        if (!digits[i]) return 0;
    }
    if (c.p != c.end || digits[1] != 2 || (digits[0] == 4 && digits[2] == 4)) return 0;
    // year, month, day positions of each order
    static const int kOrders[3][3] = {{0, 1, 2}, {2, 0, 1}, {2, 1, 0}};
    uint64_t latest = FileTimeFromUnix(now, 0) + 86400ULL * 10000000ULL;
    uint64_t found = 0;
    int dates = 0, recent = 0;
    for (const auto& o : kOrders) {
        if (digits[o[1]] != 2 || digits[o[2]] != 2) continue;  // only a year has four digits
        int year = FullYear(f[o[0]], digits[o[0]]);
        if (!CivilDateValid(year, f[o[1]], f[o[2]])) continue;
        uint64_t t = FileTimeFromCivil(year, f[o[1]], f[o[2]], hour, minute, second, 0);
        if (!t) continue;
        dates++;
        if (t > latest || t == found) continue;
        recent++;
        found = t;
    }
    if (!dates) return 0;
    if (recent == 1) {
        *time = found;
        *precision = ClockPrecision(clock);
    }
    return 1;
}

int ParseOs400Line(const char* line, size_t length, int64_t now, ListEntry* out) {
    if (!line || length == 0 || IsBlank(line[0])) return 0;
    const char* end = line + length;
    Token t[6];
    int count = SplitTokens(line, end, t, 6);
    if (count < 3) return 0;
    // "QSYS  77824 02/23/00 15:09:55 *DIR  QSYS.LIB/" or, for a member, "QSYS  *MEM  F.FILE/M.MBR"
    int typeAt;
    uint64_t size = 0;
    if (ObjectType(t[1]))
        typeAt = 1;
    else if (count >= 6 && ObjectType(t[4]) && TokenNumber(t[1], 20, &size))
        typeAt = 4;
    else
        return 0;
    if (ObjectType(t[0]) || memchr(t[0].start, '/', TokenLength(t[0]))) return 0;  // the owner
    memset(out, 0, sizeof *out);
    if (typeAt == 4) {
        // a date in an order the line does not tell leaves the entry without a time; a line
        // whose date or clock is none is no entry
        if (!Os400Time(t[2], t[3], now, &out->time, &out->timePrecision)) return 0;
        out->size = size;
        out->sizeKnown = 1;
    }
    // the name: the rest of the line, of which a path gives its last part ("dir1/" is dir1)
    const char* name = t[typeAt].end;
    while (name < end && IsBlank(*name)) name++;
    const char* nameEnd = end;
    if (nameEnd > name && nameEnd[-1] == '/') nameEnd--;
    const char* last = nameEnd;
    while (last > name && last[-1] != '/') last--;
    if (last >= nameEnd) return 0;
    const Token& type = t[typeAt];
    size_t n = (size_t)(nameEnd - last);
    int saveFile = n > 5 && memcmp(nameEnd - 5, ".SAVF", 5) == 0;
    out->isDirectory = TokenIs(type, "*DIR") || TokenIs(type, "*LIB") || TokenIs(type, "*FLR") ||
                       TokenIs(type, "*DDIR") || (TokenIs(type, "*FILE") && !saveFile);
    out->isLink = TokenIs(type, "*SYMLNK");
    SetEntryName(out, last, nameEnd);
    return 1;
}
