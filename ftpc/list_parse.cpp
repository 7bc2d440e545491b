// The LIST dialects tried in their fixed order, the lines that hold no entry, and the names a
// caller may see. Each dialect has its parser in list_parse_*.cpp.
#include "ftpc/list_parse.h"

#include <string.h>

#include "ftpc/list_parse_text.h"

int ListNameUsable(const char* name, size_t length) {
    if (length == 0 || ListNameIsDots(name, length)) return 0;
    return memchr(name, '/', length) == NULL && memchr(name, 0, length) == NULL;
}

int ListNameIsDots(const char* name, size_t length) {
    return length >= 1 && name[0] == '.' && (length == 1 || (length == 2 && name[1] == '.'));
}

int ParseListLine(const char* line, size_t length, int64_t now, ListEntry* out) {
    return ParseEplfLine(line, length, out) || ParseUnixLine(line, length, now, out) ||
           ParseNetwareLine(line, length, now, out) || ParseDosLine(line, length, out) ||
           ParseOs2Line(line, length, out) || ParseVmsLine(line, length, out) ||
           ParseMvsLine(line, length, out) || ParseMvsMemberLine(line, length, out) ||
           ParseOs400Line(line, length, now, out) || ParseNonStopLine(line, length, out);
}

int ListLineIsNoise(const char* line, size_t length) {
    if (!line) return 1;
    Token t[4];
    int count = SplitTokens(line, line + length, t, 4);
    if (count == 0) return 1;
    // ls's "total 24" in any language ("合計 24", "insgesamt 24"; "24K" with -h)
    if (count == 2) {
        int word = t[0].start[0] != '+' && t[0].start[0] != '-';
        for (const char* q = t[0].start; q < t[0].end && word; q++) word = !IsDigit(*q);
        Token number = t[1];
        if (TokenLength(number) > 1 && strchr("KMGT", number.end[-1])) number.end--;
        uint64_t n;
        if (word && TokenNumber(number, 20, &n)) return 1;
    }
    // VMS: "Directory DISK$USER:[ANONYMOUS]", "Total of 3 files, 12/24 blocks.",
    // "Grand total of 2 directories, 5 files, ..."
    if (count == 2 && TokenIs(t[0], "Directory") &&
        (memchr(t[1].start, '[', TokenLength(t[1])) || memchr(t[1].start, ':', TokenLength(t[1]))))
        return 1;
    if (count >= 3 && TokenIs(t[0], "Total") && TokenIs(t[1], "of")) return 1;
    if (count >= 4 && TokenIs(t[0], "Grand") && TokenIs(t[1], "total") && TokenIs(t[2], "of"))
        return 1;
    // MVS column headings
    if (count >= 4 && TokenIs(t[0], "Volume") && TokenIs(t[1], "Unit")) return 1;
    if (count >= 4 && TokenIs(t[0], "Name") && TokenIs(t[1], "VV.MM")) return 1;
    if (count >= 4 && TokenIs(t[0], "Name") && TokenIs(t[1], "Size") && TokenIs(t[2], "TTR"))
        return 1;  // load-library members
    // NonStop: "File         Code             EOF  Last Modification    Owner  RWEP"
    if (count >= 4 && TokenIs(t[0], "File") && TokenIs(t[1], "Code") && TokenIs(t[2], "EOF"))
        return 1;
    return 0;
}
