// The in-memory copy of one remote directory, served through find-next/close calls shaped like
// the FTP library's own, so no server enumeration stays open while the walker writes or descends.
// Entries are held compactly (about 24 bytes plus the name, twice where the listing shows it
// otherwise), so huge directories fit.
#ifndef KELVOR_LISTING_SNAPSHOT_H
#define KELVOR_LISTING_SNAPSHOT_H

#include <stdint.h>

#include <string>
#include <vector>

#include "platform/platform.h"

#define SNAPSHOT_SIGNATURE 41240u

struct SnapshotEntry {
    uint64_t size;
    FILETIME lastWrite;
    uint32_t nameOffset;  // into DirSnapshot::names: the server's name, NUL-terminated, then the
                          // name as the listing shows it (name_text.h), or "" when the same
    uint32_t attributes;
};

// A listing line that gave no whole entry (a problem record of the FTP calls, platform.h), or
// where the FTP library cuts names to fit its record (kPlatformFindNamesCut) a name that fills
// the record. Kept apart from the entries, in the order met.
struct ListingProblem {
    DWORD bits;        // kFindProblem* bits (a filled record: kFindProblemLong | kFindProblemCut)
    std::string text;  // the server's bytes: the line, or the name
};

struct DirSnapshot {
    uint32_t signature;        // SNAPSHOT_SIGNATURE
    char tag[4];               // "fdx"
    char search[260];          // the search text it was built from
    uint32_t count;            // entries held (no fixed capacity: nothing is dropped)
    uint32_t cursor;           // index of the entry handed out last
    SnapshotEntry* entries;    // in the order they are handed out
    uint32_t capacity;         // slots in `entries`
    uint32_t dirCount;         // entries with FILE_ATTRIBUTE_DIRECTORY
    char* names;               // every name as the server gave it and as shown
    size_t namesUsed;
    size_t namesCapacity;
};

// Reads the whole enumeration of `search`. NULL when there is nothing to hand out: then
// *errorOut (if given) is 0 for an empty directory or no match, or the error code of a listing
// that failed (ERROR_NOT_ENOUGH_MEMORY when memory ran out: nothing is kept then, never a part).
// "." and ".." are never kept. firstOut receives entry 0; totalOut and dirCountOut may be NULL.
// Sorting compares the names as the listing shows them. The problems met go to *problemsOut
// (when given), also when no entry is kept.
HANDLE OpenSnapshot(HINTERNET connection, const char* search, WIN32_FIND_DATAA* firstOut,
                    int sortByName, uint32_t* totalOut, uint32_t* dirCountOut,
                    DWORD* errorOut = NULL, std::vector<ListingProblem>* problemsOut = NULL);

// The directories of `search`, then the files of each ';'-separated pattern in turn
// (no pattern at all: every file). NULL when nothing is kept, with *errorOut as above.
// The problems are those of the first enumeration, which lists the whole directory.
HANDLE OpenFilteredSnapshot(HINTERNET connection, const char* search, WIN32_FIND_DATAA* firstOut,
                            int sortByName, uint32_t* totalOut, uint32_t* dirCountOut,
                            const char* patternString, DWORD* errorOut = NULL,
                            std::vector<ListingProblem>* problemsOut = NULL);

// A snapshot: the next entry (1) or 0 with ERROR_NO_MORE_FILES. Any other handle goes on to
// InternetFindNextFileA / InternetCloseHandle unchanged.
BOOL SnapshotFindNext(HINTERNET connection, HANDLE handle, WIN32_FIND_DATAA* out);
BOOL SnapshotFindClose(HINTERNET connection, HANDLE handle);

BOOL IsSnapshotHandle(HANDLE handle);

// The name of the entry a snapshot handed out last, as the listing shows it (name_text.h);
// the record's cFileName keeps the server's own bytes, for paths.
const char* SnapshotShownName(HANDLE handle);

#endif
