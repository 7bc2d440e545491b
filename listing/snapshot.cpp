// Directory snapshots: one remote enumeration read completely into zero-filled heap copies.
#include "listing/snapshot.h"

#include <string.h>

#include <mutex>
#include <set>
#include <string>

#include "listing/walk_host.h"
#include "listing/name_sort.h"

// Live snapshots. Telling them from FTP library handles by address alone never touches
// memory a library handle may not have.
static std::mutex g_liveLock;
static std::set<const void*> g_live;

static void CopyBounded(char* out, size_t size, const char* text)
{
    size_t n = text ? strlen(text) : 0;
    if (n >= size)
        n = size - 1;
    memcpy(out, text ? text : "", n);
    out[n] = '\0';
}

static DirSnapshot* NewSnapshot(const char* search)
{
    DirSnapshot* s = (DirSnapshot*)GlobalAlloc(GPTR, sizeof(DirSnapshot));
    if (!s) {
        HostAlert("GlobalAlloc");
        return NULL;
    }
    s->signature = SNAPSHOT_SIGNATURE;
    memcpy(s->tag, "fdx", 4);
    CopyBounded(s->search, sizeof s->search, search);
    std::lock_guard<std::mutex> lock(g_liveLock);
    g_live.insert(s);
    return s;
}

// Appends a copy of `record`. An allocation failure shows the box and drops the entry.
static void Keep(DirSnapshot* s, const WIN32_FIND_DATAA* record)
{
    if (s->count == s->capacity) {
        uint32_t grown = s->capacity ? s->capacity * 2 : 256;
        WIN32_FIND_DATAA** slots =
            grown > s->capacity
                ? (WIN32_FIND_DATAA**)GlobalAlloc(GPTR, (size_t)grown * sizeof(WIN32_FIND_DATAA*))
                : NULL;
        if (!slots) {
            HostAlert("GlobalAlloc");
            return;
        }
        if (s->entries) {
            memcpy(slots, s->entries, (size_t)s->count * sizeof(WIN32_FIND_DATAA*));
            GlobalFree(s->entries);
        }
        s->entries = slots;
        s->capacity = grown;
    }
    WIN32_FIND_DATAA* copy = (WIN32_FIND_DATAA*)GlobalAlloc(GPTR, sizeof(WIN32_FIND_DATAA));
    if (!copy) {
        HostAlert("GlobalAlloc");
        return;
    }
    memcpy(copy, record, sizeof *copy);
    s->entries[s->count++] = copy;
    if (record->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        s->dirCount++;
}

static void FreeSnapshot(DirSnapshot* s)
{
    {
        std::lock_guard<std::mutex> lock(g_liveLock);
        g_live.erase(s);
    }
    for (uint32_t i = 0; i < s->count; i++) {
        memset(s->entries[i], 0, sizeof(WIN32_FIND_DATAA));
        GlobalFree(s->entries[i]);
    }
    if (s->entries)
        GlobalFree(s->entries);
    memset(s, 0, sizeof *s);
    GlobalFree(s);
}

static void Finish(DirSnapshot* s, WIN32_FIND_DATAA* firstOut, int sortByName,
                   uint32_t* totalOut, uint32_t* dirCountOut)
{
    if (sortByName)
        SortEntriesByName(s->entries, s->count);
    if (totalOut)
        *totalOut = s->count;
    if (dirCountOut)
        *dirCountOut = s->dirCount;
    s->cursor = 0;
    if (firstOut && s->count > 0)
        memcpy(firstOut, s->entries[0], sizeof *firstOut);
}

// Starts the enumeration of `search` and the record that will hold it. NULL when the server
// yields nothing (an empty or unreadable directory) or memory runs out.
static DirSnapshot* StartSnapshot(HINTERNET connection, const char* search,
                                  WIN32_FIND_DATAA* record, HINTERNET* find)
{
    memset(record, 0, sizeof *record);
    *find = FtpFindFirstFileA(connection, search, record, INTERNET_FLAG_NO_CACHE_WRITE, 0);
    if (!*find)
        return NULL;
    DirSnapshot* s = NewSnapshot(search);
    if (!s)
        InternetCloseHandle(*find);
    return s;
}

HANDLE OpenSnapshot(HINTERNET connection, const char* search, WIN32_FIND_DATAA* firstOut,
                    int sortByName, uint32_t* totalOut, uint32_t* dirCountOut)
{
    WIN32_FIND_DATAA record;
    HINTERNET find;
    DirSnapshot* s = StartSnapshot(connection, search, &record, &find);
    if (!s)
        return NULL;
    do {
        Keep(s, &record);
    } while (InternetFindNextFileA(find, &record));
    InternetCloseHandle(find);
    if (s->count == 0) {
        // every copy failed: nothing to hand out
        FreeSnapshot(s);
        return NULL;
    }
    Finish(s, firstOut, sortByName, totalOut, dirCountOut);
    return (HANDLE)s;
}

// Reads one enumeration, keeping directories (wantDirs) or everything else.
static void KeepFromEnumeration(DirSnapshot* s, HINTERNET find, WIN32_FIND_DATAA* record,
                                int wantDirs)
{
    do {
        int isDir = (record->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        if (isDir == wantDirs)
            Keep(s, record);
    } while (InternetFindNextFileA(find, record));
    InternetCloseHandle(find);
}

HANDLE OpenFilteredSnapshot(HINTERNET connection, const char* search, WIN32_FIND_DATAA* firstOut,
                            int sortByName, uint32_t* totalOut, uint32_t* dirCountOut,
                            const char* patternString)
{
    WIN32_FIND_DATAA record;
    HINTERNET find;
    DirSnapshot* s = StartSnapshot(connection, search, &record, &find);
    if (!s)
        return NULL;
    KeepFromEnumeration(s, find, &record, 1);

    // Empty pieces are skipped, as strtok does; no piece at all lists every file once.
    std::string patterns = patternString ? patternString : "";
    int pieces = 0;
    size_t at = 0;
    while (at <= patterns.size()) {
        size_t end = patterns.find(';', at);
        if (end == std::string::npos)
            end = patterns.size();
        if (end > at) {
            pieces++;
            std::string piece = patterns.substr(at, end - at);
            memset(&record, 0, sizeof record);
            find = FtpFindFirstFileA(connection, piece.c_str(), &record,
                                     INTERNET_FLAG_NO_CACHE_WRITE, 0);
            if (find)
                KeepFromEnumeration(s, find, &record, 0);
        }
        at = end + 1;
    }
    if (pieces == 0) {
        memset(&record, 0, sizeof record);
        find = FtpFindFirstFileA(connection, NULL, &record, INTERNET_FLAG_NO_CACHE_WRITE, 0);
        if (find)
            KeepFromEnumeration(s, find, &record, 0);
    }

    if (s->count == 0) {
        if (totalOut)
            *totalOut = 0;
        if (dirCountOut)
            *dirCountOut = 0;
        FreeSnapshot(s);
        return NULL;
    }
    Finish(s, firstOut, sortByName, totalOut, dirCountOut);
    return (HANDLE)s;
}

BOOL IsSnapshotHandle(HANDLE handle)
{
    if (!handle)
        return FALSE;
    {
        std::lock_guard<std::mutex> lock(g_liveLock);
        if (g_live.find(handle) == g_live.end())
            return FALSE;
    }
    const DirSnapshot* s = (const DirSnapshot*)handle;
    return s->signature == SNAPSHOT_SIGNATURE && strcmp(s->tag, "fdx") == 0;
}

BOOL SnapshotFindNext(HINTERNET connection, HANDLE handle, WIN32_FIND_DATAA* out)
{
    (void)connection;
    if (!IsSnapshotHandle(handle))
        return InternetFindNextFileA((HINTERNET)handle, out);
    DirSnapshot* s = (DirSnapshot*)handle;
    if (s->cursor + 1 >= s->count) {
        SetLastError(ERROR_NO_MORE_FILES);
        return FALSE;
    }
    s->cursor++;
    memcpy(out, s->entries[s->cursor], sizeof *out);
    return TRUE;
}

BOOL SnapshotFindClose(HINTERNET connection, HANDLE handle)
{
    (void)connection;
    if (!IsSnapshotHandle(handle))
        return InternetCloseHandle((HINTERNET)handle);
    FreeSnapshot((DirSnapshot*)handle);
    return TRUE;
}
