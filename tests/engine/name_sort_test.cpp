// The fast name sort must leave exactly the exchange sort's order, ties included.
#include <gtest/gtest.h>
#include <string.h>

#include <random>
#include <string>
#include <vector>

#include "listing/name_sort.h"

// Checks that SortEntriesByName orders entries just as ExchangeSortEntries does, which serves as
// the reference. Records builds zeroed find records that carry their input position, and Order
// sorts pointers to them by either routine and returns those positions, so entries with equal
// names can still be told apart. The tests run from small cases with written-out results to random
// lists full of names that differ only in case.
static std::vector<WIN32_FIND_DATAA> Records(const std::vector<std::string>& names)
{
    std::vector<WIN32_FIND_DATAA> records(names.size());
    for (size_t i = 0; i < names.size(); i++) {
        memset(&records[i], 0, sizeof records[i]);
        snprintf(records[i].cFileName, sizeof records[i].cFileName, "%s", names[i].c_str());
        records[i].dwReserved0 = (DWORD)i;  // identity, to tell equal names apart
    }
    return records;
}

// Only the pointers move, so the result lists input positions in sorted order: {"b", "A", "a"}
// gives {1, 2, 0}.
static std::vector<DWORD> Order(std::vector<WIN32_FIND_DATAA>& records, bool fast)
{
    std::vector<WIN32_FIND_DATAA*> slots;
    for (auto& r : records)
        slots.push_back(&r);
    if (fast)
        SortEntriesByName(slots.data(), (uint32_t)slots.size());
    else
        ExchangeSortEntries(slots.data(), (uint32_t)slots.size());
    std::vector<DWORD> ids;
    for (auto* r : slots)
        ids.push_back(r->dwReserved0);
    return ids;
}

TEST(NameSort, CaseTiesKeepTheExchangeOrder)
{
    struct Case {
        const char* id;
        std::vector<std::string> names;
        std::vector<DWORD> expected;
    } cases[] = {
        {"b_A_a", {"b", "A", "a"}, {1, 2, 0}},
        {"a_B_A", {"a", "B", "A"}, {0, 2, 1}},
        {"empty", {}, {}},
        {"one", {"x"}, {0}},
        {"reversed", {"c", "b", "a"}, {2, 1, 0}},
    };
    for (auto& c : cases) {
        auto records = Records(c.names);
        EXPECT_EQ(Order(records, true), c.expected) << c.id;
        auto again = Records(c.names);
        EXPECT_EQ(Order(again, false), c.expected) << c.id << " (reference)";
    }
}

TEST(NameSort, RandomInputsWithManyTiesMatchTheExchangeSort)
{
    // The seed is fixed, so each run tries the same lists and a failing round number can be
    // reproduced.
    std::mt19937 rng(20261220);
    for (int round = 0; round < 3000; round++) {
        int n = (int)(rng() % 40);
        // With an alphabet of 1 and at most two letters, the names are a and aa in varying case. A
        // list may also be empty, as n starts at 0.
        int alphabet = 1 + (int)(rng() % 4);  // few distinct names: many ties
        std::vector<std::string> names;
        for (int i = 0; i < n; i++) {
            std::string name;
            int len = 1 + (int)(rng() % 2);
            for (int k = 0; k < len; k++) {
                char c = (char)('a' + rng() % alphabet);
                if (rng() % 2)
                    c = (char)(c - 'a' + 'A');  // same name in another case
                name += c;
            }
            names.push_back(name);
        }
        auto fast = Records(names);
        auto reference = Records(names);
        ASSERT_EQ(Order(fast, true), Order(reference, false)) << "round " << round;
    }
}

TEST(NameSort, LargeInputWithTiesMatchesTheExchangeSort)
{
    std::mt19937 rng(7);
    std::vector<std::string> names;
    for (int i = 0; i < 3000; i++) {
        // 3000 names drawn from 500 numbers make about six of each, and roughly a third of them
        // start with a capital F.
        std::string name = "f" + std::to_string(rng() % 500);
        if (rng() % 3 == 0)
            name[0] = 'F';
        names.push_back(name);
    }
    auto fast = Records(names);
    auto reference = Records(names);
    EXPECT_EQ(Order(fast, true), Order(reference, false));
}
