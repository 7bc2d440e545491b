// The program's operator new and delete, over malloc and free, failing when failing_new.h asks.
// A file of its own, so that no call site sees both sides and takes them for a mismatch.
#include "tests/ftpc/failing_new.h"

#include <stdlib.h>

#include <new>

std::atomic<long> g_allocationsLeft{-1};
std::atomic<size_t> g_failAbove{0};

void* operator new(size_t size) {
    size_t above = g_failAbove.load();
    if ((g_allocationsLeft.load() >= 0 && g_allocationsLeft.fetch_sub(1) == 0) ||
        (above && size > above))
        throw std::bad_alloc();
    void* p = malloc(size ? size : 1);
    if (!p) throw std::bad_alloc();
    return p;
}

void operator delete(void* p) noexcept { free(p); }
void operator delete(void* p, size_t) noexcept { free(p); }
