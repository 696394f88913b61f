// Nearest-point locator: answers checked against brute force, plus the tree
// shapes that the leaf split, the root growth and the tie rules must produce.
#include "Trilace/KDTree.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

using Trilace::V2d;
using Trilace::VertexIndex;

namespace
{

typedef V2d<double> V2;
typedef std::vector<V2> Points;
typedef Trilace::LocatorKDTree<double> Locator;
typedef Locator::Tree Tree;

V2 pt(const double x, const double y)
{
    return V2::make(x, y);
}

double distSq(const V2& a, const V2& b)
{
    return (a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y);
}

double bruteNearestDistSq(const V2& q, const Points& points, const std::size_t count)
{
    double best = std::numeric_limits<double>::infinity();
    for(std::size_t i = 0; i < count; ++i)
        best = std::min(best, distSq(q, points[i]));
    return best;
}

Points uniformPoints(const std::size_t n, std::mt19937_64& rng)
{
    std::uniform_real_distribution<double> u(-10.0, 10.0);
    Points out;
    for(std::size_t i = 0; i < n; ++i)
        out.push_back(pt(u(rng), u(rng)));
    return out;
}

Points clusteredPoints(const std::size_t n, std::mt19937_64& rng)
{
    std::uniform_real_distribution<double> centre(-1000.0, 1000.0);
    std::normal_distribution<double> spread(0.0, 1e-3);
    Points centres;
    for(int c = 0; c < 5; ++c)
        centres.push_back(pt(centre(rng), centre(rng)));
    Points out;
    for(std::size_t i = 0; i < n; ++i)
    {
        const V2& c = centres[i % centres.size()];
        out.push_back(pt(c.x + spread(rng), c.y + spread(rng)));
    }
    return out;
}

Points collinearPoints(const std::size_t n, std::mt19937_64& rng)
{
    std::uniform_real_distribution<double> u(0.0, 100.0);
    Points out;
    for(std::size_t i = 0; i < n; ++i)
    {
        const double t = u(rng);
        out.push_back(pt(3.0 + 0.5 * t, -2.0 + 0.25 * t));
    }
    return out;
}

/// Integer grid: many queries have several nearest points at equal distance.
Points gridPoints(const std::size_t n, std::mt19937_64& rng)
{
    std::uniform_int_distribution<int> u(0, 40);
    Points out;
    for(std::size_t i = 0; i < n; ++i)
        out.push_back(pt(u(rng), u(rng)));
    return out;
}

/// Queries spread over (and well beyond) the points' bounding box.
Points queriesAround(const Points& points, const std::size_t n, std::mt19937_64& rng)
{
    Trilace::Box2d<double> box = Trilace::Box2d<double>::empty();
    for(const V2& p : points)
        box.envelopPoint(p.x, p.y);
    const double w = box.max.x - box.min.x + 1, h = box.max.y - box.min.y + 1;
    std::uniform_real_distribution<double> ux(box.min.x - w, box.max.x + w);
    std::uniform_real_distribution<double> uy(box.min.y - h, box.max.y + h);
    Points out;
    for(std::size_t i = 0; i < n; ++i)
        out.push_back(pt(ux(rng), uy(rng)));
    // Exactly on stored points too.
    for(std::size_t i = 0; i < n && i < points.size(); i += 7)
        out.push_back(points[i]);
    return out;
}

void expectNearestAgreesWithBruteForce(Locator& locator, const Points& points,
                                       const Points& queries)
{
    for(const V2& q : queries)
    {
        const VertexIndex found = locator.nearest(q, points);
        ASSERT_LT(found, locator.size());
        ASSERT_EQ(distSq(q, points[found]),
                  bruteNearestDistSq(q, points, locator.size()))
            << "query (" << q.x << ", " << q.y << ")";
    }
}

typedef Points (*PointGenerator)(std::size_t, std::mt19937_64&);

struct PointSetCase
{
    const char* name;
    PointGenerator generate;
};

const PointSetCase pointSets[] = {
    {"uniform", uniformPoints},
    {"clustered", clusteredPoints},
    {"collinear", collinearPoints},
    {"grid with ties", gridPoints},
};

} // namespace

TEST(KDTreeLocator, NearestAgreesWithBruteForceAfterInitialize)
{
    for(const PointSetCase& c : pointSets)
    {
        SCOPED_TRACE(c.name);
        std::mt19937_64 rng(7);
        const Points points = c.generate(3000, rng);
        Locator locator;
        locator.initialize(points);
        EXPECT_EQ(locator.size(), points.size());
        expectNearestAgreesWithBruteForce(locator, points,
                                          queriesAround(points, 500, rng));
    }
}

TEST(KDTreeLocator, NearestAgreesWithBruteForceWhileAdding)
{
    for(const PointSetCase& c : pointSets)
    {
        SCOPED_TRACE(c.name);
        std::mt19937_64 rng(11);
        const Points points = c.generate(2000, rng);
        Locator locator;
        locator.initialize(Points(points.begin(), points.begin() + 3));
        for(VertexIndex i = 3; i < points.size(); ++i)
        {
            locator.add(i, points);
            if(i % 97 == 0)
                expectNearestAgreesWithBruteForce(locator, points,
                                                  queriesAround(points, 20, rng));
        }
        expectNearestAgreesWithBruteForce(locator, points,
                                          queriesAround(points, 300, rng));
    }
}

TEST(KDTreeLocator, PointsFarOutsideTheRootBoxGrowTheTree)
{
    std::mt19937_64 rng(3);
    Points points = {pt(0, 0), pt(1, 0), pt(0, 1), pt(1, 1)};
    std::uniform_real_distribution<double> angle(0.0, 6.283185307179586);
    std::uniform_real_distribution<double> logRadius(0.0, 12.0);
    for(int i = 0; i < 3000; ++i)
    {
        const double r = std::pow(10.0, logRadius(rng)), a = angle(rng);
        points.push_back(pt(r * std::cos(a), r * std::sin(a)));
    }
    Locator locator;
    locator.initialize(Points(points.begin(), points.begin() + 4));
    for(VertexIndex i = 4; i < points.size(); ++i)
        locator.add(i, points);

    const Tree& tree = locator.tree();
    for(const V2& p : points)
    {
        EXPECT_GE(p.x, tree.boxMin().x);
        EXPECT_LE(p.x, tree.boxMax().x);
        EXPECT_GE(p.y, tree.boxMin().y);
        EXPECT_LE(p.y, tree.boxMax().y);
    }
    expectNearestAgreesWithBruteForce(locator, points, queriesAround(points, 500, rng));
    // Small scale near the origin, where the first points sit.
    Points nearOrigin;
    for(int i = 0; i < 200; ++i)
        nearOrigin.push_back(
            pt(std::ldexp(double(i % 17) - 8, -3), std::ldexp(i % 13, -2)));
    expectNearestAgreesWithBruteForce(locator, points, nearOrigin);
}

TEST(KDTreeLocator, WholePlaneTreeFitsItsBoxToTheFirstFullLeaf)
{
    std::mt19937_64 rng(5);
    Points points = uniformPoints(32, rng);
    // The 33rd point lies outside the first 32 points' box.
    points.push_back(pt(500, -500));
    const Points more = uniformPoints(2000, rng);
    points.insert(points.end(), more.begin(), more.end());

    Locator locator;
    EXPECT_EQ(locator.size(), 0u);
    EXPECT_EQ(locator.nearest(pt(1, 2), points), 0u) << "empty tree";
    for(VertexIndex i = 0; i < points.size(); ++i)
        locator.add(i, points);
    EXPECT_TRUE(locator.tree().isBoxInitialized());
    expectNearestAgreesWithBruteForce(locator, points, queriesAround(points, 500, rng));
}

TEST(KDTreeLocator, FlatPointSetInWholePlaneTreeIsWidened)
{
    Points points;
    for(int i = 0; i < 40; ++i)
        points.push_back(pt(i, 7));
    Locator locator;
    for(VertexIndex i = 0; i < 33; ++i)
        locator.add(i, points);
    const Tree& tree = locator.tree();
    EXPECT_EQ(tree.boxMin().y, 6);
    EXPECT_EQ(tree.boxMax().y, 8);
    EXPECT_EQ(tree.boxMin().x, 0);
    EXPECT_EQ(tree.boxMax().x, 32);
    for(VertexIndex i = 33; i < points.size(); ++i)
        locator.add(i, points);
    expectNearestAgreesWithBruteForce(locator, points,
                                      {pt(3.2, 9), pt(-5, 7), pt(50, 0)});
}

TEST(KDTreeLocator, ThirtyThirdPointSplitsRootAtMidpointOfX)
{
    // Box [0, 4] x [0, 1]; several points sit exactly on the split line x = 2.
    Points points;
    for(int i = 0; i < 32; ++i)
        points.push_back(pt(i * 4.0 / 31, (i % 2)));
    points[5] = pt(2, 0.5);
    points[9] = pt(2, 0.25);
    points.push_back(pt(2, 0.75)); // the 33rd, on the split line as well

    Locator locator;
    locator.initialize(Points(points.begin(), points.begin() + 32));
    const Tree& tree = locator.tree();
    ASSERT_EQ(tree.nodes().size(), 1u);
    EXPECT_TRUE(tree.nodes()[0].isLeaf());
    EXPECT_EQ(tree.nodes()[0].points.size(), 32u);
    EXPECT_EQ(tree.boxMin().x, 0);
    EXPECT_EQ(tree.boxMax().x, 4);

    locator.add(32, points);
    ASSERT_EQ(tree.nodes().size(), 3u);
    const Trilace::KDTree::Node& root = tree.nodes()[tree.root()];
    EXPECT_EQ(tree.root(), 0u);
    EXPECT_EQ(root.children[0], 1u);
    EXPECT_EQ(root.children[1], 2u);
    EXPECT_TRUE(root.points.empty());
    EXPECT_EQ(root.points.capacity(), 0u) << "a split node frees its points";

    std::vector<VertexIndex> expectedLower, expectedUpper;
    for(VertexIndex i = 0; i < points.size(); ++i)
        (points[i].x > 2 ? expectedUpper : expectedLower).push_back(i);
    EXPECT_EQ(tree.nodes()[1].points, expectedLower);
    EXPECT_EQ(tree.nodes()[2].points, expectedUpper);
}

/*
 * Root box [0, 1]^2 split on X. A point at (-0.5, -0.5) first doubles along
 * Y downwards (new root 1, leaf 2), then along X leftwards (new root 3,
 * leaf 4); each time the new leaf is the first child.
 */
TEST(KDTreeLocator, PointBelowAndLeftOfRootBoxAddsRootsWithLeafFirst)
{
    const Points points = {pt(0, 0), pt(1, 1), pt(-0.5, -0.5)};
    Locator locator;
    locator.initialize(Points(points.begin(), points.begin() + 2));
    locator.add(2, points);
    const Tree& tree = locator.tree();
    ASSERT_EQ(tree.nodes().size(), 5u);
    EXPECT_EQ(tree.root(), 3u);
    EXPECT_EQ(tree.rootSplitAxis(), Trilace::KDTree::SplitAxis::X);
    EXPECT_EQ(tree.nodes()[3].children[0], 4u);
    EXPECT_EQ(tree.nodes()[3].children[1], 1u);
    EXPECT_EQ(tree.nodes()[1].children[0], 2u);
    EXPECT_EQ(tree.nodes()[1].children[1], 0u);
    EXPECT_EQ(tree.boxMin().x, -1);
    EXPECT_EQ(tree.boxMin().y, -1);
    EXPECT_EQ(tree.boxMax().x, 1);
    EXPECT_EQ(tree.boxMax().y, 1);
    EXPECT_EQ(tree.nodes()[4].points, std::vector<VertexIndex>{2});
    EXPECT_EQ(locator.nearest(pt(-0.4, -0.7), points), 2u);
}

TEST(KDTreeLocator, PointAboveRootBoxAddsRootWithOldRootFirst)
{
    const Points points = {pt(0, 0), pt(1, 1), pt(0.5, 2.5)};
    Locator locator;
    locator.initialize(Points(points.begin(), points.begin() + 2));
    locator.add(2, points);
    const Tree& tree = locator.tree();
    // Y doubles to [0, 2] (root 1, leaf 2), X to [0, 2] (root 3, leaf 4),
    // Y again to [0, 4] (root 5, leaf 6).
    ASSERT_EQ(tree.nodes().size(), 7u);
    EXPECT_EQ(tree.root(), 5u);
    EXPECT_EQ(tree.rootSplitAxis(), Trilace::KDTree::SplitAxis::Y);
    EXPECT_EQ(tree.nodes()[5].children[0], 3u);
    EXPECT_EQ(tree.nodes()[5].children[1], 6u);
    EXPECT_EQ(tree.nodes()[3].children[0], 1u);
    EXPECT_EQ(tree.nodes()[3].children[1], 4u);
    EXPECT_EQ(tree.nodes()[1].children[0], 0u);
    EXPECT_EQ(tree.nodes()[1].children[1], 2u);
    EXPECT_EQ(tree.boxMax().x, 2);
    EXPECT_EQ(tree.boxMax().y, 4);
    EXPECT_EQ(tree.nodes()[6].points, std::vector<VertexIndex>{2});
}

TEST(KDTreeLocator, EquallyNearPointsInOneLeafFirstStoredWins)
{
    Points points = {pt(5, 5), pt(1, 0), pt(-1, 0), pt(0, 1)};
    Locator locator;
    locator.initialize(points);
    EXPECT_EQ(locator.nearest(pt(0, 0), points), 1u);
    std::swap(points[1], points[3]);
    locator.initialize(points);
    EXPECT_EQ(locator.nearest(pt(0, 0), points), 1u);
}

/*
 * Root split at x = 0 with points A (left) and B (right) equally near the
 * query. The query's own side is searched first and keeps its point, even
 * when the other point was stored earlier; a query on the split line
 * belongs to the first (left) side.
 */
TEST(KDTreeLocator, EquallyNearPointsAcrossSplitNearSideWins)
{
    struct Case
    {
        double qx, ax, bx;
        bool bStoredFirst;
        const char* expected;
    };
    const Case cases[] = {
        {0.25, -0.75, 1.25, false, "B"}, // right side: B although A is stored first
        {-0.25, -1.25, 0.75, true, "A"}, // left side: A although B is stored first
        {0.0, -1.0, 1.0, true, "A"},     // on the line: the first child, A
    };
    for(const Case& c : cases)
    {
        Points points;
        for(int i = 0; i < 31; ++i)
            points.push_back(pt(-4 + 8.0 * (i % 2), 3 + 0.0625 * i));
        const VertexIndex iA = c.bStoredFirst ? 32 : 31;
        const VertexIndex iB = c.bStoredFirst ? 31 : 32;
        points.resize(33);
        points[iA] = pt(c.ax, 0);
        points[iB] = pt(c.bx, 0);
        Locator locator;
        locator.initialize(points);
        ASSERT_EQ(locator.tree().nodes().size(), 3u);
        const VertexIndex found = locator.nearest(pt(c.qx, 0), points);
        EXPECT_EQ(found, std::string(c.expected) == "A" ? iA : iB)
            << "query x " << c.qx;
    }
}

TEST(KDTreeLocator, QueryFarOutsideRootBoxFindsNearestPoint)
{
    std::mt19937_64 rng(13);
    const Points points = uniformPoints(500, rng);
    Locator locator;
    locator.initialize(points);
    const Points far = {pt(1e100, 0), pt(-3e90, 1e95), pt(0, -1e150), pt(1e6, 1e6)};
    expectNearestAgreesWithBruteForce(locator, points, far);
}

/*
 * Points a few ulps apart cannot be separated by halving once the box is
 * that small. Inserting them must terminate (the leaf grows past its
 * capacity) and searches must still be exact; the deep chain of splits also
 * forces the search stack to grow in steps of 32.
 */
TEST(KDTreeLocator, InseparablePointsTerminateAndStayFindable)
{
    Points points = {pt(0, 0), pt(1, 1)};
    double x = 0.7, y = 0.3;
    for(int i = 0; i < 300; ++i)
    {
        points.push_back(pt(x, y));
        if(i % 3 == 0) x = std::nextafter(x, 1.0);
        if(i % 5 == 0) y = std::nextafter(y, 0.0);
    }
    for(int i = 0; i < 100; ++i)
        points.push_back(pt(0.7, 0.3)); // exact repeats

    Locator locator;
    locator.initialize(Points(points.begin(), points.begin() + 2));
    for(VertexIndex i = 2; i < points.size(); ++i)
        locator.add(i, points);
    EXPECT_EQ(locator.size(), points.size());
    std::size_t largestLeaf = 0;
    for(const Trilace::KDTree::Node& node : locator.tree().nodes())
        largestLeaf = std::max(largestLeaf, node.points.size());
    EXPECT_GT(largestLeaf, 32u);

    expectNearestAgreesWithBruteForce(
        locator, points, {pt(0.7, 0.3), pt(0.70000000000001, 0.3), pt(0.2, 0.9)});
    const std::size_t stack = locator.tree().taskStackSize();
    EXPECT_GT(stack, 32u);
    EXPECT_EQ(stack % 32, 0u);
}

TEST(KDTreeLocator, RepeatedPointsInWholePlaneTreeTerminate)
{
    const Points points(200, pt(-3, 8));
    Locator locator;
    for(VertexIndex i = 0; i < points.size(); ++i)
        locator.add(i, points);
    EXPECT_EQ(locator.size(), 200u);
    EXPECT_EQ(locator.nearest(pt(0, 0), points), 0u);
}

TEST(KDTreeLocator, InitializeReplacesTheTree)
{
    std::mt19937_64 rng(17);
    const Points first = uniformPoints(400, rng);
    const Points second = clusteredPoints(100, rng);
    Locator locator;
    locator.initialize(first);
    locator.initialize(second);
    EXPECT_EQ(locator.size(), 100u);
    expectNearestAgreesWithBruteForce(locator, second, queriesAround(second, 100, rng));
}

/// The leaf a descent from the root reaches for p: halving the root box,
/// axes alternating from the root's, to the upper child only for a
/// coordinate above the split.
Trilace::KDTree::NodeIndex leafReachedFromRoot(const Tree& tree, const V2& p)
{
    Trilace::KDTree::NodeIndex node = tree.root();
    double lo[2] = {tree.boxMin().x, tree.boxMin().y};
    double hi[2] = {tree.boxMax().x, tree.boxMax().y};
    unsigned axis = tree.rootSplitAxis();
    const double at[2] = {p.x, p.y};
    while(!tree.nodes()[node].isLeaf())
    {
        const double mid = (lo[axis] + hi[axis]) / 2;
        const bool upper = at[axis] > mid;
        node = tree.nodes()[node].children[upper ? 1 : 0];
        (upper ? lo : hi)[axis] = mid;
        axis ^= 1u;
    }
    return node;
}

// Points added one after another near each other (rows of a grid whose
// lines are the splits, so many lie on a split line or on the box's sides;
// rows above the first ones and a far point grow the root upwards, where an
// old side stays on the old root's side of the new split): each is stored
// once, in the leaf a descent from the root reaches, however the insertion
// got there.
TEST(KDTreeLocator, PointsAddedCloseTogetherLandWhereTheRootDescentLeads)
{
    Points points;
    // Serpentine rows: leftwards the next point often lies on the low side
    // of the latest leaf's box, which belongs to the leaf below.
    const auto addRows = [&points](const double from, const double to)
    {
        int row = 0;
        for(double y = from; y <= to; y += 1.0 / 32, ++row)
            for(int i = 0; i <= 32; ++i)
                points.push_back(pt((row % 2 ? 32 - i : i) / 32.0, y));
    };
    addRows(0, 0.5);
    points.push_back(pt(1.5, 2.5));
    addRows(0.5, 1);
    for(int i = 0; i < 200; ++i) // a zigzag across split lines
        points.push_back(pt(0.5 + ((i % 2) ? 1 : -1) * i / 4096.0, 0.25 + i / 2048.0));

    Locator locator;
    locator.initialize(Points(points.begin(), points.begin() + 40));
    for(VertexIndex i = 40; i < points.size(); ++i)
        locator.add(i, points);
    const Tree& tree = locator.tree();
    std::vector<int> stored(points.size(), 0);
    for(Trilace::KDTree::NodeIndex n = 0; n < tree.nodes().size(); ++n)
        for(const VertexIndex i : tree.nodes()[n].points)
        {
            ++stored[i];
            EXPECT_EQ(leafReachedFromRoot(tree, points[i]), n) << "point " << i;
        }
    EXPECT_EQ(stored, std::vector<int>(points.size(), 1));
    std::mt19937_64 rng(5);
    expectNearestAgreesWithBruteForce(locator, points, queriesAround(points, 200, rng));
}
