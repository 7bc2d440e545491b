// Ordering a directory's entries by name, case-insensitively.
#ifndef KELVOR_LISTING_NAME_SORT_H
#define KELVOR_LISTING_NAME_SORT_H

#include <stdint.h>

#include "platform/platform.h"

// Puts `entries` in exactly the order the exchange sort below leaves them, ties included,
// in O(n log n).
void SortEntriesByName(WIN32_FIND_DATAA** entries, uint32_t count);

// The reference exchange sort: for i < j, swap when entry i compares greater than entry j.
// Quadratic; kept for tests and benchmarks.
void ExchangeSortEntries(WIN32_FIND_DATAA** entries, uint32_t count);

#endif
