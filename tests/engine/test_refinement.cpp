// Delaunay refinement: the area and angle bounds on the kept triangles, the
// constrained Delaunay property and the constraints surviving the splits, exact
// tiling of the domain, the vertex budget, what is counted as left unrefined,
// the power-of-two splits next to sharp corners, and the progress hook.
#include "mesh_check.h"

#include "Trilace/Triangulation.h"

#include <gmpxx.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <stdexcept>
#include <vector>

namespace
{

using meshcheck::Mesh;
using Trilace::Edge;
using Trilace::RefinementCriterion;
using Trilace::TriangleIndex;
using Trilace::TriangleIndexSet;
using Trilace::Unrefined;
using Trilace::VertexIndex;
typedef Trilace::V2d<double> Point;

const double pi = 3.141592653589793;
const std::uint32_t unlimited = 4294967295u;

struct Domain
{
    std::vector<Point> points;
    std::vector<Edge> edges; // input numbering
    mpq_class area;          // of the region left after removing outer and holes
};

Mesh triangulate(const Domain& d)
{
    Mesh mesh(Trilace::InsertionOrder::Automatic, Trilace::ConstraintCrossing::Reject,
              0.0);
    mesh.insertVertices(d.points.begin(), d.points.end(), Trilace::getX_V2d<double>,
                        Trilace::getY_V2d<double>);
    mesh.insertEdges(d.edges.begin(), d.edges.end(), Trilace::edge_get_v1,
                     Trilace::edge_get_v2);
    return mesh;
}

void addPolygon(Domain& d, const std::vector<Point>& corners)
{
    const VertexIndex first = VertexIndex(d.points.size());
    const VertexIndex n = VertexIndex(corners.size());
    for(VertexIndex i = 0; i < n; ++i)
    {
        d.points.push_back(corners[i]);
        d.edges.push_back(Edge(first + i, first + (i + 1) % n));
    }
}

Domain unitSquare()
{
    Domain d;
    addPolygon(d, {Point::make(0, 0), Point::make(1, 0), Point::make(1, 1),
                   Point::make(0, 1)});
    d.area = 1;
    return d;
}

Domain squareWithSquareHole()
{
    Domain d;
    addPolygon(d, {Point::make(0, 0), Point::make(3, 0), Point::make(3, 3),
                   Point::make(0, 3)});
    addPolygon(d, {Point::make(1, 1), Point::make(2, 1), Point::make(2, 2),
                   Point::make(1, 2)});
    d.area = 8;
    return d;
}

double angleBetween(const Point& from, const Point& to1, const Point& to2)
{
    const double ax = to1.x - from.x, ay = to1.y - from.y;
    const double bx = to2.x - from.x, by = to2.y - from.y;
    return std::atan2(std::abs(ax * by - ay * bx), ax * bx + ay * by);
}

// A random planar straight-line graph in the unit square: the square's sides
// and a random selection of edges of the Delaunay triangulation of random
// interior points (so no two cross), kept only where they meet every other
// chosen edge at 60 degrees or more.
Domain randomGraph(const unsigned seed, const int nInterior, const int nEdges)
{
    Domain d = unitSquare();
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> u(0.05, 0.95);
    for(int i = 0; i < nInterior; ++i)
        d.points.push_back(Point::make(u(gen), u(gen)));

    Mesh plain(Trilace::InsertionOrder::Automatic, Trilace::ConstraintCrossing::Reject,
               0.0);
    plain.insertVertices(d.points.begin(), d.points.end(), Trilace::getX_V2d<double>,
                         Trilace::getY_V2d<double>);
    std::vector<Edge> candidates;
    for(const Trilace::Triangle& t : plain.triangles)
        for(int i = 0; i < 3; ++i)
        {
            const VertexIndex a = t.vertices[i], b = t.vertices[Trilace::ccw(i)];
            if(a < b && a > 2 && b > 6) // no super vertex, one end interior
                candidates.push_back(Edge(a - 3, b - 3));
        }
    std::sort(candidates.begin(), candidates.end(),
              [](const Edge& x, const Edge& y)
              { return x.v1() != y.v1() ? x.v1() < y.v1() : x.v2() < y.v2(); });
    std::shuffle(candidates.begin(), candidates.end(), gen);

    const auto meetsWell = [&](const Edge& e, const VertexIndex at)
    {
        const VertexIndex far = e.v1() == at ? e.v2() : e.v1();
        for(const Edge& o : d.edges)
        {
            if(o.v1() != at && o.v2() != at) continue;
            const VertexIndex oFar = o.v1() == at ? o.v2() : o.v1();
            if(angleBetween(d.points[at], d.points[far], d.points[oFar]) < pi / 3)
                return false;
        }
        return true;
    };
    for(const Edge& e : candidates)
        if(int(d.edges.size()) < 4 + nEdges && meetsWell(e, e.v1()) &&
           meetsWell(e, e.v2()))
            d.edges.push_back(e);
    return d;
}

std::vector<TriangleIndex> keptTriangles(const Mesh& mesh,
                                         const TriangleIndexSet& removed)
{
    std::vector<TriangleIndex> kept;
    for(TriangleIndex iT = 0; iT < mesh.triangles.size(); ++iT)
    {
        const Trilace::Triangle& t = mesh.triangles[iT];
        if(!removed.count(iT) && !Trilace::isSuperTriangleVertex(t.vertices[0]) &&
           !Trilace::isSuperTriangleVertex(t.vertices[1]) &&
           !Trilace::isSuperTriangleVertex(t.vertices[2]))
            kept.push_back(iT);
    }
    return kept;
}

mpq_class exactArea(const Mesh& mesh, const TriangleIndex iT)
{
    const Trilace::Triangle& t = mesh.triangles[iT];
    const Point& a = mesh.vertices[t.vertices[0]];
    const Point& b = mesh.vertices[t.vertices[1]];
    const Point& c = mesh.vertices[t.vertices[2]];
    const mpq_class cross = (mpq_class(b.x) - a.x) * (mpq_class(c.y) - a.y) -
                            (mpq_class(c.x) - a.x) * (mpq_class(b.y) - a.y);
    return cross / 2;
}

double smallestAngle(const Mesh& mesh, const TriangleIndex iT)
{
    const Trilace::Triangle& t = mesh.triangles[iT];
    double smallest = pi;
    for(int i = 0; i < 3; ++i)
        smallest =
            std::min(smallest, angleBetween(mesh.vertices[t.vertices[i]],
                                            mesh.vertices[t.vertices[Trilace::ccw(i)]],
                                            mesh.vertices[t.vertices[Trilace::cw(i)]]));
    return smallest;
}

bool allZero(const Unrefined& u)
{
    return u.shortEdgeTriangles == 0 && u.circumcenterOutside == 0 &&
           u.circumcenterOnVertex == 0 && u.sharpFixedCorner == 0 &&
           u.shortEdges == 0 && u.splitVertexInvalid == 0;
}

/// Every input edge is still present as a chain of fixed mesh edges from one
/// end to the other: its pieces name it as their first original.
std::string checkConstraintsCovered(const Mesh& mesh, const Domain& d)
{
    std::map<std::pair<VertexIndex, VertexIndex>, std::vector<Edge>> piecesOf;
    for(const Edge& piece : mesh.fixedEdges)
    {
        const auto origins = mesh.pieceOrigins.find(piece);
        const Edge first =
            origins == mesh.pieceOrigins.end() ? piece : origins->second[0];
        piecesOf[{first.v1(), first.v2()}].push_back(piece);
        if(mesh.edgeTriangles(piece.v1(), piece.v2()).first == Trilace::noTriangle)
            return "fixed edge (" + std::to_string(piece.v1()) + ", " +
                   std::to_string(piece.v2()) + ") is not a mesh edge";
    }
    for(const Edge& input : d.edges)
    {
        const Edge e(input.v1() + 3, input.v2() + 3);
        std::vector<Edge> pieces = piecesOf[{e.v1(), e.v2()}];
        VertexIndex at = e.v1();
        while(at != e.v2())
        {
            const auto next = std::find_if(pieces.begin(), pieces.end(),
                                           [&](const Edge& p)
                                           { return p.v1() == at || p.v2() == at; });
            if(next == pieces.end())
                return "input edge (" + std::to_string(input.v1()) + ", " +
                       std::to_string(input.v2()) + ") is broken at vertex " +
                       std::to_string(at);
            at = next->v1() == at ? next->v2() : next->v1();
            pieces.erase(next);
        }
        if(!pieces.empty())
            return "input edge (" + std::to_string(input.v1()) + ", " +
                   std::to_string(input.v2()) + ") has stray pieces";
    }
    return "";
}

typedef TriangleIndexSet (Mesh::*Collector)() const;
const Collector outerAndHoles = &Mesh::collectOuterTrianglesAndHoles;
// Random graphs may close loops: they are regions, not holes.
const Collector outerOnly = &Mesh::collectOuterTriangles;

struct RefinementCase
{
    const char* name;
    Domain (*domain)();
    Collector removal;
    double maxArea;  // 0: no area pass
    double minAngle; // degrees; 0: no angle pass
};

Domain randomGraphDomain()
{
    return randomGraph(7, 40, 25);
}

class RefinedDomain : public ::testing::TestWithParam<RefinementCase>
{
};

TEST_P(RefinedDomain, KeptTrianglesMeetTheBoundsAndTileTheDomain)
{
    const RefinementCase c = GetParam();
    const Domain d = c.domain();
    Mesh mesh = triangulate(d);
    TriangleIndexSet removed = (mesh.*c.removal)();
    const std::uint32_t budget = 200000;
    if(c.maxArea > 0)
    {
        const std::size_t before = mesh.vertices.size();
        EXPECT_TRUE(allZero(mesh.refineTriangles(budget, RefinementCriterion::Area,
                                                 c.maxArea, &removed, 0)));
        EXPECT_LT(mesh.vertices.size() - before, budget);
    }
    if(c.minAngle > 0)
    {
        const std::size_t before = mesh.vertices.size();
        EXPECT_TRUE(allZero(mesh.refineTriangles(budget, RefinementCriterion::Angle,
                                                 c.minAngle / 180 * pi, &removed, 0)));
        EXPECT_LT(mesh.vertices.size() - before, budget);
    }
    ASSERT_EQ(meshcheck::checkMesh(mesh), "");
    EXPECT_EQ(checkConstraintsCovered(mesh, d), "");
    // Splits keep the removal set marking exactly the same regions.
    EXPECT_EQ(removed, (mesh.*c.removal)());

    mpq_class total = 0;
    for(const TriangleIndex iT : keptTriangles(mesh, removed))
    {
        total += exactArea(mesh, iT);
        if(c.maxArea > 0)
        {
            EXPECT_LE(exactArea(mesh, iT).get_d(), c.maxArea) << "triangle " << iT;
        }
        if(c.minAngle > 0)
        {
            EXPECT_GE(smallestAngle(mesh, iT) * 180 / pi, c.minAngle - 1e-9)
                << "triangle " << iT;
        }
    }
    EXPECT_EQ(total, d.area);
}

INSTANTIATE_TEST_SUITE_P(
    Domains, RefinedDomain,
    ::testing::Values(
        RefinementCase{"SquareArea", unitSquare, outerAndHoles, 0.002, 0},
        RefinementCase{"SquareAngle30", unitSquare, outerAndHoles, 0, 30},
        RefinementCase{"SquareAreaAngle", unitSquare, outerAndHoles, 0.01, 28},
        RefinementCase{"HoleArea", squareWithSquareHole, outerAndHoles, 0.005, 0},
        RefinementCase{"HoleAngle30", squareWithSquareHole, outerAndHoles, 0, 30},
        RefinementCase{"GraphArea", randomGraphDomain, outerOnly, 0.001, 0},
        RefinementCase{"GraphAngle25", randomGraphDomain, outerOnly, 0, 25},
        RefinementCase{"GraphAreaAngle30", randomGraphDomain, outerOnly, 0.002, 30}),
    [](const ::testing::TestParamInfo<RefinementCase>& info)
    { return std::string(info.param.name); });

// The discarded triangles a pass follows answer as the caller's flags do
// after every change the pass makes to them, noTriangle (kept apart from the
// flags) and indices past the flags included; and a hash set given instead
// is brought up to date.
TEST(Refinement, DiscardedTrianglesFollowTheCallersFlags)
{
    Trilace::TriangleFlags flags(TriangleIndexSet{2, 5, Trilace::noTriangle}, 8);
    EXPECT_EQ(flags.size(), 3u);
    Trilace::detail::DiscardedTriangles discarded;
    EXPECT_FALSE(discarded.contains(2));
    discarded.track(&flags);
    const TriangleIndex probes[] = {0u, 2u, 5u, 7u, 9u, 40u, Trilace::noTriangle};
    for(const TriangleIndex iT : probes)
        EXPECT_EQ(discarded.contains(iT),
                  iT == 2 || iT == 5 || iT == Trilace::noTriangle)
            << iT;
    discarded.insert(40); // past the flags
    discarded.erase(2);
    discarded.erase(Trilace::noTriangle);
    discarded.insert(9);
    discarded.insert(9);
    for(const TriangleIndex iT : probes)
        EXPECT_EQ(discarded.contains(iT), iT == 5 || iT == 9 || iT == 40) << iT;
    EXPECT_EQ(flags.size(), 3u);
    EXPECT_EQ(flags.toSet(), (TriangleIndexSet{5, 9, 40}));
    const std::vector<char> firstTen = flags.flags(10);
    EXPECT_EQ(firstTen, (std::vector<char>{0, 0, 0, 0, 0, 1, 0, 0, 0, 1}));
    discarded.track(nullptr);
    EXPECT_FALSE(discarded.isTracking());
    EXPECT_FALSE(discarded.contains(5));
}

TEST(Refinement, BudgetIsSpentExactly)
{
    const struct
    {
        Domain (*domain)();
        Collector removal;
        RefinementCriterion::Enum criterion;
        double threshold;
    } cases[] = {
        // The hole makes the first vertices boundary splits, which count too.
        {squareWithSquareHole, outerAndHoles, RefinementCriterion::Area, 1e-3},
        {randomGraphDomain, outerOnly, RefinementCriterion::Angle, 30.0 / 180 * pi},
    };
    const std::uint32_t budgets[] = {0, 1, 7, 20};
    for(const auto& c : cases)
    {
        const Domain d = c.domain();
        Mesh unbounded = triangulate(d);
        TriangleIndexSet unboundedRemoved = (unbounded.*c.removal)();
        const std::size_t start = unbounded.vertices.size();
        unbounded.refineTriangles(unlimited, c.criterion, c.threshold,
                                  &unboundedRemoved, 0);
        ASSERT_GT(unbounded.vertices.size() - start, budgets[3]);
        for(const std::uint32_t budget : budgets)
        {
            Mesh mesh = triangulate(d);
            TriangleIndexSet removed = (mesh.*c.removal)();
            mesh.refineTriangles(budget, c.criterion, c.threshold, &removed, 0);
            EXPECT_EQ(mesh.vertices.size() - start, budget);
            EXPECT_EQ(meshcheck::checkMesh(mesh), "");
        }
    }
}

// The flips of a refinement insertion take the in-circle verdicts of the
// cavity flood made around its point just before; an insertion after the pass,
// near the last such point, meets triangles that flood judged before they
// changed and must test them itself.
TEST(Refinement, InsertionsNearTheLastCavityStayDelaunay)
{
    for(const RefinementCriterion::Enum criterion :
        {RefinementCriterion::Area, RefinementCriterion::Angle})
    {
        Mesh mesh = triangulate(squareWithSquareHole());
        TriangleIndexSet removed = mesh.collectOuterTrianglesAndHoles();
        const double threshold =
            criterion == RefinementCriterion::Area ? 0.01 : 30.0 / 180 * pi;
        mesh.refineTriangles(unlimited, criterion, threshold, &removed, 0);
        const Point last = mesh.vertices.back();
        std::vector<Point> around;
        for(int i = 0; i < 12; ++i)
            around.push_back(Point::make(last.x + 0.02 * std::cos(i * pi / 6 + 0.1),
                                         last.y + 0.02 * std::sin(i * pi / 6 + 0.1)));
        mesh.insertVertices(around.begin(), around.end(), Trilace::getX_V2d<double>,
                            Trilace::getY_V2d<double>);
        EXPECT_EQ(meshcheck::checkMesh(mesh), "");
    }
}

TEST(Refinement, NothingToDoChangesNothing)
{
    Mesh mesh = triangulate(unitSquare());
    TriangleIndexSet removed = mesh.collectOuterTriangles();
    const std::vector<Trilace::Triangle> before = mesh.triangles;
    EXPECT_TRUE(allZero(
        mesh.refineTriangles(unlimited, RefinementCriterion::Area, 0.5, &removed, 0)));
    EXPECT_TRUE(allZero(mesh.refineTriangles(unlimited, RefinementCriterion::Angle,
                                             30.0 / 180 * pi, &removed, 0)));
    EXPECT_EQ(mesh.triangles.size(), before.size());
    EXPECT_EQ(mesh.vertices.size(), 7u);
}

// A thin triangle whose long side is encroached upon by the opposite corner,
// with a minimum edge length no side exceeds: the side is not split and the
// triangle is not refined.
TEST(Refinement, MinEdgeLengthLeavesShortEdgesAndTheirTrianglesAlone)
{
    Domain d;
    addPolygon(d, {Point::make(0, 0), Point::make(2, 0), Point::make(1, 0.2)});
    Mesh mesh = triangulate(d);
    TriangleIndexSet removed = mesh.collectOuterTriangles();
    const Unrefined u =
        mesh.refineTriangles(unlimited, RefinementCriterion::Area, 0.01, &removed, 2.0);
    EXPECT_EQ(mesh.vertices.size(), 6u);
    EXPECT_EQ(u.shortEdges, 1u);
    EXPECT_EQ(u.shortEdgeTriangles, 1u);
    EXPECT_EQ(u.circumcenterOutside + u.circumcenterOnVertex + u.sharpFixedCorner +
                  u.splitVertexInvalid,
              0u);
}

// A lone flat triangle without constraints: its circumcentre lies far below
// it, outside the mesh that is kept, and nothing fixed is encroached upon.
TEST(Refinement, CircumcentreOutsideTheKeptMeshIsCounted)
{
    Domain d;
    d.points = {Point::make(0, 0), Point::make(2, 0), Point::make(1, 0.1)};
    for(const auto criterion : {RefinementCriterion::Area, RefinementCriterion::Angle})
    {
        Mesh mesh = triangulate(d);
        TriangleIndexSet removed = mesh.collectSuperTriangle();
        const double threshold =
            criterion == RefinementCriterion::Area ? 0.01 : 20.0 / 180 * pi;
        Unrefined u =
            mesh.refineTriangles(unlimited, criterion, threshold, &removed, 0);
        EXPECT_EQ(u.circumcenterOutside, 1u);
        u.circumcenterOutside = 0;
        EXPECT_TRUE(allZero(u));
        EXPECT_EQ(mesh.vertices.size(), 6u);
    }
}

// Boundary pieces no longer than the minimum edge length can never be split,
// so circumcentres encroaching upon them are given up on: with no budget limit
// the pass must still end, having refined the interior and left the boundary
// as it was.
TEST(Refinement, UnsplittableEdgesDoNotKeepThePassGoing)
{
    std::vector<Point> outline;
    for(int i = 0; i < 10; ++i)
        outline.push_back(Point::make(i * 0.1, 0));
    for(int i = 0; i < 10; ++i)
        outline.push_back(Point::make(1, i * 0.1));
    for(int i = 10; i > 0; --i)
        outline.push_back(Point::make(i * 0.1, 1));
    for(int i = 10; i > 0; --i)
        outline.push_back(Point::make(0, i * 0.1));
    Domain d;
    addPolygon(d, outline);
    Mesh mesh = triangulate(d);
    const Trilace::EdgeUSet boundary = mesh.fixedEdges;
    TriangleIndexSet removed = mesh.collectOuterTriangles();
    const Unrefined u = mesh.refineTriangles(unlimited, RefinementCriterion::Area, 1e-4,
                                             &removed, 0.15);
    EXPECT_GT(mesh.vertices.size(), 3 + outline.size());
    EXPECT_EQ(mesh.fixedEdges, boundary);
    EXPECT_GT(u.shortEdges + u.shortEdgeTriangles, 0u);
    EXPECT_EQ(meshcheck::checkMesh(mesh), "");
}

// Two fixed edges meeting at `degrees` at the origin; the lower one, of length
// `length`, is split three times in a row, each time the piece at the corner.
struct CornerCase
{
    double degrees;
    double length;
    double splitDistances[3];
};

class SharpCorner : public ::testing::TestWithParam<CornerCase>
{
};

TEST_P(SharpCorner, PiecesAtTheCornerAreSplitAtPowersOfTwo)
{
    const CornerCase c = GetParam();
    const double angle = c.degrees / 180 * pi;
    Domain d;
    d.points = {Point::make(0, 0), Point::make(c.length, 0),
                Point::make(c.length * std::cos(angle), c.length * std::sin(angle))};
    d.edges = {Edge(0, 1), Edge(0, 2)};
    Mesh mesh = triangulate(d);
    const VertexIndex corner = 3;
    const VertexIndex passStart = VertexIndex(mesh.vertices.size());
    Unrefined u;
    VertexIndex far = 4;
    for(const double expected : c.splitDistances)
    {
        const VertexIndex v =
            mesh.splitEncroachedEdge(Edge(corner, far), passStart, nullptr, u);
        ASSERT_NE(v, Trilace::noVertex);
        EXPECT_NEAR(mesh.vertices[v].x, expected, 1e-12);
        EXPECT_EQ(mesh.vertices[v].y, 0);
        EXPECT_TRUE(mesh.fixedEdges.count(Edge(corner, v)));
        far = v;
    }
    EXPECT_EQ(meshcheck::checkMesh(mesh), "");
}

INSTANTIATE_TEST_SUITE_P(
    Corners, SharpCorner,
    ::testing::Values(CornerCase{30, 6, {3, 2, 1}},      // length 3 -> 2, 2 -> 1
                      CornerCase{30, 3, {1.5, 1, 0.5}},  // length 1.5 -> 1
                      CornerCase{90, 6, {3, 1.5, 0.75}}, // not sharp: midpoints
                      CornerCase{75, 6, {3, 1.5, 0.75}}));

// A thin triangle whose smallest angle lies between two fixed edges: refining
// for angle cannot help there and it is reported; refining for area is
// unaffected and reports nothing.
TEST(Refinement, SharpFixedCornerCountsOnlyForTheAnglePass)
{
    Domain d;
    addPolygon(d, {Point::make(0, 0), Point::make(10, 0), Point::make(10, 1)});
    for(const std::uint32_t budget : {0u, unlimited})
    {
        Mesh mesh = triangulate(d);
        TriangleIndexSet removed = mesh.collectOuterTriangles();
        const Unrefined angle = mesh.refineTriangles(budget, RefinementCriterion::Angle,
                                                     20.0 / 180 * pi, &removed, 0);
        EXPECT_GE(angle.sharpFixedCorner, 1u);
        std::uint64_t badAtFixedCorner = 0;
        for(const TriangleIndex iT : keptTriangles(mesh, removed))
            if(smallestAngle(mesh, iT) < 20.0 / 180 * pi)
            {
                EXPECT_TRUE(mesh.isSmallestAngleFixed(mesh.triangles[iT]));
                ++badAtFixedCorner;
            }
        EXPECT_EQ(angle.sharpFixedCorner, badAtFixedCorner);

        const Unrefined area =
            mesh.refineTriangles(budget, RefinementCriterion::Area, 0.5, &removed, 0);
        EXPECT_EQ(area.sharpFixedCorner, 0u);
        if(budget == unlimited)
        {
            for(const TriangleIndex iT : keptTriangles(mesh, removed))
                EXPECT_LE(exactArea(mesh, iT).get_d(), 0.5);
        }
    }
}

TEST(Refinement, ProgressHookIsCalledEvery4096Vertices)
{
    Mesh mesh = triangulate(unitSquare());
    TriangleIndexSet removed = mesh.collectOuterTriangles();
    int calls = 0;
    mesh.progressCallback = [&calls]() { ++calls; };
    const std::size_t before = mesh.vertices.size();
    mesh.refineTriangles(unlimited, RefinementCriterion::Area, 2e-5, &removed, 0);
    const std::size_t added = mesh.vertices.size() - before;
    ASSERT_GT(added, 3 * 4096u);
    EXPECT_EQ(std::size_t(calls), added / 4096);
}

// The hook may throw (an interrupt from the caller): the exception leaves the
// pass, and the mesh it leaves behind is still a consistent mesh.
TEST(Refinement, ThrowingProgressHookLeavesAConsistentMesh)
{
    Mesh mesh = triangulate(squareWithSquareHole());
    TriangleIndexSet removed = mesh.collectOuterTrianglesAndHoles();
    mesh.progressCallback = []() { throw std::runtime_error("interrupted"); };
    const std::size_t before = mesh.vertices.size();
    EXPECT_THROW(
        mesh.refineTriangles(unlimited, RefinementCriterion::Area, 1e-4, &removed, 0),
        std::runtime_error);
    EXPECT_EQ(mesh.vertices.size() - before, 4096u);
    EXPECT_EQ(meshcheck::checkMesh(mesh), "");
    EXPECT_EQ(removed, mesh.collectOuterTrianglesAndHoles());
}

// With crossings ignored, the earlier of two crossing constraints is still
// listed as fixed but is no longer a mesh edge: encroachment tests must pass
// over it instead of reading the triangles of an edge that does not exist.
TEST(Refinement, FixedEdgeMissingFromTheMeshIsLeftAlone)
{
    const Domain d = unitSquare();
    std::vector<Edge> edges = d.edges;
    edges.push_back(Edge(0, 2));
    edges.push_back(Edge(1, 3));
    Mesh mesh(Trilace::InsertionOrder::Automatic, Trilace::ConstraintCrossing::Ignore,
              0.0);
    mesh.insertVertices(d.points.begin(), d.points.end(), Trilace::getX_V2d<double>,
                        Trilace::getY_V2d<double>);
    mesh.insertEdges(edges.begin(), edges.end(), Trilace::edge_get_v1,
                     Trilace::edge_get_v2);
    ASSERT_EQ(mesh.edgeTriangles(3, 5).first, Trilace::noTriangle);
    EXPECT_FALSE(mesh.isEdgeEncroached(3, 5));
    TriangleIndexSet removed = mesh.collectOuterTriangles();
    const Unrefined u =
        mesh.refineTriangles(unlimited, RefinementCriterion::Area, 0.01, &removed, 0);
    EXPECT_TRUE(allZero(u));
    EXPECT_TRUE(mesh.fixedEdges.count(Edge(3, 5)));
    for(const TriangleIndex iT : keptTriangles(mesh, removed))
        EXPECT_LE(exactArea(mesh, iT).get_d(), 0.01);
}

TEST(Refinement, FinalizedMeshIsRefused)
{
    Trilace::TriangleFlags* const noneDiscarded = nullptr;
    Mesh mesh = triangulate(unitSquare());
    mesh.finalizeTriangulation(mesh.collectOuterTriangles());
    const std::string first = "Triangulation was finalized with 'erase...' method. "
                              "Further modification is not possible.\n";
    try
    {
        mesh.refineTriangles(10, RefinementCriterion::Area, 0.1, noneDiscarded, 0);
        ADD_FAILURE() << "refineTriangles accepted a finalized mesh";
    }
    catch(const Trilace::FinalizedError& e)
    {
        EXPECT_EQ(e.what(),
                  first + "in 'refineTriangles' at Trilace/Triangulation:2617");
    }
    try
    {
        mesh.findEncroachedFixedEdges();
        ADD_FAILURE() << "findEncroachedFixedEdges accepted a finalized mesh";
    }
    catch(const Trilace::FinalizedError& e)
    {
        EXPECT_EQ(e.what(),
                  first +
                      "in 'findEncroachedFixedEdges' at Trilace/Triangulation:1528");
    }
}

} // namespace
