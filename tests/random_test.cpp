/*
 * Checks my_srand and my_rand against fixed answers, so changed arithmetic cannot pass unnoticed.
 * Draw reseeds before it collects, which frees every test from whatever the shared generator state
 * was before.
 */
#include <gtest/gtest.h>

#include <vector>

#include "base/random.h"

namespace {

std::vector<int> Draw(unsigned int seed, int n) {
    my_srand(seed);
    std::vector<int> r;
    for (int i = 0; i < n; i++) r.push_back(my_rand());
    return r;
}

TEST(MyRand, KnownSequencesForSeeds) {
    EXPECT_EQ(Draw(0, 8), (std::vector<int>{5484, 28455, 926, 9374, 22989, 10727, 59073, 65183}));
    EXPECT_EQ(Draw(1, 5), (std::vector<int>{30430, 13723, 42915, 23300, 52341}));
    EXPECT_EQ(Draw(4660, 5), (std::vector<int>{19117, 43889, 24723, 29297, 6280}));
}

TEST(MyRand, OnlyTheLowSixteenBitsOfTheSeedCount) {
    EXPECT_EQ(Draw(65536, 20), Draw(0, 20));
    // Both seeds end in the bits 0x1234.
    EXPECT_EQ(Draw(0x12341234u, 20), Draw(0x1234, 20));
    // Swapped bytes must give another sequence.
    EXPECT_NE(Draw(0x0100, 20), Draw(0x0001, 20));
}

TEST(MyRand, ReseedingRestartsAndAnswersStayInRange) {
    std::vector<int> first = Draw(77, 1000);
    EXPECT_EQ(Draw(77, 1000), first);
    for (int r : first) {
        EXPECT_GE(r, 0);
        EXPECT_LE(r, 65535);
    }
}

}  // namespace
