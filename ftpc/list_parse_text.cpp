// The pieces the listing-line parsers share: cursor, tokens, numbers, months, clocks, years.
#include "ftpc/list_parse_text.h"

#include <string.h>
#include <strings.h>

#include "ftpc/filetime.h"

char CursorPeek(const Cursor* c) { return (!c->bad && c->p < c->end) ? *c->p : 0; }

void CursorBlanks(Cursor* c, int minimum) {
    int n = 0;
    while (!c->bad && c->p < c->end && IsBlank(*c->p)) {
        c->p++;
        n++;
    }
    if (n < minimum) c->bad = 1;
}

void CursorExpect(Cursor* c, char ch) {
    if (CursorPeek(c) == ch && ch)
        c->p++;
    else
        c->bad = 1;
}

uint64_t CursorNumber(Cursor* c, int minDigits, int maxDigits) {
    uint64_t v = 0;
    int n = 0;
    while (!c->bad && c->p < c->end && IsDigit(*c->p) && n < maxDigits) {
        uint64_t d = (uint64_t)(*c->p - '0');
        if (v > (UINT64_MAX - d) / 10) {
            c->bad = 1;
            return 0;
        }
        v = v * 10 + d;
        c->p++;
        n++;
    }
    if (n < minDigits) c->bad = 1;
    return c->bad ? 0 : v;
}

int SplitTokens(const char* p, const char* end, Token* out, int max) {
    int count = 0;
    while (count < max) {
        while (p < end && IsBlank(*p)) p++;
        if (p >= end) break;
        const char* start = p;
        while (p < end && !IsBlank(*p)) p++;
        out[count++] = Token{start, p};
    }
    return count;
}

int TokenNumber(const Token& t, int maxDigits, uint64_t* value) {
    Cursor c = {t.start, t.end, 0};
    *value = CursorNumber(&c, 1, maxDigits);
    return !c.bad && c.p == t.end;
}

int TokenIs(const Token& t, const char* word) {
    size_t n = strlen(word);
    return TokenLength(t) == n && strncasecmp(t.start, word, n) == 0;
}

void SetEntryName(ListEntry* out, const char* start, const char* end) {
    out->name = start;
    out->nameLength = (size_t)(end - start);
}

// ---- months

struct MonthName {
    const char* text;  // lower case, no trailing dot
    int month;
};

// ls's abbreviations (glibc's abmon) in the languages a server's locale most often has; u8
// literals, so that the bytes are UTF-8 whatever the compiler's execution character set.
const MonthName kMonthNames[] = {
    // English
    {"jan", 1}, {"feb", 2}, {"mar", 3}, {"apr", 4}, {"may", 5}, {"jun", 6}, {"jul", 7},
    {"aug", 8}, {"sep", 9}, {"sept", 9}, {"oct", 10}, {"nov", 11}, {"dec", 12},
    // German (Austrian "Mrz" too; "Juni" and "Juli" spelled out)
    {u8"m\u00e4r", 3}, {"m\xe4r", 3}, {"mrz", 3}, {"mai", 5}, {"juni", 6}, {"juli", 7},
    {"okt", 10}, {"dez", 12},
    // French
    {"janv", 1}, {u8"f\u00e9vr", 2}, {"f\xe9vr", 2}, {"mars", 3}, {"avr", 4}, {"avril", 4},
    {"juin", 6}, {"juil", 7}, {u8"ao\u00fbt", 8}, {"ao\xfbt", 8}, {u8"d\u00e9c", 12},
    {"d\xe9" "c", 12},
    // Russian (both the nominative and the genitive forms ls prints)
    {u8"\u044f\u043d\u0432", 1}, {u8"\u0444\u0435\u0432", 2}, {u8"\u0444\u0435\u0432\u0440", 2},
    {u8"\u043c\u0430\u0440", 3}, {u8"\u043c\u0430\u0440\u0442", 3}, {u8"\u0430\u043f\u0440", 4},
    {u8"\u043c\u0430\u0439", 5}, {u8"\u043c\u0430\u044f", 5}, {u8"\u0438\u044e\u043d", 6},
    {u8"\u0438\u044e\u043d\u044f", 6}, {u8"\u0438\u044e\u043b", 7},
    {u8"\u0438\u044e\u043b\u044f", 7},
    {u8"\u0430\u0432\u0433", 8}, {u8"\u0441\u0435\u043d", 9}, {u8"\u0441\u0435\u043d\u0442", 9},
    {u8"\u043e\u043a\u0442", 10}, {u8"\u043d\u043e\u044f", 11}, {u8"\u043d\u043e\u044f\u0431", 11},
    {u8"\u0434\u0435\u043a", 12},
    // Spanish
    {"ene", 1}, {"abr", 4}, {"ago", 8}, {"dic", 12},
    // Italian
    {"gen", 1}, {"mag", 5}, {"giu", 6}, {"lug", 7}, {"set", 9}, {"ott", 10},
    // Dutch
    {"mrt", 3}, {"mei", 5},
    // Portuguese
    {"fev", 2}, {"out", 10},
    // Swedish
    {"maj", 5},
};

// Lower case of ASCII letters, of Latin-1's capitals and of Russian's in UTF-8, into `out`
// (at most `size` bytes); 0 when it does not fit.
static size_t FoldCase(const char* s, size_t n, char* out, size_t size) {
    if (n > size) return 0;
    for (size_t i = 0; i < n; i++) {
        unsigned char c = (unsigned char)s[i];
        out[i] = (char)((c >= 'A' && c <= 'Z') ? c + 32 : c);
        if (i + 1 < n) {
            unsigned char d = (unsigned char)s[i + 1];
            if (c == 0xC3 && d >= 0x80 && d <= 0x9E && d != 0x97) {  // À..Þ but ×
                out[i] = (char)c;
                out[++i] = (char)(d + 0x20);
            } else if (c == 0xD0 && d >= 0x90 && d <= 0xAF) {  // А..Я
                out[i] = (char)(d <= 0x9F ? 0xD0 : 0xD1);
                out[++i] = (char)(d <= 0x9F ? d + 0x20 : d - 0x20);
            } else if (c == 0xD0 && d == 0x81) {  // Ё
                out[i] = (char)0xD1;
                out[++i] = (char)0x91;
            }
        }
    }
    return n;
}

// The byte strings that follow a number of the month or the day in East Asian locales.
struct Suffix {
    const char* bytes;
    size_t length;
};
// 月 in UTF-8, Shift_JIS, GBK and EUC-JP; 월 in UTF-8 and EUC-KR.
const Suffix kMonthSuffixes[] = {{"\xe6\x9c\x88", 3}, {"\x8c\x8e", 2}, {"\xd4\xc2", 2},
                                 {"\xb7\xee", 2},     {"\xec\x9b\x94", 3}, {"\xbf\xf9", 2}};
// 日 in UTF-8, Shift_JIS, GBK and EUC-JP; 일 in UTF-8 and EUC-KR.
const Suffix kDaySuffixes[] = {{"\xe6\x97\xa5", 3}, {"\x93\xfa", 2}, {"\xc8\xd5", 2},
                               {"\xc6\xfc", 2},     {"\xec\x9d\xbc", 3}, {"\xc0\xcf", 2}};

// 年 in UTF-8, Shift_JIS, GBK and EUC-JP; 년 in UTF-8 and EUC-KR.
const Suffix kYearSuffixes[] = {{"\xe5\xb9\xb4", 3}, {"\x94\x4e", 2}, {"\xc4\xea", 2},
                                {"\xc7\xaf", 2},     {"\xeb\x85\x84", 3}, {"\xb3\xe2", 2}};

// The suffix of `suffixes` that [p, end) starts with: its length, or 0.
static size_t SuffixAt(const char* p, const char* end, const Suffix* suffixes, size_t count) {
    for (size_t i = 0; i < count; i++)
        if ((size_t)(end - p) >= suffixes[i].length &&
            memcmp(p, suffixes[i].bytes, suffixes[i].length) == 0)
            return suffixes[i].length;
    return 0;
}

int CjkDatePiece(const char* p, const char* end, int* kind, int* value, const char** after) {
    int v = 0, digits = 0;
    while (p < end && IsDigit(*p) && digits < 4) {
        v = v * 10 + (*p - '0');
        p++;
        digits++;
    }
    if (digits == 0 || (p < end && IsDigit(*p))) return 0;
    size_t n;
    if (digits == 4 && (n = SuffixAt(p, end, kYearSuffixes, sizeof kYearSuffixes / sizeof *kYearSuffixes))) {
        *kind = 'y';
    } else if (digits <= 2 && v >= 1 && v <= 12 &&
               (n = SuffixAt(p, end, kMonthSuffixes, sizeof kMonthSuffixes / sizeof *kMonthSuffixes))) {
        *kind = 'm';
    } else if (digits <= 2 && v >= 1 && v <= 31 &&
               (n = SuffixAt(p, end, kDaySuffixes, sizeof kDaySuffixes / sizeof *kDaySuffixes))) {
        *kind = 'd';
    } else {
        return 0;
    }
    *value = v;
    *after = p + n;
    return 1;
}

// 1..maxValue digits followed by exactly one of `suffixes` (or nothing when `bare`).
static int NumberWithSuffix(const Token& t, const Suffix* suffixes, size_t count, int bare,
                            int maxValue) {
    const char* p = t.start;
    int value = 0, digits = 0;
    while (p < t.end && IsDigit(*p) && digits < 2) {
        value = value * 10 + (*p - '0');
        p++;
        digits++;
    }
    if (digits == 0 || value < 1 || value > maxValue) return 0;
    size_t rest = (size_t)(t.end - p);
    if (rest == 0) return bare ? value : 0;
    for (size_t i = 0; i < count; i++)
        if (rest == suffixes[i].length && memcmp(p, suffixes[i].bytes, rest) == 0) return value;
    return 0;
}

int MonthOfToken(const Token& t) {
    size_t n = TokenLength(t);
    if (n == 0) return 0;
    if (IsDigit(*t.start))
        return NumberWithSuffix(t, kMonthSuffixes, sizeof kMonthSuffixes / sizeof *kMonthSuffixes,
                                0, 12);
    if (t.end[-1] == '.') n--;
    char folded[16];
    if (n < 3 || !FoldCase(t.start, n, folded, sizeof folded)) return 0;
    for (const MonthName& m : kMonthNames)
        if (strlen(m.text) == n && memcmp(m.text, folded, n) == 0) return m.month;
    return 0;
}

int DayOfToken(const Token& t) {
    if (TokenLength(t) >= 2 && t.end[-1] == '.') {
        Token bare = {t.start, t.end - 1};
        return NumberWithSuffix(bare, NULL, 0, 1, 31);
    }
    return NumberWithSuffix(t, kDaySuffixes, sizeof kDaySuffixes / sizeof *kDaySuffixes, 1, 31);
}

int ClockOfToken(const Token& t, int* hour, int* minute, int* second) {
    Cursor c = {t.start, t.end, 0};
    *hour = (int)CursorNumber(&c, 1, 2);
    CursorExpect(&c, ':');
    *minute = (int)CursorNumber(&c, 1, 2);
    *second = 0;
    if (CursorPeek(&c) == ':') {
        c.p++;
        *second = (int)CursorNumber(&c, 2, 2);
    }
    return !c.bad && c.p == c.end && *hour <= 23 && *minute <= 59 && *second <= 59;
}

int ClockPrecision(const Token& t) {
    int colons = 0;
    for (const char* q = t.start; q < t.end; q++) colons += *q == ':';
    return colons >= 2 ? kListTimeSecond : kListTimeMinute;
}

int YearOfToken(const Token& t, int* year) {
    uint64_t v;
    if (TokenLength(t) != 4 || !TokenNumber(t, 4, &v)) return 0;
    *year = (int)v;
    return 1;
}

uint64_t RecentTime(int month, int day, int hour, int minute, int second, int64_t now) {
    int64_t nowDays = now >= 0 ? now / 86400 : (now - 86399) / 86400;
    int year, m, d;
    CivilFromDays(nowDays, &year, &m, &d);
    for (int y = year + 1; y > year - 8; y--) {
        if (!CivilDateValid(y, month, day)) continue;  // Feb 29 outside a leap year
        int64_t t = DaysFromCivil(y, month, day) * 86400 + hour * 3600 + minute * 60 + second;
        if (t > now + 86400) continue;
        return FileTimeFromCivil(y, month, day, hour, minute, second, 0);
    }
    return 0;
}

int FullYear(int year, int digits) {
    if (digits != 2) return year;
    return year + (year < 70 ? 2000 : 1900);
}
