// The shell pattern matcher of name_pattern.h: one star remembered at a time, so a match costs
// at most the pattern's length times the name's.
#include "listing/name_pattern.h"

#include <stddef.h>
#include <string.h>

#include "listing/name_text.h"

namespace {

// One character of a text.
struct Char {
    size_t length;       // its bytes; 0 at the end
    unsigned long code;  // the code point, the CP932 pair, or a lone byte past both
};

Char At(const char* text, int cp932)
{
    const unsigned char* p = (const unsigned char*)text;
    Char c = {0, 0};
    if (!p[0])
        return c;
    int lead = (p[0] >= 0x81 && p[0] <= 0x9F) || (p[0] >= 0xE0 && p[0] <= 0xFC);
    if (cp932 && lead && p[1] >= 0x40 && p[1] <= 0xFC && p[1] != 0x7F) {
        c.length = 2;
        c.code = ((unsigned long)p[0] << 8) | p[1];
        return c;
    }
    // a UTF-8 character is at most 4 bytes: no need to measure the rest of the name
    size_t n = cp932 ? (p[0] < 0x80 ? 1 : 0) : Utf8Length(p, strnlen(text, 4));
    if (!n) {
        c.length = 1;
        c.code = 0x110000ul + p[0];  // a byte that is no character: apart from every code point
        return c;
    }
    c.length = n;
    c.code = n == 1 ? p[0] : (unsigned long)(p[0] & (0xFF >> (n + 1)));
    for (size_t i = 1; i < n; i++)
        c.code = (c.code << 6) | (p[i] & 0x3F);
    return c;
}

// The set of a '[' at `pattern`: 1 with its end (past the ']') in *end and whether the
// character `c` of the name is in it (after a '!' or '^': not in it) in *in; 0 when no ']'
// closes it, so that the '[' stands for itself.
int Set(const char* pattern, const Char& c, int cp932, const char** end, int* in)
{
    const char* p = pattern + 1;
    int negated = *p == '!' || *p == '^';
    if (negated)
        p++;
    int found = 0;
    int first = 1;
    while (*p && (*p != ']' || first)) {
        first = 0;
        if (*p == '\\' && p[1])
            p++;
        Char low = At(p, cp932);
        p += low.length;
        Char high = low;
        if (*p == '-' && p[1] && p[1] != ']') {
            p++;
            if (*p == '\\' && p[1])
                p++;
            high = At(p, cp932);
            p += high.length;
        }
        found |= c.code >= low.code && c.code <= high.code;
    }
    if (*p != ']')
        return 0;
    *end = p + 1;
    *in = found != negated;
    return 1;
}

// Whether the pattern's piece at `p`, which is no '*', matches the name's character `c`;
// *next is the pattern past the piece.
int Piece(const char* p, const Char& c, int cp932, const char** next)
{
    int in;
    if (*p == '?') {
        *next = p + 1;
        return 1;
    }
    if (*p == '[' && Set(p, c, cp932, next, &in))
        return in;
    if (*p == '\\' && p[1])
        p++;
    Char literal = At(p, cp932);
    *next = p + literal.length;
    return literal.length == c.length && literal.code == c.code;
}

}  // namespace

int MatchNamePattern(const char* pattern, const char* name, int cp932)
{
    const char* p = pattern;
    const char* n = name;
    const char* starPattern = NULL;  // past the last '*' met, and where its run of the name ends
    const char* starName = NULL;
    for (;;) {
        if (*p == '*') {
            while (*p == '*')
                p++;
            starPattern = p;
            starName = n;
            continue;
        }
        Char c = At(n, cp932);
        const char* next;
        if (c.length && *p && Piece(p, c, cp932, &next)) {
            p = next;
            n += c.length;
            continue;
        }
        if (!c.length && !*p)
            return 1;
        if (!starPattern || !*starName)
            return 0;
        // the last star takes one more character of the name, and the rest is tried again
        starName += At(starName, cp932).length;
        p = starPattern;
        n = starName;
    }
}
