/*
 * Checks Voronoi cells clipped to a triangulated domain against areas worked out by hand and
 * against a brute-force nearest-site search. The tests build meshes with known geometry, pass
 * views of them as sites and as domain, and then inspect the returned ring coordinates, ring
 * owners, polygon numbers and site areas. Sites may come with triangles or as bare points, and
 * with a vertex-to-site map or an empty one, in which case the sites are found by search. The
 * views refer to meshes held by the test, so each OwnedMesh stays alive while its view is used.
 */
#include "MeshKit/Voronoi.h"
#include "meshkit_meshes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <vector>

namespace
{

using meshkit_test::OwnedMesh;

/// An (nx + 1) by (ny + 1) grid of points moved by up to `jitter`, its squares
/// (except those in `skip`) split along the diagonal the in-circle test
/// picks. With a jitter below 0.25 that is the Delaunay triangulation: the
/// points of other squares stay far outside each square's circumcircle.
OwnedMesh grid(const int nx, const int ny, const double jitter, std::mt19937& rng,
               const std::vector<int>& skip = {})
{
    std::uniform_real_distribution<double> shift(-jitter, jitter);
    std::vector<double> x, y;
    for(int j = 0; j <= ny; ++j)
        for(int i = 0; i <= nx; ++i)
        {
            // With a jitter of 0 nothing is drawn, so the coordinates are exact integers and the
            // generator is left as it was for the next grid.
            x.push_back(i + (jitter > 0 ? shift(rng) : 0));
            y.push_back(j + (jitter > 0 ? shift(rng) : 0));
        }
    std::vector<std::array<int, 3>> triangles;
    // Points are numbered row by row, nx + 1 to a row: in a 3 by 3 grid, point (2, 1) is 1 * 4 + 2
    // = 6.
    const auto id = [nx](int i, int j) { return j * (nx + 1) + i; };
    for(int j = 0; j < ny; ++j)
        for(int i = 0; i < nx; ++i)
        {
            // Squares are numbered j * nx + i, so in a 3 by 3 grid 4 is the middle square and 7
            // the one above it. A skipped square loses its triangles, but its corner points stay
            // in the mesh.
            if(std::find(skip.begin(), skip.end(), j * nx + i) != skip.end()) continue;
            const int a = id(i, j), b = id(i + 1, j), c = id(i + 1, j + 1),
                      d = id(i, j + 1);
            // a, b, c run counterclockwise, so a value of at most 0 means that d is not inside
            // their circle and the diagonal a-c is allowed. An exact square gives 0 and gets a-c
            // as well.
            const bool acDiagonal = predicates::incircle(x[a], y[a], x[b], y[b], x[c],
                                                         y[c], x[d], y[d]) <= 0;
            if(acDiagonal)
            {
                triangles.push_back({a, b, c});
                triangles.push_back({a, c, d});
            }
            else
            {
                triangles.push_back({a, b, d});
                triangles.push_back({b, c, d});
            }
        }
    OwnedMesh mesh;
    // Coordinates are stored by column, all x before all y. The triangles below follow the same
    // layout, all first corners, then all second, then all third, with vertex numbers starting at
    // 1.
    mesh.xy = x;
    mesh.xy.insert(mesh.xy.end(), y.begin(), y.end());
    for(int k = 0; k < 3; ++k)
        for(const auto& t : triangles)
            mesh.tri.push_back(t[k] + 1);
    return mesh;
}

// Takes each triangle's absolute area, so the direction of its corners does not matter.
double meshArea(const MeshKit::MeshView& m)
{
    double area = 0;
    for(int t = 0; t < m.triangleCount(); ++t)
    {
        const int a = m.corner(t, 0), b = m.corner(t, 1), c = m.corner(t, 2);
        area += std::fabs((m.x(b) - m.x(a)) * (m.y(c) - m.y(a)) -
                          (m.x(c) - m.x(a)) * (m.y(b) - m.y(a))) /
                2;
    }
    return area;
}

// The map for a domain that is its own set of sites: vertex i is site i.
std::vector<int> identity(const int n)
{
    std::vector<int> v(static_cast<std::size_t>(n));
    for(int i = 0; i < n; ++i)
        v[static_cast<std::size_t>(i)] = i;
    return v;
}

/// Whether p is inside site s's cell (even-odd over all its rings).
bool inCell(const MeshKit::VoronoiRings& r, const int site, const double px,
            const double py)
{
    // Each crossing of a ray to the right flips the state, so a point within a hole ring is
    // flipped twice and ends up outside.
    bool inside = false;
    for(std::size_t k = 0; k < r.ringSite.size(); ++k)
    {
        if(r.ringSite[k] != site) continue;
        // A ring repeats its first point at its end, so the pairs (i, i + 1) already include the
        // closing edge.
        for(std::int64_t i = r.ringStart[k]; i + 1 < r.ringStart[k + 1]; ++i)
        {
            const double x0 = r.x[i], y0 = r.y[i], x1 = r.x[i + 1], y1 = r.y[i + 1];
            // The first condition holds only if the edge's ends lie on different sides of py, so
            // horizontal edges drop out before the division by y1 - y0.
            if((y0 > py) != (y1 > py) && px < (x1 - x0) * (py - y0) / (y1 - y0) + x0)
                inside = !inside;
        }
    }
    return inside;
}

} // namespace

TEST(Voronoi, CellsOfAJitteredGridTileItAndHoldTheirNearestPoints)
{
    std::mt19937 rng(17);
    const OwnedMesh owned = grid(8, 6, 0.2, rng);
    const MeshKit::MeshView mesh = owned.view();
    const auto cells =
        MeshKit::clippedVoronoi(mesh, mesh, identity(mesh.vertexCount()));
    double total = 0;
    for(const double a : cells.siteArea)
    {
        EXPECT_GT(a, 0);
        total += a;
    }
    // The cells neither overlap nor leave gaps if their areas add up to that of the domain.
    EXPECT_NEAR(total, meshArea(mesh), 1e-12 * meshArea(mesh));
    for(std::size_t k = 0; k < cells.ringSite.size(); ++k)
    {
        EXPECT_EQ(cells.x[cells.ringStart[k]], cells.x[cells.ringStart[k + 1] - 1]);
        EXPECT_EQ(cells.y[cells.ringStart[k]], cells.y[cells.ringStart[k + 1] - 1]);
    }
    std::uniform_real_distribution<double> u(0.3, 5.7);
    for(int trial = 0; trial < 500; ++trial)
    {
        // Border points move by at most 0.2, so a margin of 0.3 keeps y inside the domain. Scaling
        // by 8 / 6 stretches the range to 0.4 to 7.6 for the wider x direction.
        const double px = u(rng) * 8 / 6, py = u(rng);
        int nearest = 0;
        double best = HUGE_VAL;
        for(int v = 0; v < mesh.vertexCount(); ++v)
        {
            const double d = std::hypot(mesh.x(v) - px, mesh.y(v) - py);
            if(d < best) best = d, nearest = v;
        }
        EXPECT_TRUE(inCell(cells, nearest, px, py)) << px << ", " << py;
    }
}

TEST(Voronoi, AnExactGridGivesSquareCellsDespiteCocircularSites)
{
    std::mt19937 rng(1);
    const OwnedMesh owned = grid(5, 4, 0, rng);
    const MeshKit::MeshView mesh = owned.view();
    // Sites found by search (no map) must give the same cells.
    for(const bool mapped : {true, false})
    {
        const auto cells = MeshKit::clippedVoronoi(
            mesh, mesh, mapped ? identity(mesh.vertexCount()) : std::vector<int>{});
        for(int v = 0; v < mesh.vertexCount(); ++v)
        {
            const bool xSide = mesh.x(v) == 0 || mesh.x(v) == 5;
            const bool ySide = mesh.y(v) == 0 || mesh.y(v) == 4;
            // A corner site keeps a quarter of its unit square, a side site half and an inner site
            // all of it: 4 * 0.25 + 14 * 0.5 + 12 * 1 = 20, the area of the 5 by 4 domain.
            EXPECT_DOUBLE_EQ(cells.siteArea[v],
                             xSide && ySide ? 0.25 : (xSide || ySide ? 0.5 : 1));
        }
        EXPECT_EQ(cells.ringSite.size(), std::size_t(mesh.vertexCount()));
    }
}

TEST(Voronoi, ANonConvexDomainCutsACellInTwo)
{
    // A U: a 3 by 3 grid without the middle column's upper two squares.
    std::mt19937 rng(1);
    const OwnedMesh domain = grid(3, 3, 0, rng, {4, 7});
    // Two sites and no Delaunay triangle between them: their cells are split
    // by the bisector y = 1.65.
    OwnedMesh sites;
    // All x come first, so the sites are (1.5, 2.8) and (1.5, 0.5).
    sites.xy = {1.5, 1.5, 2.8, 0.5};
    const auto cells = MeshKit::clippedVoronoi(sites.view(), domain.view(), {});
    // Above the bisector only the two arms of the U remain, each 1 wide and 3 - 1.65 = 1.35 high,
    // which makes 2.7 of the total area 7.
    EXPECT_NEAR(cells.siteArea[0], 2.7, 1e-12);
    EXPECT_NEAR(cells.siteArea[1], 7 - 2.7, 1e-12);
    int ringsOfFirst = 0;
    for(std::size_t k = 0; k < cells.ringSite.size(); ++k)
        if(cells.ringSite[k] == 0)
        {
            ++ringsOfFirst;
            // The arms are separate polygons of one cell, numbered from 0 within the site.
            EXPECT_EQ(cells.ringPolygon[k], ringsOfFirst - 1);
        }
    EXPECT_EQ(ringsOfFirst, 2);
}

TEST(Voronoi, ACellAroundAHoleHasAHoleRing)
{
    std::mt19937 rng(1);
    const OwnedMesh domain = grid(3, 3, 0, rng, {4});
    OwnedMesh sites;
    // The sites are (1.5, 1.5), inside the hole, and (-10, 1.5). Their bisector x = -4.25 lies
    // left of the domain, so the first site takes all 8 squares and the second gets none.
    sites.xy = {1.5, -10, 1.5, 1.5};
    const auto cells = MeshKit::clippedVoronoi(sites.view(), domain.view(), {});
    EXPECT_NEAR(cells.siteArea[0], 8, 1e-12);
    ASSERT_EQ(cells.ringSite.size(), 2u);
    // Two rings with the same polygon number are one outline and its hole, unlike the two arms in
    // the previous test.
    EXPECT_EQ(cells.ringPolygon[0], cells.ringPolygon[1]);
    EXPECT_DOUBLE_EQ(cells.siteArea[1], 0);
}

TEST(Voronoi, ResultsAreTheSameForAnyNumberOfThreads)
{
    // A grain of one item puts every block to work on this small grid; the
    // sites differ from the domain's vertices, so the seeds come from walks.
    std::mt19937 rng(5);
    // The skipped squares form a 2 by 2 hole at columns 8 and 9 of rows 1 and 2.
    const OwnedMesh domain = grid(12, 9, 0, rng, {20, 21, 32, 33});
    const OwnedMesh sites = grid(17, 13, 0.2, rng);
    const auto expected = MeshKit::clippedVoronoi(sites.view(), domain.view(), {});
    for(const int threads : {2, 3, 7})
    {
        const auto cells = MeshKit::clippedVoronoi(sites.view(), domain.view(), {},
                                                   MeshKit::ThreadPool(threads, 1));
        // Compared without tolerance: the split into blocks must not change the order of the rings
        // or any rounding.
        EXPECT_EQ(cells.x, expected.x) << threads;
        EXPECT_EQ(cells.y, expected.y) << threads;
        EXPECT_EQ(cells.ringStart, expected.ringStart) << threads;
        EXPECT_EQ(cells.ringSite, expected.ringSite) << threads;
        EXPECT_EQ(cells.ringPolygon, expected.ringPolygon) << threads;
        EXPECT_EQ(cells.siteArea, expected.siteArea) << threads;
    }
}
