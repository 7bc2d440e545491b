// Name sorting that reproduces the exchange sort's order without its quadratic cost.
//
// Why this works: at step i the exchange sort swaps along the chain of strict prefix minima
// of entries i..n-1, each record moving to the next record's slot. Seen from one class of
// equal names K, only K's members and the entries smaller than K ("s") matter: every step
// removes one "s", and when a member of K leads, it takes the place of the first "s" instead.
// So each "s" met rotates the members gathered so far by one (front to back), and the final
// order of K is that queue after all entries smaller than K have been consumed.
#include "listing/name_sort.h"

#include <algorithm>
#include <deque>
#include <vector>

static int CompareNames(const WIN32_FIND_DATAA* a, const WIN32_FIND_DATAA* b)
{
    return lstrcmpiA(a->cFileName, b->cFileName);
}

void ExchangeSortEntries(WIN32_FIND_DATAA** entries, uint32_t count)
{
    for (uint32_t i = 0; i + 1 < count; i++) {
        for (uint32_t j = i + 1; j < count; j++) {
            if (CompareNames(entries[i], entries[j]) > 0) {
                WIN32_FIND_DATAA* t = entries[i];
                entries[i] = entries[j];
                entries[j] = t;
            }
        }
    }
}

// Moves the front to the back, `steps` times (modulo the length).
static void RotateLeft(std::deque<uint32_t>* queue, size_t steps)
{
    for (size_t r = steps % queue->size(); r > 0; r--) {
        queue->push_back(queue->front());
        queue->pop_front();
    }
}

void SortNamesOrder(const char* const* names, uint32_t count, uint32_t* orderOut)
{
    for (uint32_t i = 0; i < count; i++)
        orderOut[i] = i;
    if (count < 2)
        return;
    auto compare = [names](uint32_t a, uint32_t b) { return lstrcmpiA(names[a], names[b]); };
    std::vector<uint32_t> order(orderOut, orderOut + count);
    std::stable_sort(order.begin(), order.end(),
                     [&compare](uint32_t a, uint32_t b) { return compare(a, b) < 0; });

    // Classes of equal names: rank per original index, start of each class in sorted order.
    std::vector<uint32_t> rank(count);
    std::vector<uint32_t> classStart;
    bool ties = false;
    for (uint32_t k = 0; k < count; k++) {
        if (k == 0 || compare(order[k - 1], order[k]) != 0)
            classStart.push_back(k);
        else
            ties = true;
        rank[order[k]] = (uint32_t)classStart.size() - 1;
    }
    if (!ties) {
        std::copy(order.begin(), order.end(), orderOut);
        return;
    }

    // smallerBefore[p]: entries before p whose name is smaller (Fenwick tree over ranks).
    uint32_t classes = (uint32_t)classStart.size();
    std::vector<uint32_t> tree(classes + 1, 0);
    std::vector<uint32_t> smallerBefore(count);
    for (uint32_t p = 0; p < count; p++) {
        uint32_t sum = 0;
        for (uint32_t i = rank[p]; i > 0; i -= i & (0u - i))
            sum += tree[i];
        smallerBefore[p] = sum;
        for (uint32_t i = rank[p] + 1; i <= classes; i += i & (0u - i))
            tree[i]++;
    }

    std::deque<uint32_t> queue;  // one queue, reused: most classes hold a single name
    for (uint32_t g = 0; g < classes; g++) {
        uint32_t begin = classStart[g];
        uint32_t end = g + 1 < classes ? classStart[g + 1] : count;
        if (end - begin == 1) {
            orderOut[begin] = order[begin];
            continue;
        }
        queue.clear();
        uint32_t consumed = 0;
        for (uint32_t k = begin; k < end; k++) {
            uint32_t p = order[k];  // the stable sort left each class in its original order
            if (!queue.empty())
                RotateLeft(&queue, smallerBefore[p] - consumed);
            consumed = smallerBefore[p];
            queue.push_back(p);
        }
        RotateLeft(&queue, begin - consumed);  // the smaller entries after the last member
        for (uint32_t p : queue)
            orderOut[begin++] = p;
    }
}

void SortEntriesByName(WIN32_FIND_DATAA** entries, uint32_t count)
{
    std::vector<const char*> names(count);
    for (uint32_t i = 0; i < count; i++)
        names[i] = entries[i]->cFileName;
    std::vector<uint32_t> order(count);
    SortNamesOrder(names.data(), count, order.data());
    std::vector<WIN32_FIND_DATAA*> sorted(count);
    for (uint32_t k = 0; k < count; k++)
        sorted[k] = entries[order[k]];
    std::copy(sorted.begin(), sorted.end(), entries);
}
