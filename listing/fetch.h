// One directory of the walk fetched from the server: entered by its absolute path and read
// whole into a snapshot, or the reason it could not be. The same on whichever connection.
#ifndef KELVOR_LISTING_FETCH_H
#define KELVOR_LISTING_FETCH_H

#include <stdint.h>

#include <string>

#include "listing/options.h"
#include "listing/snapshot.h"
#include "platform/platform.h"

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
    HANDLE snapshot;        // kFetchOk: a DirSnapshot, closed by whoever takes it last
    WIN32_FIND_DATAA first; // its first entry
    uint32_t total;
    uint32_t dirCount;
    std::string reason;     // why it failed (DescribeFtpError), for the listing and the problems
    std::vector<ListingProblem> problems;  // lines of the listing that gave no whole entry
};

// Changes into `path` and takes the snapshot the options ask for. `next`: the directory this
// connection fetches after it ("" none), hinted to the FTP client (HintNextDirectory) where one
// listing makes the snapshot.
void FetchDirectory(HINTERNET connection, const std::string& path, const ListingOptions* options,
                    DirListing* out, const std::string& next = std::string());

// Releases what `listing` holds.
void ReleaseListing(DirListing* listing);

// The heap bytes `listing` holds, for the parallel walk's budget.
size_t ListingBytes(const DirListing* listing);

#endif
