// Directory snapshots: one remote listing read completely into compact heap records.
#include "listing/snapshot.h"

#include <string.h>

#include <algorithm>
#include <new>
#include <string>
#include <vector>

#include "listing/name_pattern.h"
#include "listing/name_sort.h"
#include "listing/name_text.h"
#include "listing/text_style.h"
#include "listing/walk_host.h"
#include "platform/platform.h"

// Turns the entries a RemoteList sink receives into one heap block of fixed-size records plus one
// block of name texts. A builder carries the snapshot through the sink callbacks, which filter
// each entry and append it; Finish then sorts, puts directories first where asked, and hands the
// snapshot over or frees it. OpenSnapshot and OpenFilteredSnapshot do all of that in one call,
// while StartSnapshot, SnapshotSink and FinishSnapshot or DiscardSnapshot let a caller run the
// listing itself. An empty listing and a failed one both give NULL, so callers tell them apart by
// the failure's kind. A snapshot handed out belongs to the caller until CloseSnapshot.
static_assert(sizeof(SnapshotEntry) == 24, "a snapshot entry stays as small as it was");

// Cuts text that does not fit and always ends it with NUL; NULL counts as empty. `size` must be at
// least 1.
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
    // GPTR zero-fills, so both blocks start as NULL with no capacity, the state Grow takes for a
    // first allocation.
    DirSnapshot* s = (DirSnapshot*)GlobalAlloc(GPTR, sizeof(DirSnapshot));
    if (!s)
        return NULL;
    CopyBounded(s->search, sizeof s->search, search);
    return s;
}

void CloseSnapshot(DirSnapshot* s)
{
    if (!s)
        return;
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
        // Checked before doubling, so that neither `grown * 2` nor the byte count `grown * item`
        // can wrap round. With `first` 256, a need of 257 gives 512.
        if (grown > ((size_t)-1 / 2) / item)
            return 0;
        grown *= 2;
    }
    void* bigger = GlobalAlloc(GPTR, grown * item);
    // On failure the old block is untouched and still the snapshot's, to be freed by
    // CloseSnapshot.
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

// Appends a compact copy of `e`; 0 when memory runs out.
static int Keep(DirSnapshot* s, const RemoteEntry* e)
{
    // names: the server's bytes, then the shown name unless it is the same, then the target
    std::string shown;
    try {
        shown = ShownName(e->name, e->nameLength);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    // An empty shown text stands for "same as the raw name", which spares a second copy;
    // SnapshotShownName reads it back that way.
    if (shown.size() == e->nameLength && memcmp(shown.data(), e->name, e->nameLength) == 0)
        shown.clear();
    size_t target = e->target ? e->targetLength : 0;
    // Three texts, each with its NUL: a name "ab" shown unchanged and without a target takes 2+1,
    // 0+1 and 0+1, so 5 bytes.
    size_t nameBytes = e->nameLength + 1 + shown.size() + 1 + target + 1;
    // Offsets and the count are 32-bit fields, so a snapshot that would outgrow them is refused
    // like one out of memory.
    if (s->count == UINT32_MAX || s->namesUsed + nameBytes > UINT32_MAX)
        return 0;
    size_t capacity = s->capacity;
    if (!Grow((void**)&s->entries, &capacity, (size_t)s->count + 1, sizeof(SnapshotEntry),
              s->count, 256) ||
        !Grow((void**)&s->names, &s->namesCapacity, s->namesUsed + nameBytes, 1, s->namesUsed,
              4096))
        return 0;
    s->capacity = (uint32_t)(capacity > UINT32_MAX ? UINT32_MAX : capacity);
    SnapshotEntry* kept = &s->entries[s->count++];
    kept->size = e->size;
    kept->time = e->time;
    kept->type = (uint8_t)e->type;
    kept->timePrecision = (uint8_t)e->timePrecision;
    kept->timeUtc = (uint8_t)(e->timeUtc != 0);
    kept->sizeKnown = e->sizeKnown != 0;
    kept->sizeApprox = e->sizeKnown && e->sizeApprox;
    kept->nameOffset = (uint32_t)s->namesUsed;
    // Taken only after Grow, which may have moved the block; this is also why records hold offsets
    // and not pointers.
    char* at = s->names + s->namesUsed;
    memcpy(at, e->name, e->nameLength);
    at += e->nameLength;
    *at++ = '\0';
    memcpy(at, shown.data(), shown.size());
    at += shown.size();
    *at++ = '\0';
    if (target)
        memcpy(at, e->target, target);
    at[target] = '\0';
    s->namesUsed += nameBytes;
    if (e->type == kRemoteDirectory)
        s->dirCount++;
    return 1;
}

// The pointer lasts until the names block grows or the snapshot is closed. `index` must be below
// the count.
const char* SnapshotName(const DirSnapshot* s, uint32_t index)
{
    return s->names + s->entries[index].nameOffset;
}

const char* SnapshotShownName(const DirSnapshot* s, uint32_t index)
{
    const char* raw = SnapshotName(s, index);
    const char* shown = raw + strlen(raw) + 1;
    return *shown ? shown : raw;
}

// Steps over the raw and the shown text. Keep writes both NULs even when the shown text is empty,
// so the target is always the third string.
const char* SnapshotTarget(const DirSnapshot* s, uint32_t index)
{
    const char* raw = SnapshotName(s, index);
    const char* shown = raw + strlen(raw) + 1;
    return shown + strlen(shown) + 1;
}

size_t SnapshotBytes(const DirSnapshot* s)
{
    // Counts what is allocated, not what is used.
    return s ? sizeof *s + (size_t)s->capacity * sizeof(SnapshotEntry) + s->namesCapacity : 0;
}

// Sorts by shown name. Only the records move; their offsets still point at the right texts, so the
// names block stays as it is. On 0 the entries keep their old order.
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
        names[i] = SnapshotShownName(s, i);
    SortNamesOrder(names.data(), s->count, order.data());
    // order[k] is the old index of the entry that comes k-th.
    for (uint32_t k = 0; k < s->count; k++)
        sorted[k] = s->entries[order[k]];
    memcpy(s->entries, sorted.data(), (size_t)s->count * sizeof(SnapshotEntry));
    return 1;
}

static void OutOfMemory(RemoteFailure* failure)
{
    failure->kind = kRemoteNoMemory;
    failure->reply.clear();
    failure->words = "out of memory";
}

static bool IsDirectory(const SnapshotEntry& e)
{
    return e.type == kRemoteDirectory;
}

// The snapshot handed out, or NULL with *failureOut saying why (kRemoteOk: nothing to hand out).
static DirSnapshot* Finish(DirSnapshot* s, int sortByName, RemoteFailure* failure,
                           RemoteFailure* failureOut)
{
    // A sort that runs out of memory becomes the failure, so this comes before the checks below.
    if (failure->kind == kRemoteOk && sortByName && s->count > 1 && !SortByName(s))
        OutOfMemory(failure);
    // Runs after the sort and is stable, so each group keeps its order: files a and c with
    // directory b become b, a, c.
    if (failure->kind == kRemoteOk && g_listingForm.dirsFirst)
        std::stable_partition(s->entries, s->entries + s->count, IsDirectory);  // never throws
    if (failure->kind == kRemoteNoMemory)
        HostAlert("GlobalAlloc");
    if (failureOut)
        *failureOut = *failure;
    if (failure->kind != kRemoteOk || s->count == 0) {
        CloseSnapshot(s);
        return NULL;
    }
    return s;
}


// 1 when an --exclude pattern matches the name as the server sent it or as the listing shows it.
static int Excluded(const RemoteEntry* e)
{
    // These copies may throw bad_alloc, which KeepEntry catches.
    std::string raw(e->name, e->nameLength);
    std::string shown = ShownName(raw);
    for (const std::string& pattern : g_listingForm.exclude) {
        if (MatchNamePattern(pattern.c_str(), raw.c_str(), 0) ||
            MatchNamePattern(pattern.c_str(), shown.c_str(), g_textStyle.cp932))
            return 1;
    }
    return 0;
}

static int KeepEntry(void* context, const RemoteEntry* e)
{
    SnapshotBuilder* k = (SnapshotBuilder*)context;
    int isDir = e->type == kRemoteDirectory;
    // `want` below 0 keeps everything, 1 only directories, 0 everything else, links included.
    // Returning 1 for a skipped entry lets the listing go on; 0 would end it.
    if (k->want >= 0 && isDir != k->want)
        return 1;
    if (e->nameLength == 0 || (e->name[0] == '.' && (e->nameLength == 1 ||
                                                     (e->nameLength == 2 && e->name[1] == '.'))))
        return 1;  // no implementation hands these out; should one, they are never kept
    if (!g_listingForm.exclude.empty()) {
        try {
            if (Excluded(e))
                return 1;
        } catch (const std::bad_alloc&) {
            k->noMemory = 1;
            return 0;
        }
    }
    if (!Keep(k->snapshot, e)) {
        k->noMemory = 1;
        return 0;
    }
    return 1;
}

static int KeepProblem(void* context, const RemoteProblem* p)
{
    SnapshotBuilder* k = (SnapshotBuilder*)context;
    if (!k->problems)
        return 1;
    try {
        k->problems->push_back(ListingProblem{p->bits, std::string(p->text, p->length)});
    } catch (const std::bad_alloc&) {
        k->noMemory = 1;
        return 0;
    }
    return 1;
}

RemoteSink SnapshotSink(SnapshotBuilder* b)
{
    // The sink points at the builder, which must therefore outlive the listing.
    RemoteSink sink = {b, KeepEntry, KeepProblem};
    return sink;
}

// Reads the listing of `search` into `s`. 1, or 0 with `*failure` set.
static int KeepListing(RemoteConnection* connection, DirSnapshot* s, const char* search,
                       int want, std::vector<ListingProblem>* problems, RemoteFailure* failure)
{
    // The builder's noMemory flag can be dropped here: a callback returning 0 makes RemoteList
    // fail with kRemoteNoMemory.
    SnapshotBuilder builder = {s, want, problems, 0};
    RemoteSink sink = SnapshotSink(&builder);
    return RemoteList(connection, search, &sink, failure);
}

// A snapshot that could not even be started: memory ran out.
static DirSnapshot* NoSnapshot(RemoteFailure* failureOut)
{
    RemoteFailure failure;
    OutOfMemory(&failure);
    HostAlert("GlobalAlloc");
    if (failureOut)
        *failureOut = failure;
    return NULL;
}

int StartSnapshot(SnapshotBuilder* b, const char* search, std::vector<ListingProblem>* problemsOut)
{
    b->snapshot = NewSnapshot(search);
    b->want = -1;
    b->problems = problemsOut;
    b->noMemory = 0;
    return b->snapshot != NULL;
}

DirSnapshot* FinishSnapshot(SnapshotBuilder* b, int sortByName, RemoteFailure* failureOut)
{
    // Only memory failures are known here. A caller whose listing failed otherwise must use
    // DiscardSnapshot instead.
    RemoteFailure failure;
    DirSnapshot* s = b->snapshot;
    // The builder gives up the snapshot, so a later DiscardSnapshot cannot free it again.
    b->snapshot = NULL;
    if (!s)
        return NoSnapshot(failureOut);
    if (b->noMemory)
        OutOfMemory(&failure);
    return Finish(s, sortByName, &failure, failureOut);
}

void DiscardSnapshot(SnapshotBuilder* b)
{
    CloseSnapshot(b->snapshot);
    b->snapshot = NULL;
    // Problems gathered from a dropped listing go with it, so a repeated one does not report them
    // twice.
    if (b->problems)
        b->problems->clear();
}

DirSnapshot* OpenSnapshot(RemoteConnection* connection, const char* search, int sortByName,
                          RemoteFailure* failureOut, std::vector<ListingProblem>* problemsOut)
{
    SnapshotBuilder builder;
    if (!StartSnapshot(&builder, search, problemsOut))
        return NoSnapshot(failureOut);
    RemoteFailure failure;
    RemoteSink sink = SnapshotSink(&builder);
    // The result shows in `failure`, whose kind stays kRemoteOk on success.
    RemoteList(connection, search, &sink, &failure);
    DirSnapshot* s = builder.snapshot;
    return Finish(s, sortByName, &failure, failureOut);
}

DirSnapshot* OpenFilteredSnapshot(RemoteConnection* connection, const char* search,
                                  int sortByName, const char* patternString,
                                  RemoteFailure* failureOut,
                                  std::vector<ListingProblem>* problemsOut)
{
    RemoteFailure failure;
    DirSnapshot* s = NewSnapshot(search);
    if (!s)
        return NoSnapshot(failureOut);
    // Directories come first, by `search` alone; the patterns choose only among the other entries.
    // Problems are gathered in this pass only, since RemoteList reports them whatever the search
    // and each further pass would add them again.
    int ok = KeepListing(connection, s, search, 1, problemsOut, &failure);

    // Empty pieces are skipped, as strtok does; no piece at all lists every file once.
    std::string patterns = patternString ? patternString : "";
    int pieces = 0;
    size_t at = 0;
    // "*.c;;*.h" gives the pieces at 0 to 3 and 5 to 8, skips the empty one at 4, and ends with
    // `at` 9 past the size 8. Each piece is a listing of its own, so a file matching two pieces is
    // kept twice. The first failure stops the loop.
    while (ok && at <= patterns.size()) {
        size_t end = patterns.find(';', at);
        if (end == std::string::npos)
            end = patterns.size();
        if (end > at) {
            pieces++;
            ok = KeepListing(connection, s, patterns.substr(at, end - at).c_str(), 0, NULL,
                             &failure);
        }
        at = end + 1;
    }
    if (ok && pieces == 0)
        KeepListing(connection, s, NULL, 0, NULL, &failure);
    return Finish(s, sortByName, &failure, failureOut);
}
