// Median selection: the selected element and the partition must match a full
// sort, and the permutation left behind must be the documented one, because
// it fixes the insertion order of the breadth-first median split.
#include "Trilace/NthElement.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

using Trilace::V2d;
using Trilace::VertexIndex;
using Trilace::detail::less_than_x;
using Trilace::detail::less_than_y;
using Trilace::detail::PointRecord;

namespace
{

typedef std::vector<V2d<double>> Points;
// Read as a permutation: entry k is the input position of the record that ended up at place k, so
// {2, 0, 1} means that input 2 came first.
typedef std::vector<VertexIndex> Indices;

// Each y is minus the index, so y falls while the index grows. Points with equal x therefore stand
// in descending y order, and the tests that expect equal values to stay put would fail if the
// comparison by x also looked at y.
Points pointsWithX(const std::vector<double>& xs)
{
    Points out;
    for(std::size_t i = 0; i < xs.size(); ++i)
        out.push_back(V2d<double>::make(xs[i], -double(i)));
    return out;
}

Indices identity(const std::size_t n)
{
    Indices out(n);
    for(std::size_t i = 0; i < n; ++i)
        out[i] = VertexIndex(i);
    return out;
}

typedef std::vector<PointRecord<double>> Records;

// Tags each point with its input position. The tag travels with the record, which is how
// indicesOf() can read the permutation back after a selection.
Records recordsOf(const Points& points)
{
    Records out;
    for(std::size_t i = 0; i < points.size(); ++i)
        out.push_back({points[i].x, points[i].y, VertexIndex(i)});
    return out;
}

Indices indicesOf(const Records& records)
{
    Indices out;
    for(const PointRecord<double>& r : records)
        out.push_back(r.index);
    return out;
}

// Selects on a fresh copy of the records, so the caller's points keep their order and the returned
// indices can be used to look them up. An nth equal to the size is allowed and passes the end
// iterator as the position to select.
Indices selectByX(const Points& points, const std::size_t nth)
{
    Records records = recordsOf(points);
    Trilace::detail::nth_element(records.begin(), records.begin() + nth, records.end(),
                                 less_than_x<double>());
    return indicesOf(records);
}

/// What a full sort puts at nth, and nothing on the wrong side of it.
void expectSelected(const Points& points, const Indices& idx, const std::size_t nth)
{
    std::vector<double> sorted;
    for(const V2d<double>& p : points)
        sorted.push_back(p.x);
    std::sort(sorted.begin(), sorted.end());

    Indices seen = idx;
    std::sort(seen.begin(), seen.end());
    // Must come before the lookups below: once the indices are known to be 0 to n-1, each once,
    // points[idx[i]] cannot run out of bounds. A failed ASSERT leaves only this function, so the
    // calling test goes on with its next input.
    ASSERT_EQ(seen, identity(points.size())) << "not a permutation";
    // With nth at the end no element is selected, so being a permutation is all that can be
    // checked. Empty input also leaves here, before idx[nth] is read.
    if(nth == idx.size()) return;
    const double pivot = points[idx[nth]].x;
    ASSERT_EQ(pivot, sorted[nth]) << "nth " << nth;
    // Values equal to the pivot may lie on either side, hence the non-strict comparisons here and
    // below.
    for(std::size_t i = 0; i < nth; ++i)
        ASSERT_LE(points[idx[i]].x, pivot) << "position " << i << ", nth " << nth;
    for(std::size_t i = nth + 1; i < idx.size(); ++i)
        ASSERT_GE(points[idx[i]].x, pivot) << "position " << i << ", nth " << nth;
}

// Draws whole numbers from 0 to distinct - 1, so a small count forces ties and a count of 1 makes
// all values equal. The standard leaves the distribution's algorithm open, so the values can
// differ between libraries. That is fine for comparing with a sort, but not for comparing with
// stored hashes.
std::vector<double> randomValues(const std::size_t n, const int distinct,
                                 std::mt19937_64& rng)
{
    std::uniform_int_distribution<int> u(0, distinct - 1);
    std::vector<double> out;
    for(std::size_t i = 0; i < n; ++i)
        out.push_back(u(rng));
    return out;
}

} // namespace

TEST(NthElement, SelectsWhatSortWouldOnRandomDataWithTies)
{
    std::mt19937_64 rng(42);
    const int distinctCounts[] = {1, 2, 3, 10, 1000000};
    for(const int distinct : distinctCounts)
    {
        for(int rep = 0; rep < 400; ++rep)
        {
            // The first 300 rounds run through sizes 0 to 59 five times; the last 100 use sizes
            // 800 (rep 300) to 899 (rep 399).
            const std::size_t n = rep < 300 ? rep % 60 : 500 + rep;
            const Points points = pointsWithX(randomValues(n, distinct, rng));
            // The modulus is n + 1 so that nth can also be the end position. Empty input takes 0
            // without drawing from the generator.
            const std::size_t nth = n == 0 ? 0 : rng() % (n + 1);
            expectSelected(points, selectByX(points, nth), nth);
        }
    }
}

TEST(NthElement, SelectsWhatSortWouldOnOrderedAndEqualInputs)
{
    const std::size_t n = 257;
    std::vector<double> ascending, descending, equal, organPipe, sawtooth;
    for(std::size_t i = 0; i < n; ++i)
    {
        ascending.push_back(double(i));
        descending.push_back(double(n - i));
        equal.push_back(5.0);
        // Rises from 0 to 128 at i = 128 and falls back to 0 at i = 256, so every value but the
        // peak occurs twice, at mirrored places.
        organPipe.push_back(double(std::min(i, n - 1 - i)));
        sawtooth.push_back(double(i % 8));
    }
    const std::vector<double>* inputs[] = {&ascending, &descending, &equal, &organPipe,
                                           &sawtooth};
    for(const std::vector<double>* xs : inputs)
    {
        const Points points = pointsWithX(*xs);
        for(std::size_t nth = 0; nth <= n; ++nth)
            expectSelected(points, selectByX(points, nth), nth);
    }
}

// Both inputs are longer than the 7 elements that the selection sort handles, so the partitioning
// code has to leave them alone too.
TEST(NthElement, SortedOrEqualInputIsLeftInPlace)
{
    const Points ascending = pointsWithX({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
    const Points equal = pointsWithX(std::vector<double>(40, 3.0));
    for(std::size_t nth = 0; nth <= 12; ++nth)
        EXPECT_EQ(selectByX(ascending, nth), identity(12));
    for(std::size_t nth = 0; nth <= 40; ++nth)
        EXPECT_EQ(selectByX(equal, nth), identity(40));
}

/*
 * Exact permutations, cross-checked against an independent implementation
 * of the same median-of-three quickselect. They cover the selection sort
 * (length <= 7), the pass used when the median is the minimum, and the
 * ordinary partition with ties.
 */
TEST(NthElement, LeavesTheDocumentedPermutation)
{
    struct Case
    {
        std::vector<double> xs;
        std::size_t nth;
        Indices expected;
    };
    // The first case traced by hand, as value(index): the first 0 is at place 4 and swaps with
    // place 0, and the other 0, at place 6, swaps with place 1. The first remaining 1 is index 3,
    // which swaps into place 2, then index 1 swaps into place 3. That leaves 4 6 3 1 0 5 2. Taking
    // the first of equal minima matters here. The third and fourth cases share their values but
    // not nth: their last two entries differ because selecting place 2 leaves the 7 ahead of the
    // 5.
    const Case cases[] = {
        {{2, 1, 2, 1, 0, 2, 0}, 3, {4, 6, 3, 1, 0, 5, 2}},
        {{3, 1, 4, 1, 5, 9, 2, 6, 5}, 4, {1, 3, 6, 0, 2, 4, 5, 7, 8}},
        {{0, 5, 0, 0, 7, 0, 0, 3, 0, 0}, 2, {0, 9, 2, 3, 8, 5, 6, 7, 4, 1}},
        {{0, 5, 0, 0, 7, 0, 0, 3, 0, 0}, 8, {0, 9, 2, 3, 8, 5, 6, 7, 1, 4}},
        {{11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0},
         6,
         {11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0}},
        {{4, 4, 1, 4, 2, 4, 4, 3, 4, 0, 4, 4, 4, 1, 4, 4},
         8,
         {13, 9, 2, 7, 4, 5, 6, 3, 8, 1, 10, 11, 12, 0, 14, 15}},
        {{8, 1, 6, 3, 3, 7, 2, 9, 0, 5, 4, 3, 8, 1, 6, 2, 7, 5, 9, 0},
         10,
         {19, 1, 15, 3, 4, 13, 6, 11, 8, 10, 9, 17, 2, 5, 14, 12, 16, 7, 18, 0}},
    };
    for(const Case& c : cases)
        EXPECT_EQ(selectByX(pointsWithX(c.xs), c.nth), c.expected) << "nth " << c.nth;
}

/*
 * The permutation on ranges long enough for the partition's block-wise
 * swaps, against hashes of what the element-by-element partition left on the
 * same inputs: values with many ties (2 or 7 distinct), some, and none, and
 * the selected position in the middle, low and last.
 */
TEST(NthElement, LongRangesLeaveTheElementwisePartitionsPermutation)
{
    // The hash stands for the whole order of the indices after the selection, so a mismatch shows
    // that the permutation changed but not where.
    struct Case
    {
        std::size_t n;
        std::uint64_t distinct; // 0: drawn from 2^53 values
        std::size_t nth;
        std::uint64_t hash;
    };
    const Case cases[] = {
        {200, 2, 100, 0x8a29d90ec68cbdffull},
        {200, 2, 28, 0x8a29d90ec68cbdffull},
        {200, 2, 199, 0x8a29d90ec68cbdffull},
        {200, 7, 100, 0xc8069391f871f569ull},
        {200, 7, 28, 0x30684b996a0e105bull},
        {200, 7, 199, 0xbd4b2d5e6a436557ull},
        {200, 1000, 100, 0x78ac0ce140ca6f1bull},
        {200, 1000, 28, 0xd52250f048a745d3ull},
        {200, 1000, 199, 0xd528b3cc434b0bd3ull},
        {200, 0, 100, 0x2238e739c6f2e91dull},
        {200, 0, 28, 0x6d9e70483df64c7dull},
        {200, 0, 199, 0x41d5f4114579049full},
        {1000, 2, 500, 0xdaf60ad78c946a45ull},
        {1000, 2, 142, 0xdaf60ad78c946a45ull},
        {1000, 2, 999, 0xdaf60ad78c946a45ull},
        {1000, 7, 500, 0x612dfa3977323565ull},
        {1000, 7, 142, 0x5c2b4d91dbccede5ull},
        {1000, 7, 999, 0xf93d382769427ccdull},
        {1000, 1000, 500, 0xba357953ccf9ee95ull},
        {1000, 1000, 142, 0x374b84840318e61full},
        {1000, 1000, 999, 0x586b31f570d0969bull},
        {1000, 0, 500, 0x0597ae63996ac325ull},
        {1000, 0, 142, 0xadcf1aea593a18cdull},
        {1000, 0, 999, 0xefa0d3ec669669cdull},
        {100000, 2, 50000, 0x9f1e0e60973328afull},
        {100000, 2, 14285, 0x9f1e0e60973328afull},
        {100000, 2, 99999, 0x9f1e0e60973328afull},
        {100000, 7, 50000, 0x8613cf6a514dad91ull},
        {100000, 7, 14285, 0x8dd048e2b5385ce3ull},
        {100000, 7, 99999, 0xc3d63e63fc754f65ull},
        {100000, 1000, 50000, 0x33b4db84c864d8cbull},
        {100000, 1000, 14285, 0x1bf790742037aec9ull},
        {100000, 1000, 99999, 0x10db9aaf347423fdull},
        {100000, 0, 50000, 0xcb015717535c4a3full},
        {100000, 0, 14285, 0xc1d219a1410be3ddull},
        {100000, 0, 99999, 0x21b8d94daf4faa9dull},
    };
    for(const Case& c : cases)
    {
        // The seed leaves nth out, so the rows that differ only in nth select from the same input;
        // for n = 200 and distinct = 7 it is 6207. The values come from the raw generator, whose
        // output the standard fixes, and not from a distribution, so the stored hashes do not
        // depend on the library.
        std::mt19937_64 rng(c.n * 31 + c.distinct);
        Records records;
        for(std::size_t i = 0; i < c.n; ++i)
        {
            const std::uint64_t draw = rng();
            // Dropping 11 of the 64 bits leaves 53, which a double holds exactly, so the
            // conversion does not round and cannot create ties.
            const double x =
                c.distinct ? double(draw % c.distinct) : double(draw >> 11);
            records.push_back({x, -double(i), VertexIndex(i)});
        }
        Trilace::detail::nth_element(records.begin(), records.begin() + c.nth,
                                     records.end(), less_than_x<double>());
        // Each index is folded in whole, in one step, and the product wraps modulo 2^64.
        // Multiplying between the steps makes the result depend on the order. Changing the start
        // value, the factor or the folding invalidates every hash in the table.
        std::uint64_t hash = 1469598103934665603ull; // FNV-1a over the indices
        for(const PointRecord<double>& r : records)
        {
            hash ^= r.index;
            hash *= 1099511628211ull;
        }
        EXPECT_EQ(hash, c.hash)
            << c.n << " values, " << c.distinct << " distinct, nth " << c.nth;
    }
}

TEST(NthElement, SameInputGivesSamePermutation)
{
    std::mt19937_64 rng(9);
    // With 5000 values from only 50 there are about 100 ties per value, so many different
    // permutations would be valid selections.
    const Points points = pointsWithX(randomValues(5000, 50, rng));
    const Indices first = selectByX(points, 2500);
    for(int run = 0; run < 3; ++run)
        EXPECT_EQ(selectByX(points, 2500), first);
}

TEST(NthElement, WorksOnSubRangesWithEitherAxis)
{
    std::mt19937_64 rng(21);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    Points points;
    for(int i = 0; i < 300; ++i)
        points.push_back(V2d<double>::make(u(rng), u(rng)));
    Records records = recordsOf(points);
    // Selects place 150 of the range from 50 to 250, which is place 100 counted from the start of
    // the range; hence ys[100] below.
    Trilace::detail::nth_element(records.begin() + 50, records.begin() + 150,
                                 records.begin() + 250, less_than_y<double>());
    Indices idx = indicesOf(records);
    const Indices::iterator begin = idx.begin() + 50, end = idx.begin() + 250;
    const Indices::iterator mid = begin + (end - begin) / 2;

    for(std::size_t i = 0; i < 50; ++i)
        EXPECT_EQ(idx[i], i) << "outside the range";
    for(std::size_t i = 250; i < idx.size(); ++i)
        EXPECT_EQ(idx[i], i) << "outside the range";
    std::vector<double> ys;
    for(Indices::iterator it = begin; it != end; ++it)
        ys.push_back(points[*it].y);
    std::sort(ys.begin(), ys.end());
    EXPECT_EQ(points[*mid].y, ys[100]);
    for(Indices::iterator it = begin; it != mid; ++it)
        EXPECT_LE(points[*it].y, points[*mid].y);
    for(Indices::iterator it = mid + 1; it != end; ++it)
        EXPECT_GE(points[*it].y, points[*mid].y);
}

namespace
{

/// The kd-tree arrangement as the insertion order used to make it: ranges
/// split breadth first, each at its middle along its box's longer side.
Records arrangedBreadthFirst(Records records, const Trilace::Box2d<double>& box)
{
    // Covers the records from begin up to but not including end. The box is the region left by the
    // splits above it, not the tight bounds of its records.
    struct Range
    {
        std::size_t begin, end;
        Trilace::Box2d<double> box;
    };
    // Ranges are appended and visited by position, never removed, so all ranges of one level are
    // split before any of the next.
    std::vector<Range> queue(1, Range{0, records.size(), box});
    for(std::size_t next = 0; next < queue.size(); ++next)
    {
        // Has to be a copy: the push_back calls below can reallocate the queue, which would leave
        // a reference dangling.
        const Range r = queue[next];
        // Nothing to split in zero or one record. Splitting two records gives an empty upper
        // range, which ends here. With no records at all, this also keeps the extents of an empty
        // box from being used.
        if(r.end - r.begin < 2) continue;
        const std::size_t mid = r.begin + (r.end - r.begin) / 2;
        // A tie goes to x. A 40 by 20 box split at x = 20 gives two 20 by 20 boxes, which are both
        // split along x again.
        const bool alongX = r.box.max.x - r.box.min.x >= r.box.max.y - r.box.min.y;
        if(alongX)
            Trilace::detail::nth_element(records.begin() + r.begin,
                                         records.begin() + mid, records.begin() + r.end,
                                         less_than_x<double>());
        else
            Trilace::detail::nth_element(records.begin() + r.begin,
                                         records.begin() + mid, records.begin() + r.end,
                                         less_than_y<double>());
        // Readable only after the selection, which puts the median record at mid. That record
        // belongs to neither half: 10 records split into 0 to 4 and 6 to 9, around 5.
        const double split = alongX ? records[mid].x : records[mid].y;
        Range lower{r.begin, mid, r.box}, upper{mid + 1, r.end, r.box};
        (alongX ? lower.box.max.x : lower.box.max.y) = split;
        (alongX ? upper.box.min.x : upper.box.min.y) = split;
        queue.push_back(lower);
        queue.push_back(upper);
    }
    return records;
}

} // namespace

/// Any number of threads, and splitting depth first, must leave the records
/// where the breadth-first splits do: the insertion order depends on it. Ties
/// (points on a coarse lattice) make the selection's permutation matter.
TEST(NthElement, KDTreeArrangementIsTheBreadthFirstOneForAnyThreadCount)
{
    std::mt19937_64 rng(5);
    for(const std::size_t n : {0, 1, 2, 3, 10, 1000, 9000, 40000})
    {
        for(const bool lattice : {false, true})
        {
            std::uniform_real_distribution<double> u(0.0, 1.0);
            // The lattice has 41 x 41 = 1681 places, so the runs with 9000 and 40000 points are
            // certain to hold exact duplicates as well as ties on one axis.
            std::uniform_int_distribution<int> cell(0, 40);
            Points points;
            for(std::size_t i = 0; i < n; ++i)
                points.push_back(lattice ? V2d<double>::make(cell(rng), 0.5 * cell(rng))
                                         : V2d<double>::make(u(rng), 3 * u(rng)));
            Trilace::Box2d<double> box = Trilace::Box2d<double>::empty();
            for(const V2d<double>& p : points)
                box.envelopPoint(p.x, p.y);
            // Computed once per point set and shared by all thread counts. It calls nth_element
            // itself, so a changed selection moves this expectation too; the fixed permutations
            // are pinned by the tests above.
            const Indices expected =
                indicesOf(arrangedBreadthFirst(recordsOf(points), box));
            for(const unsigned threads : {1u, 2u, 3u, 4u})
            {
                // A fresh copy in input order for each thread count, since the arrangement is made
                // in place and the result depends on the starting order.
                Records records = recordsOf(points);
                Trilace::detail::arrangeAsKDTree(records, box, threads);
                EXPECT_EQ(indicesOf(records), expected)
                    << n << " points, lattice " << lattice << ", " << threads
                    << " threads";
            }
        }
    }
}
