#include "toolkit/StartCodes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <random>
#include <vector>

namespace {

// Bytes 0x55 with zeros at the given places; no more bytes than the search may read (up to d[Last]) and the
// zeros need, so that a read past them shows under ASan.
std::vector<uint8_t> WithZeros(int Last, std::initializer_list<int> Zeros)
{
    int size = Last + 1;
    for (int z : Zeros)
        size = std::max(size, z + 1);
    std::vector<uint8_t> d(static_cast<size_t>(size), 0x55);
    for (int z : Zeros)
        d[static_cast<size_t>(z)] = 0;
    return d;
}

int ZeroPairByBytes(const std::vector<uint8_t>& d, int From, int Last)
{
    for (int x = From; x < Last; ++x)
        if (d[static_cast<size_t>(x)] == 0 && d[static_cast<size_t>(x) + 1] == 0)
            return x;
    return Last;
}

} // namespace

TEST(StartCodes, ZeroPairAtTheEdgesOfTheSearch)
{
    struct Case {
        const char* what;
        std::initializer_list<int> zeros;
        int from;
        int last;
        int expected;
    } cases[] = {
        {"none", {}, 0, 299, 299},
        {"single zeros only", {3, 70, 140, 200, 298}, 0, 299, 299},
        {"at the first place", {0, 1}, 0, 299, 0},
        {"before the first place", {9, 10}, 10, 299, 299},
        {"the first of a run of three", {100, 101, 102}, 0, 299, 100},
        // A step of 64 places from From: a pair inside it, one across its end, one at the next step's start.
        {"at the end of a step", {62, 63}, 0, 299, 62},
        {"across two steps", {63, 64}, 0, 299, 63},
        {"at the start of a step", {64, 65}, 0, 299, 64},
        {"across two steps from an odd start", {69, 70}, 7, 299, 69},
        {"behind an earlier single zero of the same step", {30, 50, 51}, 0, 299, 50},
        // The last place looks at d[Last]; a pair that begins at Last is outside.
        {"at the last place", {297, 298}, 0, 298, 297},
        {"at Last", {298, 299}, 0, 298, 298},
        {"at the last place of a search that fills whole steps", {127, 128}, 0, 128, 127},
        {"empty search", {5, 6}, 5, 5, 5},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> d = WithZeros(c.last, c.zeros);
        EXPECT_EQ(FindZeroPair(d.data(), c.from, c.last), c.expected) << c.what;
    }
}

TEST(StartCodes, ZeroPairsOfCodedLookingData)
{
    // Sparse zeros with now and then a pair, as coded video has them, searched from every place to the next
    // pair as the frame readers walk their data.
    std::mt19937 random(46);
    for (int round = 0; round < 20; ++round) {
        const int size = 200 + static_cast<int>(random() % 900);
        std::vector<uint8_t> d(static_cast<size_t>(size));
        for (uint8_t& b : d)
            b = random() % 40 == 0 ? 0 : static_cast<uint8_t>(1 + random() % 255);
        const int last = size - 1;
        for (int from = 0; from <= last; from += 1 + static_cast<int>(random() % 7)) {
            ASSERT_EQ(FindZeroPair(d.data(), from, last), ZeroPairByBytes(d, from, last)) << "round " << round << " from " << from;
        }
    }
}
