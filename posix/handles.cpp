// Live-handle registry with type tags and reference counts, shared by all threads.
#include "posix/handles.h"

#include <mutex>
#include <unordered_set>

// Decides whether a handle is live by looking its address up in one set, and destroys the object
// when its reference count reaches zero. One mutex guards the set and the counts. Each successful
// HandleAcquire needs one HandleRelease; HandleClose gives up the registry's own reference.
static std::mutex g_handleLock;
static std::unordered_set<HandleHeader*>* g_handles;  // never destroyed: handles outlive statics

void HandleRegister(HandleHeader* h, int type) {
    std::lock_guard<std::mutex> guard(g_handleLock);
    if (!g_handles) g_handles = new std::unordered_set<HandleHeader*>();
    h->type = type;
    h->refs = 1;
    g_handles->insert(h);
}

HandleHeader* HandleAcquire(void* handle, int typeMask, DWORD wrongTypeError) {
    std::lock_guard<std::mutex> guard(g_handleLock);
    HandleHeader* h = (HandleHeader*)handle;
    // The address is looked up before the header is read, so an unregistered pointer is not
    // dereferenced.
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
    {
        std::lock_guard<std::mutex> guard(g_handleLock);
        if (--h->refs > 0) return;
    }
    h->destroy(h);  // outside the lock: reaping a child process may take a moment
}

BOOL HandleClose(void* handle, int typeMask, DWORD wrongTypeError) {
    HandleHeader* h = (HandleHeader*)handle;
    {
        std::lock_guard<std::mutex> guard(g_handleLock);
        if (!h || !g_handles || !g_handles->count(h)) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        if (!(h->type & typeMask)) {
            SetLastError(wrongTypeError);
            return FALSE;
        }
        g_handles->erase(h);
    }
    // Called after the guard's scope because it locks the same non-recursive mutex. With one call
    // in progress, refs goes from 2 to 1 here and that call's release destroys the object.
    HandleRelease(h);
    return TRUE;
}
