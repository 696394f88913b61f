// Constraint edge insertion: constrained Delaunay meshes of random planar
// straight-line graphs, the bookkeeping of collinear and repeated constraints,
// and the three policies for a constraint that crosses a fixed edge.
#include "mesh_check.h"

#include "Trilace/Triangulation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace
{

using meshcheck::Mesh;
using Trilace::Edge;
typedef Trilace::V2d<double> Point;
typedef Trilace::ConstraintCrossing Crossing;

// Vertices of the super-triangle take the first mesh indices, so input vertex i is mesh vertex i +
// nSuper. The tests below write this offset of 3 out in numbers: input edge (0, 1) is Edge(3, 4)
// in fixedEdges, overlapCounts and pieceOrigins.
const Trilace::VertexIndex nSuper = Trilace::nSuperTriangleVertices;

// The mesh is returned before finalizeTriangulation, so it still holds the super-triangle and
// accepts constraints. That is why the expected vertex counts below are the number of points plus
// nSuper.
Mesh triangulate(const std::vector<Point>& pts,
                 const Crossing::Enum policy = Crossing::Reject,
                 const double tolerance = 0.0)
{
    Mesh mesh(Trilace::InsertionOrder::Automatic, policy, tolerance);
    mesh.insertVertices(pts.begin(), pts.end(), Trilace::getX_V2d<double>,
                        Trilace::getY_V2d<double>);
    return mesh;
}

/// Edges are given in input numbering, as the driver passes them.
void insert(Mesh& mesh, const std::vector<Edge>& edges)
{
    // The order of the list matters: under Reject the later of two crossing edges is the one that
    // fails, and the origins of a shared piece are listed in order of insertion.
    mesh.insertEdges(edges.begin(), edges.end(), Trilace::edge_get_v1,
                     Trilace::edge_get_v2);
}

Edge meshEdge(const Edge& e)
{
    return Edge(e.v1() + nSuper, e.v2() + nSuper);
}

std::vector<Edge> meshEdges(const std::vector<Edge>& edges)
{
    std::vector<Edge> out;
    for(const Edge& e : edges)
        out.push_back(meshEdge(e));
    return out;
}

double orient(const Point& a, const Point& b, const Point& c)
{
    // The sign is positive when a, b, c turn counter-clockwise, and the robust predicate gives
    // zero only for exactly collinear points. properlyCross and elementaryPieces depend on that
    // exact zero, so a plain floating-point determinant would not do here.
    return predicates::orient2d(a.x, a.y, b.x, b.y, c.x, c.y);
}

// Both tests are strict, so segments that share an end, touch, or overlap on one line do not count
// as crossing. For the kite below, (2, -3) and (2, 3) give -12 and +12 against 0-2, and (0, 0) and
// (4, 0) give +12 and -12 against 1-3, so its diagonals do cross.
bool properlyCross(const Point& p1, const Point& p2, const Point& q1, const Point& q2)
{
    const auto opposite = [](const double s, const double t)
    { return (s > 0 && t < 0) || (s < 0 && t > 0); };
    return opposite(orient(p1, p2, q1), orient(p1, p2, q2)) &&
           opposite(orient(q1, q2, p1), orient(q1, q2, p2));
}

bool isMeshEdge(const Mesh& mesh, const Edge& e)
{
    // An edge absent from the mesh is reported by noTriangle as the first triangle. The ends must
    // be in mesh numbering; input edges have to go through meshEdge first.
    return mesh.edgeTriangles(e.v1(), e.v2()).first != Trilace::noTriangle;
}

std::set<std::array<Trilace::VertexIndex, 3>> triangleSet(const Mesh& mesh)
{
    std::set<std::array<Trilace::VertexIndex, 3>> out;
    for(const Trilace::Triangle& t : mesh.triangles)
    {
        // Starting at the smallest vertex gives one spelling per triangle and keeps its
        // orientation: (5, 3, 4) has k = 1 and becomes (3, 4, 5), while the mirrored (3, 5, 4)
        // stays different. Without this, two equal meshes could compare unequal merely because
        // their records start at different corners.
        const int k =
            static_cast<int>(std::min_element(t.vertices, t.vertices + 3) - t.vertices);
        out.insert(
            {t.vertices[k], t.vertices[Trilace::ccw(k)], t.vertices[Trilace::cw(k)]});
    }
    return out;
}

std::string errorOf(Mesh& mesh, const std::vector<Edge>& edges)
{
    try
    {
        insert(mesh, edges);
    }
    catch(const Trilace::Error& e)
    {
        return e.what();
    }
    // An insertion that succeeds gives an empty string, so a test expecting a message fails when
    // nothing is thrown. Exceptions of types not derived from Trilace::Error pass through to the
    // test framework.
    return "";
}

// ---- random planar straight-line graphs ----------------------------------

struct Graph
{
    std::vector<Point> points;
    std::vector<Edge> edges; // input numbering
};

/// Points of a side x side grid, jittered off the grid when `jitter` (general
/// position) or left on it (many collinear triples). Segments join random
/// points at most `reach` grid steps apart and never cross one another at an
/// interior point; they may share ends, overlap collinearly and pass through
/// points.
Graph randomPlanarGraph(const unsigned seed, const int side, const bool jitter,
                        const int reach, const int attempts)
{
    // The engine's sequence is fixed by the standard, but the distributions, and the order in
    // which the two offset(gen) arguments of one call are evaluated, are not. Another compiler may
    // build another graph from the same seed, so checks must hold for the whole family and not for
    // one known graph.
    std::mt19937 gen(seed);
    // With unit spacing, offsets below 0.3 leave neighbouring grid points at least 0.4 apart along
    // one axis, so jitter cannot produce duplicate vertices.
    std::uniform_real_distribution<double> offset(-0.3, 0.3);
    Graph g;
    for(int i = 0; i < side; ++i)
        for(int j = 0; j < side; ++j)
            g.points.push_back(Point::make(i + (jitter ? offset(gen) : 0.0),
                                           j + (jitter ? offset(gen) : 0.0)));
    std::uniform_int_distribution<int> cell(0, side - 1), step(-reach, reach);
    for(int k = 0; k < attempts; ++k)
    {
        const int i = cell(gen), j = cell(gen);
        // Clamping keeps the second end on the grid: with side 9, i = 7 and a step of 4 end at 8,
        // not 11. At the border this makes equal ends more likely, and those are dropped below.
        // The index i * side + j matches the order in which the points were pushed.
        const int i2 = std::min(side - 1, std::max(0, i + step(gen)));
        const int j2 = std::min(side - 1, std::max(0, j + step(gen)));
        const Edge e(i * side + j, i2 * side + j2);
        // Starting from true for equal ends rejects them together with the crossings. Only
        // accepted edges are compared, so attempts is an upper bound on the number of edges. A
        // repeat of an accepted edge is kept, since collinear segments do not properly cross, and
        // callers must expect duplicates.
        bool crossing = e.v1() == e.v2();
        for(const Edge& f : g.edges)
            crossing = crossing || properlyCross(g.points[e.v1()], g.points[e.v2()],
                                                 g.points[f.v1()], g.points[f.v2()]);
        if(!crossing) g.edges.push_back(e);
    }
    return g;
}

/// The pieces an input segment must be split into: between consecutive
/// points lying exactly on it (mesh numbering).
std::vector<Edge> elementaryPieces(const Graph& g, const Edge& e)
{
    const Point& a = g.points[e.v1()];
    const Point& b = g.points[e.v2()];
    // Measuring along the longer axis avoids dividing by zero on a vertical or horizontal segment.
    // The ends must differ, which randomPlanarGraph ensures.
    const bool alongX = std::fabs(b.x - a.x) >= std::fabs(b.y - a.y);
    std::vector<std::pair<double, Trilace::VertexIndex>> onSegment;
    for(Trilace::VertexIndex v = 0; v < g.points.size(); ++v)
    {
        const Point& p = g.points[v];
        if(orient(a, b, p) != 0) continue;
        const double t = alongX ? (p.x - a.x) / (b.x - a.x) : (p.y - a.y) / (b.y - a.y);
        // The ends themselves give t = 0 and t = 1 and must be kept, as they bound the first and
        // last piece. On a grid, (0, 0)-(2, 2) collects t = 0, 0.5 and 1, which makes two pieces;
        // a segment with no point between its ends makes one.
        if(t >= 0 && t <= 1) onSegment.push_back(std::make_pair(t, v));
    }
    std::sort(onSegment.begin(), onSegment.end());
    std::vector<Edge> pieces;
    for(std::size_t k = 1; k < onSegment.size(); ++k)
        pieces.push_back(
            Edge(onSegment[k - 1].second + nSuper, onSegment[k].second + nSuper));
    return pieces;
}

class RandomPlanarGraph : public ::testing::TestWithParam<unsigned>
{
};

TEST_P(RandomPlanarGraph, InGeneralPositionGivesTheUniqueConstrainedDelaunayMesh)
{
    // With jittered points no vertex is expected inside a segment, so a constraint stays one piece
    // and fixedEdges must equal the input edges. Repeated input edges collapse in the EdgeUSet on
    // the expected side too.
    const Graph g = randomPlanarGraph(GetParam(), 9, true, 4, 60);
    Mesh mesh = triangulate(g.points);
    const std::size_t nTriangles = mesh.triangles.size();
    insert(mesh, g.edges);

    EXPECT_EQ(meshcheck::checkMesh(mesh), "");
    EXPECT_EQ(meshcheck::checkConstraintsPresent(mesh, meshEdges(g.edges)), "");
    EXPECT_EQ(mesh.triangles.size(), nTriangles); // records are reused
    EXPECT_EQ(mesh.vertices.size(), g.points.size() + nSuper);
    const std::vector<Edge> expected = meshEdges(g.edges);
    EXPECT_EQ(mesh.fixedEdges, Trilace::EdgeUSet(expected.begin(), expected.end()));

    // The constrained Delaunay mesh is unique here, so the order of the
    // constraints cannot matter.
    Mesh reversed = triangulate(g.points);
    const std::vector<Edge> backwards(g.edges.rbegin(), g.edges.rend());
    insert(reversed, backwards);
    // Comparing normalised triangle sets ignores the order of the records, which may well differ
    // between the two insertion orders although the mesh is the same.
    EXPECT_EQ(triangleSet(reversed), triangleSet(mesh));
}

TEST_P(RandomPlanarGraph, OnAGridRecordsEveryPieceCoverAndOrigin)
{
    // Integer coordinates make the collinearity tests exact and put many points on common circles.
    // The Delaunay mesh is then not unique, so this test compares the bookkeeping and not the
    // triangles.
    const Graph g = randomPlanarGraph(GetParam(), 7, false, 3, 40);
    Mesh mesh = triangulate(g.points);
    const std::size_t nTriangles = mesh.triangles.size();
    insert(mesh, g.edges);

    EXPECT_EQ(meshcheck::checkMesh(mesh), "");
    EXPECT_EQ(meshcheck::checkConstraintsPresent(mesh, meshEdges(g.edges)), "");
    EXPECT_EQ(mesh.triangles.size(), nTriangles);

    // Independent bookkeeping: every piece between consecutive points on an
    // input segment is fixed once per segment covering it; its origins are the
    // covering segments other than itself, first inserted first.
    Trilace::EdgeUSet fixed;
    std::map<std::pair<Trilace::VertexIndex, Trilace::VertexIndex>, int> covers;
    std::map<std::pair<Trilace::VertexIndex, Trilace::VertexIndex>, std::vector<Edge>>
        origins;
    for(const Edge& input : g.edges)
        for(const Edge& piece : elementaryPieces(g, input))
        {
            // Two segments may run over a piece in opposite directions. The key merges them only
            // if Edge gives its ends in the same order whichever way round it was built.
            const auto key = std::make_pair(piece.v1(), piece.v2());
            fixed.insert(piece);
            ++covers[key];
            // A piece that is the whole input edge does not name itself. With inputs (0, 2) and
            // (0, 1) and vertex 1 between, piece 3-4 is covered twice but has the single origin
            // 3-5. Inserting the same edge again raises the cover count, while insert_unique
            // leaves the origins as they are.
            if(piece != meshEdge(input))
                Trilace::detail::insert_unique(origins[key], meshEdge(input));
        }
    EXPECT_EQ(mesh.fixedEdges, fixed);
    std::size_t nCounted = 0;
    for(const auto& c : covers)
    {
        const auto found = mesh.overlapCounts.find(Edge(c.first.first, c.first.second));
        const int count = found == mesh.overlapCounts.end() ? 0 : found->second;
        // overlapCounts holds the covers beyond the first, and a piece covered once has no entry.
        // The size comparison after the loop catches stray entries, including explicit zeros,
        // which these lookups alone would miss.
        EXPECT_EQ(count, c.second - 1);
        nCounted += c.second > 1;
    }
    EXPECT_EQ(mesh.overlapCounts.size(), nCounted);
    EXPECT_EQ(mesh.pieceOrigins.size(), origins.size());
    for(const auto& o : origins)
    {
        const auto found = mesh.pieceOrigins.find(Edge(o.first.first, o.first.second));
        ASSERT_NE(found, mesh.pieceOrigins.end());
        EXPECT_EQ(found->second, o.second);
    }
}

// Range excludes its upper end, so the seeds are 1 to 12.
INSTANTIATE_TEST_SUITE_P(Seeds, RandomPlanarGraph, ::testing::Range(1u, 13u));

// ---- small fixtures from the bookkeeping rules ---------------------------

TEST(InsertEdges, SameEdgeTwiceIsCountedOnceAsOverlap)
{
    Mesh mesh = triangulate({Point::make(0, 0), Point::make(4, 1), Point::make(2, 5)});
    insert(mesh, {Edge(0, 1), Edge(1, 0)});
    EXPECT_EQ(mesh.fixedEdges.size(), 1u);
    EXPECT_EQ(mesh.overlapCounts.at(Edge(3, 4)), 1);
    EXPECT_TRUE(mesh.pieceOrigins.empty());
}

TEST(InsertEdges, EdgeWithEqualEndsIsIgnored)
{
    Mesh mesh = triangulate({Point::make(0, 0), Point::make(4, 1), Point::make(2, 5)});
    insert(mesh, {Edge(2, 2)});
    EXPECT_TRUE(mesh.fixedEdges.empty());
    EXPECT_TRUE(mesh.overlapCounts.empty());
    EXPECT_TRUE(mesh.pieceOrigins.empty());
}

TEST(InsertEdges, CollinearOverlapSharesThePieceAndListsBothOrigins)
{
    // 0 - 1 - 2 - 3 on a line, with (0, 2) and (1, 3) overlapping on (1, 2).
    Mesh mesh =
        triangulate({Point::make(0, 0), Point::make(1, 0), Point::make(2, 0),
                     Point::make(3, 0), Point::make(1.5, 2), Point::make(1.5, -2)});
    // The first edge fixes 3-4 and 4-5, the second fixes 4-5 again and then 5-6. Only 4-5
    // therefore gets an overlap count, and its origins follow the order of insertion.
    insert(mesh, {Edge(0, 2), Edge(1, 3)});
    EXPECT_EQ(mesh.fixedEdges, Trilace::EdgeUSet({Edge(3, 4), Edge(4, 5), Edge(5, 6)}));
    EXPECT_EQ(mesh.overlapCounts.size(), 1u);
    EXPECT_EQ(mesh.overlapCounts.at(Edge(4, 5)), 1);
    EXPECT_EQ(mesh.pieceOrigins.at(Edge(4, 5)),
              std::vector<Edge>({Edge(3, 5), Edge(4, 6)}));
    EXPECT_EQ(mesh.pieceOrigins.at(Edge(3, 4)), std::vector<Edge>({Edge(3, 5)}));
    EXPECT_EQ(mesh.pieceOrigins.at(Edge(5, 6)), std::vector<Edge>({Edge(4, 6)}));
}

TEST(InsertEdges, VertexOnTheSegmentSplitsItIntoTwoPieces)
{
    // Vertex 2 lies on 0-1 but is not next to 0 in the mesh (3 and 4 are in
    // the way), so the walk meets it further along.
    const std::vector<Point> pts = {Point::make(0, 0),    Point::make(8, 0),
                                    Point::make(6, 0),    Point::make(3, 0.5),
                                    Point::make(3, -0.5), Point::make(7, 3)};
    Mesh mesh = triangulate(pts);
    ASSERT_FALSE(isMeshEdge(mesh, Edge(3, 5)));
    insert(mesh, {Edge(1, 0)});
    EXPECT_EQ(mesh.fixedEdges, Trilace::EdgeUSet({Edge(3, 5), Edge(4, 5)}));
    EXPECT_EQ(mesh.pieceOrigins.at(Edge(3, 5)), std::vector<Edge>({Edge(3, 4)}));
    EXPECT_EQ(mesh.pieceOrigins.at(Edge(4, 5)), std::vector<Edge>({Edge(3, 4)}));
    EXPECT_EQ(meshcheck::checkMesh(mesh), "");
}

TEST(InsertEdges, MissingDiagonalOfACocircularSquareIsSwappedIn)
{
    const std::vector<Point> pts = {Point::make(0, 0), Point::make(1, 0),
                                    Point::make(1, 1), Point::make(0, 1)};
    // The four corners lie on one circle, so both diagonals are Delaunay but the mesh can hold
    // only one. Trying both covers the swap whichever diagonal the triangulation chose, and the
    // mesh check passes in either case.
    for(const Edge& diagonal : {Edge(0, 2), Edge(1, 3)})
    {
        Mesh mesh = triangulate(pts);
        const std::size_t nTriangles = mesh.triangles.size();
        insert(mesh, {diagonal});
        EXPECT_TRUE(isMeshEdge(mesh, meshEdge(diagonal)));
        EXPECT_EQ(mesh.triangles.size(), nTriangles);
        EXPECT_EQ(meshcheck::checkMesh(mesh), "");
    }
}

TEST(InsertEdges, PseudoPolygonTouchingItselfIsLinkedAcrossTheSharedEdge)
{
    // The segment A-B passes x = (0, -1) on the side of its short edges, so
    // the two triangles on either side of x-y are both crossed while x-y is
    // not: the walk meets x-y twice.
    const std::vector<Point> pts = {Point::make(-10, 0), Point::make(10, 0),
                                    Point::make(0, -1),  Point::make(0, -5),
                                    Point::make(-3, 1),  Point::make(0, 1.2),
                                    Point::make(3, 1)};
    Mesh mesh = triangulate(pts);
    const Edge xy(5, 6);
    ASSERT_TRUE(isMeshEdge(mesh, xy));
    // Both x and y lie below A-B, with orientation values -20 and -100, so the edge x-y is not
    // crossed and must survive the insertion. These assertions guard the fixture: without them,
    // changed coordinates could leave the test passing without reaching the case it is about.
    ASSERT_FALSE(properlyCross(pts[0], pts[1], pts[2], pts[3]));
    const std::size_t nTriangles = mesh.triangles.size();
    insert(mesh, {Edge(0, 1)});
    EXPECT_EQ(meshcheck::checkMesh(mesh), "");
    EXPECT_EQ(meshcheck::checkConstraintPresent(mesh, 3, 4), "");
    EXPECT_TRUE(isMeshEdge(mesh, xy));
    EXPECT_EQ(mesh.triangles.size(), nTriangles);
}

TEST(InsertEdges, VertexWithinTheToleranceCountsAsOnTheSegment)
{
    const std::vector<Point> pts = {Point::make(0, 0), Point::make(2, 0),
                                    Point::make(1, 1e-3), Point::make(1, 1),
                                    Point::make(1, -1)};
    {
        // Vertex 2 lies 1e-3 off the segment. A tolerance of 1e-2 takes it as lying on 0-1 and
        // fixes two pieces that bend slightly through it; the tolerance of 1e-4 below leaves it
        // aside and fixes 3-4 directly.
        Mesh mesh = triangulate(pts, Crossing::Reject, 1e-2);
        insert(mesh, {Edge(0, 1)});
        EXPECT_EQ(mesh.fixedEdges, Trilace::EdgeUSet({Edge(3, 5), Edge(4, 5)}));
        EXPECT_EQ(mesh.pieceOrigins.at(Edge(3, 5)), std::vector<Edge>({Edge(3, 4)}));
    }
    {
        Mesh mesh = triangulate(pts, Crossing::Reject, 1e-4);
        insert(mesh, {Edge(0, 1)});
        EXPECT_EQ(mesh.fixedEdges, Trilace::EdgeUSet({Edge(3, 4)}));
        EXPECT_EQ(meshcheck::checkMesh(mesh), "");
    }
}

TEST(InsertEdges, RefusesAFinalizedMesh)
{
    Mesh mesh = triangulate({Point::make(0, 0), Point::make(4, 1), Point::make(2, 5)});
    mesh.finalizeTriangulation(mesh.collectSuperTriangle());
    // The expected text includes the function name and source location that the library puts into
    // its messages, so a change to either has to be matched here and in the other message checks.
    EXPECT_EQ(
        errorOf(mesh, {Edge(0, 1)}),
        "Triangulation was finalized with 'erase...' method. Further modification "
        "is not possible.\nin 'insertEdges' at Trilace/Triangulation:1383");
}

// ---- crossing constraints ------------------------------------------------

// A convex quadrilateral whose diagonals cross at (2, 0) exactly.
const std::vector<Point> kite = {Point::make(0, 0), Point::make(2, -3),
                                 Point::make(4, 0), Point::make(2, 3)};

TEST(CrossingConstraints, RejectNamesTheLaterEdgeFirst)
{
    Mesh mesh = triangulate(kite);
    try
    {
        insert(mesh, {Edge(0, 2), Edge(1, 3)});
        // FAIL records the failure and returns from the test without throwing, so the handler
        // below does not swallow it.
        FAIL() << "no error";
    }
    catch(const Trilace::IntersectingConstraintsError& e)
    {
        EXPECT_STREQ(e.what(),
                     "Intersecting constraint edges detected: (1, 3) intersects "
                     "(0, 2)\nin 'insertEdgeIteration' at Trilace/Triangulation:640");
        // The exception carries input numbering, unlike fixedEdges: the crossed edge (0, 2) here
        // is the Edge(3, 5) that remains fixed below.
        EXPECT_EQ(e.insertedEdge(), Edge(1, 3));
        EXPECT_EQ(e.crossedEdge(), Edge(0, 2));
    }
    // The earlier constraint stays; nothing of the failing one was changed.
    EXPECT_EQ(mesh.fixedEdges, Trilace::EdgeUSet({Edge(3, 5)}));
    EXPECT_EQ(meshcheck::checkMesh(mesh), "");
}

TEST(CrossingConstraints, RejectNamesAPieceByItsInputEdge)
{
    // Vertex 4 splits 0-2; 1-3 then crosses the piece (4, 2).
    std::vector<Point> pts = kite;
    // The crossing at (2, 0) lies on the piece from x = 1 to x = 4. The message can still name (0,
    // 2) because the piece's origin is looked up before reporting.
    pts.push_back(Point::make(1, 0));
    Mesh mesh = triangulate(pts);
    EXPECT_EQ(errorOf(mesh, {Edge(0, 2), Edge(1, 3)}),
              "Intersecting constraint edges detected: (1, 3) intersects (0, 2)\nin "
              "'insertEdgeIteration' at Trilace/Triangulation:640");
}

TEST(CrossingConstraints, ResolveAddsOneVertexAtTheCrossing)
{
    Mesh mesh = triangulate(kite, Crossing::Resolve);
    insert(mesh, {Edge(0, 2), Edge(1, 3)});
    ASSERT_EQ(mesh.vertices.size(), kite.size() + nSuper + 1);
    // Three super-triangle vertices and four input points occupy 0 to 6, so the vertex added at
    // the crossing is 7.
    const Trilace::VertexIndex v = 7;
    EXPECT_EQ(mesh.vertices[v].x, 2.0);
    EXPECT_EQ(mesh.vertices[v].y, 0.0);
    EXPECT_EQ(mesh.fixedEdges,
              Trilace::EdgeUSet({Edge(3, v), Edge(v, 5), Edge(4, v), Edge(v, 6)}));
    for(const Edge& half : {Edge(3, v), Edge(v, 5)})
        EXPECT_EQ(mesh.pieceOrigins.at(half), std::vector<Edge>({Edge(3, 5)}));
    for(const Edge& half : {Edge(4, v), Edge(v, 6)})
        EXPECT_EQ(mesh.pieceOrigins.at(half), std::vector<Edge>({Edge(4, 6)}));
    EXPECT_EQ(meshcheck::checkMesh(mesh), "");
    EXPECT_EQ(meshcheck::checkConstraintsPresent(mesh, {Edge(3, 5), Edge(4, 6)}), "");
}

TEST(CrossingConstraints, ResolveKeepsTheInputEdgeAsOriginOfLaterSplits)
{
    // The third edge crosses the half (7, 6) of 1-3 at (2, 1).
    std::vector<Point> pts = kite;
    pts.push_back(Point::make(0, 1));
    pts.push_back(Point::make(4, 1));
    Mesh mesh = triangulate(pts, Crossing::Resolve);
    insert(mesh, {Edge(0, 2), Edge(1, 3), Edge(4, 5)});
    ASSERT_EQ(mesh.vertices.size(), pts.size() + nSuper + 2);
    const Trilace::VertexIndex v = 9, w = 10;
    EXPECT_EQ(mesh.vertices[w].x, 2.0);
    EXPECT_EQ(mesh.vertices[w].y, 1.0);
    for(const Edge& piece : {Edge(4, v), Edge(v, w), Edge(w, 6)})
        EXPECT_EQ(mesh.pieceOrigins.at(piece), std::vector<Edge>({Edge(4, 6)}));
    for(const Edge& piece : {Edge(7, w), Edge(w, 8)})
        EXPECT_EQ(mesh.pieceOrigins.at(piece), std::vector<Edge>({Edge(7, 8)}));
    // Two pieces of 0-2, three of 1-3, which is crossed twice, and two of 4-5.
    EXPECT_EQ(mesh.fixedEdges.size(), 7u);
    EXPECT_EQ(meshcheck::checkMesh(mesh), "");
}

class ResolvedCrossings : public ::testing::TestWithParam<unsigned>
{
};

TEST_P(ResolvedCrossings, AddOneVertexPerCrossingAndKeepEveryEdgeAsAChain)
{
    std::mt19937 gen(GetParam());
    std::uniform_real_distribution<double> u(0.0, 10.0);
    std::vector<Point> pts;
    std::vector<Edge> edges;
    // The segments share no ends, so counting properly crossing pairs gives the number of vertices
    // that Resolve should add.
    for(Trilace::VertexIndex k = 0; k < 16; ++k)
    {
        pts.push_back(Point::make(u(gen), u(gen)));
        pts.push_back(Point::make(u(gen), u(gen)));
        edges.push_back(Edge(2 * k, 2 * k + 1));
    }
    std::size_t crossings = 0;
    for(std::size_t i = 0; i < edges.size(); ++i)
        for(std::size_t j = 0; j < i; ++j)
            crossings += properlyCross(pts[edges[i].v1()], pts[edges[i].v2()],
                                       pts[edges[j].v1()], pts[edges[j].v2()]);
    Mesh mesh = triangulate(pts, Crossing::Resolve);
    insert(mesh, edges);

    EXPECT_EQ(mesh.vertices.size(), pts.size() + nSuper + crossings);
    EXPECT_EQ(meshcheck::checkTopology(mesh), "");
    EXPECT_EQ(meshcheck::checkVertexTriangles(mesh), "");
    EXPECT_EQ(meshcheck::checkCounterClockwise(mesh), "");
    EXPECT_EQ(meshcheck::checkCounts(mesh), "");
    EXPECT_EQ(meshcheck::checkDelaunay(mesh), "");
    // Each input edge is a path of fixed mesh edges that all name it as their
    // first origin (the split points are rounded, so not exactly collinear).
    for(const Edge& input : meshEdges(edges))
    {
        Trilace::VertexIndex at = input.v1(), from = Trilace::noVertex;
        // An edge crossed c times has c + 1 pieces, so crossings + 1 steps are enough for the
        // longest chain. The bound stops a walk that runs in a circle, and the final comparison
        // then reports it.
        for(std::size_t steps = 0; at != input.v2() && steps <= crossings; ++steps)
        {
            Trilace::VertexIndex next = Trilace::noVertex;
            for(const Edge& f : mesh.fixedEdges)
            {
                const Trilace::VertexIndex other =
                    f.v1() == at ? f.v2() : (f.v2() == at ? f.v1() : Trilace::noVertex);
                // Skipping the previous vertex keeps the walk from turning back over the piece it
                // came by, which names the same input edge.
                if(other == Trilace::noVertex || other == from || !isMeshEdge(mesh, f))
                    continue;
                const auto o = mesh.pieceOrigins.find(f);
                // An edge that was not split has no pieceOrigins entry and stands for itself.
                const Edge first = o == mesh.pieceOrigins.end() ? f : o->second.front();
                if(first == input) next = other;
            }
            ASSERT_NE(next, Trilace::noVertex)
                << "edge " << input.v1() << "-" << input.v2();
            from = at;
            at = next;
        }
        EXPECT_EQ(at, input.v2());
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, ResolvedCrossings, ::testing::Range(1u, 9u));

TEST(CrossingConstraints, SplitPointMustBeStrictlyInsideTheQuadrilateral)
{
    // Triangles on both sides of the mesh edge 0-1 of a rhombus.
    Mesh mesh = triangulate(
        {Point::make(0, 0), Point::make(2, 0), Point::make(1, 2), Point::make(1, -2)});
    const auto sides = mesh.edgeTriangles(3, 4);
    ASSERT_NE(sides.second, Trilace::noTriangle);
    const struct
    {
        Point p;
        bool valid;
    } cases[] = {{Point::make(1, 0), true},     {Point::make(1, 1.9), true},
                 {Point::make(0.5, 1), false},    // on a side
                 {Point::make(0, 0), false},      // a corner
                 {Point::make(-0.5, 0), false},   // outside
                 {Point::make(1.0, 2.5), false}}; // outside
    for(const auto& c : cases)
    {
        EXPECT_EQ(mesh.isEdgeSplitVertexValid(c.p, sides.first, sides.second), c.valid)
            << c.p.x << ", " << c.p.y;
        EXPECT_EQ(mesh.isEdgeSplitVertexValid(c.p, sides.second, sides.first), c.valid);
    }
}

TEST(CrossingConstraints, SplitFixedEdgeHandsCountAndOriginsToBothHalves)
{
    // The mesh has no vertices or triangles: splitFixedEdge works on the three constraint tables
    // alone, so the indices 3, 9, 12 and 13 need not exist.
    Mesh mesh;
    mesh.fixedEdges = {Edge(3, 9)};
    mesh.overlapCounts[Edge(3, 9)] = 2;
    mesh.splitFixedEdge(Edge(3, 9), 12);
    EXPECT_EQ(mesh.fixedEdges, Trilace::EdgeUSet({Edge(3, 12), Edge(9, 12)}));
    EXPECT_EQ(mesh.overlapCounts.count(Edge(3, 9)), 0u);
    EXPECT_EQ(mesh.overlapCounts.at(Edge(3, 12)), 2);
    EXPECT_EQ(mesh.overlapCounts.at(Edge(9, 12)), 2);
    EXPECT_EQ(mesh.pieceOrigins.at(Edge(3, 12)), std::vector<Edge>({Edge(3, 9)}));

    // A half's further split passes the original on, not the half.
    mesh.splitFixedEdge(Edge(3, 12), 13);
    EXPECT_EQ(mesh.pieceOrigins.count(Edge(3, 12)), 0u);
    EXPECT_EQ(mesh.pieceOrigins.at(Edge(12, 13)), std::vector<Edge>({Edge(3, 9)}));
    EXPECT_TRUE(mesh.isSameOriginalEdge(Edge(12, 13), Edge(9, 12)));
    // Edge(9, 13) has no origins entry and counts as its own original, which differs from the 3-9
    // behind Edge(12, 13). By the same fallback, Edge(4, 5) below maps to (1, 2) simply by
    // subtracting the offset of 3.
    EXPECT_FALSE(mesh.isSameOriginalEdge(Edge(12, 13), Edge(9, 13)));
    EXPECT_EQ(mesh.originalInputEdge(Edge(12, 13)), Edge(0, 6));
    EXPECT_EQ(mesh.originalInputEdge(Edge(4, 5)), Edge(1, 2));
}

TEST(CrossingConstraints, IgnoreInsertsTheLaterEdgeOverTheEarlierOne)
{
    Mesh mesh = triangulate(kite, Crossing::Ignore);
    insert(mesh, {Edge(0, 2), Edge(1, 3)});
    // Under Ignore the earlier edge stays in fixedEdges although the later one has removed it from
    // the mesh. Code that reads fixedEdges under this policy cannot take an entry as proof that
    // the edge exists.
    EXPECT_EQ(mesh.fixedEdges, Trilace::EdgeUSet({Edge(3, 5), Edge(4, 6)}));
    EXPECT_TRUE(isMeshEdge(mesh, Edge(4, 6)));
    EXPECT_FALSE(isMeshEdge(mesh, Edge(3, 5)));
    EXPECT_EQ(mesh.vertices.size(), kite.size() + nSuper);
    EXPECT_EQ(meshcheck::checkTopology(mesh), "");
    EXPECT_EQ(meshcheck::checkCounterClockwise(mesh), "");
    EXPECT_EQ(meshcheck::checkCounts(mesh), "");
}

} // namespace
