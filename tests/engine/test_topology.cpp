/*
 * Checks the neighbours, the edge table, the boundary rings and the refusal of corrupt input on
 * small meshes whose right answer is known by counting or geometry. Each mesh comes from fromRows,
 * directly or through grid and wheel, with triangle corners counted from 1, while views, edges and
 * rings count vertices from 0. The tests hand the view to buildTopology and pass its result on to
 * findEdge or boundaryRings. The grid and wheel helpers draw from the generator they are given, so
 * the order of calls within a test decides which meshes it sees.
 */
#include "MeshKit/Topology.h"
#include "meshkit_meshes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <utility>
#include <vector>

namespace
{

using meshkit_test::OwnedMesh;

// Turns rows into the column layout of OwnedMesh: the x values before the y values, and the first
// corners of the triangles before the second and third ones. Triangles {1, 2, 3} and {3, 4, 5} are
// stored as 1, 3, 2, 4, 3, 5.
OwnedMesh fromRows(const std::vector<std::pair<double, double>>& points,
                   const std::vector<std::vector<int>>& triangles)
{
    OwnedMesh mesh;
    for(const auto& p : points)
        mesh.xy.push_back(p.first);
    for(const auto& p : points)
        mesh.xy.push_back(p.second);
    for(int k = 0; k < 3; ++k)
        for(const auto& t : triangles)
            mesh.tri.push_back(t[static_cast<std::size_t>(k)]);
    return mesh;
}

/// An n by n grid of unit squares, each split along a random diagonal and
/// stored in a random orientation, with the squares in `holes` left out.
OwnedMesh grid(const int n, std::mt19937& rng, const std::vector<int>& holes = {})
{
    std::vector<std::pair<double, double>> points;
    for(int j = 0; j <= n; ++j)
        for(int i = 0; i <= n; ++i)
            points.emplace_back(i, j);
    // Numbers from 1 in the order the points were added, row by row. With n = 6, square 7 has i =
    // 1 and j = 1, so a, b, c, d are 9, 10, 17, 16, counterclockwise.
    const auto id = [n](int i, int j) { return j * (n + 1) + i + 1; };
    std::vector<std::vector<int>> triangles;
    for(int j = 0; j < n; ++j)
        for(int i = 0; i < n; ++i)
        {
            // A left-out square keeps its points, so leaving out a corner square gives a vertex
            // that no triangle uses.
            if(std::count(holes.begin(), holes.end(), j * n + i)) continue;
            const int a = id(i, j), b = id(i + 1, j), c = id(i + 1, j + 1),
                      d = id(i, j + 1);
            std::vector<std::vector<int>> two =
                rng() % 2 ? std::vector<std::vector<int>>{{a, b, c}, {a, c, d}}
                          : std::vector<std::vector<int>>{{a, b, d}, {b, c, d}};
            for(auto& t : two)
            {
                if(rng() % 2) std::swap(t[1], t[2]);
                triangles.push_back(t);
            }
        }
    return fromRows(points, triangles);
}

/// A wheel of `spokes` triangles around vertex 1, listed in a shuffled order:
/// its centre has far more sides than a vertex of an ordinary mesh.
OwnedMesh wheel(const int spokes, std::mt19937& rng)
{
    std::vector<std::pair<double, double>> points{{0, 0}};
    for(int i = 0; i < spokes; ++i)
    {
        const double angle = 2 * 3.141592653589793 * i / spokes;
        points.emplace_back(std::cos(angle), std::sin(angle));
    }
    std::vector<std::vector<int>> triangles;
    // The modulo closes the wheel: with 50 spokes the last triangle made is 1, 51, 2.
    for(int i = 0; i < spokes; ++i)
        triangles.push_back({1, 2 + i, 2 + (i + 1) % spokes});
    std::shuffle(triangles.begin(), triangles.end(), rng);
    return fromRows(points, triangles);
}

// Key for an edge without direction, needed because grid orients each triangle at random and two
// neighbours may run along their edge the same way.
std::pair<int, int> sortedPair(int a, int b)
{
    return {std::min(a, b), std::max(a, b)};
}

} // namespace

TEST(Topology, NeighboursMatchABruteForceCountOfSharedEdges)
{
    std::mt19937 rng(7);
    for(int trial = 0; trial < 5; ++trial)
    {
        const OwnedMesh owned = grid(6, rng, {7, 8, 14, 28, 35});
        const MeshKit::MeshView mesh = owned.view();
        const MeshKit::Topology topo = MeshKit::buildTopology(mesh);
        std::map<std::pair<int, int>, std::vector<int>> sharing;
        // Side k lies opposite corner k, between the other two corners; topo.across is expected to
        // use the same numbering at 3 * t + k.
        for(int t = 0; t < mesh.triangleCount(); ++t)
            for(int k = 0; k < 3; ++k)
                sharing[sortedPair(mesh.corner(t, (k + 1) % 3),
                                   mesh.corner(t, (k + 2) % 3))]
                    .push_back(t);
        for(int t = 0; t < mesh.triangleCount(); ++t)
            for(int k = 0; k < 3; ++k)
            {
                const auto& both = sharing[sortedPair(mesh.corner(t, (k + 1) % 3),
                                                      mesh.corner(t, (k + 2) % 3))];
                const int expected = both.size() == 1
                                         ? MeshKit::noTriangle
                                         : (both[0] == t ? both[1] : both[0]);
                EXPECT_EQ(topo.across[static_cast<std::size_t>(3 * t + k)], expected);
            }
        ASSERT_EQ(topo.edges.size(), sharing.size());
        // Euler: one piece with two holes (squares 7, 8 and 14 form one; 28
        // is the other, touching the notch left by 35 at a corner), so
        // V - E + T = 1 - 2 over the vertices the triangles use.
        std::vector<int> corners(owned.tri.begin(), owned.tri.end());
        std::sort(corners.begin(), corners.end());
        // Counts the vertices that occur in triangles; leaving out square 35 makes the grid's last
        // point unused, so vertexCount() would be one too many. Here 48 - 111 + 62 = -1.
        const int used =
            int(std::unique(corners.begin(), corners.end()) - corners.begin());
        EXPECT_EQ(used - int(topo.edges.size()) + mesh.triangleCount(), 1 - 2);
    }
}

TEST(Topology, EdgesAreSortedWithTheirTrianglesOnTheCorrectSide)
{
    std::mt19937 rng(3);
    // The 50 by 50 grid has more vertices than one radix digit holds.
    for(const OwnedMesh& owned : {grid(4, rng), wheel(50, rng), grid(50, rng)})
    {
        const MeshKit::MeshView mesh = owned.view();
        const MeshKit::Topology topo = MeshKit::buildTopology(mesh);
        // One piece without holes and with each vertex in use has V - E + T = 1. For the 4 by 4
        // grid that gives 25 + 32 - 1 = 56 edges.
        EXPECT_EQ(topo.edges.size(),
                  std::size_t(mesh.vertexCount() + mesh.triangleCount() - 1));
        for(std::size_t i = 0; i < topo.edges.size(); ++i)
        {
            const MeshKit::MeshEdge& e = topo.edges[i];
            EXPECT_LT(e.from, e.to);
            if(i > 0)
            {
                const MeshKit::MeshEdge& p = topo.edges[i - 1];
                EXPECT_TRUE(p.from < e.from || (p.from == e.from && p.to < e.to));
            }
            for(const auto& side :
                {std::make_pair(e.left, 1.0), std::make_pair(e.right, -1.0)})
            {
                if(side.first == MeshKit::noTriangle) continue;
                double centreX = 0, centreY = 0;
                for(int k = 0; k < 3; ++k)
                {
                    centreX += mesh.x(mesh.corner(side.first, k)) / 3;
                    centreY += mesh.y(mesh.corner(side.first, k)) / 3;
                }
                // Cross product of the edge with the way from its start to the triangle's
                // centroid: positive when the centroid is left of the edge. The factor 1 or -1
                // turns both sides into the same test, whatever the triangle's stored orientation.
                const double turn =
                    (mesh.x(e.to) - mesh.x(e.from)) * (centreY - mesh.y(e.from)) -
                    (mesh.y(e.to) - mesh.y(e.from)) * (centreX - mesh.x(e.from));
                EXPECT_GT(turn * side.second, 0);
            }
            // The ends are passed in reverse, so the lookup must not depend on their order.
            EXPECT_EQ(MeshKit::findEdge(topo.edges, e.to, e.from), std::int64_t(i));
        }
    }
    const OwnedMesh owned = grid(4, rng);
    EXPECT_EQ(MeshKit::findEdge(MeshKit::buildTopology(owned.view()).edges, 0, 24), -1);
}

TEST(Topology, BoundaryRingsAreSimpleOrientedAndAddUpToTheArea)
{
    std::mt19937 rng(11);
    // Squares 6 and 7 make one hole, 18 another, 0 a notch in the outline.
    const OwnedMesh owned = grid(5, rng, {0, 6, 7, 18});
    const MeshKit::MeshView mesh = owned.view();
    const auto rings = MeshKit::boundaryRings(mesh, MeshKit::buildTopology(mesh));
    double total = 0;
    int outer = 0;
    for(const auto& r : rings)
    {
        // Holes count as negative area: the notched outline gives 24, the holes -2 and -1, which
        // adds up to 21.
        total += r.signedArea;
        outer += r.signedArea > 0;
        // In the sorted copy repeated vertices become adjacent, and the first entry is the lowest
        // vertex, where the ring must start. Squares 0 and 6 touch at a corner, so that vertex
        // belongs to two rings but may occur just once in each.
        auto sorted = r.vertices;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
        EXPECT_EQ(r.vertices[0], sorted[0]);
    }
    EXPECT_EQ(outer, 1);
    EXPECT_EQ(rings.size(), 3u);
    EXPECT_DOUBLE_EQ(total, 25 - 4);
}

TEST(Topology, PinchedBoundariesComeApartAtTheSharedVertex)
{
    // Two triangles meeting at a corner: two outer rings.
    const OwnedMesh bowtie =
        fromRows({{0, 0}, {1, 0}, {1, 1}, {2, 1}, {2, 2}}, {{1, 2, 3}, {3, 4, 5}});
    auto rings =
        MeshKit::boundaryRings(bowtie.view(), MeshKit::buildTopology(bowtie.view()));
    ASSERT_EQ(rings.size(), 2u);
    EXPECT_EQ(rings[0].vertices, (std::vector<std::int32_t>{0, 1, 2}));
    EXPECT_EQ(rings[1].vertices, (std::vector<std::int32_t>{2, 3, 4}));
    EXPECT_NE(rings[0].piece, rings[1].piece);

    // Two squares meeting at a corner: two pieces.
    std::mt19937 rng(5);
    const OwnedMesh squares = grid(2, rng, {1, 2});
    rings =
        MeshKit::boundaryRings(squares.view(), MeshKit::buildTopology(squares.view()));
    ASSERT_EQ(rings.size(), 2u);
    EXPECT_DOUBLE_EQ(rings[0].signedArea, 1);
    EXPECT_DOUBLE_EQ(rings[1].signedArea, 1);

    // The centre square as a hole touching the notch of the corner square at
    // one vertex: an outer ring and a hole ring of one piece.
    const OwnedMesh notched = grid(3, rng, {4, 8});
    rings =
        MeshKit::boundaryRings(notched.view(), MeshKit::buildTopology(notched.view()));
    ASSERT_EQ(rings.size(), 2u);
    // The outer ring encloses 8 squares, since the notch is outside it, and the hole ring takes
    // away 1.
    EXPECT_DOUBLE_EQ(rings[0].signedArea + rings[1].signedArea, 7);
    EXPECT_EQ(rings[0].piece, rings[1].piece);
}

TEST(Topology, CorruptMeshesAreRefusedWithTheEdgeNamed)
{
    // Vertices and rows in the messages count from 1, as in the input. In the first case triangles
    // 1 and 3 also lie on the same side of the shared edge, so the count of three has to win over
    // the side check. The second case is one triangle in both orientations; it shares three edges,
    // so the expected text names none.
    const std::vector<std::pair<double, double>> points = {
        {0, 0}, {1, 0}, {0, 1}, {1, 1}, {-1, 0}};
    const struct
    {
        std::vector<std::vector<int>> triangles;
        const char* message;
    } cases[] = {
        {{{1, 2, 3}, {2, 4, 3}, {2, 3, 5}},
         "between vertices 2 and 3 is shared by 3 triangles (rows 1, 2, 3)"},
        {{{1, 2, 3}, {1, 3, 2}}, "lie on the same side"},
        {{{1, 2, 4}, {1, 2, 3}},
         "lie on the same side of the edge between vertices 1 and 2"},
        {{{1, 2, 2}}, "has vertex 2 twice"},
    };
    for(const auto& c : cases)
    {
        const OwnedMesh mesh = fromRows(points, c.triangles);
        try
        {
            MeshKit::buildTopology(mesh.view());
            ADD_FAILURE() << c.message;
        }
        catch(const MeshKit::InputError& e)
        {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos)
                << e.what();
        }
    }
}
