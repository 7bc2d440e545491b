// Ordering a directory's entries by name, case-insensitively.
#ifndef KELVOR_LISTING_NAME_SORT_H
#define KELVOR_LISTING_NAME_SORT_H

#include <stdint.h>

#include "platform/platform.h"

// The order in which the exchange sort below leaves `names`, ties included, in O(n log n):
// orderOut[k] is the index of the name that ends up at place k.
void SortNamesOrder(const char* const* names, uint32_t count, uint32_t* orderOut);

// Puts `entries` in exactly the order the exchange sort below leaves them, ties included,
// in O(n log n).
void SortEntriesByName(WIN32_FIND_DATAA** entries, uint32_t count);

// The reference exchange sort: for i < j, swap when entry i compares greater than entry j.
// Quadratic; kept for tests and benchmarks.
void ExchangeSortEntries(WIN32_FIND_DATAA** entries, uint32_t count);

#endif
