// The containers and shortcuts behind the hot loops: the flat hash sets, the
// edge set's per-vertex filter, the angle criterion's band test and the
// locator's search, each checked against a plain model of what it replaces.
#include "Trilace/Triangulation.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <random>
#include <unordered_set>
#include <vector>

using Trilace::Edge;
using Trilace::EdgeUSet;
using Trilace::TriangleIndex;
using Trilace::TriangleIndexSet;

namespace
{

/// Random inserts, erases and lookups on a set and on std::unordered_set;
/// after every step both must hold the same members.
template <typename Set, typename Key, typename MakeKey>
void checkAgainstModel(MakeKey makeKey, const unsigned seed)
{
    std::mt19937 rng(seed);
    Set set;
    std::unordered_set<Key> model;
    for(int step = 0; step < 20000; ++step)
    {
        const Key k = makeKey(rng);
        switch(rng() % 3)
        {
        case 0:
            ASSERT_EQ(set.insert(k).second, model.insert(k).second);
            break;
        case 1:
            ASSERT_EQ(set.erase(k), model.erase(k));
            break;
        default:
            ASSERT_EQ(set.count(k), model.count(k));
        }
        ASSERT_EQ(set.size(), model.size());
    }
    std::size_t visited = 0;
    for(const Key& k : set)
    {
        EXPECT_EQ(model.count(k), 1u);
        ++visited;
    }
    EXPECT_EQ(visited, model.size());
    for(const Key& k : model)
        EXPECT_EQ(set.count(k), 1u);
}

} // namespace

TEST(FlatSet, TriangleIndexSetMatchesModel)
{
    // Few distinct keys, so erases hit and runs of collisions form; the
    // marker value noTriangle is a member like any other.
    checkAgainstModel<TriangleIndexSet, TriangleIndex>(
        [](std::mt19937& rng)
        {
            const TriangleIndex k = rng() % 600;
            return k == 0 ? Trilace::noTriangle : k * 64;
        },
        1);
}

TEST(FlatSet, EdgeSetMatchesModel)
{
    checkAgainstModel<EdgeUSet, Edge>(
        [](std::mt19937& rng)
        {
            if(rng() % 500 == 0) return Edge(Trilace::noVertex, Trilace::noVertex);
            return Edge(rng() % 40, rng() % 40);
        },
        2);
}

TEST(FlatSet, EqualityIgnoresInsertionOrderAndCapacity)
{
    TriangleIndexSet a = {5, 9, 13, 4000000000u};
    TriangleIndexSet b;
    b.reserve(1000);
    for(const TriangleIndex t : {4000000000u, 13u, 9u, 5u})
        b.insert(t);
    EXPECT_EQ(a, b);
    b.erase(9);
    EXPECT_NE(a, b);
    EXPECT_EQ(TriangleIndexSet(), TriangleIndexSet({}));
}

TEST(FlatSet, EdgeSetFilterRemembersEveryEndEverStored)
{
    EdgeUSet edges = {Edge(3, 7), Edge(7, 12)};
    EXPECT_TRUE(edges.mayTouch(3));
    EXPECT_TRUE(edges.mayTouch(12));
    EXPECT_FALSE(edges.mayTouch(4));
    EXPECT_FALSE(edges.mayTouch(1000));
    EXPECT_EQ(edges.count(Edge(3, 12)), 0u); // both ends flagged, edge absent
    edges.erase(Edge(3, 7));
    EXPECT_EQ(edges.count(Edge(3, 7)), 0u);
    EXPECT_TRUE(edges.mayTouch(3)); // a superset is all the filter promises
}

// The band test must decide exactly as the arc sine does, also for sines a
// few ulps around sin(threshold), where only the arc sine can tell.
TEST(AngleCriterion, BandTestDecidesAsTheArcSine)
{
    const double thresholds[] = {
        20.0 / 180 * M_PI, 30.0 / 180 * M_PI, 1e-7, 1e-6, 0.5, 1.4, 1.5, 0, -1,
        std::nan("")};
    for(const double t : thresholds)
    {
        const Trilace::detail::SmallAngleTest<double> test(t);
        std::vector<double> sines = {0, 1e-300,    0.1, 0.5,      0.999,
                                     1, 1.0000001, 2,   HUGE_VAL, std::nan("")};
        double s = std::sin(t);
        for(int i = 0; i < 64; ++i)
            s = std::nextafter(s, -1.0);
        for(int i = 0; i < 128; ++i, s = std::nextafter(s, 2.0))
            sines.push_back(s);
        for(const double q : {std::sin(t) * (1 - 1e-9), std::sin(t) * (1 + 1e-9)})
        {
            double v = q;
            for(int i = 0; i < 8; ++i, v = std::nextafter(v, 2.0))
                sines.push_back(v);
        }
        for(const double q : sines)
            EXPECT_EQ(test.isBelowThreshold(q), t > std::asin(q)) << t << " " << q;
    }
}

namespace
{

typedef Trilace::V2d<double> V2;
typedef Trilace::LocatorKDTree<double>::Tree Tree;

/// The locator's search written out plainly: a stack of (node,
/// box, axis, distance) entries, the top one replaced by its far child (if
/// not farther than the best) and its near child above it.
Trilace::VertexIndex plainNearest(const Tree& tree, const V2& q,
                                  const std::vector<V2>& points)
{
    struct Entry
    {
        Trilace::KDTree::NodeIndex node;
        Trilace::Box2d<double> box;
        int axis;
        double distSq;
    };
    const auto at = [](const V2& p, const int axis) { return axis == 0 ? p.x : p.y; };
    const auto gap = [](const double v, const double lo, const double hi)
    { return std::max(std::max(lo - v, 0.0), v - hi); };
    Trilace::Box2d<double> root;
    root.min = tree.boxMin();
    root.max = tree.boxMax();
    const double dx = gap(q.x, root.min.x, root.max.x),
                 dy = gap(q.y, root.min.y, root.max.y);
    std::vector<Entry> stack = {
        {tree.root(), root, int(tree.rootSplitAxis()), dx * dx + dy * dy}};
    Trilace::VertexIndex best = 0;
    double bestDistSq = DBL_MAX;
    while(!stack.empty())
    {
        const Entry e = stack.back();
        stack.pop_back();
        if(e.distSq > bestDistSq) continue;
        const Trilace::KDTree::Node& node = tree.nodes()[e.node];
        if(node.isLeaf())
        {
            for(const Trilace::VertexIndex i : node.points)
            {
                const double d = (points[i].x - q.x) * (points[i].x - q.x) +
                                 (points[i].y - q.y) * (points[i].y - q.y);
                if(d < bestDistSq) bestDistSq = d, best = i;
            }
            continue;
        }
        const double lo = at(e.box.min, e.axis), hi = at(e.box.max, e.axis);
        const double mid = (lo + hi) / 2;
        const bool upper = at(q, e.axis) > mid;
        const int other = 1 - e.axis;
        const double dOther =
            gap(at(q, other), at(e.box.min, other), at(e.box.max, other));
        const double farDistSq =
            (at(q, e.axis) - mid) * (at(q, e.axis) - mid) + dOther * dOther;
        Entry nearChild = {node.children[upper ? 1 : 0], e.box, other, e.distSq};
        Entry farChild = {node.children[upper ? 0 : 1], e.box, other, farDistSq};
        double& nearSide = e.axis == 0
                               ? (upper ? nearChild.box.min.x : nearChild.box.max.x)
                               : (upper ? nearChild.box.min.y : nearChild.box.max.y);
        double& farSide = e.axis == 0
                              ? (upper ? farChild.box.max.x : farChild.box.min.x)
                              : (upper ? farChild.box.max.y : farChild.box.min.y);
        nearSide = mid;
        farSide = mid;
        if(!(farDistSq > bestDistSq)) stack.push_back(farChild);
        stack.push_back(nearChild);
    }
    return best;
}

} // namespace

// On integer grids most queries have several nearest points at the same
// distance; the locator must pick the one the plain search meets first.
// Some queried positions are then added (as refinement adds circumcentres it
// has just looked up), some other positions too, and the tree must come out
// as if built without the searches.
TEST(Locator, SearchMeetsTiesInTheDescribedOrder)
{
    std::mt19937 rng(7);
    for(int trial = 0; trial < 40; ++trial)
    {
        std::vector<V2> points;
        const int n = 50 + int(rng() % 2000);
        for(int i = 0; i < n; ++i)
            points.push_back(trial % 2
                                 ? V2::make(double(rng() % 30), double(rng() % 30))
                                 : V2::make(double(rng() % 1000) / 997, double(i % 7)));
        Trilace::LocatorKDTree<double> locator;
        if(trial % 3 == 0)
            locator.initialize(points);
        else
            for(Trilace::VertexIndex i = 0; i < Trilace::VertexIndex(n); ++i)
                locator.add(i, points);
        for(int k = 0; k < 300; ++k)
        {
            const V2 q =
                V2::make(double(rng() % 70) / 2 - 3, double(rng() % 70) / 2 - 3);
            ASSERT_EQ(locator.nearest(q, points),
                      plainNearest(locator.tree(), q, points));
            if(k % 3 != 2) // the queried position, or another one
            {
                points.push_back(k % 3 == 0 ? q : V2::make(q.y, q.x + 0.25));
                locator.add(Trilace::VertexIndex(points.size() - 1), points);
            }
        }
        Trilace::LocatorKDTree<double> plain;
        if(trial % 3 == 0)
        {
            const std::vector<V2> first(points.begin(), points.begin() + n);
            plain.initialize(first);
        }
        else
            for(Trilace::VertexIndex i = 0; i < Trilace::VertexIndex(n); ++i)
                plain.add(i, points);
        for(Trilace::VertexIndex i = Trilace::VertexIndex(n); i < points.size(); ++i)
            plain.add(i, points);
        ASSERT_EQ(plain.tree().nodes().size(), locator.tree().nodes().size());
        for(std::size_t i = 0; i < plain.tree().nodes().size(); ++i)
        {
            EXPECT_EQ(plain.tree().nodes()[i].children[0],
                      locator.tree().nodes()[i].children[0]);
            EXPECT_EQ(plain.tree().nodes()[i].children[1],
                      locator.tree().nodes()[i].children[1]);
            EXPECT_EQ(plain.tree().nodes()[i].points, locator.tree().nodes()[i].points);
        }
    }
}

// The angle criterion written out plainly, with square roots and
// the arc sine for every triangle, against the engine's shortcut, on random
// triangles and on triangles whose smallest angle is within rounding of the
// threshold (isosceles ones with the apex angle at it) or degenerate.
TEST(AngleCriterion, ShortcutsDecideAsTheArcSineOnTriangles)
{
    typedef Trilace::Triangulation<double> Mesh;
    const auto reference =
        [](const Mesh& mesh, const Trilace::Triangle& t, const double th)
    {
        const V2& a = mesh.vertices[t.vertices[0]];
        const V2& b = mesh.vertices[t.vertices[1]];
        const V2& c = mesh.vertices[t.vertices[2]];
        const auto len = [](const V2& p, const V2& q)
        { return std::sqrt((q.x - p.x) * (q.x - p.x) + (q.y - p.y) * (q.y - p.y)); };
        const double d01 = len(a, b), d12 = len(b, c), d20 = len(c, a);
        const double area2 =
            std::abs(predicates::orient2d(b.x, b.y, c.x, c.y, a.x, a.y));
        return th > std::asin(area2 /
                              (std::max(d20, std::min(d01, d12)) * std::max(d01, d12)));
    };
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> u(-1, 1);
    Mesh mesh;
    for(const double th : {30.0 / 180 * M_PI, 20.7 / 180 * M_PI, 1e-6, 1.39, 1.45})
    {
        mesh.vertices.clear();
        for(int k = 0; k < 3000; ++k)
        {
            const double scale = std::pow(10.0, double(int(rng() % 9)) - 4);
            const V2 o = V2::make(u(rng) * 1e3, u(rng));
            if(k % 3 == 0) // apex angle at the threshold, give or take some ulps
            {
                double apex = th;
                for(int i = int(rng() % 16); i > 0; --i)
                    apex = std::nextafter(apex, k % 2 ? 0.0 : 4.0);
                const double r = (1 + u(rng) * 1e-3) * scale, turn = u(rng) * 3;
                mesh.vertices.push_back(o);
                mesh.vertices.push_back(
                    V2::make(o.x + r * std::cos(turn), o.y + r * std::sin(turn)));
                mesh.vertices.push_back(V2::make(o.x + r * std::cos(turn + apex),
                                                 o.y + r * std::sin(turn + apex)));
            }
            else if(k % 3 == 1) // any shape
                for(int i = 0; i < 3; ++i)
                    mesh.vertices.push_back(
                        V2::make(o.x + u(rng) * scale, o.y + u(rng) * scale));
            else // two or three corners at one place
            {
                mesh.vertices.push_back(o);
                mesh.vertices.push_back(o);
                mesh.vertices.push_back(k % 2 ? o : V2::make(o.x + scale, o.y));
            }
        }
        for(Trilace::VertexIndex v = 0; v + 2 < mesh.vertices.size(); v += 3)
            for(const auto& t : {Trilace::Triangle::make(v, v + 1, v + 2, 0, 0, 0),
                                 Trilace::Triangle::make(v + 2, v, v + 1, 0, 0, 0)})
                ASSERT_EQ(
                    mesh.isRefinementNeeded(t, Trilace::RefinementCriterion::Angle, th),
                    reference(mesh, t, th))
                    << th << " at vertex " << v;
    }
}
