// The registry of live handles the POSIX layer hands out: every handle is validated against it,
// tagged with its type, and freed only when its last user lets go.
#ifndef KELVOR_POSIX_HANDLES_H
#define KELVOR_POSIX_HANDLES_H

#include "posix/win32.h"

enum {
    kHandleFileFind = 8,
    kHandleProcess = 16,
};

// The first member of every handle object. The registry holds one reference and each call in
// progress one.
struct HandleHeader {
    int type;
    int refs;
    // Frees the object once nobody refers to it any more.
    void (*destroy)(HandleHeader*);
};

// Registers `h` (destroy must be set); the handle is `h` itself.
void HandleRegister(HandleHeader* h, int type);

// The live handle `handle` when its type is in `typeMask`, with a reference for the caller;
// else NULL with ERROR_INVALID_HANDLE (unknown) or `wrongTypeError` as the last error.
HandleHeader* HandleAcquire(void* handle, int typeMask, DWORD wrongTypeError);
void HandleRelease(HandleHeader* h);

// Closes `handle`: it becomes invalid at once and is freed when its last call returns. FALSE
// with the last error set like HandleAcquire.
BOOL HandleClose(void* handle, int typeMask, DWORD wrongTypeError);

#endif
