// MLSD lines (RFC 3659 7.2): "fact=value;fact=value; name".
#include <string.h>
#include <strings.h>

#include "ftpc/filetime.h"
#include "ftpc/list_parse.h"
#include "ftpc/list_parse_text.h"

// The length test comes first because s is not null-terminated: it keeps the comparison inside the
// n bytes and stops "sizes" from matching "size".
static int FactIs(const char* s, size_t n, const char* word) {
    size_t w = strlen(word);
    return n == w && strncasecmp(s, word, w) == 0;
}

// "YYYYMMDDHHMMSS[.sss]", UTC; 0 when it is no such time.
static uint64_t ParseModifyFact(const char* s, size_t n) {
    Cursor c = {s, s + n, 0};
    int year = (int)CursorNumber(&c, 4, 4);
    int month = (int)CursorNumber(&c, 2, 2);
    int day = (int)CursorNumber(&c, 2, 2);
    int hour = (int)CursorNumber(&c, 2, 2);
    int minute = (int)CursorNumber(&c, 2, 2);
    int second = (int)CursorNumber(&c, 2, 2);
    int millis = 0;
    if (CursorPeek(&c) == '.') {
        c.p++;
        const char* start = c.p;
        uint64_t fraction = CursorNumber(&c, 1, 9);
        // Fractions are scaled to milliseconds by their digit count: ".5" reads as 5 and becomes
        // 500, ".123456" reads as 123456 and is cut to 123.
        for (int digits = (int)(c.p - start); digits < 3; digits++) fraction *= 10;
        for (int digits = (int)(c.p - start); digits > 3; digits--) fraction /= 10;
        millis = (int)fraction;
    }
    // The reads above go unchecked one by one; this test catches a failure in any of them, and
    // also text left over after the time.
    if (c.bad || c.p != c.end) return 0;
    return FileTimeFromCivil(year, month, day, hour, minute, second, millis);
}

// A link's type, "OS.unix=slink" or "OS.unix=symlink", each with ":target" or without: 1 with
// the link and its target (where one follows the colon) set.
static int ReadLinkType(const char* value, size_t length, ListEntry* out) {
    static const char* const kForms[] = {"OS.unix=slink", "OS.unix=symlink"};
    for (const char* form : kForms) {
        size_t w = strlen(form);
        // The form must end the value or be followed by ':', so "OS.unix=slinky" is no link.
        if (length < w || strncasecmp(value, form, w) != 0 || (length > w && value[w] != ':'))
            continue;
        out->isLink = 1;
        // For "OS.unix=slink:/a", w is 13 and length 16, leaving a target of 2 bytes, "/a". A bare
        // colon leaves the target NULL. The target points into the caller's line and is not a
        // copy.
        if (length > w + 1) {
            out->target = value + w + 1;
            out->targetLength = length - w - 1;
        }
        return 1;
    }
    return 0;
}

int ParseMlsdLine(const char* line, size_t length, ListEntry* out) {
    if (!line || length == 0) return 0;
    const char* space = (const char*)memchr(line, ' ', length);
    // The first space ends the facts, and at least one byte of name must follow it.
    if (!space || space + 1 >= line + length) return 0;
    // Every fact is "name=value;"; the facts may be absent altogether.
    if (space > line && space[-1] != ';') return 0;
    memset(out, 0, sizeof *out);
    const char* p = line;
    while (p < space) {
        // The byte before space is known to be ';', so this search cannot fail while p is before
        // space.
        const char* semi = (const char*)memchr(p, ';', (size_t)(space - p));
        // The first '=' splits the fact, so "type=OS.unix=slink:/a" has the name "type" and keeps
        // the second '=' in its value.
        const char* eq = (const char*)memchr(p, '=', (size_t)(semi - p));
        // A fact without "=value": the entry stays, the fact is not read.
        const char* nameEnd = eq ? eq : semi;
        size_t nameLength = (size_t)(nameEnd - p);
        const char* value = eq ? eq + 1 : semi;
        size_t valueLength = (size_t)(semi - value);
        if (FactIs(p, nameLength, "type")) {
            // The listed directory and its parent are no entries. By now out has been cleared and
            // may hold earlier facts, so callers must not use it after a 0.
            if (FactIs(value, valueLength, "cdir") || FactIs(value, valueLength, "pdir")) return 0;
            // "dir" only: links (OS.unix=slink:..., OS.unix=symlink) and the rest are not
            // directories, so a walk never follows them.
            out->isDirectory = FactIs(value, valueLength, "dir");
            // A repeated type fact replaces the earlier one, link fields included.
            out->isLink = 0;
            out->target = NULL;
            out->targetLength = 0;
            ReadLinkType(value, valueLength, out);
        } else if (FactIs(p, nameLength, "size")) {
            Cursor c = {value, semi, 0};
            uint64_t size = CursorNumber(&c, 1, 20);
            // The number must fill the whole value: "12x" stops short of semi and leaves the size
            // unknown.
            out->sizeKnown = eq && !c.bad && c.p == semi;
            if (!out->sizeKnown) {
                out->unread |= kListUnreadSize;  // "size=", "size=-1", past 64 bits
                size = 0;
            }
            out->size = size;
        } else if (FactIs(p, nameLength, "modify")) {
            // Zero doubles as "no time", and the precision and UTC flag below follow from it.
            out->time = eq ? ParseModifyFact(value, valueLength) : 0;
            if (!out->time) out->unread |= kListUnreadTime;
            out->timePrecision = out->time ? kListTimeSecond : kListTimeNone;
            out->timeUtc = out->time != 0;
        } else if (FactIs(p, nameLength, "unique") && eq) {
            out->unique = value;
            out->uniqueLength = valueLength;
        }
        p = semi + 1;
    }
    // Later spaces belong to the name: "type=file; a b" gives "a b".
    SetEntryName(out, space + 1, line + length);
    return 1;
}

// Returns 1 for lines that hold no entry by design, so a caller can tell them from lines
// ParseMlsdLine could not read.
int MlsdLineIsNoise(const char* line, size_t length) {
    size_t i = 0;
    while (i < length && IsBlank(line[i])) i++;
    if (i == length) return 1;
    // The listed directory and its parent.
    const char* space = (const char*)memchr(line, ' ', length);
    const char* p = line;
    while (space && p < space) {
        const char* semi = (const char*)memchr(p, ';', (size_t)(space - p));
        // Nothing has checked that the facts end in ';' here, so the search can come back empty.
        if (!semi) break;
        size_t n = (size_t)(semi - p);
        if ((n == 9 && strncasecmp(p, "type=cdir", 9) == 0) ||
            (n == 9 && strncasecmp(p, "type=pdir", 9) == 0))
            return 1;
        p = semi + 1;
    }
    return 0;
}

// Finds the unique value of the listed directory itself, as a pointer into line. It is stricter
// than ParseMlsdLine: one fact without a name or '=' rejects the line. The outputs count only when
// 1 is returned, since a line of another type may set them too.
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
    // The facts may come in either order, so both are judged only after the loop.
    return cdir && *unique;
}
