// The registry of live handles the POSIX layer hands out: every handle is validated against it,
// tagged with its type, and freed only when its last user lets go.
#ifndef KELVOR_POSIX_HANDLES_H
#define KELVOR_POSIX_HANDLES_H

#include "posix/win32.h"

enum {
    kHandleFileFind = 8,
    kHandleProcess = 16,
};

// The first member of every handle object. The registry holds one reference, a child handle
// one on its parent, and each call in progress one.
struct HandleHeader {
    int type;
    int refs;
    HandleHeader* parent;
    // Called with the registry locked when the handle is closed while calls may be using it:
    // must only wake them (shutdown a socket), never block. May be NULL.
    void (*abort)(HandleHeader*);
    // Frees the object once nobody refers to it any more.
    void (*destroy)(HandleHeader*);
};

// Registers `h` (destroy must be set) under `parent` (or NULL); the handle is `h` itself.
void HandleRegister(HandleHeader* h, int type, HandleHeader* parent);

// The live handle `handle` when its type is in `typeMask`, with a reference for the caller;
// else NULL with ERROR_INVALID_HANDLE (unknown) or `wrongTypeError` as the last error.
HandleHeader* HandleAcquire(void* handle, int typeMask, DWORD wrongTypeError);
void HandleRelease(HandleHeader* h);

// Closes `handle` and every handle below it: they become invalid at once and are freed when
// their last call returns. FALSE with the last error set like HandleAcquire.
BOOL HandleClose(void* handle, int typeMask, DWORD wrongTypeError);

#endif
