// Client-side wildcard matching: the server never sees a pattern it might glob its own way.
#include "ftpc/name_match.h"

#include <string.h>

int SearchTextMatchesAll(const char* search) {
    return !search || !*search || strcmp(search, "*") == 0 || strcmp(search, "*.*") == 0;
}

static unsigned char Fold(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }

static int MatchesEmpty(const char* p) {
    while (*p == '*') p++;
    if (*p == '.') {
        p++;
        while (*p == '*') p++;
    }
    return *p == 0;
}

int MatchSearchText(const char* pattern, const char* name) {
    const char* p = pattern;
    const char* n = name;
    const char* starP = NULL;  // pattern after the last '*'
    const char* starN = NULL;  // where that '*' began to match
    while (*n) {
        if (*p == '*') {
            while (*p == '*') p++;
            starP = p;
            starN = n;
            continue;
        }
        if (*p && (*p == '?' || Fold((unsigned char)*p) == Fold((unsigned char)*n))) {
            p++;
            n++;
            continue;
        }
        if (!starP) return 0;
        p = starP;
        n = ++starN;
    }
    return MatchesEmpty(p);
}
