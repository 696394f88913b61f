// Conforming constraint edges: midpoint splits until every piece is a Delaunay
// edge, fixed edges flipped away and conformed again, crossing policies, and
// the bound on the number of added vertices.
#include "mesh_check.h"

#include "Trilace/Triangulation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace
{

using meshcheck::Mesh;
using Trilace::Edge;
typedef Trilace::V2d<double> Point;
typedef Trilace::ConstraintCrossing Crossing;

const Trilace::VertexIndex nSuper = Trilace::nSuperTriangleVertices;

Mesh triangulate(const std::vector<Point>& pts,
                 const Crossing::Enum policy = Crossing::Reject)
{
    Mesh mesh(Trilace::InsertionOrder::Automatic, policy, 0.0);
    mesh.insertVertices(pts.begin(), pts.end(), Trilace::getX_V2d<double>,
                        Trilace::getY_V2d<double>);
    return mesh;
}

/// Edges are given in input numbering, as the driver passes them.
void conform(Mesh& mesh, const std::vector<Edge>& edges)
{
    mesh.conformToEdges(edges.begin(), edges.end(), Trilace::edge_get_v1,
                        Trilace::edge_get_v2);
}

std::string errorOf(Mesh& mesh, const std::vector<Edge>& edges)
{
    try
    {
        conform(mesh, edges);
    }
    catch(const Trilace::Error& e)
    {
        return e.what();
    }
    return "";
}

Edge meshEdge(const Edge& e)
{
    return Edge(e.v1() + nSuper, e.v2() + nSuper);
}

double orient(const Point& a, const Point& b, const Point& c)
{
    return predicates::orient2d(a.x, a.y, b.x, b.y, c.x, c.y);
}

bool isMeshEdge(const Mesh& mesh, const Edge& e)
{
    return mesh.edgeTriangles(e.v1(), e.v2()).first != Trilace::noTriangle;
}

/// p lies on the closed segment a-b (exactly).
bool onSegment(const Point& a, const Point& b, const Point& p)
{
    return orient(a, b, p) == 0 && std::fmin(a.x, b.x) <= p.x &&
           p.x <= std::fmax(a.x, b.x) && std::fmin(a.y, b.y) <= p.y &&
           p.y <= std::fmax(a.y, b.y);
}

bool properlyCross(const Point& p1, const Point& p2, const Point& q1, const Point& q2)
{
    const auto opposite = [](const double s, const double t)
    { return (s > 0 && t < 0) || (s < 0 && t > 0); };
    return opposite(orient(p1, p2, q1), orient(p1, p2, q2)) &&
           opposite(orient(q1, q2, p1), orient(q1, q2, p2));
}

TEST(ConformToEdges, MeshEdgeIsFixedWithoutNewVertices)
{
    Mesh mesh = triangulate({Point::make(0, 0), Point::make(4, 1), Point::make(2, 5)});
    conform(mesh, {Edge(1, 0)});
    EXPECT_EQ(mesh.fixedEdges, Trilace::EdgeUSet({Edge(3, 4)}));
    EXPECT_EQ(mesh.vertices.size(), 6u);
    EXPECT_TRUE(mesh.pieceOrigins.empty());
}

TEST(ConformToEdges, MidpointOnAMeshEdgeSplitsItAsAnOrdinaryEdge)
{
    // A = 0, B = 1, U = 2, W = 3: the midpoint (0, 0) of A-B lies on U-W.
    Mesh mesh = triangulate(
        {Point::make(-2, 0), Point::make(2, 0), Point::make(0, -1), Point::make(0, 1)});
    ASSERT_TRUE(isMeshEdge(mesh, Edge(5, 6)));
    conform(mesh, {Edge(0, 1)});
    ASSERT_EQ(mesh.vertices.size(), 8u);
    const Trilace::VertexIndex m = 7;
    EXPECT_EQ(mesh.vertices[m].x, 0.0);
    EXPECT_EQ(mesh.vertices[m].y, 0.0);
    EXPECT_EQ(mesh.fixedEdges, Trilace::EdgeUSet({Edge(3, m), Edge(m, 4)}));
    EXPECT_EQ(mesh.pieceOrigins.at(Edge(3, m)), std::vector<Edge>({Edge(3, 4)}));
    EXPECT_EQ(mesh.pieceOrigins.at(Edge(m, 4)), std::vector<Edge>({Edge(3, 4)}));
    EXPECT_EQ(meshcheck::checkMesh(mesh, true), "");
}

TEST(ConformToEdges, VertexNextToTheStartIsFixedAtOnceAndTheRestQueued)
{
    // 2 lies on 0-1 and 0-2 is a mesh edge; 2-1 is one too.
    Mesh mesh = triangulate({Point::make(0, 0), Point::make(4, 0), Point::make(1, 0),
                             Point::make(2, 3), Point::make(2, -3)});
    conform(mesh, {Edge(0, 1)});
    EXPECT_EQ(mesh.vertices.size(), 8u);
    EXPECT_EQ(mesh.fixedEdges, Trilace::EdgeUSet({Edge(3, 5), Edge(4, 5)}));
    EXPECT_EQ(mesh.pieceOrigins.at(Edge(3, 5)), std::vector<Edge>({Edge(3, 4)}));
    EXPECT_EQ(mesh.pieceOrigins.at(Edge(4, 5)), std::vector<Edge>({Edge(3, 4)}));
}

TEST(ConformToEdges, VertexFurtherAlongSplitsThePieceBeforeIt)
{
    // The walk from 0 meets 2 (on the segment) behind 3 and 4; the part 0-2
    // gets the midpoint (3, 0), the rest 2-1 is a mesh edge.
    Mesh mesh =
        triangulate({Point::make(0, 0), Point::make(8, 0), Point::make(6, 0),
                     Point::make(3, 0.5), Point::make(3, -0.5), Point::make(7, 3)});
    conform(mesh, {Edge(0, 1)});
    ASSERT_GT(mesh.vertices.size(), 9u);
    EXPECT_EQ(mesh.vertices[9].x, 3.0);
    EXPECT_EQ(mesh.vertices[9].y, 0.0);
    EXPECT_EQ(mesh.fixedEdges.count(Edge(4, 5)), 1u);
    EXPECT_EQ(meshcheck::checkMesh(mesh, true), "");
    EXPECT_EQ(meshcheck::checkConstraintPresent(mesh, 3, 4), "");
}

TEST(ConformToEdges, HalfAtTheLowerEndIsConformedFirst)
{
    // Pairs of points just above and below 0-1 at x = 1.5, 5.5, 9.5, 13.5
    // make every piece longer than 1 non-Delaunay. After the midpoint 8 the
    // half 0-8 is split first: 4, then 2, then 1.
    std::vector<Point> pts = {Point::make(0, 0), Point::make(16, 0)};
    for(const double x : {1.5, 5.5, 9.5, 13.5})
    {
        pts.push_back(Point::make(x, 0.25));
        pts.push_back(Point::make(x, -0.25));
    }
    Mesh mesh = triangulate(pts);
    conform(mesh, {Edge(0, 1)});
    const Trilace::VertexIndex first = pts.size() + nSuper;
    ASSERT_GE(mesh.vertices.size(), first + 4);
    for(Trilace::VertexIndex k = 0; k < 4; ++k)
    {
        EXPECT_EQ(mesh.vertices[first + k].x, 8.0 / (1 << k));
        EXPECT_EQ(mesh.vertices[first + k].y, 0.0);
    }
    EXPECT_EQ(meshcheck::checkConstraintPresent(mesh, 3, 4), "");
}

TEST(ConformToEdges, FixedEdgeFlippedByAMidpointIsConformedAgainFirst)
{
    // 0-1 is a mesh edge and is fixed as it is; the midpoint (8, 8.5) of 2-3
    // flips it away, so it is conformed again, with its midpoint (11, 10),
    // before the halves of 2-3 get theirs.
    Mesh mesh =
        triangulate({Point::make(9, 14), Point::make(13, 6), Point::make(2, 13),
                     Point::make(14, 4), Point::make(14, 12), Point::make(2, 1)});
    ASSERT_TRUE(isMeshEdge(mesh, Edge(3, 4)));
    conform(mesh, {Edge(0, 1), Edge(2, 3)});
    ASSERT_EQ(mesh.vertices.size(), 12u);
    EXPECT_EQ(mesh.vertices[9].x, 8.0);
    EXPECT_EQ(mesh.vertices[9].y, 8.5);
    EXPECT_EQ(mesh.vertices[10].x, 11.0);
    EXPECT_EQ(mesh.vertices[10].y, 10.0);
    EXPECT_EQ(mesh.fixedEdges.count(Edge(3, 4)), 0u);
    for(const Edge& piece : {Edge(3, 10), Edge(4, 10)})
        EXPECT_EQ(mesh.pieceOrigins.at(piece), std::vector<Edge>({Edge(3, 4)}));
    EXPECT_EQ(meshcheck::checkMesh(mesh, true), "");
    EXPECT_EQ(meshcheck::checkConstraintsPresent(mesh, {Edge(3, 4), Edge(5, 6)}), "");
}

TEST(ConformToEdges, EdgeGivenTwiceCountsOneOverlapOnEachPiece)
{
    Mesh mesh = triangulate(
        {Point::make(-2, 0), Point::make(2, 0), Point::make(0, -1), Point::make(0, 1)});
    conform(mesh, {Edge(0, 1), Edge(1, 0)});
    EXPECT_EQ(mesh.fixedEdges, Trilace::EdgeUSet({Edge(3, 7), Edge(4, 7)}));
    EXPECT_EQ(mesh.overlapCounts.at(Edge(3, 7)), 1);
    EXPECT_EQ(mesh.overlapCounts.at(Edge(4, 7)), 1);
    EXPECT_EQ(mesh.pieceOrigins.at(Edge(3, 7)), std::vector<Edge>({Edge(3, 4)}));
}

TEST(ConformToEdges, RefusesAFinalizedMesh)
{
    Mesh mesh = triangulate({Point::make(0, 0), Point::make(4, 1), Point::make(2, 5)});
    mesh.finalizeTriangulation(mesh.collectSuperTriangle());
    EXPECT_EQ(
        errorOf(mesh, {Edge(0, 1)}),
        "Triangulation was finalized with 'erase...' method. Further modification "
        "is not possible.\nin 'conformToEdges' at Trilace/Triangulation:1415");
}

TEST(ConformToEdges, MidpointOnAnExistingVertexIsADuplicate)
{
    // A = (1, 0), B = (1 + 2^-52, 2): the midpoint's x rounds to 1, so it is
    // (1, 1), vertex 2, which lies just left of A-B (vertex 3 lies right).
    const double eps = std::ldexp(1.0, -52);
    Mesh mesh = triangulate({Point::make(1, 0), Point::make(1 + eps, 2),
                             Point::make(1, 1), Point::make(1 + 2 * eps, 1)});
    ASSERT_FALSE(isMeshEdge(mesh, Edge(3, 4)));
    EXPECT_EQ(errorOf(mesh, {Edge(0, 1)}),
              "Duplicate vertex detected: #4 is a duplicate of #2\nin "
              "'walkingSearchTrianglesAt' at Trilace/Triangulation:2018");
}

// ---- crossing constraints ------------------------------------------------

// A convex quadrilateral; 0-2 is a mesh edge and 1-3 crosses it at (2, 0).
const std::vector<Point> kite = {Point::make(0, 0), Point::make(2, -3),
                                 Point::make(4, 0), Point::make(2, 3)};

TEST(ConformCrossings, RejectIsRaisedWhileConforming)
{
    Mesh mesh = triangulate(kite);
    EXPECT_EQ(errorOf(mesh, {Edge(0, 2), Edge(1, 3)}),
              "Intersecting constraint edges detected: (1, 3) intersects (0, 2)\nin "
              "'conformToEdgeIteration' at Trilace/Triangulation:847");
    EXPECT_EQ(mesh.fixedEdges, Trilace::EdgeUSet({Edge(3, 5)}));
}

TEST(ConformCrossings, ResolveSplitsBothEdgesAtTheCrossing)
{
    Mesh mesh = triangulate(kite, Crossing::Resolve);
    conform(mesh, {Edge(0, 2), Edge(1, 3)});
    ASSERT_EQ(mesh.vertices.size(), 8u);
    const Trilace::VertexIndex v = 7;
    EXPECT_EQ(mesh.vertices[v].x, 2.0);
    EXPECT_EQ(mesh.vertices[v].y, 0.0);
    EXPECT_EQ(mesh.fixedEdges,
              Trilace::EdgeUSet({Edge(3, v), Edge(v, 5), Edge(4, v), Edge(v, 6)}));
    EXPECT_EQ(mesh.pieceOrigins.at(Edge(3, v)), std::vector<Edge>({Edge(3, 5)}));
    EXPECT_EQ(mesh.pieceOrigins.at(Edge(4, v)), std::vector<Edge>({Edge(4, 6)}));
    EXPECT_EQ(mesh.pieceOrigins.at(Edge(v, 6)), std::vector<Edge>({Edge(4, 6)}));
    EXPECT_EQ(meshcheck::checkMesh(mesh), "");
}

// ---- random planar straight-line graphs ----------------------------------

class ConformingPlanarGraph : public ::testing::TestWithParam<unsigned>
{
};

/// Points near a grid, on multiples of 1/64 so that every midpoint down to
/// pieces far shorter than any here is exact and lies on its segment.
TEST_P(ConformingPlanarGraph, EveryPieceIsADelaunayEdgeOnItsConstraint)
{
    const int side = 7;
    std::mt19937 gen(GetParam());
    std::uniform_int_distribution<int> jitter(-20, 20), cell(0, side - 1), step(-3, 3);
    std::vector<Point> pts;
    for(int i = 0; i < side; ++i)
        for(int j = 0; j < side; ++j)
            pts.push_back(Point::make(i + jitter(gen) / 64.0, j + jitter(gen) / 64.0));
    std::vector<Edge> edges;
    for(int k = 0; k < 40; ++k)
    {
        const int i = cell(gen), j = cell(gen);
        const int i2 = std::min(side - 1, std::max(0, i + step(gen)));
        const int j2 = std::min(side - 1, std::max(0, j + step(gen)));
        const Edge e(i * side + j, i2 * side + j2);
        bool rejected = e.v1() == e.v2();
        for(const Edge& f : edges)
            rejected = rejected || properlyCross(pts[e.v1()], pts[e.v2()], pts[f.v1()],
                                                 pts[f.v2()]);
        if(!rejected) edges.push_back(e);
    }
    Mesh mesh = triangulate(pts);
    conform(mesh, edges);

    EXPECT_EQ(meshcheck::checkMesh(mesh, true), "");
    std::vector<Edge> inputs;
    for(const Edge& e : edges)
        inputs.push_back(meshEdge(e));
    EXPECT_EQ(meshcheck::checkConstraintsPresent(mesh, inputs), "");

    const auto covering = [&](const Edge& f)
    {
        std::vector<Edge> out;
        for(const Edge& e : inputs)
            if(onSegment(mesh.vertices[e.v1()], mesh.vertices[e.v2()],
                         mesh.vertices[f.v1()]) &&
               onSegment(mesh.vertices[e.v1()], mesh.vertices[e.v2()],
                         mesh.vertices[f.v2()]))
                out.push_back(e);
        return out;
    };
    // Every added vertex lies on a constraint; every fixed edge is a mesh edge
    // covered by as many constraints as its overlap count says, and names
    // only constraints covering it as its origins.
    for(Trilace::VertexIndex v = pts.size() + nSuper; v < mesh.vertices.size(); ++v)
        EXPECT_FALSE(covering(Edge(v, v)).empty()) << "vertex " << v;
    for(const Edge& f : mesh.fixedEdges)
    {
        EXPECT_TRUE(isMeshEdge(mesh, f));
        const std::vector<Edge> covers = covering(f);
        const auto count = mesh.overlapCounts.find(f);
        EXPECT_EQ(covers.size(),
                  1u + (count == mesh.overlapCounts.end() ? 0 : count->second));
        const auto origins = mesh.pieceOrigins.find(f);
        if(origins == mesh.pieceOrigins.end()) continue;
        for(const Edge& o : origins->second)
            EXPECT_NE(std::find(covers.begin(), covers.end(), o), covers.end());
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, ConformingPlanarGraph, ::testing::Range(1u, 13u));

// ---- the bound on added vertices -----------------------------------------

TEST(ConformBound, AllowsHundredsOfHalvingLevels)
{
    // Only pieces about as short as the gap between 2 and 3 are Delaunay
    // edges; halving 0-1 from 2^250 down to 2^-250 takes about 500 levels.
    const double big = std::ldexp(1.0, 250), tiny = std::ldexp(1.0, -250);
    Mesh mesh =
        triangulate({Point::make(0, 0), Point::make(big, 0),
                     Point::make(tiny / 3, tiny), Point::make(tiny / 3, -tiny)});
    conform(mesh, {Edge(0, 1)});
    const std::size_t added = mesh.vertices.size() - 7;
    EXPECT_GT(added, 450u);
    EXPECT_LT(added, Trilace::detail::conformVertexCap(7, 1));
    EXPECT_EQ(meshcheck::checkConstraintPresent(mesh, 3, 4), "");
}

TEST(ConformBound, CapGrowsWithTheInputUpToAFixedCeiling)
{
    EXPECT_EQ(Trilace::detail::conformVertexCap(7, 1), 4096u * 8u);
    EXPECT_EQ(Trilace::detail::conformVertexCap(1000000, 1000000), 1u << 24);
    EXPECT_EQ(std::string(Trilace::detail::conformCapError(32768).what()),
              "Constraint edges could not be conformed: more than 32768 vertices were "
              "added (the limit is 4096 per input vertex and constraint edge, at most "
              "16777216)\nin 'conformToEdges' at Trilace/Triangulation:1441");
}

} // namespace
