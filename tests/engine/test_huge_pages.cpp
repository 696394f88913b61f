/*
 * Grows filled and empty vectors through makeRoomLarge and reserveLarge and checks that values and
 * size stay as they were, with an ordinary push_back as the reference for the new capacity.
 */
#include "Trilace/HugePages.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

TEST(HugePages, GrowingKeepsTheValuesAndDoublesAsPushBackWould)
{
    std::vector<int> grown(1000);
    std::iota(grown.begin(), grown.end(), 7);
    std::vector<int> pushed = grown;
    grown.shrink_to_fit();
    pushed.shrink_to_fit();

    Trilace::makeRoomLarge(grown, 1);
    // The push forces a full vector to reallocate, and pop_back then restores the size without
    // giving capacity back.
    pushed.push_back(0);
    pushed.pop_back();
    EXPECT_EQ(grown, pushed);
    EXPECT_EQ(grown.capacity(), pushed.capacity());

    // Room already there: nothing moves.
    const int* before = grown.data();
    Trilace::makeRoomLarge(grown, 5);
    EXPECT_EQ(grown.data(), before);

    // A filled vector reserved past its capacity keeps its values.
    Trilace::reserveLarge(grown, 1 << 20);
    EXPECT_EQ(grown, pushed);
    EXPECT_GE(grown.capacity(), std::size_t(1) << 20);

    std::vector<int> empty;
    Trilace::makeRoomLarge(empty, 3);
    EXPECT_GE(empty.capacity(), 3u);
    EXPECT_TRUE(empty.empty());
}
