// Fetching one directory: a change by absolute path, then the snapshot.
#include "listing/fetch.h"

std::string JoinServerPath(const std::string& parent, const char* name)
{
    if (!parent.empty() && parent.back() == '/')
        return parent + name;
    return parent + "/" + name;
}

// A listing whose data connection failed: none could be made, or the server gave up on it
// (425, 426), as it does when commands sent ahead opened one that then waited too long.
// Worth one more try before the directory is reported.
static int DataConnectionFailed(const DirListing* d)
{
    return d->status == kFetchFailed &&
           (d->failureKind == kRemoteCannotConnect ||
            (d->failureKind == kRemoteRefused &&
             (d->reply.compare(0, 3, "425") == 0 || d->reply.compare(0, 3, "426") == 0)));
}

static void FetchOnce(RemoteConnection* connection, const std::string& path,
                      const ListingOptions* options, DirListing* out, const std::string& next);

void FetchDirectory(RemoteConnection* connection, const std::string& path,
                    const ListingOptions* options, DirListing* out, const std::string& next)
{
    FetchOnce(connection, path, options, out, next);
    if (DataConnectionFailed(out))
        FetchOnce(connection, path, options, out, std::string());  // nothing sent ahead now
}

static void FetchOnce(RemoteConnection* connection, const std::string& path,
                      const ListingOptions* options, DirListing* out, const std::string& next)
{
    // With patterns each one lists the directory again: nothing may be sent ahead of those.
    RemoteHintNext(connection, options->UsePattern ? "" : next.c_str());
    out->status = kFetchEmpty;
    out->snapshot = NULL;
    out->reason.clear();
    out->failureKind = kRemoteOk;
    out->reply.clear();
    out->problems.clear();
    RemoteFailure failure;
    if (!RemoteChangeDirectory(connection, path.c_str(), &failure)) {
        out->status = RemoteFailureEndsConnection(&failure) ? kFetchLost : kFetchCannotEnter;
        out->reason = failure.words;
        out->failureKind = failure.kind;
        out->reply = failure.reply;
        return;
    }
    out->snapshot = options->UsePattern
                        ? OpenFilteredSnapshot(connection, "*.*", options->Sort,
                                               options->PatternString, &failure, &out->problems)
                        : OpenSnapshot(connection, "*.*", options->Sort, &failure, &out->problems);
    if (out->snapshot) {
        out->status = kFetchOk;
        return;
    }
    if (failure.kind == kRemoteOk)
        return;
    if (failure.kind == kRemoteNoMemory)
        out->status = kFetchNoMemory;
    else if (RemoteFailureEndsConnection(&failure))
        out->status = kFetchLost;
    else
        out->status = kFetchFailed;
    out->reason = failure.words;
    out->failureKind = failure.kind;
    out->reply = failure.reply;
}

void ReleaseListing(DirListing* listing)
{
    CloseSnapshot(listing->snapshot);
    listing->snapshot = NULL;
}

size_t ListingBytes(const DirListing* listing)
{
    return sizeof *listing + SnapshotBytes(listing->snapshot);
}
