// Listing-line parsers, one per dialect, each walking a cursor whose error sticks: once a field
// is wrong every later step is a no-op and the line is rejected.
#include "ftpc/list_parse.h"

#include <string.h>
#include <strings.h>

#include "ftpc/filetime.h"

struct Cursor {
    const char* p;
    const char* end;
    int bad;
};

static int IsDigit(char c) { return c >= '0' && c <= '9'; }
static int IsBlank(char c) { return c == ' ' || c == '\t'; }
static char Peek(const Cursor* c) { return (!c->bad && c->p < c->end) ? *c->p : 0; }

static void Blanks(Cursor* c, int minimum) {
    int n = 0;
    while (!c->bad && c->p < c->end && IsBlank(*c->p)) {
        c->p++;
        n++;
    }
    if (n < minimum) c->bad = 1;
}

static void Expect(Cursor* c, char ch) {
    if (Peek(c) == ch && ch)
        c->p++;
    else
        c->bad = 1;
}

// minDigits..maxDigits decimal digits (a fixed-width field may be followed by more digits);
// fails on overflow of 64 bits.
static uint64_t Number(Cursor* c, int minDigits, int maxDigits) {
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

static void SetName(ListEntry* out, const char* start, const char* end) {
    out->name = start;
    out->nameLength = (size_t)(end - start);
}

int ListNameUsable(const char* name, size_t length) {
    if (length == 0) return 0;
    if (name[0] == '.' && (length == 1 || (length == 2 && name[1] == '.'))) return 0;
    return memchr(name, '/', length) == NULL && memchr(name, 0, length) == NULL;
}

// ---- MLSD: "fact=value;fact=value; name" ----

static int FactIs(const char* s, size_t n, const char* word) {
    size_t w = strlen(word);
    return n == w && strncasecmp(s, word, w) == 0;
}

static uint64_t ParseModifyFact(const char* s, size_t n) {
    Cursor c = {s, s + n, 0};
    int year = (int)Number(&c, 4, 4);
    int month = (int)Number(&c, 2, 2);
    int day = (int)Number(&c, 2, 2);
    int hour = (int)Number(&c, 2, 2);
    int minute = (int)Number(&c, 2, 2);
    int second = (int)Number(&c, 2, 2);
    int millis = 0;
    if (Peek(&c) == '.') {
        c.p++;
        const char* start = c.p;
        uint64_t fraction = Number(&c, 1, 9);
        for (int digits = (int)(c.p - start); digits < 3; digits++) fraction *= 10;
        for (int digits = (int)(c.p - start); digits > 3; digits--) fraction /= 10;
        millis = (int)fraction;
    }
    if (c.bad || c.p != c.end) return 0;
    return FileTimeFromCivil(year, month, day, hour, minute, second, millis);
}

int ParseMlsdLine(const char* line, size_t length, ListEntry* out) {
    if (!line || length == 0) return 0;
    const char* space = (const char*)memchr(line, ' ', length);
    if (!space || space + 1 >= line + length) return 0;
    // RFC 3659 7.2: every fact is "name=value;"; the facts may be absent altogether.
    if (space > line && space[-1] != ';') return 0;
    memset(out, 0, sizeof *out);
    const char* p = line;
    while (p < space) {
        const char* semi = (const char*)memchr(p, ';', (size_t)(space - p));
        const char* eq = (const char*)memchr(p, '=', (size_t)(semi - p));
        if (!eq || eq == p) return 0;
        const char* value = eq + 1;
        size_t valueLength = (size_t)(semi - value);
        size_t nameLength = (size_t)(eq - p);
        if (FactIs(p, nameLength, "type")) {
            if (FactIs(value, valueLength, "cdir") || FactIs(value, valueLength, "pdir")) return 0;
            // "dir" only: links (OS.unix=slink:..., OS.unix=symlink) and the rest are not
            // directories, so a walk never follows them.
            out->isDirectory = FactIs(value, valueLength, "dir");
        } else if (FactIs(p, nameLength, "size")) {
            Cursor c = {value, semi, 0};
            uint64_t size = Number(&c, 1, 20);
            if (c.bad || c.p != semi) return 0;
            out->size = size;
        } else if (FactIs(p, nameLength, "modify")) {
            out->time = ParseModifyFact(value, valueLength);
        } else if (FactIs(p, nameLength, "unique")) {
            out->unique = value;
            out->uniqueLength = valueLength;
        }
        p = semi + 1;
    }
    SetName(out, space + 1, line + length);
    return 1;
}

int ParseMlsdCurrentDir(const char* line, size_t length, const char** unique, size_t* uniqueLength) {
    if (!line || length == 0) return 0;
    const char* space = (const char*)memchr(line, ' ', length);
    if (!space || space == line || space[-1] != ';') return 0;
    int cdir = 0;
    *unique = NULL;
    *uniqueLength = 0;
    for (const char* p = line; p < space;) {
        const char* semi = (const char*)memchr(p, ';', (size_t)(space - p));
        const char* eq = (const char*)memchr(p, '=', (size_t)(semi - p));
        if (!eq || eq == p) return 0;
        size_t valueLength = (size_t)(semi - eq - 1);
        if (FactIs(p, (size_t)(eq - p), "type")) cdir = FactIs(eq + 1, valueLength, "cdir");
        if (FactIs(p, (size_t)(eq - p), "unique") && valueLength) {
            *unique = eq + 1;
            *uniqueLength = valueLength;
        }
        p = semi + 1;
    }
    return cdir && *unique;
}

// ---- Unix ls -l ----

static int MonthNumber(const char* s, size_t n) {
    static const char kMonths[] = "janfebmaraprmayjunjulaugsepoctnovdec";
    if (n != 3) return 0;
    for (int m = 0; m < 12; m++)
        if (strncasecmp(s, kMonths + 3 * m, 3) == 0) return m + 1;
    return 0;
}

struct Token {
    const char* start;
    const char* end;
};

static int TokenNumber(const Token& t, int maxDigits, uint64_t* value) {
    Cursor c = {t.start, t.end, 0};
    *value = Number(&c, 1, maxDigits);
    return !c.bad && c.p == t.end;
}

// The year for "Mon DD HH:MM": the latest in which that moment is at most a day after `now`.
static uint64_t RecentTime(int month, int day, int hour, int minute, int64_t now) {
    int64_t nowDays = now >= 0 ? now / 86400 : (now - 86399) / 86400;
    int year, m, d;
    CivilFromDays(nowDays, &year, &m, &d);
    for (int y = year + 1; y > year - 8; y--) {
        if (!CivilDateValid(y, month, day)) continue;  // Feb 29 outside a leap year
        int64_t t = DaysFromCivil(y, month, day) * 86400 + hour * 3600 + minute * 60;
        if (t > now + 86400) continue;
        return FileTimeFromCivil(y, month, day, hour, minute, 0, 0);
    }
    return 0;
}

// Fields from the size on: size (or "major, minor"), month, day, time or year, one blank,
// then the name. Returns the name's start or NULL.
static const char* SizeAndDate(const Token* t, int count, int k, int64_t now, ListEntry* out) {
    uint64_t size = 0;
    if (k >= count) return NULL;
    if (!TokenNumber(t[k], 20, &size)) {
        // A device: "major, minor" or "major,minor" where the size would be.
        const char* comma = (const char*)memchr(t[k].start, ',', (size_t)(t[k].end - t[k].start));
        if (!comma) return NULL;
        uint64_t major, minor;
        if (!TokenNumber(Token{t[k].start, comma}, 10, &major)) return NULL;
        if (comma + 1 == t[k].end) {
            if (++k >= count || !TokenNumber(t[k], 10, &minor)) return NULL;
        } else if (!TokenNumber(Token{comma + 1, t[k].end}, 10, &minor)) {
            return NULL;
        }
        size = 0;
    }
    if (k + 3 >= count) return NULL;
    int month = MonthNumber(t[k + 1].start, (size_t)(t[k + 1].end - t[k + 1].start));
    uint64_t day;
    if (!month || !TokenNumber(t[k + 2], 2, &day) || day < 1 || day > 31) return NULL;
    const Token& when = t[k + 3];
    Cursor c = {when.start, when.end, 0};
    uint64_t time;
    if (memchr(when.start, ':', (size_t)(when.end - when.start))) {
        int hour = (int)Number(&c, 1, 2);
        Expect(&c, ':');
        int minute = (int)Number(&c, 2, 2);
        if (c.bad || c.p != c.end || hour > 23 || minute > 59) return NULL;
        time = RecentTime(month, (int)day, hour, minute, now);
    } else {
        int year = (int)Number(&c, 4, 4);
        if (c.bad || c.p != c.end) return NULL;
        time = FileTimeFromCivil(year, month, (int)day, 0, 0, 0, 0);
    }
    if (!time) return NULL;
    out->size = size;
    out->time = time;
    return when.end;
}

int ParseUnixLine(const char* line, size_t length, int64_t now, ListEntry* out) {
    if (!line || length < 11) return 0;
    if (!strchr("-dlbcpsD", line[0]) || !line[0]) return 0;
    for (int i = 1; i < 10; i++)
        if (!line[i] || !strchr("rwxsStTlL-", line[i])) return 0;
    const char* end = line + length;
    const char* p = line + 10;
    if (*p == '+' || *p == '.' || *p == '@') p++;  // ACL and SELinux markers
    if (p >= end || !IsBlank(*p)) return 0;

    // Links, owner and group (any of them may be missing), then the fixed fields.
    Token t[10];
    int count = 0;
    while (count < 10) {
        while (p < end && IsBlank(*p)) p++;
        if (p >= end) break;
        const char* start = p;
        while (p < end && !IsBlank(*p)) p++;
        t[count++] = Token{start, p};
    }
    memset(out, 0, sizeof *out);
    for (int k = 1; k <= 3; k++) {
        const char* dateEnd = SizeAndDate(t, count, k, now, out);
        if (!dateEnd) continue;
        // Exactly one blank separates the date from the name, so a name's own leading blanks
        // survive.
        if (dateEnd + 1 >= end || *dateEnd != ' ') return 0;
        const char* name = dateEnd + 1;
        const char* nameEnd = end;
        if (line[0] == 'l') {
            // "name -> target": the name alone.
            for (const char* q = name; q + 4 <= end; q++)
                if (memcmp(q, " -> ", 4) == 0) {
                    nameEnd = q;
                    break;
                }
        }
        if (nameEnd == name) return 0;
        out->isDirectory = line[0] == 'd';
        SetName(out, name, nameEnd);
        return 1;
    }
    return 0;
}

// ---- DOS / IIS ----

int ParseDosLine(const char* line, size_t length, ListEntry* out) {
    if (!line || length == 0) return 0;
    Cursor c = {line, line + length, 0};
    int month = (int)Number(&c, 2, 2);
    Expect(&c, '-');
    int day = (int)Number(&c, 2, 2);
    Expect(&c, '-');
    const char* yearStart = c.p;
    int year = (int)Number(&c, 2, 4);
    if (!c.bad && c.p - yearStart == 3) c.bad = 1;
    if (!c.bad && c.p - yearStart == 2) year += year < 70 ? 2000 : 1900;
    Blanks(&c, 1);
    int hour = (int)Number(&c, 1, 2);
    Expect(&c, ':');
    int minute = (int)Number(&c, 2, 2);
    char a = Peek(&c);
    if (a == 'A' || a == 'a' || a == 'P' || a == 'p') {
        c.p++;
        char m = Peek(&c);
        Expect(&c, m == 'm' ? 'm' : 'M');
        if (hour < 1 || hour > 12) c.bad = 1;
        hour = hour % 12 + ((a == 'P' || a == 'p') ? 12 : 0);
    }
    Blanks(&c, 1);
    memset(out, 0, sizeof *out);
    if (!c.bad && c.end - c.p >= 5 && memcmp(c.p, "<DIR>", 5) == 0) {
        c.p += 5;
        out->isDirectory = 1;
    } else {
        out->size = Number(&c, 1, 20);
    }
    Blanks(&c, 1);
    if (c.bad || c.p >= c.end) return 0;
    out->time = FileTimeFromCivil(year, month, day, hour, minute, 0, 0);
    if (!out->time) return 0;
    SetName(out, c.p, c.end);
    return 1;
}

int ParseListLine(const char* line, size_t length, int64_t now, ListEntry* out) {
    return ParseUnixLine(line, length, now, out) || ParseDosLine(line, length, out);
}
