// The in-memory copy of one remote directory, served through find-next/close calls shaped like
// the FTP library's own, so no server enumeration stays open while the walker writes or descends.
// Entries are held compactly (about 24 bytes plus the name), so huge directories fit.
#ifndef KELVOR_LISTING_SNAPSHOT_H
#define KELVOR_LISTING_SNAPSHOT_H

#include <stdint.h>

#include "platform/platform.h"

#define SNAPSHOT_SIGNATURE 41240u

struct SnapshotEntry {
    uint64_t size;
    FILETIME lastWrite;
    uint32_t nameOffset;  // into DirSnapshot::names, NUL-terminated there
    uint32_t attributes;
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
    char* names;               // every name, each NUL-terminated
    size_t namesUsed;
    size_t namesCapacity;
};

// Reads the whole enumeration of `search`. NULL when there is nothing to hand out: then
// *errorOut (if given) is 0 for an empty directory or no match, or the error code of a listing
// that failed (ERROR_NOT_ENOUGH_MEMORY when memory ran out: nothing is kept then, never a part).
// "." and ".." are never kept. firstOut receives entry 0; totalOut and dirCountOut may be NULL.
HANDLE OpenSnapshot(HINTERNET connection, const char* search, WIN32_FIND_DATAA* firstOut,
                    int sortByName, uint32_t* totalOut, uint32_t* dirCountOut,
                    DWORD* errorOut = NULL);

// The directories of `search`, then the files of each ';'-separated pattern in turn
// (no pattern at all: every file). NULL when nothing is kept, with *errorOut as above.
HANDLE OpenFilteredSnapshot(HINTERNET connection, const char* search, WIN32_FIND_DATAA* firstOut,
                            int sortByName, uint32_t* totalOut, uint32_t* dirCountOut,
                            const char* patternString, DWORD* errorOut = NULL);

// A snapshot: the next entry (1) or 0 with ERROR_NO_MORE_FILES. Any other handle goes on to
// InternetFindNextFileA / InternetCloseHandle unchanged.
BOOL SnapshotFindNext(HINTERNET connection, HANDLE handle, WIN32_FIND_DATAA* out);
BOOL SnapshotFindClose(HINTERNET connection, HANDLE handle);

BOOL IsSnapshotHandle(HANDLE handle);

#endif
