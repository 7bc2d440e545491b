// One directory of the walk fetched from the server: entered by its absolute path and read
// whole into a snapshot, or the reason it could not be. The same on whichever connection.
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
// connection failed is fetched once more before it is reported. `next`: the directory this
// connection fetches after it ("" none), hinted to the connection (RemoteHintNext) where one
// listing makes the snapshot.
void FetchDirectory(RemoteConnection* connection, const std::string& path,
                    const ListingOptions* options, DirListing* out,
                    const std::string& next = std::string());

// Releases what `listing` holds.
void ReleaseListing(DirListing* listing);

// The heap bytes `listing` holds, for the parallel walk's budget.
size_t ListingBytes(const DirListing* listing);

#endif
