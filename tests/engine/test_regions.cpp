// Layer depths and the two region collectors: nested boundaries, edges fixed
// more than once, dangling constraints, the peel's "last store wins" rule.
#include "mesh_check.h"

#include "Trilace/Triangulation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <vector>

namespace
{

using meshcheck::Mesh;
using Trilace::Edge;
using Trilace::LayerDepthVec;
using Trilace::TriangleIndex;
using Trilace::TriangleIndexSet;
typedef Trilace::V2d<double> Point;

Mesh triangulate(const std::vector<Point>& points, const std::vector<Edge>& edges)
{
    Mesh mesh(Trilace::InsertionOrder::Automatic, Trilace::ConstraintCrossing::Reject,
              0.0);
    mesh.insertVertices(points.begin(), points.end(), Trilace::getX_V2d<double>,
                        Trilace::getY_V2d<double>);
    mesh.insertEdges(edges.begin(), edges.end(), Trilace::edge_get_v1,
                     Trilace::edge_get_v2);
    return mesh;
}

Point centroid(const Mesh& mesh, const TriangleIndex iT)
{
    const Trilace::Triangle& t = mesh.triangles[iT];
    Point c = Point::make(0, 0);
    for(const Trilace::VertexIndex v : t.vertices)
    {
        c.x += mesh.vertices[v].x / 3;
        c.y += mesh.vertices[v].y / 3;
    }
    return c;
}

bool insideBox(const Point& p, const double lo, const double hi)
{
    return p.x > lo && p.x < hi && p.y > lo && p.y < hi;
}

/// The four sides of the axis-aligned square with corners first .. first + 3,
/// `times` times over.
void addSquareSides(std::vector<Edge>& edges, const Trilace::VertexIndex first,
                    const int times)
{
    for(int k = 0; k < times; ++k)
        for(Trilace::VertexIndex i = 0; i < 4; ++i)
            edges.push_back(Edge(first + i, first + (i + 1) % 4));
}

// Square [0, 4]^2 around square [1, 3]^2, with a few points in the ring and
// in the hole so that each region has several triangles.
std::vector<Point> nestedSquares()
{
    return {Point::make(0, 0),   Point::make(4, 0),   Point::make(4, 4),
            Point::make(0, 4),   Point::make(1, 1),   Point::make(3, 1),
            Point::make(3, 3),   Point::make(1, 3),   Point::make(2, 2),
            Point::make(0.5, 2), Point::make(3.5, 2), Point::make(2, 0.4)};
}

struct NestingCase
{
    int outerTimes;
    int innerTimes;
};

class NestedSquares : public ::testing::TestWithParam<NestingCase>
{
};

TEST_P(NestedSquares, DepthCountsEveryCoverOfEveryBoundaryCrossed)
{
    const NestingCase c = GetParam();
    std::vector<Edge> edges;
    addSquareSides(edges, 0, c.outerTimes);
    addSquareSides(edges, 4, c.innerTimes);
    const Mesh mesh = triangulate(nestedSquares(), edges);
    ASSERT_EQ(meshcheck::checkMesh(mesh), "");

    const LayerDepthVec depths = mesh.calculateTriangleDepths();
    ASSERT_EQ(depths.size(), mesh.triangles.size());
    TriangleIndexSet expectedOuter, expectedEven;
    for(TriangleIndex iT = 0; iT < mesh.triangles.size(); ++iT)
    {
        const Point p = centroid(mesh, iT);
        const int expected = insideBox(p, 1, 3)   ? c.outerTimes + c.innerTimes
                             : insideBox(p, 0, 4) ? c.outerTimes
                                                  : 0;
        EXPECT_EQ(depths[iT], expected) << "triangle " << iT;
        if(expected == 0) expectedOuter.insert(iT);
        if(expected % 2 == 0) expectedEven.insert(iT);
    }
    EXPECT_EQ(mesh.collectOuterTriangles(), expectedOuter);
    EXPECT_EQ(mesh.collectOuterTrianglesAndHoles(), expectedEven);
}

INSTANTIATE_TEST_SUITE_P(Covers, NestedSquares,
                         ::testing::Values(NestingCase{1, 1}, NestingCase{2, 1},
                                           NestingCase{1, 3}, NestingCase{2, 2}));

TEST(Depths, WithoutFixedEdgesEverythingIsOuter)
{
    const Mesh mesh = triangulate(nestedSquares(), {});
    EXPECT_EQ(mesh.calculateTriangleDepths(), LayerDepthVec(mesh.triangles.size(), 0));
    TriangleIndexSet all;
    for(TriangleIndex iT = 0; iT < mesh.triangles.size(); ++iT)
        all.insert(iT);
    EXPECT_EQ(mesh.collectOuterTriangles(), all);
    EXPECT_EQ(mesh.collectOuterTrianglesAndHoles(), all);
}

/// Whether p lies inside the closed polygon `ring` (even-odd crossings).
bool insideRing(const std::vector<Point>& ring, const Point& p)
{
    bool inside = false;
    for(std::size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++)
    {
        const Point& a = ring[i];
        const Point& b = ring[j];
        if((a.y > p.y) != (b.y > p.y) &&
           p.x < a.x + (p.y - a.y) * (b.x - a.x) / (b.y - a.y))
            inside = !inside;
    }
    return inside;
}

// Rings each fixed once, nested to several depths and side by side, with
// points between them: a triangle's depth is the number of rings around its
// centroid, and the layer-by-layer flood that handles edges fixed once agrees
// with the peel that handles any cover count.
TEST(Depths, EdgesFixedOnceCountTheRingsAround)
{
    struct RingCase
    {
        double cx, cy, radius;
    };
    const RingCase rings[] = {{0, 0, 10},  {0, 0, 8},   {-3, 0, 2.5}, {3, 0, 2.5},
                              {3, 0, 1.5}, {3, 0, 0.8}, {0, 6, 1},    {15, 0, 3}};
    std::vector<Point> points;
    std::vector<Edge> edges;
    std::vector<std::vector<Point>> polygons;
    const int corners = 24;
    for(const RingCase& r : rings)
    {
        const Trilace::VertexIndex first = Trilace::VertexIndex(points.size());
        polygons.emplace_back();
        for(int k = 0; k < corners; ++k)
        {
            const double a = 2 * 3.141592653589793 * (k + 0.25 * (k % 3)) / corners;
            const Point p = Point::make(r.cx + r.radius * std::cos(a),
                                        r.cy + r.radius * std::sin(a));
            points.push_back(p);
            polygons.back().push_back(p);
            edges.push_back(Edge(first + k, first + (k + 1) % corners));
        }
    }
    Trilace::detail::SplitMix64 random;
    for(int k = 0; k < 400; ++k)
    {
        const double x = -12 + 30 * double(random() >> 11) / 9007199254740992.0;
        const double y = -12 + 24 * double(random() >> 11) / 9007199254740992.0;
        points.push_back(Point::make(x, y));
    }
    const Mesh mesh = triangulate(points, edges);
    ASSERT_EQ(meshcheck::checkMesh(mesh), "");
    ASSERT_TRUE(mesh.overlapCounts.empty());

    const LayerDepthVec depths = mesh.calculateTriangleDepths();
    ASSERT_EQ(depths.size(), mesh.triangles.size());
    for(TriangleIndex iT = 0; iT < mesh.triangles.size(); ++iT)
    {
        const Point c = centroid(mesh, iT);
        int around = 0;
        for(const std::vector<Point>& polygon : polygons)
            around += insideRing(polygon, c);
        EXPECT_EQ(depths[iT], around) << "triangle " << iT;
    }
    EXPECT_EQ(mesh.floodTriangleDepths(), mesh.peelTriangleDepths());
}

// A constraint that closes nothing is flooded around at its free end, whether
// it hangs into the domain or out of it.
TEST(Depths, DanglingConstraintsChangeNothing)
{
    std::vector<Point> points = nestedSquares();
    points.push_back(Point::make(5, 5));
    std::vector<Edge> edges;
    addSquareSides(edges, 0, 1);
    edges.push_back(Edge(4, 8));  // inside: (1, 1) to (2, 2)
    edges.push_back(Edge(2, 12)); // outside: (4, 4) to (5, 5)
    const Mesh mesh = triangulate(points, edges);
    const LayerDepthVec depths = mesh.calculateTriangleDepths();
    for(TriangleIndex iT = 0; iT < mesh.triangles.size(); ++iT)
        EXPECT_EQ(depths[iT], insideBox(centroid(mesh, iT), 0, 4) ? 1 : 0)
            << "triangle " << iT;
}

// The flood's per-vertex rows answer as the set does for every pair of
// vertices: a vertex with four fixed edges (more than its row holds), a
// chain, a single edge and a vertex with none; in a mesh of 10 vertices
// (rows) and of 1000 (the set is small beside it: no rows).
TEST(Depths, FixedEdgeRowsAnswerAsTheSet)
{
    const Trilace::EdgeSet fixed = {Edge(0, 1), Edge(0, 2), Edge(3, 0), Edge(0, 4),
                                    Edge(5, 6), Edge(7, 6), Edge(2, 8)};
    for(const std::size_t vertexCount : {10u, 1000u})
    {
        const Trilace::detail::FixedEdgeRows rows(fixed, vertexCount);
        for(Trilace::VertexIndex a = 0; a < 10; ++a)
            for(Trilace::VertexIndex b = 0; b < 10; ++b)
            {
                if(a == b) continue;
                EXPECT_EQ(rows.contains(Edge(a, b)), fixed.count(Edge(a, b)) == 1)
                    << a << "-" << b << " of " << vertexCount;
            }
    }
}

// Triangle X sits behind two fixed edges of layer-0 triangles A and B that
// do not touch each other:
//
//      v4        v3        X = (v0, v1, v2)
//        \  B  /\  A      A across v1-v2, overlap count 1
//         \   / X \       B across v2-v0, overlap count 3
//          v0 ---- v1
//
// (drawn loosely). Whichever of A and B leaves the stack last decides X's
// pending depth.
TEST(Depths, PeelKeepsTheLastCandidateStoredNotTheSmallest)
{
    Mesh mesh;
    mesh.vertices = {Point::make(0, 0), Point::make(2, 0), Point::make(1, 1),
                     Point::make(2.5, 1.5), Point::make(-0.5, 1.5)};
    const TriangleIndex X = 0, A = 1, B = 2, none = Trilace::noTriangle;
    mesh.triangles = {Trilace::Triangle::make(0, 1, 2, none, A, B),
                      Trilace::Triangle::make(2, 1, 3, X, none, none),
                      Trilace::Triangle::make(0, 2, 4, X, none, none)};
    mesh.fixedEdges = {Edge(1, 2), Edge(0, 2)};
    mesh.overlapCounts[Edge(1, 2)] = 1;
    mesh.overlapCounts[Edge(0, 2)] = 3;
    ASSERT_EQ(meshcheck::checkTopology(mesh), "");

    const struct
    {
        std::deque<TriangleIndex> seeds;
        Trilace::LayerDepth expected;
    } cases[] = {{{A, B}, 2}, {{B, A}, 4}};
    for(const auto& c : cases)
    {
        LayerDepthVec depths(3, 65535);
        const auto next = mesh.peelLayer(c.seeds, 0, depths);
        ASSERT_EQ(next.size(), 1u);
        EXPECT_EQ(next.at(X), c.expected);
        EXPECT_EQ(depths, (LayerDepthVec{65535, 0, 0}));
    }
}

// The deepest representable layer is peeled and then the computation stops,
// instead of letting the 16-bit layer counter start over.
TEST(Depths, DeepestLayerEndsTheComputation)
{
    std::vector<Edge> edges;
    addSquareSides(edges, 0, 1);
    Mesh mesh = triangulate(nestedSquares(), edges);
    for(const Edge& e : mesh.fixedEdges)
        mesh.overlapCounts[e] = 65534;
    const LayerDepthVec depths = mesh.calculateTriangleDepths();
    for(TriangleIndex iT = 0; iT < mesh.triangles.size(); ++iT)
        EXPECT_EQ(depths[iT], insideBox(centroid(mesh, iT), 0, 4) ? 65535 : 0);
}

TEST(Depths, CollectorsRefuseAFinalizedMesh)
{
    Mesh mesh = triangulate(nestedSquares(), {});
    mesh.finalizeTriangulation(mesh.collectSuperTriangle());
    const struct
    {
        TriangleIndexSet (Mesh::*collect)() const;
        const char* location;
    } cases[] = {
        {&Mesh::collectOuterTriangles,
         "in 'collectOuterTriangles' at Trilace/Triangulation:154"},
        {&Mesh::collectOuterTrianglesAndHoles,
         "in 'collectOuterTrianglesAndHoles' at Trilace/Triangulation:166"},
    };
    for(const auto& c : cases)
    {
        try
        {
            (mesh.*c.collect)();
            ADD_FAILURE() << "no error for " << c.location;
        }
        catch(const Trilace::FinalizedError& e)
        {
            EXPECT_EQ(std::string(e.what()),
                      std::string("Triangulation was finalized with 'erase...' method. "
                                  "Further modification is not possible.\n") +
                          c.location);
        }
    }
}

} // namespace
