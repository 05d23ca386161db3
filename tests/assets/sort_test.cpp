/*
 * Runs sort_heap over small records and checks the outcome in two ways. Lists of keys go through
 * make, which numbers each record by position; after the sort, neighbouring keys must not descend,
 * and the bytes of all records must match a copy taken before, in whatever order. For 0 and 1
 * elements, a comparison that reports a failure when called shows that nothing is compared.
 */
#include "assets/mt.h"
#include "assets/sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Key first, then a payload that tells equal keys apart; 7 bytes in all, so the
// element swap is checked on an odd size.
struct Rec {
    unsigned char key[2];
    unsigned char payload[5];
};
static_assert(sizeof(Rec) == 7);

static int rec_key(const Rec &r)
{
    return r.key[0] << 8 | r.key[1];
}

static int compare_recs(const void *a, const void *b)
{
    // Keys lie in 0..65535, so the difference cannot overflow an int.
    return rec_key(*(const Rec *)a) - rec_key(*(const Rec *)b);
}

static std::vector<Rec> make(const std::vector<int> &keys)
{
    std::vector<Rec> v;
    // The position fills two payload bytes, so records with equal keys still differ, up to 65536
    // of them.
    for (size_t i = 0; i < keys.size(); i++)
        v.push_back({{(unsigned char)(keys[i] >> 8), (unsigned char)keys[i]},
                     {(unsigned char)i, (unsigned char)(i >> 8), 0x5a, 0xa5, 0x3c}});
    return v;
}

static bool same_records(std::vector<Rec> a, std::vector<Rec> b)
{
    auto less = [](const Rec &x, const Rec &y) { return memcmp(&x, &y, sizeof x) < 0; };
    std::sort(a.begin(), a.end(), less);
    std::sort(b.begin(), b.end(), less);
    // Sizes are compared first, so memcmp stays inside both vectors; empty ones are not passed to
    // it.
    return a.size() == b.size() && (a.empty() || !memcmp(a.data(), b.data(), a.size() * sizeof(Rec)));
}

TEST(SortHeap, SortsIntoAscendingOrderKeepingEveryRecord)
{
    std::vector<int> random;
    mt_seed(77);
    // 1000 draws modulo 300 are bound to repeat keys.
    for (int i = 0; i < 1000; i++)
        random.push_back(mt_next() % 300);
    std::vector<int> reversed, equal(50, 9), two;
    for (int i = 200; i > 0; i--)
        reversed.push_back(i);
    for (int i = 0; i < 33; i++)
        two.push_back(i % 2);
    const std::vector<int> cases[] = {{7}, {2, 1}, {1, 2}, {3, 1, 2}, equal, reversed, two, random};
    for (const auto &keys : cases) {
        std::vector<Rec> v = make(keys), before = v;
        sort_heap(v.data(), v.size(), sizeof(Rec), compare_recs);
        for (size_t i = 1; i < v.size(); i++)
            ASSERT_LE(rec_key(v[i - 1]), rec_key(v[i])) << keys.size() << " at " << i;
        EXPECT_TRUE(same_records(v, before)) << keys.size();
    }
}

static int never_called(const void *, const void *)
{
    ADD_FAILURE() << "compare called";
    return 0;
}

TEST(SortHeap, NoneOrOneElementIsLeftAlone)
{
    sort_heap(nullptr, 0, sizeof(Rec), never_called);
    Rec one = make({5})[0], copy = one;
    sort_heap(&one, 1, sizeof(Rec), never_called);
    EXPECT_EQ(memcmp(&one, &copy, sizeof one), 0);
}

} // namespace
