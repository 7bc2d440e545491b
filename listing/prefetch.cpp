// The walk's listings, fetched on demand or ahead over several connections.
//
// The writer takes listings in key order (a directory, then each subdirectory's in turn), and
// that is the order in which workers pick the directories waiting to be fetched: the smallest
// key first, so fetching runs just ahead of the writer wherever it is. Each fetched listing
// queues its subdirectories. Past the budget only the one the writer waits for is fetched.
#include "listing/prefetch.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <new>
#include <thread>

#include "listing/snapshot.h"
#include "listing/text_style.h"
#include "listing/walk_host.h"

namespace {

// Every connection of the running walk, so that an abort can reach them from any thread. A
// connection leaves it before it is closed, so an abort never touches a closed one.
struct Registry {
    std::mutex lock;
    std::vector<RemoteConnection*> live;
    int running = 0;
    int aborted = 0;  // an abort came: connections opened from now on are aborted at once
};

Registry g_registry;

void Register(RemoteConnection* connection)
{
    std::lock_guard<std::mutex> guard(g_registry.lock);
    g_registry.live.push_back(connection);
    if (g_registry.aborted)
        RemoteAbort(connection);
}

void Unregister(RemoteConnection* connection)
{
    std::lock_guard<std::mutex> guard(g_registry.lock);
    for (size_t i = 0; i < g_registry.live.size(); i++) {
        if (g_registry.live[i] == connection) {
            g_registry.live.erase(g_registry.live.begin() + i);
            return;
        }
    }
}

// Closes a connection the walk opened.
void CloseOwn(RemoteConnection* connection)
{
    Unregister(connection);
    RemoteClose(connection);
}

struct Task {
    std::string path;
    int depth;
    int attempts;  // fetches of it that lost their connection
};

}  // namespace

struct Prefetch {
    ListingOptions options;
    RemoteConnection* walkConnection;
    WalkConnector connector;
    int parallel;

    std::mutex lock;
    std::condition_variable changed;
    std::map<WalkKey, Task> pending;
    std::map<WalkKey, DirListing> done;
    size_t held = 0;          // bytes in `done`
    WalkKey wanted;           // what the writer waits for
    int waiting = 0;
    int stopping = 0;
    int workers = 0;          // started and not ended
    int idle = 0;
    int refused = 0;          // the server turned a new connection away: open no more
    int busy = 0;             // fetches under way
    std::vector<std::thread> threads;
};

// Lost connections replaced over a whole walk, at most, and how often one directory may lose
// its connection before it is reported lost.
static const int kReconnectsPerConnection = 4;
static const int kAttemptsPerDirectory = 3;

static int Stopped(Prefetch* p)
{
    return p->stopping || g_abortRequested.load(std::memory_order_relaxed);
}

static RemoteConnection* Connect(Prefetch* p)
{
    RemoteFailure failure;
    RemoteConnection* connection =
        RemoteConnect(p->connector.client, &p->connector.login, &failure);
    if (connection)
        Register(connection);
    return connection;
}

// Queues the subdirectories of a fetched listing, with their keys. Called locked.
static void QueueChildren(Prefetch* p, const WalkKey& key, const Task& task,
                          const DirListing& listing)
{
    if (listing.status != kFetchOk || task.depth + 1 > WALK_MAX_DEPTH)
        return;
    if (g_listingForm.maxDepth && task.depth + 1 >= g_listingForm.maxDepth)
        return;  // the writer lists them without entering them
    const DirSnapshot* s = listing.snapshot;
    for (uint32_t i = 0; i < s->count; i++) {
        if (s->entries[i].type != kRemoteDirectory)
            continue;
        WalkKey child = key;
        child.push_back(i);
        p->pending[child] = Task{JoinServerPath(task.path, SnapshotName(s, i)), task.depth + 1, 0};
    }
}

static void StartWorker(Prefetch* p, RemoteConnection* connection);

// More directories wait than connections are free: open one more, one at a time. Locked.
static void MaybeGrow(Prefetch* p)
{
    if (!p->parallel || p->refused || Stopped(p) || p->workers >= p->connector.connections)
        return;
    if (p->pending.size() <= (size_t)p->idle)
        return;
    StartWorker(p, NULL);
}

// A task a worker may take now: the smallest waiting, or past the budget only the wanted one.
static std::map<WalkKey, Task>::iterator NextTask(Prefetch* p)
{
    if (p->pending.empty())
        return p->pending.end();
    if (p->held < PREFETCH_BUDGET_BYTES)
        return p->pending.begin();
    return p->waiting ? p->pending.find(p->wanted) : p->pending.end();
}

// The task a worker fetches after its current one, taken off the queue so that its commands
// can go out while the current one lists: the smallest waiting, when there is one for each
// idle worker besides, and it is not the one the writer waits for (any worker takes that at
// once). Called locked.
static int ReserveNext(Prefetch* p, WalkKey* key, Task* task)
{
    if (p->held >= PREFETCH_BUDGET_BYTES || p->pending.size() <= (size_t)p->idle)
        return 0;
    std::map<WalkKey, Task>::iterator it = p->pending.begin();
    if (p->waiting && it->first == p->wanted && ++it == p->pending.end())
        return 0;
    *key = it->first;
    *task = it->second;
    p->pending.erase(it);
    return 1;
}

static void Work(Prefetch* p, RemoteConnection* connection)
{
    int own = connection == NULL;  // the walk's own connection is the job's to close
    if (own)
        connection = Connect(p);
    std::unique_lock<std::mutex> lock(p->lock);
    if (!connection) {
        p->refused = 1;  // a connection limit, a refused login: go on with what we have
        p->workers--;
        p->changed.notify_all();
        return;
    }
    int replaced = 0;
    int reserved = 0;  // nextKey and nextTask hold the task fetched after the current one
    WalkKey nextKey;
    Task nextTask;
    while (!Stopped(p)) {
        WalkKey key;
        Task task;
        if (reserved && (p->held < PREFETCH_BUDGET_BYTES || (p->waiting && nextKey == p->wanted))) {
            key = nextKey;
            task = nextTask;
            reserved = 0;
        } else {
            if (reserved) {
                p->pending[nextKey] = nextTask;  // past the budget: only the wanted one now
                reserved = 0;
            }
            std::map<WalkKey, Task>::iterator next = NextTask(p);
            if (next == p->pending.end()) {
                p->idle++;
                p->changed.wait_for(lock, std::chrono::milliseconds(100));
                p->idle--;
                continue;
            }
            key = next->first;
            task = next->second;
            p->pending.erase(next);
        }
        reserved = ReserveNext(p, &nextKey, &nextTask);
        p->busy++;
        lock.unlock();
        DirListing listing;
        FetchDirectory(connection, task.path, &p->options, &listing,
                       reserved ? nextTask.path : std::string());
        lock.lock();
        p->busy--;
        if (listing.status == kFetchLost && reserved) {
            p->pending[nextKey] = nextTask;  // not on this connection
            reserved = 0;
        }
        if (listing.status == kFetchLost && RemoteReplacesLostConnections() && !Stopped(p) &&
            ++task.attempts < kAttemptsPerDirectory && replaced < kReconnectsPerConnection) {
            // fetch it again over a new connection; this one is gone
            p->pending[key] = task;
            lock.unlock();
            if (own)
                CloseOwn(connection);
            connection = Connect(p);
            own = 1;
            replaced++;
            lock.lock();
            if (!connection)
                break;
            continue;
        }
        QueueChildren(p, key, task, listing);
        p->held += ListingBytes(&listing);
        p->done[key] = listing;
        MaybeGrow(p);
        p->changed.notify_all();
        if (listing.status == kFetchLost)
            break;  // this connection is gone: leave the rest to the others
    }
    if (reserved)
        p->pending[nextKey] = nextTask;
    p->workers--;
    p->changed.notify_all();
    lock.unlock();
    if (own && connection)
        CloseOwn(connection);
}

static void StartWorker(Prefetch* p, RemoteConnection* connection)
{
    p->workers++;
    try {
        p->threads.emplace_back(Work, p, connection);
    } catch (...) {
        p->workers--;
        p->refused = 1;
    }
}

Prefetch* StartPrefetch(RemoteConnection* connection, const WalkConnector* connector,
                        const ListingOptions* options, const std::string& rootPath)
{
    Prefetch* p = new (std::nothrow) Prefetch();
    if (!p)
        return NULL;
    p->options = *options;
    p->walkConnection = connection;
    p->parallel = connector && connector->connections > 1;
    if (connector)
        p->connector = *connector;
    {
        std::lock_guard<std::mutex> guard(g_registry.lock);
        g_registry.running = 1;
        g_registry.aborted = 0;
        g_registry.live.push_back(connection);
    }
    if (p->parallel) {
        std::lock_guard<std::mutex> guard(p->lock);
        p->pending[WalkKey()] = Task{rootPath, 0, 0};
        StartWorker(p, connection);
    }
    return p;
}

// The sequential walk: fetched here, over the walk's own connection.
static void FetchNow(Prefetch* p, const std::string& path, DirListing* out)
{
    FetchDirectory(p->walkConnection, path, &p->options, out);
}

void TakeListing(Prefetch* p, const WalkKey& key, const std::string& path, int depth,
                 DirListing* out)
{
    if (!p->parallel) {
        FetchNow(p, path, out);
        return;
    }
    std::unique_lock<std::mutex> lock(p->lock);
    p->wanted = key;
    p->waiting = 1;
    p->changed.notify_all();
    for (;;) {
        std::map<WalkKey, DirListing>::iterator found = p->done.find(key);
        if (found != p->done.end()) {
            *out = found->second;
            p->held -= ListingBytes(out);
            p->done.erase(found);
            break;
        }
        if (!p->busy && p->pending.find(key) == p->pending.end()) {
            // not queued by its parent's fetch (it cannot happen; should it, fetch it now)
            p->pending[key] = Task{path, depth, 0};
            MaybeGrow(p);
            p->changed.notify_all();
        }
        if (Stopped(p) || (p->workers == 0 && p->threads.size() > 0)) {
            // every connection is gone and none can be opened: the rest cannot be had
            out->status = kFetchLost;
            out->snapshot = NULL;
            out->reason = "the connection was lost";
            out->failureKind = kRemoteLost;
            out->reply.clear();
            break;
        }
        p->changed.wait_for(lock, std::chrono::milliseconds(100));
    }
    p->waiting = 0;
    MaybeGrow(p);
    p->changed.notify_all();
}

void StopPrefetch(Prefetch* p)
{
    {
        std::lock_guard<std::mutex> guard(p->lock);
        p->stopping = 1;
        p->changed.notify_all();
    }
    for (std::thread& t : p->threads)
        t.join();
    for (auto& item : p->done)
        ReleaseListing(&item.second);
    {
        std::lock_guard<std::mutex> guard(g_registry.lock);
        g_registry.live.clear();  // the workers' are closed; the walk's own is its owner's
        g_registry.running = 0;
        g_registry.aborted = 0;
    }
    delete p;
}

int AbortWalkConnections(void)
{
    std::lock_guard<std::mutex> guard(g_registry.lock);
    if (!g_registry.running)
        return 0;
    g_registry.aborted = 1;
    for (RemoteConnection* connection : g_registry.live)
        RemoteAbort(connection);  // wakes a call blocked on it
    return 1;
}
