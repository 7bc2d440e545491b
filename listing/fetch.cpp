// Fetching one directory: a change by absolute path, then the snapshot; or many listed at once
// by path, each snapshot built as the one directory's would be.
#include "listing/fetch.h"

#include <new>

#include "listing/text_style.h"

std::string JoinServerPath(const std::string& parent, const char* name)
{
    if (!parent.empty() && parent.back() == '/')
        return parent + name;
    return parent + "/" + name;
}

// A listing whose data connection failed: none could be made, or the server gave up on it
// (425, 426), as when a passive port it opened was taken or waited too long.
// Worth one more try before the directory is reported.
static int DataConnectionFailed(const DirListing* d)
{
    return d->status == kFetchFailed &&
           (d->failureKind == kRemoteCannotConnect ||
            (d->failureKind == kRemoteRefused &&
             (d->reply.compare(0, 3, "425") == 0 || d->reply.compare(0, 3, "426") == 0)));
}

static void FetchOnce(RemoteConnection* connection, const std::string& path,
                      const ListingOptions* options, DirListing* out);

void FetchDirectory(RemoteConnection* connection, const std::string& path,
                    const ListingOptions* options, DirListing* out)
{
    FetchOnce(connection, path, options, out);
    if (DataConnectionFailed(out))
        FetchOnce(connection, path, options, out);
}

static void ClearListing(DirListing* out)
{
    out->status = kFetchEmpty;
    out->snapshot = NULL;
    out->reason.clear();
    out->failureKind = kRemoteOk;
    out->reply.clear();
    out->problems.clear();
}

// The listing's status from its snapshot and the failure that came with it (none: empty).
static void SetOutcome(DirListing* out, const RemoteFailure& failure)
{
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

static void FetchOnce(RemoteConnection* connection, const std::string& path,
                      const ListingOptions* options, DirListing* out)
{
    ClearListing(out);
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
    SetOutcome(out, failure);
}

int ListingNeedsExactFacts(const ListingOptions* options)
{
    return options->FileInfo || options->DirInfo || g_listingForm.json;
}

int FastPathsAllowed(const ListingOptions* options, int listHidden)
{
    return !options->NoFastPaths && !options->UsePattern && !listHidden;
}

int FetchDirectories(RemoteConnection* connection, const std::string* paths, size_t count,
                     const ListingOptions* options, DirListing* out, int* listed,
                     RemoteFailure* failure)
{
    *failure = RemoteFailure();
    for (size_t i = 0; i < count; i++) {
        ClearListing(&out[i]);
        listed[i] = 0;
    }
    std::vector<SnapshotBuilder> builders;
    std::vector<RemoteSink> sinks;
    std::vector<const char*> texts;
    std::vector<int> results;
    try {
        builders.resize(count);
        sinks.resize(count);
        texts.resize(count);
        results.assign(count, kRemotePathAskAgain);
    } catch (const std::bad_alloc&) {
        return 1;  // each is fetched the usual way, where running out of memory shows as usual
    }
    size_t started = 0;
    for (; started < count; started++) {
        if (!StartSnapshot(&builders[started], "*.*", &out[started].problems))
            break;
        sinks[started] = SnapshotSink(&builders[started]);
        texts[started] = paths[started].c_str();
    }
    int kept = 1;
    if (started == count)
        kept = RemoteListPaths(connection, texts.data(), count, "*.*",
                               ListingNeedsExactFacts(options), sinks.data(), results.data(),
                               failure);
    for (size_t i = 0; i < started; i++) {
        if (results[i] != kRemotePathListed) {
            DiscardSnapshot(&builders[i]);
            continue;
        }
        RemoteFailure made;
        out[i].snapshot = FinishSnapshot(&builders[i], options->Sort, &made);
        SetOutcome(&out[i], made);
        listed[i] = 1;
    }
    return kept;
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
