// Parsers of directory-listing lines: MLSD facts (RFC 3659), Unix "ls -l" and DOS/IIS LIST
// output. Pure functions, reached by the tests and the fuzzer.
#ifndef KELVOR_FTPC_LIST_PARSE_H
#define KELVOR_FTPC_LIST_PARSE_H

#include <stddef.h>
#include <stdint.h>

struct ListEntry {
    const char* name;  // inside the parsed line, not terminated
    size_t nameLength;
    int isDirectory;   // 1 or 0; links are never directories
    uint64_t size;
    uint64_t time;  // 100 ns units since 1601-01-01 (filetime.h); 0 when the line gives none
    const char* unique;  // MLSD's "unique" fact inside the line, or NULL
    size_t uniqueLength;
};

// Each takes one line without its line end and returns 1 with *out filled, or 0 for a line
// that is not an entry of its form (never a guess).
// MLSD: type=cdir/pdir lines return 0; the modify fact is UTC.
int ParseMlsdLine(const char* line, size_t length, ListEntry* out);
// An MLSD "type=cdir" line (the listed directory itself) with a unique fact: 1 and the fact,
// pointing into the line; else 0.
int ParseMlsdCurrentDir(const char* line, size_t length, const char** unique, size_t* uniqueLength);
// Unix ls -l. `now` (seconds since 1970) places "Mon DD HH:MM" in the latest year in which it is
// not more than a day ahead. Times are the server's clock, taken as printed.
int ParseUnixLine(const char* line, size_t length, int64_t now, ListEntry* out);
// DOS/IIS: "MM-DD-YY  hh:mmAM  <DIR> name" or a size in place of <DIR>.
int ParseDosLine(const char* line, size_t length, ListEntry* out);
// A LIST line: Unix form first, then DOS.
int ParseListLine(const char* line, size_t length, int64_t now, ListEntry* out);

// 1 for a name the caller may see: not empty, not "." or "..", no '/' or NUL byte.
int ListNameUsable(const char* name, size_t length);

#endif
