// The in-memory copy of one remote directory: its listing read whole, optionally filtered by
// patterns and sorted by name, so that no server listing stays open while the walker writes
// or descends. Entries are held compactly (about 24 bytes plus the name, twice where the
// listing shows it otherwise), so huge directories fit.
#ifndef KELVOR_LISTING_SNAPSHOT_H
#define KELVOR_LISTING_SNAPSHOT_H

#include <stdint.h>

#include <string>
#include <vector>

#include "listing/remote.h"

struct SnapshotEntry {
    uint64_t size;
    uint64_t time;        // RemoteEntry::time
    uint32_t nameOffset;  // into DirSnapshot::names: the server's name, NUL-terminated, then the
                          // name as the listing shows it (name_text.h) or "" when the same, then
                          // a link's target or ""
    uint8_t type;         // RemoteEntryType
    uint8_t timePrecision;
    uint8_t timeUtc;
    uint8_t sizeKnown : 1;
    uint8_t sizeApprox : 1;  // RemoteEntry::sizeApprox
};

// A listing line that gave no whole entry (RemoteProblem), kept apart from the entries in the
// order met.
struct ListingProblem {
    unsigned bits;     // kRemoteProblem* bits
    std::string text;  // the server's bytes: the line, or the name
};

struct DirSnapshot {
    char search[260];          // the search text it was built from
    uint32_t count;            // entries held (no fixed capacity: nothing is dropped)
    SnapshotEntry* entries;    // in the order they are handed out
    uint32_t capacity;         // slots in `entries`
    uint32_t dirCount;         // entries of type kRemoteDirectory
    char* names;               // every name as the server gave it and as shown
    size_t namesUsed;
    size_t namesCapacity;
};

// Reads the whole listing of `search` on the current directory. NULL when there is nothing to
// hand out: then *failureOut says why (kRemoteOk: an empty directory or no match; kRemoteNoMemory:
// memory ran out, and nothing is kept, never a part; else the listing failed). "." and ".."
// are never kept, nor the names g_listingForm excludes (text_style.h). Sorting compares the
// names as the listing shows them; with g_listingForm.dirsFirst the directories come first,
// each group in its order. The problems met go to *problemsOut (when given), also when no entry
// is kept.
DirSnapshot* OpenSnapshot(RemoteConnection* connection, const char* search, int sortByName,
                          RemoteFailure* failureOut, std::vector<ListingProblem>* problemsOut);

// The directories of `search`, then the files of each ';'-separated pattern in turn (no pattern
// at all: every file). NULL when nothing is kept, with *failureOut as above. The problems are
// those of the first listing, which lists the whole directory.
DirSnapshot* OpenFilteredSnapshot(RemoteConnection* connection, const char* search,
                                  int sortByName, const char* patternString,
                                  RemoteFailure* failureOut,
                                  std::vector<ListingProblem>* problemsOut);

// A snapshot built from a listing as it comes to a sink: what OpenSnapshot keeps of RemoteList's
// listing, for a listing handed out another way (RemoteListPaths). Start, hand out
// SnapshotSink's sink, then finish or discard.
struct SnapshotBuilder {
    DirSnapshot* snapshot;
    int want;  // directories (1), everything else (0) or everything (-1)
    std::vector<ListingProblem>* problems;  // NULL: problems are not kept
    int noMemory;  // a sink call ran out of memory: the listing cannot be kept
};

// 0 when memory runs out (nothing held then). The builder keeps every entry, and the problems
// in *problemsOut when given.
int StartSnapshot(SnapshotBuilder* b, const char* search, std::vector<ListingProblem>* problemsOut);
RemoteSink SnapshotSink(SnapshotBuilder* b);
// The listing handed to the sink was whole: the snapshot as OpenSnapshot hands it out, NULL
// with *failureOut as there.
DirSnapshot* FinishSnapshot(SnapshotBuilder* b, int sortByName, RemoteFailure* failureOut);
// The listing handed to the sink is no listing: what it held is freed.
void DiscardSnapshot(SnapshotBuilder* b);

void CloseSnapshot(DirSnapshot* s);

// Entry `index`'s name as the server gave it (for paths), as the listing shows it (name_text.h),
// and a link's target ("" when none).
const char* SnapshotName(const DirSnapshot* s, uint32_t index);
const char* SnapshotShownName(const DirSnapshot* s, uint32_t index);
const char* SnapshotTarget(const DirSnapshot* s, uint32_t index);

// The heap bytes a snapshot holds.
size_t SnapshotBytes(const DirSnapshot* s);

#endif
