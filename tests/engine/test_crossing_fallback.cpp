// Crossings whose rounded crossing point falls outside the two triangles
// around the crossed edge: both constraints are routed through the nearest
// corner instead of failing, stay chains of fixed edges, and leave their
// segments only by rounding-level distances.
#include "mesh_check.h"

#include "Trilace/Triangulation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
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

Mesh triangulate(const std::vector<Point>& pts)
{
    Mesh mesh(Trilace::InsertionOrder::Automatic, Crossing::Resolve, 0.0);
    mesh.insertVertices(pts.begin(), pts.end(), Trilace::getX_V2d<double>,
                        Trilace::getY_V2d<double>);
    return mesh;
}

void addConstraints(Mesh& mesh, const std::vector<Edge>& edges, const bool conforming)
{
    if(conforming)
        mesh.conformToEdges(edges.begin(), edges.end(), Trilace::edge_get_v1,
                            Trilace::edge_get_v2);
    else
        mesh.insertEdges(edges.begin(), edges.end(), Trilace::edge_get_v1,
                         Trilace::edge_get_v2);
}

bool listsOrigin(const Mesh& mesh, const Edge& piece, const Edge& input)
{
    if(piece == input) return true;
    const auto o = mesh.pieceOrigins.find(piece);
    return o != mesh.pieceOrigins.end() &&
           std::find(o->second.begin(), o->second.end(), input) != o->second.end();
}

double distanceToSegment(const Point& p, const Point& a, const Point& b)
{
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double len2 = dx * dx + dy * dy;
    const double t =
        std::max(0.0, std::min(1.0, ((p.x - a.x) * dx + (p.y - a.y) * dy) / len2));
    return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

/// Walks input edge `input` (mesh numbering) from one end to the other along
/// fixed mesh edges that list it as an origin, never revisiting a vertex.
/// Returns the largest distance of a vertex on the way from the segment, or
/// a negative value when there is no such chain.
double chainDeviation(const Mesh& mesh, const Edge& input)
{
    const Point& a = mesh.vertices[input.v1()];
    const Point& b = mesh.vertices[input.v2()];
    std::vector<Trilace::VertexIndex> path(1, input.v1());
    std::vector<bool> seen(mesh.vertices.size(), false);
    seen[input.v1()] = true;
    // Depth-first: pieces of another constraint can share an end with this
    // one's, so a greedy walk could turn off at such a vertex.
    std::vector<std::vector<Trilace::VertexIndex>> options(1);
    const auto fill = [&](const Trilace::VertexIndex at)
    {
        std::vector<Trilace::VertexIndex> next;
        for(const Edge& f : mesh.fixedEdges)
        {
            if(f.v1() != at && f.v2() != at) continue;
            const Trilace::VertexIndex w = f.v1() == at ? f.v2() : f.v1();
            if(seen[w] || !listsOrigin(mesh, f, input) ||
               mesh.edgeTriangles(f.v1(), f.v2()).first == Trilace::noTriangle)
                continue;
            next.push_back(w);
        }
        return next;
    };
    options.back() = fill(input.v1());
    while(!path.empty() && path.back() != input.v2())
    {
        if(options.back().empty())
        {
            options.pop_back();
            path.pop_back();
            continue;
        }
        const Trilace::VertexIndex w = options.back().back();
        options.back().pop_back();
        seen[w] = true;
        path.push_back(w);
        options.push_back(fill(w));
    }
    if(path.empty()) return -1;
    double worst = 0;
    for(const Trilace::VertexIndex v : path)
        worst = std::max(worst, distanceToSegment(mesh.vertices[v], a, b));
    return worst;
}

/// The case found while resolving two crossing edges: A-B crosses 0-1 about
/// 1e-17 from vertex 0, and the computed crossing lands on or beyond that
/// corner.
const std::vector<Point> cornerCase = {
    Point::make(0, 0),
    Point::make(1, 0),
    Point::make(0.5, 1),
    Point::make(0.5, -1),
    Point::make(-0.49558040546197202, -1.4085232211491607),
    Point::make(0.3469062838233804, 0.98596625480441247)};

class CornerCrossing : public ::testing::TestWithParam<bool>
{
};

TEST_P(CornerCrossing, RoutesTheCrossingEdgeThroughTheNearestCorner)
{
    const bool conforming = GetParam();
    Mesh mesh = triangulate(cornerCase);
    const std::size_t nBefore = mesh.vertices.size();
    addConstraints(mesh, {Edge(0, 1), Edge(4, 5)}, conforming);

    EXPECT_EQ(mesh.crossingFallbacks, 1u);
    if(!conforming)
    {
        EXPECT_EQ(mesh.vertices.size(), nBefore); // no vertex added
    }
    EXPECT_EQ(meshcheck::checkMesh(mesh), "");
    // 0-1 keeps its exact pieces; 4-5 now bends through vertex 0.
    EXPECT_EQ(meshcheck::checkConstraintPresent(mesh, nSuper + 0, nSuper + 1), "");
    const Edge bent(nSuper + 4, nSuper + 5);
    const double deviation = chainDeviation(mesh, bent);
    ASSERT_GE(deviation, 0.0) << "no chain for 4-5";
    EXPECT_LT(deviation, 1e-15);
    EXPECT_TRUE(listsOrigin(mesh, Edge(nSuper + 0, nSuper + 4), bent) ||
                listsOrigin(mesh, Edge(nSuper + 0, nSuper + 5), bent));
}

INSTANTIATE_TEST_SUITE_P(InsertedAndConformed, CornerCrossing, ::testing::Bool());

/// A bundle of long edges far from the origin, all passing within a few units
/// in the last place of one point at angles of about 1e-9 radians to each
/// other, among random points. Their crossings cluster along about a unit of
/// the bundle while each is only known to about half a unit along it, so a
/// rounded crossing often lands beyond a vertex already put at a nearby one:
/// outside its quadrilateral.
struct NearParallelInput
{
    std::vector<Point> points;
    std::vector<Edge> edges;
};

NearParallelInput nearParallelInput(const unsigned seed, const int nEdges)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    const double x0 = 3.8e6, y0 = -1.3e6, half = 5e4;
    NearParallelInput in;
    for(int k = 0; k < nEdges; ++k)
    {
        const double angle = 0.3 + 1e-9 * u(gen);
        const double shift = 1e-9 * u(gen);
        const double cx = x0 + shift * std::sin(angle);
        const double cy = y0 - shift * std::cos(angle);
        const double along = half * (1 + 0.1 * u(gen));
        in.points.push_back(
            Point::make(cx - along * std::cos(angle), cy - along * std::sin(angle)));
        in.points.push_back(
            Point::make(cx + along * std::cos(angle), cy + along * std::sin(angle)));
        const Trilace::VertexIndex i = static_cast<Trilace::VertexIndex>(2 * k);
        in.edges.push_back(Edge(i, i + 1));
    }
    for(int k = 0; k < 40; ++k)
        in.points.push_back(Point::make(x0 + half * u(gen), y0 + half * u(gen)));
    return in;
}

class NearParallelCrossings : public ::testing::TestWithParam<unsigned>
{
};

// Inserted only: conforming such a bundle needs midpoints without end (its
// crossings are 1e-9 radians apart), so the cap stops it before any crossing.
// The mesh is checked for validity, not for being Delaunay: the flips refuse
// to cross two pieces of one input edge (taken to be straight), so a free
// edge beside a bend of rounding size can stay unflipped (seeds 5 and 7).
TEST_P(NearParallelCrossings, EveryEdgeStaysAChainWithinRoundingOfItsSegment)
{
    const NearParallelInput in = nearParallelInput(GetParam(), 12);
    Mesh mesh = triangulate(in.points);
    addConstraints(mesh, in.edges, false);

    EXPECT_EQ(meshcheck::checkTopology(mesh), "");
    EXPECT_EQ(meshcheck::checkVertexTriangles(mesh), "");
    EXPECT_EQ(meshcheck::checkCounterClockwise(mesh), "");
    EXPECT_EQ(meshcheck::checkCounts(mesh), "");
    // A bend of a few units in the last place of the coordinates (4e6: 1 ulp
    // is 4.7e-10) is rounding; the edges are 1e5 long.
    const double bound = 1e-8;
    for(const Edge& e : in.edges)
    {
        const double deviation =
            chainDeviation(mesh, Edge(e.v1() + nSuper, e.v2() + nSuper));
        EXPECT_GE(deviation, 0.0) << "edge " << e.v1() << "-" << e.v2();
        EXPECT_LT(deviation, bound) << "edge " << e.v1() << "-" << e.v2();
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, NearParallelCrossings, ::testing::Range(1u, 13u));

// The construction must actually reach the fallback, or the suite above
// proves nothing.
TEST(NearParallelCrossingsCoverage, TheFallbackFires)
{
    std::uint64_t fallbacks = 0;
    for(unsigned seed = 1; seed < 13; ++seed)
    {
        const NearParallelInput in = nearParallelInput(seed, 12);
        Mesh mesh = triangulate(in.points);
        addConstraints(mesh, in.edges, false);
        fallbacks += mesh.crossingFallbacks;
    }
    EXPECT_GT(fallbacks, 12u);
}

} // namespace
