// Where the walker gets each directory's listing: fetched on demand over the walk's one
// connection, or fetched ahead by up to N connections in the order the writer will need them,
// so that the listing written is byte for byte the sequential walk's. Where a connection can
// list directories by path (RemoteCanListPaths), it is handed many waiting ones at once.
#ifndef KELVOR_LISTING_PREFETCH_H
#define KELVOR_LISTING_PREFETCH_H

#include <stdint.h>

#include <string>
#include <vector>

#include "listing/fetch.h"
#include "listing/options.h"
#include "listing/remote.h"

// Listings fetched ahead and not yet taken by the writer are held up to this many bytes; past
// it only the directory the writer waits for is fetched. (The writer's own open directories
// come on top, as in the sequential walk.)
#define PREFETCH_BUDGET_BYTES (64u << 20)

// Directories listed by path in one call (RemoteListPaths) at most, and their paths' bytes at
// most.
#define PREFETCH_PATHS_PER_CALL 128
#define PREFETCH_PATH_BYTES_PER_CALL (16u << 10)

// How to open more connections like the walk's own.
struct WalkConnector {
    RemoteClient* client;
    RemoteLogin login;
    int connections;  // at most this many fetch at once; 1: the walk's own connection alone
};

// A directory's place in the listing: the entry index at each level below the root. Listings
// are written in the order of these keys (shorter first), which is the sequential walk's.
typedef std::vector<uint32_t> WalkKey;

struct Prefetch;

// Starts serving listings over `connection` and, when `connector` allows more than one, over
// connections of its own opened one after another as the walk needs them. The root is fetched
// first. Directories are listed many at once by path only with a connector (whose login says
// whether hidden names are asked for) and where FastPathsAllowed; over the walk's connection
// alone too, still on demand: a batch always holds the directory the writer waits for. NULL
// when memory runs out.
Prefetch* StartPrefetch(RemoteConnection* connection, const WalkConnector* connector,
                        const ListingOptions* options, const std::string& rootPath);

// The listing of the directory `path` at `key` and `depth` (0: the root); blocks until it is
// fetched. A directory lost with every connection comes back kFetchLost.
void TakeListing(Prefetch* p, const WalkKey& key, const std::string& path, int depth,
                 DirListing* out);

// Ends the fetching, closes the connections it opened and frees what was not taken. The walk's
// own connection stays its owner's to close, aborted or not.
void StopPrefetch(Prefetch* p);

// Aborts every connection of the running walk (RemoteAbort), so that each call waiting on the
// network returns at once. Any thread. 1 when a walk was running.
int AbortWalkConnections(void);

#endif
