// An operator new that fails on request, for the out-of-memory tests (failing_new.cpp replaces
// the program's operator new and delete).
#ifndef KELVOR_TESTS_FTPC_FAILING_NEW_H
#define KELVOR_TESTS_FTPC_FAILING_NEW_H

#include <stddef.h>

#include <atomic>

// Allocations left before one throws std::bad_alloc (-1: none does), and a size above which
// every one throws (0: none).
extern std::atomic<long> g_allocationsLeft;
extern std::atomic<size_t> g_failAbove;

#endif
