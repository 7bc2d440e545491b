// The walk's listings, fetched on demand or ahead over several connections.
//
// The writer takes listings in key order (a directory, then each subdirectory's in turn), and
// that is the order in which workers pick the directories waiting to be fetched: the smallest
// key first, so fetching runs just ahead of the writer wherever it is. Each fetched listing
// queues its subdirectories. Past the budget only the one the writer waits for is fetched.
//
// A connection that can list by path takes a batch: the smallest waiting keys, its share of
// those waiting among itself and the idle connections (at most PREFETCH_PATHS_PER_CALL; where
// the others are busy, what waits grows into wide batches), as many as the budget leaves room
// for at the mean size of the listings fetched so far (those under way counted too), and always
// the one the writer waits for. Each directory of the batch not listed so goes back to the
// queue, to be fetched the usual way. Over the walk's connection alone the same batches go out
// as the writer needs a directory not fetched yet.
#include "listing/prefetch.h"

#include <algorithm>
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
    int usual;     // fetched by a change into it and its listing only (asked again, or its
                   // batch lost its connection)
};

typedef std::vector<std::pair<WalkKey, Task>> Batch;

}  // namespace

struct Prefetch {
    ListingOptions options;
    RemoteConnection* walkConnection;
    WalkConnector connector;
    int parallel;
    int fast;                 // directories may be listed by path (FastPathsAllowed)
    int exact;                // ListingNeedsExactFacts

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
    size_t underWay = 0;      // directories of the batches under way
    size_t fetchedBytes = 0;  // of every listing fetched, for their mean size
    size_t fetched = 0;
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
        p->pending[child] =
            Task{JoinServerPath(task.path, SnapshotName(s, i)), task.depth + 1, 0, 0};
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

// A fetched listing handed to the writer's queue, its subdirectories queued. Called locked.
static void Store(Prefetch* p, const WalkKey& key, const Task& task, const DirListing& listing)
{
    QueueChildren(p, key, task, listing);
    size_t bytes = ListingBytes(&listing);
    p->held += bytes;
    p->fetchedBytes += bytes;
    p->fetched++;
    p->done[key] = listing;
}

// 1 when `task` goes in a batch over `connection`. Called locked; asks nothing of the server.
static int Batches(Prefetch* p, RemoteConnection* connection, const Task& task)
{
    return p->fast && !task.usual && RemoteCanListPaths(connection, p->exact);
}

// Takes off the queue the batch `first` leads (see the top of the file). Called locked.
static void TakeBatch(Prefetch* p, std::map<WalkKey, Task>::iterator first, Batch* batch)
{
    size_t most = 1;
    if (p->held < PREFETCH_BUDGET_BYTES) {
        // this one and the idle ones share what waits (one still logging in takes what waits
        // when it is ready: by then this batch is most likely back)
        size_t spread = 1 + (size_t)p->idle;
        most = (p->pending.size() + spread - 1) / spread;
        if (p->fetched) {
            size_t mean = std::max<size_t>(1, p->fetchedBytes / p->fetched);
            size_t coming = p->held + p->underWay * mean;
            size_t room = coming < PREFETCH_BUDGET_BYTES ? (PREFETCH_BUDGET_BYTES - coming) / mean
                                                         : 0;
            most = std::min(most, room);
        }
        most = std::max<size_t>(1, std::min<size_t>(most, PREFETCH_PATHS_PER_CALL));
    }
    size_t bytes = first->second.path.size();
    batch->push_back(*first);
    p->pending.erase(first);
    for (std::map<WalkKey, Task>::iterator it = p->pending.begin();
         it != p->pending.end() && batch->size() < most;) {
        if (it->second.usual) {
            ++it;
            continue;
        }
        bytes += it->second.path.size();
        if (bytes > PREFETCH_PATH_BYTES_PER_CALL)
            break;
        batch->push_back(*it);
        it = p->pending.erase(it);
    }
    // the one the writer waits for always goes
    if (!p->waiting || batch->front().first == p->wanted)
        return;
    std::map<WalkKey, Task>::iterator wanted = p->pending.find(p->wanted);
    if (wanted == p->pending.end() || wanted->second.usual)
        return;
    if (batch->size() >= most) {
        p->pending.insert(batch->back());
        batch->pop_back();
    }
    batch->push_back(*wanted);
    p->pending.erase(wanted);
}

// Lists `batch` over `connection` in one call (unlocked), stores each listed one and puts each
// other back on the queue, to be fetched the usual way. Called locked. 1 while the connection
// stays; 0 when it is gone, with `*failure` set and `*lost` the smallest key put back
// (`*anyLost` 0 when none was).
static int ListBatch(Prefetch* p, RemoteConnection* connection,
                     std::unique_lock<std::mutex>& lock, const Batch& batch,
                     RemoteFailure* failure, WalkKey* lost, int* anyLost)
{
    size_t count = batch.size();
    std::vector<std::string> paths;
    std::vector<DirListing> listings;
    std::vector<int> listed;
    try {
        paths.reserve(count);
        for (const auto& item : batch)
            paths.push_back(item.second.path);
        listings.resize(count);
        listed.assign(count, 0);
    } catch (const std::bad_alloc&) {
        paths.clear();
    }
    int kept = 1;
    if (paths.size() == count) {
        p->busy++;
        p->underWay += count;
        lock.unlock();
        kept = FetchDirectories(connection, paths.data(), count, &p->options, listings.data(),
                                listed.data(), failure);
        lock.lock();
        p->underWay -= count;
        p->busy--;
    }
    *anyLost = 0;
    for (size_t i = 0; i < count; i++) {
        if (i < listed.size() && listed[i]) {
            Store(p, batch[i].first, batch[i].second, listings[i]);
            continue;
        }
        Task task = batch[i].second;
        task.usual = 1;
        p->pending[batch[i].first] = task;
        if (!*anyLost || batch[i].first < *lost)
            *lost = batch[i].first;
        *anyLost = 1;
    }
    MaybeGrow(p);
    p->changed.notify_all();
    return kept;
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
    while (!Stopped(p)) {
        std::map<WalkKey, Task>::iterator next = NextTask(p);
        if (next == p->pending.end()) {
            p->idle++;
            p->changed.wait_for(lock, std::chrono::milliseconds(100));
            p->idle--;
            continue;
        }
        WalkKey key = next->first;
        Task task = next->second;
        DirListing listing;
        int gone;
        int toStore = 1;  // `listing` is `key`'s, to be stored
        if (Batches(p, connection, task)) {
            Batch batch;
            TakeBatch(p, next, &batch);
            RemoteFailure failure;
            int anyLost = 0;
            gone = !ListBatch(p, connection, lock, batch, &failure, &key, &anyLost);
            if (!gone)
                continue;
            toStore = anyLost;
            if (anyLost) {
                // the smallest not listed stands for the batch, as a directory whose fetch
                // lost the connection (the others wait on the queue)
                task = p->pending[key];
                p->pending.erase(key);
                listing.status = kFetchLost;
                listing.snapshot = NULL;
                listing.reason = failure.words;
                listing.failureKind = failure.kind;
                listing.reply = failure.reply;
            }
        } else {
            p->pending.erase(next);
            p->busy++;
            lock.unlock();
            FetchDirectory(connection, task.path, &p->options, &listing);
            lock.lock();
            p->busy--;
            gone = listing.status == kFetchLost;
        }
        if (gone && RemoteReplacesLostConnections() && !Stopped(p) &&
            (!toStore || ++task.attempts < kAttemptsPerDirectory) &&
            replaced < kReconnectsPerConnection) {
            // fetch it again over a new connection; this one is gone
            if (toStore)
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
        if (toStore)
            Store(p, key, task, listing);
        MaybeGrow(p);
        p->changed.notify_all();
        if (gone)
            break;  // this connection is gone: leave the rest to the others
    }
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
    p->fast = connector && FastPathsAllowed(options, connector->login.listHidden);
    p->exact = ListingNeedsExactFacts(options);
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
        p->pending[WalkKey()] = Task{rootPath, 0, 0, 0};
        StartWorker(p, connection);
    }
    return p;
}

// The sequential walk: fetched here, over the walk's own connection, when the writer needs it;
// where the connection lists by path, in a batch with the directories the writer takes next.
static void FetchNow(Prefetch* p, const WalkKey& key, const std::string& path, int depth,
                     DirListing* out)
{
    if (!p->fast) {
        FetchDirectory(p->walkConnection, path, &p->options, out);
        return;
    }
    std::unique_lock<std::mutex> lock(p->lock);  // no other thread: taken for ListBatch
    p->wanted = key;
    p->waiting = 1;
    for (;;) {
        std::map<WalkKey, DirListing>::iterator found = p->done.find(key);
        if (found != p->done.end()) {
            *out = found->second;
            p->held -= ListingBytes(out);
            p->done.erase(found);
            break;
        }
        std::map<WalkKey, Task>::iterator it = p->pending.find(key);
        if (it == p->pending.end())
            it = p->pending.insert(std::make_pair(key, Task{path, depth, 0, 0})).first;
        if (Batches(p, p->walkConnection, it->second) && !Stopped(p)) {
            Batch batch;
            TakeBatch(p, it, &batch);
            RemoteFailure failure;
            WalkKey lost;
            int anyLost = 0;
            ListBatch(p, p->walkConnection, lock, batch, &failure, &lost, &anyLost);
            continue;  // listed, or back on the queue to be fetched the usual way
        }
        Task task = it->second;
        p->pending.erase(it);
        lock.unlock();
        FetchDirectory(p->walkConnection, task.path, &p->options, out);
        lock.lock();
        QueueChildren(p, key, task, *out);
        break;
    }
    p->waiting = 0;
}

void TakeListing(Prefetch* p, const WalkKey& key, const std::string& path, int depth,
                 DirListing* out)
{
    if (!p->parallel) {
        FetchNow(p, key, path, depth, out);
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
            p->pending[key] = Task{path, depth, 0, 0};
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
    if (p->parallel)
        RemoteStopConnecting(p->connector.client);  // a login still under way would list nothing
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
