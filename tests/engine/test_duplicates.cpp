// Duplicate points: the mapping must send every point to the first point at
// its exact position, and removal must keep the others in order.
#include "Trilace/Duplicates.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <random>
#include <utility>
#include <vector>

using Trilace::DuplicatesInfo;
using Trilace::V2d;

namespace
{

typedef V2d<double> V2;
typedef std::vector<V2> Points;
typedef std::vector<std::size_t> Indices;
typedef std::vector<std::uint32_t> Mapping;

// NaN compares unequal to everything, itself included, so a point holding it has no equal
// position, not even its own copy.
const double notANumber = std::numeric_limits<double>::quiet_NaN();

V2 pt(const double x, const double y)
{
    return V2::make(x, y);
}

DuplicatesInfo findDuplicates(const Points& points)
{
    return Trilace::FindDuplicates<double>(points.begin(), points.end(),
                                           Trilace::getX_V2d<double>,
                                           Trilace::getY_V2d<double>);
}

// Plain == decides what counts as one position: 0.0 and -0.0 are equal, and a NaN coordinate makes
// the result false even for a point compared with itself.
bool samePosition(const V2& a, const V2& b)
{
    return a.x == b.x && a.y == b.y;
}

/// The definition, computed the slow way: first earlier point at the same
/// position, and the number of distinct positions before it.
DuplicatesInfo quadraticReference(const Points& points)
{
    DuplicatesInfo out;
    // Filled only at first occurrences; the entries of duplicates stay 0 and are never read,
    // because the search below stops at the smallest matching index, which is itself a first
    // occurrence.
    std::vector<std::size_t> firstIndexToNew(points.size());
    std::size_t next = 0;
    for(std::size_t i = 0; i < points.size(); ++i)
    {
        std::size_t earlier = 0;
        // The bound is tested first, so a point without an earlier match, such as any NaN point,
        // stops at earlier == i and counts as new.
        while(earlier < i && !samePosition(points[earlier], points[i]))
            ++earlier;
        if(earlier == i)
        {
            firstIndexToNew[i] = next++;
            out.mapping.push_back(firstIndexToNew[i]);
        }
        else
        {
            out.mapping.push_back(firstIndexToNew[earlier]);
            out.duplicates.push_back(i);
        }
    }
    return out;
}

/// The same definition through an ordered map, for inputs too large for the
/// quadratic one (no NaN: the map's order needs positions equal to themselves).
DuplicatesInfo orderedMapReference(const Points& points)
{
    DuplicatesInfo out;
    // Pairs are ordered with <, which treats 0.0 and -0.0 as equivalent, so signed zeros share a
    // key just as they do under samePosition.
    std::map<std::pair<double, double>, std::uint32_t> firstOf;
    for(std::size_t i = 0; i < points.size(); ++i)
    {
        // The map's size is read before the insertion, so a new position gets the number of
        // distinct positions before it. If the key exists, insert changes nothing and returns the
        // entry with the first point's number.
        const auto inserted =
            firstOf.insert(std::make_pair(std::make_pair(points[i].x, points[i].y),
                                          static_cast<std::uint32_t>(firstOf.size())));
        out.mapping.push_back(inserted.first->second);
        if(!inserted.second) out.duplicates.push_back(i);
    }
    return out;
}

} // namespace

TEST(Duplicates, ListedCases)
{
    struct Case
    {
        const char* name;
        Points points;
        Mapping mapping;
        Indices duplicates;
        Points kept;
    };
    // Mappings count kept points, not input indices: in the last case pt(8, 8) is input 4 but maps
    // to 3, because input 3 was a repeat and took no number.
    const Case cases[] = {
        {"empty", {}, {}, {}, {}},
        {"no repeats",
         {pt(0, 0), pt(1, 0), pt(0, 1)},
         {0, 1, 2},
         {},
         {pt(0, 0), pt(1, 0), pt(0, 1)}},
        {"repeats",
         {pt(1, 2), pt(3, 4), pt(1, 2), pt(1, 2)},
         {0, 1, 0, 0},
         {2, 3},
         {pt(1, 2), pt(3, 4)}},
        {"signed zeros",
         {pt(0, 0), pt(-0.0, 0), pt(0, -0.0)},
         {0, 0, 0},
         {1, 2},
         {pt(0, 0)}},
        {"swapped coordinates differ",
         {pt(1, 2), pt(2, 1)},
         {0, 1},
         {},
         {pt(1, 2), pt(2, 1)}},
        {"repeat after new points",
         {pt(5, 5), pt(6, 6), pt(7, 7), pt(6, 6), pt(8, 8), pt(5, 5)},
         {0, 1, 2, 1, 3, 0},
         {3, 5},
         {pt(5, 5), pt(6, 6), pt(7, 7), pt(8, 8)}},
    };
    for(const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const DuplicatesInfo info = findDuplicates(c.points);
        EXPECT_EQ(info.mapping, c.mapping);
        EXPECT_EQ(info.duplicates, c.duplicates);
        // Removal works in place, so it gets a copy of the const case.
        Points points = c.points;
        Trilace::RemoveDuplicates(points, info.duplicates);
        ASSERT_EQ(points.size(), c.kept.size());
        for(std::size_t i = 0; i < points.size(); ++i)
            EXPECT_TRUE(samePosition(points[i], c.kept[i])) << "kept point " << i;
    }
}

TEST(Duplicates, NaNPointsNeverMatch)
{
    const Points points = {
        pt(notANumber, 0),          pt(notANumber, 0), pt(1, notANumber), pt(1, 1),
        pt(notANumber, notANumber), pt(1, 1),          pt(notANumber, 0)};
    const DuplicatesInfo info = findDuplicates(points);
    // Inputs 0 to 4 are all new and take 0 to 4, although 0 and 1 look alike. Input 5 repeats (1,
    // 1) and reuses 3, so input 6 takes 5.
    EXPECT_EQ(info.mapping, (Mapping{0, 1, 2, 3, 4, 3, 5}));
    EXPECT_EQ(info.duplicates, Indices{5});
}

TEST(Duplicates, ManyNaNPointsStayDistinct)
{
    const Points points(20000, pt(notANumber, notANumber));
    const DuplicatesInfo info = findDuplicates(points);
    EXPECT_TRUE(info.duplicates.empty());
    for(std::size_t i = 0; i < points.size(); ++i)
        ASSERT_EQ(info.mapping[i], i);
}

TEST(Duplicates, AgreesWithQuadraticDefinitionOnRandomRepeats)
{
    std::mt19937_64 rng(2024);
    // The grid has 13 x 13 = 169 positions, so 600 draws are bound to repeat. Multiples of 0.5 and
    // 0.25 are exact in binary, so equal draws give equal coordinates.
    std::uniform_int_distribution<int> coordinate(-6, 6);
    std::uniform_int_distribution<int> rare(0, 49);
    for(int rep = 0; rep < 20; ++rep)
    {
        Points points;
        for(int i = 0; i < 600; ++i)
        {
            // Small integer grid, with signed zeros, NaNs and infinities mixed in.
            double x = coordinate(rng) * 0.5, y = coordinate(rng) * 0.25;
            // Each special value replaces a coordinate in about 1 of 50 points, some 12 per round.
            // Negative infinity equals itself, so those points can be duplicates, while the NaN
            // ones cannot.
            const int r = rare(rng);
            if(r == 0)
                x = -0.0;
            else if(r == 1)
                y = notANumber;
            else if(r == 2)
                x = -std::numeric_limits<double>::infinity();
            points.push_back(pt(x, y));
        }
        const DuplicatesInfo expected = quadraticReference(points);
        const DuplicatesInfo info = findDuplicates(points);
        ASSERT_EQ(info.mapping, expected.mapping);
        ASSERT_EQ(info.duplicates, expected.duplicates);

        // Point i of the input is point mapping[i] of the shortened list.
        Points kept = points;
        Trilace::RemoveDuplicates(kept, info.duplicates);
        ASSERT_EQ(kept.size(), points.size() - info.duplicates.size());
        for(std::size_t i = 0; i < points.size(); ++i)
        {
            const V2& p = points[i];
            const V2& q = kept[info.mapping[i]];
            // NaN cannot be checked with ==, so for these points it is only required that the kept
            // point holds a NaN too.
            if(std::isnan(p.x) || std::isnan(p.y))
                ASSERT_TRUE(std::isnan(q.x) || std::isnan(q.y)) << i;
            else
                ASSERT_TRUE(samePosition(p, q)) << i;
        }
    }
}

TEST(Duplicates, RemovalKeepsOrderAndToleratesRepeatedAndOutOfRangeEntries)
{
    Points points;
    for(int i = 0; i < 10; ++i)
        points.push_back(pt(i, -i));
    // Without the repeated 3 and 9 and the 42 past the end, five of the ten points go: 0, 3, 4, 8
    // and 9.
    const Indices removed = {0, 3, 3, 4, 8, 9, 9, 42};
    Trilace::RemoveDuplicates(points, removed);
    const double keptXs[] = {1, 2, 5, 6, 7};
    ASSERT_EQ(points.size(), 5u);
    for(std::size_t i = 0; i < points.size(); ++i)
        EXPECT_TRUE(samePosition(points[i], pt(keptXs[i], -keptXs[i]))) << i;
}

TEST(Duplicates, WorksWithCustomGetters)
{
    struct Record
    {
        float coords[2];
    };
    const std::vector<Record> records = {{{1.5f, 2}}, {{3, 4}}, {{1.5f, 2}}};
    const DuplicatesInfo info = Trilace::FindDuplicates<double>(
        records.begin(), records.end(),
        [](const Record& r) { return double(r.coords[0]); },
        [](const Record& r) { return double(r.coords[1]); });
    EXPECT_EQ(info.mapping, (Mapping{0, 1, 0}));
    EXPECT_EQ(info.duplicates, Indices{2});
}

TEST(Duplicates, AgreesWithAnOrderedMapAcrossTableSizes)
{
    // The table's slots give the point positions as many bits as the count
    // needs and the rest to hash bits; the sizes cross those widths.
    std::mt19937_64 rng(7);
    // Pairs such as 255 and 256 lie just below and at a power of two. The largest size would be
    // far too slow for the quadratic reference.
    for(const std::size_t n :
        {1u, 2u, 3u, 4u, 7u, 8u, 255u, 256u, 65535u, 65536u, 200000u})
    {
        std::uniform_real_distribution<double> unit(-1, 1);
        Points pool;
        // About a third as many positions as points forces repeats from n = 2 on, and the + 1
        // keeps the pool from being empty, which pick's upper bound relies on.
        for(std::size_t i = 0; i < n / 3 + 1; ++i)
            pool.push_back(pt(unit(rng), i % 5 == 0 ? -0.0 : unit(rng)));
        std::uniform_int_distribution<std::size_t> pick(0, pool.size() - 1);
        Points points;
        for(std::size_t i = 0; i < n; ++i)
        {
            V2 p = pool[pick(rng)];
            // The test also holds for -0.0, so even draws get 0.0 and odd ones keep -0.0; both
            // signs of one position must map to the same point.
            if(p.y == 0 && i % 2 == 0) p.y = 0.0; // the signed zero's twin
            points.push_back(p);
        }
        const DuplicatesInfo expected = orderedMapReference(points);
        const DuplicatesInfo info = findDuplicates(points);
        ASSERT_EQ(info.mapping, expected.mapping) << n;
        ASSERT_EQ(info.duplicates, expected.duplicates) << n;
    }
}
