// The in-memory copy of one remote directory, served through find-next/close calls shaped like
// the FTP library's own, so no server enumeration stays open while the walker writes or descends.
#ifndef KELVOR_LISTING_SNAPSHOT_H
#define KELVOR_LISTING_SNAPSHOT_H

#include <stdint.h>

#include "platform/platform.h"

#define SNAPSHOT_SIGNATURE 41240u

struct DirSnapshot {
    uint32_t signature;        // SNAPSHOT_SIGNATURE
    char tag[4];               // "fdx"
    char search[260];          // the search text it was built from
    uint32_t count;            // entries held (no fixed capacity: nothing is dropped)
    uint32_t cursor;           // index of the entry handed out last
    WIN32_FIND_DATAA** entries;  // each its own zero-filled heap copy
    uint32_t capacity;         // slots in `entries`
    uint32_t dirCount;         // entries with FILE_ATTRIBUTE_DIRECTORY
};

// Reads the whole enumeration of `search`. NULL when the server yields nothing.
// firstOut receives entry 0; totalOut and dirCountOut may be NULL.
HANDLE OpenSnapshot(HINTERNET connection, const char* search, WIN32_FIND_DATAA* firstOut,
                    int sortByName, uint32_t* totalOut, uint32_t* dirCountOut);

// The directories of `search`, then the files of each ';'-separated pattern in turn
// (no pattern at all: every file). NULL when nothing is kept.
HANDLE OpenFilteredSnapshot(HINTERNET connection, const char* search, WIN32_FIND_DATAA* firstOut,
                            int sortByName, uint32_t* totalOut, uint32_t* dirCountOut,
                            const char* patternString);

// A snapshot: the next entry (1) or 0 with ERROR_NO_MORE_FILES. Any other handle goes on to
// InternetFindNextFileA / InternetCloseHandle unchanged.
BOOL SnapshotFindNext(HINTERNET connection, HANDLE handle, WIN32_FIND_DATAA* out);
BOOL SnapshotFindClose(HINTERNET connection, HANDLE handle);

BOOL IsSnapshotHandle(HANDLE handle);

#endif
