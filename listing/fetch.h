// One directory of the walk fetched from the server: entered by its absolute path and read
// whole into a snapshot, or the reason it could not be; or many listed at once by path. The
// same on whichever connection, whichever way.
#ifndef KELVOR_LISTING_FETCH_H
#define KELVOR_LISTING_FETCH_H

#include <stddef.h>

#include <string>
#include <vector>

#include "listing/options.h"
#include "listing/remote.h"
#include "listing/snapshot.h"

enum FetchStatus {
    kFetchOk,          // `snapshot` holds the entries
    kFetchEmpty,       // read, nothing to hand out
    kFetchCannotEnter, // the server refused to change into it
    kFetchFailed,      // entered, but its listing failed
    kFetchLost,        // the connection is gone: nothing more can be asked on it
    kFetchNoMemory,
};

struct DirListing {
    FetchStatus status;
    DirSnapshot* snapshot;  // kFetchOk: the entries, closed by whoever takes it last
    std::string reason;     // why it failed, in English (RemoteFailure::words), for the problems
    RemoteFailureKind failureKind;  // and how (kRemoteOk when it did not)
    std::string reply;      // the server's reply then, if any (RemoteFailure::reply)
    std::vector<ListingProblem> problems;  // lines of the listing that gave no whole entry
};

// Past this many levels below the root the walker writes an error line instead of going on.
#define WALK_MAX_DEPTH 200

// The absolute path of `name` inside the directory `parent` ("/" + name below the root).
std::string JoinServerPath(const std::string& parent, const char* name);

// Changes into `path` and takes the snapshot the options ask for; a listing whose data
// connection failed is fetched once more before it is reported.
void FetchDirectory(RemoteConnection* connection, const std::string& path,
                    const ListingOptions* options, DirListing* out);

// The `exact` of RemoteCanListPaths the options need: 1 where the listing shows dates or is
// JSON (which holds every fact of an entry).
int ListingNeedsExactFacts(const ListingOptions* options);

// 1 where directories may be listed by path, many at once, under these options: no patterns
// (each lists a directory again), no hidden names asked for (`listHidden`: a server may hide
// them from such a listing whatever it was asked), and the fast paths not turned off.
int FastPathsAllowed(const ListingOptions* options, int listHidden);

// Lists the directories `paths[0..count)` in one exchange (RemoteListPaths, after
// RemoteCanListPaths gave 1 for ListingNeedsExactFacts). Each listed one goes to out[i] as
// FetchDirectory would have it (kFetchOk or kFetchEmpty with its problems, or kFetchNoMemory)
// and listed[i] is 1; each other one is for FetchDirectory, listed[i] 0 and out[i] holding
// nothing. 1 while the connection stays usable; 0 with `*failure` set when it is gone.
int FetchDirectories(RemoteConnection* connection, const std::string* paths, size_t count,
                     const ListingOptions* options, DirListing* out, int* listed,
                     RemoteFailure* failure);

// Releases what `listing` holds.
void ReleaseListing(DirListing* listing);

// The heap bytes `listing` holds, for the parallel walk's budget.
size_t ListingBytes(const DirListing* listing);

#endif
