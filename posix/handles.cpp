// Live-handle registry with type tags and reference counts, shared by all threads.
#include "posix/handles.h"

#include <algorithm>
#include <mutex>
#include <unordered_set>
#include <vector>

static std::mutex g_handleLock;
static std::unordered_set<HandleHeader*>* g_handles;  // never destroyed: handles outlive statics

void HandleRegister(HandleHeader* h, int type, HandleHeader* parent) {
    std::lock_guard<std::mutex> guard(g_handleLock);
    if (!g_handles) g_handles = new std::unordered_set<HandleHeader*>();
    h->type = type;
    h->refs = 1;
    h->parent = parent;
    if (parent) parent->refs++;
    g_handles->insert(h);
}

HandleHeader* HandleAcquire(void* handle, int typeMask, DWORD wrongTypeError) {
    std::lock_guard<std::mutex> guard(g_handleLock);
    HandleHeader* h = (HandleHeader*)handle;
    if (!h || !g_handles || !g_handles->count(h)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return NULL;
    }
    if (!(h->type & typeMask)) {
        SetLastError(wrongTypeError);
        return NULL;
    }
    h->refs++;
    return h;
}

void HandleRelease(HandleHeader* h) {
    while (h) {
        HandleHeader* parent;
        {
            std::lock_guard<std::mutex> guard(g_handleLock);
            if (--h->refs > 0) return;
            parent = h->parent;
        }
        // Outside the lock: a connection's destroy waits for the server's goodbye.
        h->destroy(h);
        h = parent;
    }
}

static int Depth(HandleHeader* h) {
    int depth = 0;
    for (HandleHeader* p = h->parent; p; p = p->parent) depth++;
    return depth;
}

static int IsBelow(HandleHeader* h, HandleHeader* top) {
    for (HandleHeader* p = h->parent; p; p = p->parent)
        if (p == top) return 1;
    return 0;
}

BOOL HandleClose(void* handle, int typeMask, DWORD wrongTypeError) {
    std::vector<HandleHeader*> closing;
    {
        std::lock_guard<std::mutex> guard(g_handleLock);
        HandleHeader* h = (HandleHeader*)handle;
        if (!h || !g_handles || !g_handles->count(h)) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        if (!(h->type & typeMask)) {
            SetLastError(wrongTypeError);
            return FALSE;
        }
        for (HandleHeader* c : *g_handles)
            if (IsBelow(c, h)) closing.push_back(c);
        // Deepest first, so children let go of their parents before those are released.
        std::sort(closing.begin(), closing.end(),
                  [](HandleHeader* a, HandleHeader* b) { return Depth(a) > Depth(b); });
        closing.push_back(h);
        for (HandleHeader* c : closing) {
            g_handles->erase(c);
            if (c->abort) c->abort(c);
        }
    }
    for (HandleHeader* c : closing) HandleRelease(c);
    return TRUE;
}
