// Listings of hosts that are neither Unix nor DOS: EPLF, VMS, MVS / z/OS data sets and
// partitioned data set members (with statistics, load-library members, names alone).
#include <string.h>
#include <strings.h>

#include "ftpc/filetime.h"
#include "ftpc/list_parse.h"
#include "ftpc/list_parse_text.h"

// ---- EPLF: "+i8388621.29609,m824255902,/,\tdev"

int ParseEplfLine(const char* line, size_t length, ListEntry* out) {
    if (!line || length < 3 || line[0] != '+') return 0;
    const char* end = line + length;
    const char* tab = (const char*)memchr(line, '\t', length);
    if (!tab || tab + 1 >= end) return 0;
    memset(out, 0, sizeof *out);
    const char* p = line + 1;
    while (p < tab) {
        const char* comma = (const char*)memchr(p, ',', (size_t)(tab - p));
        const char* factEnd = comma ? comma : tab;
        Token value = {p + 1, factEnd};
        uint64_t number;
        if (p < factEnd) {
            switch (*p) {
            case '/': out->isDirectory = 1; break;
            case 's':
                out->sizeKnown = TokenNumber(value, 20, &number);
                if (out->sizeKnown)
                    out->size = number;
                else
                    out->unread |= kListUnreadSize;
                break;
            case 'm':
                out->time =
                    TokenNumber(value, 18, &number) ? FileTimeFromUnix((int64_t)number, 0) : 0;
                if (!out->time) out->unread |= kListUnreadTime;
                out->timePrecision = out->time ? kListTimeSecond : kListTimeNone;
                out->timeUtc = out->time != 0;
                break;
            default: break;  // r (a file), i (an identity), up (permissions), and the rest
            }
        }
        p = factEnd + 1;
    }
    SetEntryName(out, tab + 1, end);
    return 1;
}

// ---- VMS: "CII-MANUAL.TEX;1  213/216  29-JAN-1996 03:33:12  [ANONYMOU,ANONYMOUS]  (RWED,,,)"

static int EnglishMonth(const char* s, size_t n) {
    static const char kMonths[] = "janfebmaraprmayjunjulaugsepoctnovdec";
    if (n != 3) return 0;
    for (int m = 0; m < 12; m++)
        if (strncasecmp(s, kMonths + 3 * m, 3) == 0) return m + 1;
    return 0;
}

// "29-JAN-1996" (or a two-digit year) as a FILETIME at midnight (0 when it is none).
static uint64_t VmsDate(const Token& date) {
    Cursor c = {date.start, date.end, 0};
    int day = (int)CursorNumber(&c, 1, 2);
    CursorExpect(&c, '-');
    const char* m = c.p;
    int month = (c.bad || c.end - m < 3) ? 0 : EnglishMonth(m, 3);
    c.p += month ? 3 : 0;
    if (!month) c.bad = 1;
    CursorExpect(&c, '-');
    const char* yearStart = c.p;
    int year = (int)CursorNumber(&c, 2, 4);
    int digits = (int)(c.p - yearStart);
    if (c.bad || c.p != c.end || digits == 3) return 0;
    return FileTimeFromCivil(FullYear(year, digits), month, day, 0, 0, 0, 0);
}

// "03:33[:12[.34]]" as 100 ns units into the day; 0 with *precision kListTimeNone when none.
static uint64_t VmsClock(const Token& clock, int* precision) {
    *precision = kListTimeNone;
    Token hms = clock;
    const char* dot = (const char*)memchr(clock.start, '.', TokenLength(clock));
    if (dot) {
        uint64_t hundredths;
        if (!TokenNumber(Token{dot + 1, clock.end}, 2, &hundredths)) return 0;
        hms.end = dot;
    }
    int hour, minute, second;
    if (!ClockOfToken(hms, &hour, &minute, &second)) return 0;
    *precision = ClockPrecision(hms);
    return ((uint64_t)hour * 3600 + (uint64_t)minute * 60 + (uint64_t)second) * 10000000ULL;
}

// "NAME.TYPE;VERSION": the ';' of the version, or NULL.
static const char* VmsVersion(const Token& t) {
    const char* semi = NULL;
    for (const char* q = t.start; q < t.end; q++)
        if (*q == ';') semi = q;
    uint64_t version;
    if (!semi || semi == t.start || !TokenNumber(Token{semi + 1, t.end}, 5, &version)) return NULL;
    return semi;
}

int VmsNameAlone(const char* line, size_t length) {
    if (!line || length == 0 || IsBlank(line[0])) return 0;
    Token t[2];
    return SplitTokens(line, line + length, t, 2) == 1 && VmsVersion(t[0]);
}

int ParseVmsLine(const char* line, size_t length, ListEntry* out) {
    if (!line || length == 0 || IsBlank(line[0])) return 0;
    Token t[6];
    int count = SplitTokens(line, line + length, t, 6);
    if (count < 2) return 0;
    const char* semi = VmsVersion(t[0]);
    if (!semi) return 0;
    memset(out, 0, sizeof *out);
    const char* nameEnd = t[0].end;
    if (semi - t[0].start > 4 && strncasecmp(semi - 4, ".DIR", 4) == 0) {
        out->isDirectory = 1;
        nameEnd = semi - 4;
    }
    if (t[1].start[0] == '%') {
        // "%RMS-E-PRV, insufficient privilege...": the file is there, its facts are not
        out->unread = kListUnreadSize | kListUnreadTime;
    } else {
        if (count < 3) return 0;
        const char* slash = (const char*)memchr(t[1].start, '/', TokenLength(t[1]));
        uint64_t used, allocated;
        if (!TokenNumber(Token{t[1].start, slash ? slash : t[1].end}, 12, &used)) return 0;
        if (slash && !TokenNumber(Token{slash + 1, t[1].end}, 12, &allocated)) return 0;
        out->size = used * 512;
        out->sizeKnown = 1;
        out->time = VmsDate(t[2]);
        if (!out->time) return 0;
        // the time, or (some servers) none: the owner or the protection follows the date
        int precision = kListTimeNone;
        uint64_t clock = count >= 4 ? VmsClock(t[3], &precision) : 0;
        if (precision != kListTimeNone) {
            out->time += clock;
            out->timePrecision = precision;
        } else if (count < 4 || t[3].start[0] == '[' || t[3].start[0] == '(') {
            out->timePrecision = kListTimeDay;
        } else {
            return 0;
        }
    }
    SetEntryName(out, t[0].start, nameEnd);
    return 1;
}

// ---- MVS / z/OS

// "2003/03/24" as a FILETIME (0 when it is none).
static uint64_t MvsDate(const Token& t) {
    Cursor c = {t.start, t.end, 0};
    int year = (int)CursorNumber(&c, 4, 4);
    CursorExpect(&c, '/');
    int month = (int)CursorNumber(&c, 2, 2);
    CursorExpect(&c, '/');
    int day = (int)CursorNumber(&c, 2, 2);
    if (c.bad || c.p != c.end) return 0;
    return FileTimeFromCivil(year, month, day, 0, 0, 0, 0);
}

static int AllOf(const Token& t, const char* set, size_t maxLength) {
    if (TokenLength(t) == 0 || TokenLength(t) > maxLength) return 0;
    for (const char* q = t.start; q < t.end; q++)
        if (!strchr(set, *q) || !*q) return 0;
    return 1;
}

// A data set name as listed: quotes around it are not its own.
static void SetDataSetName(ListEntry* out, const Token& t) {
    if (TokenLength(t) >= 3 && t.start[0] == '\'' && t.end[-1] == '\'')
        SetEntryName(out, t.start + 1, t.end - 1);
    else
        SetEntryName(out, t.start, t.end);
}

int ParseMvsLine(const char* line, size_t length, ListEntry* out) {
    if (!line || length == 0) return 0;
    Token t[12];
    int count = SplitTokens(line, line + length, t, 12);
    memset(out, 0, sizeof *out);
    static const char kUpperDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    uint64_t n;
    if (count == 10 || count == 9) {
        // Volume Unit Referred Ext Used Recfm Lrecl BlkSz Dsorg Dsname; z/OS runs Ext and Used
        // together when they outgrow their columns ("115807", "1+++++": Used past five digits)
        int referred = TokenIs(t[2], "**NONE**");
        if (!referred && !(out->time = MvsDate(t[2]))) return 0;
        out->timePrecision = out->time ? kListTimeDay : kListTimeNone;
        int i = 3;
        if (count == 10) {
            if (!TokenNumber(t[i++], 6, &n)) return 0;
        }
        // Used: digits, then '+' where the column overflowed
        const char* q = t[i].start;
        while (q < t[i].end && IsDigit(*q) && q - t[i].start < 12) q++;
        if (q == t[i].start && count == 9) return 0;  // the Ext digits are never missing
        while (q < t[i].end && *q == '+') q++;
        if (q == t[i].start || q != t[i].end) return 0;
        i++;
        if (!TokenNumber(t[1], 6, &n) || !AllOf(t[i], "FBVUSAM", 4) ||
            !TokenNumber(t[i + 1], 9, &n) || !TokenNumber(t[i + 2], 9, &n) ||
            !AllOf(t[i + 3], "ABCDEFGHIJKLMNOPQRSTUVWXYZ-", 4))
            return 0;
        out->isDirectory = TokenLength(t[i + 3]) >= 2 && memcmp(t[i + 3].start, "PO", 2) == 0;
        SetDataSetName(out, t[i + 4]);
        return 1;
    }
    // Data sets whose facts the server does not show: migrated, on tape, VSAM clusters.
    int migrated = count == 2 && TokenIs(t[0], "Migrated");
    int tape = count == 6 && AllOf(t[0], kUpperDigits, 6) && TokenIs(t[1], "Not") &&
               TokenIs(t[2], "Direct") && TokenIs(t[3], "Access") && TokenIs(t[4], "Device");
    int vsam = count >= 2 && count <= 9 && TokenIs(t[count - 2], "VSAM");
    if (!migrated && !tape && !vsam) return 0;
    SetDataSetName(out, t[count - 1]);
    return 1;
}

// A member name: 1 to 8 of A-Z, 0-9, @, # and $, not starting with a digit.
static int MemberName(const Token& t) {
    return AllOf(t, "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789@#$", 8) && !IsDigit(t.start[0]);
}

// "1" to "FFFFFFFF" as a number; 1 when the whole token is hexadecimal.
static int HexNumber(const Token& t, size_t maxDigits, uint64_t* value) {
    if (TokenLength(t) == 0 || TokenLength(t) > maxDigits) return 0;
    uint64_t v = 0;
    for (const char* q = t.start; q < t.end; q++) {
        const char* digit = strchr("0123456789ABCDEF", *q);
        if (!digit || !*q) return 0;
        v = v * 16 + (uint64_t)(digit - "0123456789ABCDEF");
    }
    *value = v;
    return 1;
}

// z/OS load-library members: "EAGRTPRC  005F48   000011 EAGRTALT 00 FO   RN RU   31    ANY":
// name, size (bytes, hexadecimal), TTR, the member it is an alias of, the authorization code,
// attribute pairs, AMODE and RMODE.
static int MvsLoadMember(const Token* t, int count, ListEntry* out) {
    uint64_t size, n;
    if (count < 6 || !HexNumber(t[1], 8, &size) || !HexNumber(t[2], 6, &n)) return 0;
    int i = 3;
    if (MemberName(t[i])) i++;  // alias-of
    if (i >= count || TokenLength(t[i]) != 2 || !HexNumber(t[i], 2, &n)) return 0;
    if (count - i < 3) return 0;
    for (int k = i + 1; k < count - 2; k++)
        if (!AllOf(t[k], "ABCDEFGHIJKLMNOPQRSTUVWXYZ", 2) || TokenLength(t[k]) != 2) return 0;
    const Token& amode = t[count - 2];
    const Token& rmode = t[count - 1];
    if (!TokenIs(amode, "24") && !TokenIs(amode, "31") && !TokenIs(amode, "64") &&
        !TokenIs(amode, "ANY"))
        return 0;
    if (!TokenIs(rmode, "24") && !TokenIs(rmode, "ANY")) return 0;
    memset(out, 0, sizeof *out);
    out->size = size;
    out->sizeKnown = 1;
    SetEntryName(out, t[0].start, t[0].end);
    return 1;
}

int ParseMvsMemberLine(const char* line, size_t length, ListEntry* out) {
    if (!line || length == 0) return 0;
    Token t[12];
    int count = SplitTokens(line, line + length, t, 12);
    if (count < 2 || count > 11 || !MemberName(t[0])) return 0;
    if (MvsLoadMember(t, count, out)) return 1;
    // Name VV.MM Created Changed Size Init Mod Id; the size counts records
    if (count != 9) return 0;
    memset(out, 0, sizeof *out);
    const char* dot = (const char*)memchr(t[1].start, '.', TokenLength(t[1]));
    uint64_t n, size;
    if (!dot || !TokenNumber(Token{t[1].start, dot}, 2, &n) ||
        !TokenNumber(Token{dot + 1, t[1].end}, 2, &n) || !MvsDate(t[2]))
        return 0;
    uint64_t day = MvsDate(t[3]);
    int hour, minute, second;
    if (!day || !ClockOfToken(t[4], &hour, &minute, &second) || !TokenNumber(t[5], 9, &size) ||
        !TokenNumber(t[6], 9, &n) || !TokenNumber(t[7], 9, &n))
        return 0;
    out->size = size;
    out->sizeKnown = 1;
    uint64_t seconds = (uint64_t)hour * 3600 + (uint64_t)minute * 60 + (uint64_t)second;
    out->time = day + seconds * 10000000ULL;
    out->timePrecision = ClockPrecision(t[4]);
    SetEntryName(out, t[0].start, t[0].end);
    return 1;
}

int MvsMemberNameAlone(const char* line, size_t length, ListEntry* out) {
    if (!line || length == 0) return 0;
    Token t[2];
    if (SplitTokens(line, line + length, t, 2) != 1 || !MemberName(t[0])) return 0;
    memset(out, 0, sizeof *out);
    SetEntryName(out, t[0].start, t[0].end);
    return 1;
}

int MvsMemberListingLine(const char* line, size_t length) {
    if (!line || length == 0) return 0;
    Token t[4];
    int count = SplitTokens(line, line + length, t, 4);
    if (count == 4 && TokenIs(t[0], "Name") &&
        (TokenIs(t[1], "VV.MM") || (TokenIs(t[1], "Size") && TokenIs(t[2], "TTR"))))
        return 1;
    ListEntry e;
    return ParseMvsMemberLine(line, length, &e);
}
