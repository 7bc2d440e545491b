// Fetching one directory: a change by absolute path, then the snapshot.
#include "listing/fetch.h"

#include <string.h>


void FetchDirectory(HINTERNET connection, const std::string& path, const ListingOptions* options,
                    DirListing* out, const std::string& next)
{
    // With patterns each one lists the directory again: nothing may be sent ahead of those.
    HintNextDirectory(connection, options->UsePattern ? std::string() : next);
    out->status = kFetchEmpty;
    out->snapshot = NULL;
    out->total = 0;
    out->dirCount = 0;
    out->reason.clear();
    out->problems.clear();
    memset(&out->first, 0, sizeof out->first);
    if (!FtpSetCurrentDirectoryA(connection, path.c_str())) {
        DWORD error = GetLastError();
        out->status = IsConnectionLostError(error) ? kFetchLost : kFetchCannotEnter;
        out->reason = DescribeFtpError(error);
        return;
    }
    DWORD error = 0;
    out->snapshot =
        options->UsePattern
            ? OpenFilteredSnapshot(connection, "*.*", &out->first, options->Sort, &out->total,
                                   &out->dirCount, options->PatternString, &error,
                                   &out->problems)
            : OpenSnapshot(connection, "*.*", &out->first, options->Sort, &out->total,
                           &out->dirCount, &error, &out->problems);
    if (out->snapshot) {
        out->status = kFetchOk;
        return;
    }
    if (!error)
        return;
    if (error == ERROR_NOT_ENOUGH_MEMORY)
        out->status = kFetchNoMemory;
    else if (IsConnectionLostError(error))
        out->status = kFetchLost;
    else
        out->status = kFetchFailed;
    out->reason = DescribeFtpError(error);
}

void ReleaseListing(DirListing* listing)
{
    if (listing->snapshot)
        SnapshotFindClose(NULL, listing->snapshot);
    listing->snapshot = NULL;
}

size_t ListingBytes(const DirListing* listing)
{
    if (!listing->snapshot)
        return sizeof *listing;
    const DirSnapshot* s = (const DirSnapshot*)listing->snapshot;
    return sizeof *listing + sizeof *s + (size_t)s->capacity * sizeof(SnapshotEntry) +
           s->namesCapacity;
}
