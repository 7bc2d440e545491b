// Name sorting of one directory: the exchange sort against the order-preserving fast sort.
#include <benchmark/benchmark.h>
#include <string.h>

#include <random>
#include <vector>

#include "listing/name_sort.h"

// Times both sorts on the same made-up directory records: Directory builds them from a fixed seed,
// so each run sees equal input, and Run sorts pointers to them, with the flag from the registered
// benchmarks choosing the sort.
static std::vector<WIN32_FIND_DATAA> Directory(size_t n)
{
    std::mt19937 rng(42);
    std::vector<WIN32_FIND_DATAA> records(n);
    for (size_t i = 0; i < n; i++) {
        memset(&records[i], 0, sizeof records[i]);
        // ordinary names, a few case-only duplicates
        snprintf(records[i].cFileName, sizeof records[i].cFileName, "%s%07u.txt",
                 rng() % 50 ? "file" : "FILE", (unsigned)(rng() % (n * 4)));
    }
    return records;
}

static void Run(benchmark::State& state, bool fast)
{
    auto records = Directory((size_t)state.range(0));
    std::vector<WIN32_FIND_DATAA*> slots;
    for (auto _ : state) {
        state.PauseTiming();
        // The sort reorders the slots, not the records, so the slots are refilled in record order
        // outside the timed part. Without this, each iteration after the first would be timed on
        // input already in order.
        slots.clear();
        for (auto& r : records)
            slots.push_back(&r);
        state.ResumeTiming();
        if (fast)
            SortEntriesByName(slots.data(), (uint32_t)slots.size());
        else
            ExchangeSortEntries(slots.data(), (uint32_t)slots.size());
        benchmark::DoNotOptimize(slots.data());
    }
}

static void BM_ExchangeSort(benchmark::State& state) { Run(state, false); }
static void BM_FastSort(benchmark::State& state) { Run(state, true); }

BENCHMARK(BM_ExchangeSort)->Arg(10240)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_FastSort)->Arg(10240)->Arg(100000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
