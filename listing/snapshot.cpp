// Directory snapshots: one remote enumeration read completely into compact heap records.
#include "listing/snapshot.h"

#include <string.h>

#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "listing/name_sort.h"
#include "listing/name_text.h"
#include "listing/walk_host.h"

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
    if (!s)
        return NULL;
    s->signature = SNAPSHOT_SIGNATURE;
    memcpy(s->tag, "fdx", 4);
    CopyBounded(s->search, sizeof s->search, search);
    std::lock_guard<std::mutex> lock(g_liveLock);
    g_live.insert(s);
    return s;
}

static void FreeSnapshot(DirSnapshot* s)
{
    {
        std::lock_guard<std::mutex> lock(g_liveLock);
        g_live.erase(s);
    }
    if (s->entries)
        GlobalFree(s->entries);
    if (s->names)
        GlobalFree(s->names);
    memset(s, 0, sizeof *s);
    GlobalFree(s);
}

// Grows a zero-filled block of `*capacity` items of `item` bytes to hold at least `need`.
static int Grow(void** block, size_t* capacity, size_t need, size_t item, size_t used,
                size_t first)
{
    if (need <= *capacity)
        return 1;
    size_t grown = *capacity ? *capacity : first;
    while (grown < need) {
        if (grown > ((size_t)-1 / 2) / item)
            return 0;
        grown *= 2;
    }
    void* bigger = GlobalAlloc(GPTR, grown * item);
    if (!bigger)
        return 0;
    if (*block) {
        memcpy(bigger, *block, used * item);
        GlobalFree(*block);
    }
    *block = bigger;
    *capacity = grown;
    return 1;
}

// Appends a compact copy of `record`; 0 when memory runs out ("." and ".." are skipped).
static int Keep(DirSnapshot* s, const WIN32_FIND_DATAA* record)
{
    const char* name = record->cFileName;
    if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0)
        return 1;
    // names: the server's bytes, then the shown name unless it is the same
    size_t rawBytes = strlen(name) + 1;
    std::string shown;
    try {
        shown = ShownName(name, rawBytes - 1);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    if (shown == name)
        shown.clear();
    size_t nameBytes = rawBytes + shown.size() + 1;
    if (s->count == UINT32_MAX || s->namesUsed + nameBytes > UINT32_MAX)
        return 0;
    size_t capacity = s->capacity;
    if (!Grow((void**)&s->entries, &capacity, (size_t)s->count + 1, sizeof(SnapshotEntry),
              s->count, 256) ||
        !Grow((void**)&s->names, &s->namesCapacity, s->namesUsed + nameBytes, 1, s->namesUsed,
              4096))
        return 0;
    s->capacity = (uint32_t)(capacity > UINT32_MAX ? UINT32_MAX : capacity);
    SnapshotEntry* e = &s->entries[s->count++];
    e->size = ((uint64_t)record->nFileSizeHigh << 32) | record->nFileSizeLow;
    e->lastWrite = record->ftLastWriteTime;
    e->attributes = record->dwFileAttributes;
    e->nameOffset = (uint32_t)s->namesUsed;
    memcpy(s->names + s->namesUsed, name, rawBytes);
    memcpy(s->names + s->namesUsed + rawBytes, shown.c_str(), shown.size() + 1);
    s->namesUsed += nameBytes;
    if (record->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        s->dirCount++;
    return 1;
}

static const char* ShownOf(const DirSnapshot* s, uint32_t index)
{
    const char* raw = s->names + s->entries[index].nameOffset;
    const char* shown = raw + strlen(raw) + 1;
    return *shown ? shown : raw;
}

static void Fill(const DirSnapshot* s, uint32_t index, WIN32_FIND_DATAA* out)
{
    const SnapshotEntry* e = &s->entries[index];
    memset(out, 0, sizeof *out);
    out->dwFileAttributes = e->attributes;
    out->ftLastWriteTime = e->lastWrite;
    out->nFileSizeHigh = (DWORD)(e->size >> 32);
    out->nFileSizeLow = (DWORD)e->size;
    CopyBounded(out->cFileName, sizeof out->cFileName, s->names + e->nameOffset);
}

static int SortByName(DirSnapshot* s)
{
    std::vector<const char*> names;
    std::vector<uint32_t> order;
    std::vector<SnapshotEntry> sorted;
    try {
        names.resize(s->count);
        order.resize(s->count);
        sorted.resize(s->count);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    for (uint32_t i = 0; i < s->count; i++)
        names[i] = ShownOf(s, i);
    SortNamesOrder(names.data(), s->count, order.data());
    for (uint32_t k = 0; k < s->count; k++)
        sorted[k] = s->entries[order[k]];
    memcpy(s->entries, sorted.data(), (size_t)s->count * sizeof(SnapshotEntry));
    return 1;
}

// The snapshot handed out, or NULL with *errorOut set (0: nothing to hand out).
static HANDLE Finish(DirSnapshot* s, DWORD error, WIN32_FIND_DATAA* firstOut, int sortByName,
                     uint32_t* totalOut, uint32_t* dirCountOut, DWORD* errorOut)
{
    if (!error && sortByName && s->count > 1 && !SortByName(s))
        error = ERROR_NOT_ENOUGH_MEMORY;
    if (error || s->count == 0) {
        if (error == ERROR_NOT_ENOUGH_MEMORY)
            HostAlert("GlobalAlloc");
        if (totalOut)
            *totalOut = 0;
        if (dirCountOut)
            *dirCountOut = 0;
        if (errorOut)
            *errorOut = error;
        FreeSnapshot(s);
        return NULL;
    }
    if (totalOut)
        *totalOut = s->count;
    if (dirCountOut)
        *dirCountOut = s->dirCount;
    if (errorOut)
        *errorOut = 0;
    s->cursor = 0;
    if (firstOut)
        Fill(s, 0, firstOut);
    return (HANDLE)s;
}

// What a find-first or find-next that returned nothing means: 0 for the end of the entries
// (no match, an empty directory: Wine's WinINet leaves 0 there), else the listing's failure.
static DWORD EndOfEntries(void)
{
    DWORD error = GetLastError();
    return (error == ERROR_NO_MORE_FILES || error == ERROR_SUCCESS || error == ERROR_FILE_NOT_FOUND)
               ? 0
               : error;
}

// A record that is no entry (platform.h) goes to `problems` (when not NULL), and so does a
// name that fills the record where the FTP library cuts names. 0 when memory runs out.
static int TakeProblem(const WIN32_FIND_DATAA* record, std::vector<ListingProblem>* problems,
                       int* isProblem)
{
    const char* name = record->cFileName;
    *isProblem = record->dwReserved0 == kFindProblemMark;
    DWORD bits = 0;
    if (*isProblem)
        bits = record->dwReserved1;
    else if (kPlatformFindNamesCut &&
             strnlen(name, sizeof record->cFileName) == sizeof record->cFileName - 1)
        bits = kFindProblemLong | kFindProblemCut;  // still listed, as far as it goes
    if (!bits || !problems)
        return 1;
    try {
        problems->push_back(ListingProblem{bits, name});
    } catch (const std::bad_alloc&) {
        return 0;
    }
    return 1;
}

// Reads the enumeration of `search` into `s`, keeping directories (want 1), everything else
// (want 0) or everything (want -1), and the problems met into `problems` (NULL: none kept).
// 0 or the error that ended it.
static DWORD KeepEnumeration(HINTERNET connection, DirSnapshot* s, const char* search, int want,
                             std::vector<ListingProblem>* problems)
{
    WIN32_FIND_DATAA record;
    memset(&record, 0, sizeof record);
    HINTERNET find = FtpFindFirstFileA(connection, search, &record, INTERNET_FLAG_NO_CACHE_WRITE, 0);
    if (!find)
        return EndOfEntries();
    DWORD error = 0;
    for (;;) {
        int isDir = (record.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        int isProblem = 0;
        if (!TakeProblem(&record, problems, &isProblem) ||
            (!isProblem && (want < 0 || isDir == want) && !Keep(s, &record))) {
            error = ERROR_NOT_ENOUGH_MEMORY;
            break;
        }
        if (!InternetFindNextFileA(find, &record)) {
            error = EndOfEntries();
            break;
        }
    }
    InternetCloseHandle(find);
    return error;
}

static HANDLE OutOfMemory(DWORD* errorOut)
{
    HostAlert("GlobalAlloc");
    if (errorOut)
        *errorOut = ERROR_NOT_ENOUGH_MEMORY;
    return NULL;
}

HANDLE OpenSnapshot(HINTERNET connection, const char* search, WIN32_FIND_DATAA* firstOut,
                    int sortByName, uint32_t* totalOut, uint32_t* dirCountOut, DWORD* errorOut,
                    std::vector<ListingProblem>* problemsOut)
{
    DirSnapshot* s = NewSnapshot(search);
    if (!s)
        return OutOfMemory(errorOut);
    DWORD error = KeepEnumeration(connection, s, search, -1, problemsOut);
    return Finish(s, error, firstOut, sortByName, totalOut, dirCountOut, errorOut);
}

HANDLE OpenFilteredSnapshot(HINTERNET connection, const char* search, WIN32_FIND_DATAA* firstOut,
                            int sortByName, uint32_t* totalOut, uint32_t* dirCountOut,
                            const char* patternString, DWORD* errorOut,
                            std::vector<ListingProblem>* problemsOut)
{
    DirSnapshot* s = NewSnapshot(search);
    if (!s)
        return OutOfMemory(errorOut);
    DWORD error = KeepEnumeration(connection, s, search, 1, problemsOut);

    // Empty pieces are skipped, as strtok does; no piece at all lists every file once.
    std::string patterns = patternString ? patternString : "";
    int pieces = 0;
    size_t at = 0;
    while (!error && at <= patterns.size()) {
        size_t end = patterns.find(';', at);
        if (end == std::string::npos)
            end = patterns.size();
        if (end > at) {
            pieces++;
            error =
                KeepEnumeration(connection, s, patterns.substr(at, end - at).c_str(), 0, NULL);
        }
        at = end + 1;
    }
    if (!error && pieces == 0)
        error = KeepEnumeration(connection, s, NULL, 0, NULL);
    return Finish(s, error, firstOut, sortByName, totalOut, dirCountOut, errorOut);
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
    Fill(s, s->cursor, out);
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

const char* SnapshotShownName(HANDLE handle)
{
    if (!IsSnapshotHandle(handle))
        return "";
    const DirSnapshot* s = (const DirSnapshot*)handle;
    return s->count ? ShownOf(s, s->cursor) : "";
}
