// Location, nearest vertex and interpolation on finished meshes (src/MeshKit),
// against independent computations: containment with GMP rationals, the
// lowest holder by brute force, the nearest vertex by a linear scan.
#include "MeshKit/Interpolation.h"
#include "MeshKit/Location.h"
#include "MeshKit/NearestVertex.h"
#include "MeshKit/TriangleGrid.h"

#include <gmpxx.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <numeric>
#include <random>
#include <vector>

namespace
{

/// A mesh that owns its matrices; view() points a MeshView at them.
struct OwnedMesh
{
    std::vector<double> x, y;
    std::vector<std::array<int, 3>> corners; // 1-based, as R holds them
    std::vector<double> P;
    std::vector<int> T;

    // Rebuilds P and T from x, y and corners on each call, so call it again after editing those,
    // and drop views taken earlier, since their pointers may no longer be valid. The object must
    // outlive the view. Both matrices are stored by columns: corners {1, 2, 3} and {1, 3, 4}
    // become T = 1, 1, 2, 3, 3, 4.
    MeshKit::MeshView view()
    {
        const auto n = static_cast<std::int64_t>(x.size());
        const auto m = static_cast<std::int64_t>(corners.size());
        P = x;
        P.insert(P.end(), y.begin(), y.end());
        T.assign(static_cast<std::size_t>(3 * m), 0);
        for(std::int64_t t = 0; t < m; ++t)
            for(int k = 0; k < 3; ++k)
                T[t + k * m] = corners[t][k];
        return {{P.data(), n, 2}, {T.data(), m, 3}};
    }
};

struct Query
{
    double x, y;
};

// Sign of the turn from a through b to p: 1 for counterclockwise, -1 for clockwise, 0 for
// collinear. A double converts to a rational without rounding and the whole expression stays
// rational, so the sign is exact. Arguments must be finite, because a rational can hold neither
// infinity nor NaN.
int exactSign(const double ax, const double ay, const double bx, const double by,
              const double px, const double py)
{
    const mpq_class d = (mpq_class(bx) - ax) * (mpq_class(py) - ay) -
                        (mpq_class(by) - ay) * (mpq_class(px) - ax);
    return sgn(d);
}

/// Closed containment with rationals: every edge turns the triangle's way, or
/// the point is on it; a degenerate triangle holds nothing.
bool exactHolds(const MeshKit::MeshView& mesh, const std::int32_t t, const double x,
                const double y)
{
    double cx[3], cy[3];
    for(int k = 0; k < 3; ++k)
    {
        cx[k] = mesh.x(mesh.corner(t, k));
        cy[k] = mesh.y(mesh.corner(t, k));
    }
    // Outside the corners' box (an exact comparison) nothing is held; this
    // spares most of the rational arithmetic.
    if(x < *std::min_element(cx, cx + 3) || x > *std::max_element(cx, cx + 3) ||
       y < *std::min_element(cy, cy + 3) || y > *std::max_element(cy, cy + 3))
        return false;
    const int turn = exactSign(cx[0], cy[0], cx[1], cy[1], cx[2], cy[2]);
    // With collinear corners each product in the loop below would be 0, and the whole bounding box
    // would count as held.
    if(turn == 0) return false;
    // Multiplying by turn makes one test serve both orientations: in a clockwise triangle turn is
    // -1 and an inner point also gives -1 at each edge, so the product is 1. A product of 0 means
    // the point is on the edge's line and does not exclude it, which is what makes the containment
    // closed.
    for(int k = 0; k < 3; ++k)
        if(turn * exactSign(cx[k], cy[k], cx[(k + 1) % 3], cy[(k + 1) % 3], x, y) < 0)
            return false;
    return true;
}

// Rows are tried in increasing order, so the first holder is the lowest. This is the reference
// answer for points on shared edges and vertices, where several triangles hold the point.
std::int32_t lowestExactHolder(const MeshKit::MeshView& mesh, const double x,
                               const double y)
{
    for(std::int32_t t = 0; t < mesh.triangleCount(); ++t)
        if(exactHolds(mesh, t, x, y)) return t;
    return MeshKit::noTriangle;
}

/// The nearest-vertex rule as a linear scan.
std::int32_t scanNearest(const MeshKit::MeshView& mesh, const double x, const double y)
{
    std::int32_t best = 0;
    double bestDistance = HUGE_VAL;
    for(std::int32_t v = 0; v < mesh.vertexCount(); ++v)
    {
        const double dx = mesh.x(v) - x, dy = mesh.y(v) - y;
        const double distance = dx * dx + dy * dy;
        // The strict comparison keeps the lowest row on a tie and never accepts an infinite or NaN
        // distance. If no distance is finite, or there are no vertices, the result stays at row 0.
        // A vertex and a query both at x = infinity give inf - inf = NaN, so they do not match
        // each other.
        if(distance < bestDistance)
        {
            best = v;
            bestDistance = distance;
        }
    }
    return best;
}

/// A (k + 1) x (k + 1) grid of vertices, each cell cut along a random diagonal.
/// Without jitter edge midpoints lie exactly on their edges; with jitter the vertices
/// move by up to a quarter step (cells stay convex) and the coordinates are scaled and
/// shifted so that midpoints round; then some triangles are dropped (holes), some
/// turned clockwise, and the rows shuffled.
OwnedMesh randomGridMesh(std::mt19937& rng, const int k, const bool jitter)
{
    std::uniform_real_distribution<double> unit(0, 1);
    OwnedMesh mesh;
    // The lattice starts at 1, not 0: one ulp off 0 is a subnormal number,
    // below the magnitudes for which the orientation test is exact.
    const double scale = jitter ? 0.37 + unit(rng) : 1;
    const double shift = jitter ? 1000 * unit(rng) : 1;
    for(int i = 0; i <= k; ++i)
        for(int j = 0; j <= k; ++j)
        {
            const double dx = jitter ? 0.5 * unit(rng) - 0.25 : 0;
            const double dy = jitter ? 0.5 * unit(rng) - 0.25 : 0;
            mesh.x.push_back(shift + scale * (i + dx));
            mesh.y.push_back(shift + scale * (j + dy));
        }
    // The 1-based row of lattice point (i, j), matching the push order above, where j runs
    // fastest. For k = 7 a column of the lattice has 8 points, so vertex(1, 0) is 9.
    const auto vertex = [k](const int i, const int j) { return i * (k + 1) + j + 1; };
    for(int i = 0; i < k; ++i)
        for(int j = 0; j < k; ++j)
        {
            // The four corners run counterclockwise round the cell, so both ways of cutting it
            // below give counterclockwise triangles. The only clockwise ones come from the swap
            // further down.
            const int a = vertex(i, j), b = vertex(i + 1, j), c = vertex(i + 1, j + 1),
                      d = vertex(i, j + 1);
            if(unit(rng) < 0.5)
            {
                mesh.corners.push_back({a, b, c});
                mesh.corners.push_back({a, c, d});
            }
            else
            {
                mesh.corners.push_back({a, b, d});
                mesh.corners.push_back({b, c, d});
            }
        }
    std::vector<std::array<int, 3>> kept;
    for(std::array<int, 3> c : mesh.corners)
    {
        if(unit(rng) < 0.15) continue;
        // Exchanging two corners reverses the orientation. The loop variable is a copy, so
        // mesh.corners keeps its old rows until it is replaced by kept.
        if(unit(rng) < 0.5) std::swap(c[1], c[2]);
        // Rotating changes which corner comes first but not the orientation, so results may not
        // depend on a triangle's starting corner. The remainder keeps the rotation within 0 to 2.
        std::rotate(c.begin(), c.begin() + static_cast<int>(3 * unit(rng)) % 3,
                    c.end());
        kept.push_back(c);
    }
    // Without shuffling, row numbers would follow position in the lattice, and a locator that
    // merely scanned in spatial order could still appear to return the lowest row.
    std::shuffle(kept.begin(), kept.end(), rng);
    mesh.corners = kept;
    return mesh;
}

/// Points that hug the mesh's boundaries: every vertex and edge midpoint, and
/// their neighbours one ulp away along each axis; plus random points around.
std::vector<Query> boundaryHuggingQueries(std::mt19937& rng,
                                          const MeshKit::MeshView& mesh)
{
    std::vector<Query> base;
    for(std::int32_t v = 0; v < mesh.vertexCount(); ++v)
        base.push_back({mesh.x(v), mesh.y(v)});
    // An edge shared by two triangles contributes its midpoint twice. Addition is commutative, so
    // both come out as the same point even where the midpoint is rounded.
    for(std::int32_t t = 0; t < mesh.triangleCount(); ++t)
        for(int k = 0; k < 3; ++k)
        {
            const std::int32_t a = mesh.corner(t, k), b = mesh.corner(t, (k + 1) % 3);
            base.push_back({(mesh.x(a) + mesh.x(b)) / 2, (mesh.y(a) + mesh.y(b)) / 2});
        }
    std::vector<Query> out;
    for(const Query& q : base)
    {
        out.push_back(q);
        out.push_back({std::nextafter(q.x, HUGE_VAL), q.y});
        out.push_back({std::nextafter(q.x, -HUGE_VAL), q.y});
        out.push_back({q.x, std::nextafter(q.y, HUGE_VAL)});
        out.push_back({q.x, std::nextafter(q.y, -HUGE_VAL)});
    }
    // One range serves both axes: it spans the smallest to the largest coordinate of either,
    // widened by 1 on each side, so some random points can fall outside the mesh. The mesh must
    // have a vertex, or lo and hi would stay infinite and the distribution would be invalid.
    double lo = HUGE_VAL, hi = -HUGE_VAL;
    for(std::int32_t v = 0; v < mesh.vertexCount(); ++v)
    {
        lo = std::min({lo, mesh.x(v), mesh.y(v)});
        hi = std::max({hi, mesh.x(v), mesh.y(v)});
    }
    std::uniform_real_distribution<double> around(lo - 1, hi + 1);
    for(int i = 0; i < 300; ++i)
        out.push_back({around(rng), around(rng)});
    return out;
}

// Stricter than == in that 0.0 and -0.0 differ, and looser in that a NaN equals itself when the
// bits agree. The tests use it where a value must be passed through or reproduced without any
// change in rounding.
bool sameBits(const double a, const double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

OwnedMesh unitSquare()
{
    OwnedMesh mesh;
    mesh.x = {0, 1, 1, 0};
    mesh.y = {0, 0, 1, 1};
    mesh.corners = {{1, 2, 3}, {1, 3, 4}};
    return mesh;
}

// The grid may offer candidates that do not hold the point, but it must not miss one that does.
// The exact holders are therefore looked up among the candidates, and not the other way round.
TEST(TriangleGrid, EveryHolderIsACandidateOfThePointsCellInIncreasingOrder)
{
    std::mt19937 rng(11);
    for(const bool jitter : {false, true})
    {
        OwnedMesh owned = randomGridMesh(rng, 7, jitter);
        const MeshKit::MeshView mesh = owned.view();
        const MeshKit::TriangleGrid grid(mesh);
        // is_sorted fails when the comparison holds for an element and its predecessor. With
        // less_equal that includes equal neighbours, so a list such as 3, 3 is rejected and each
        // triangle may be listed only once per cell.
        for(std::int32_t cell = 0; cell < grid.cellCount(); ++cell)
            EXPECT_TRUE(std::is_sorted(grid.candidatesBegin(cell),
                                       grid.candidatesEnd(cell),
                                       std::less_equal<std::int32_t>()));
        for(const Query& q : boundaryHuggingQueries(rng, mesh))
        {
            const std::int32_t cell = grid.cellOf(q.x, q.y);
            ASSERT_GE(cell, 0);
            ASSERT_LT(cell, grid.cellCount());
            for(std::int32_t t = 0; t < mesh.triangleCount(); ++t)
            {
                if(!exactHolds(mesh, t, q.x, q.y)) continue;
                EXPECT_TRUE(std::find(grid.candidatesBegin(cell),
                                      grid.candidatesEnd(cell),
                                      t) != grid.candidatesEnd(cell));
            }
        }
    }
}

TEST(TriangleGrid, QueriesByCellIsAStableGroupingWithoutNaNPoints)
{
    std::mt19937 rng(12);
    OwnedMesh owned = randomGridMesh(rng, 6, true);
    const MeshKit::TriangleGrid grid(owned.view());
    std::vector<double> x, y;
    std::uniform_real_distribution<double> around(990, 1010);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Multiples of 50 get a NaN x and multiples of 70 a NaN y. Rows 0 and 350 are both, so 16 of
    // the 500 points must be dropped. Rows 90, 180, 270 and 360 have an infinite y, which still
    // belongs to some cell and must be kept.
    for(int i = 0; i < 500; ++i)
    {
        x.push_back(i % 50 == 0 ? nan : around(rng));
        y.push_back(i % 70 == 0 ? nan : (i % 90 == 0 ? HUGE_VAL : around(rng)));
    }
    const std::vector<MeshKit::QueryPoint> sorted =
        MeshKit::queriesByCell(grid, x.data(), y.data(), 500);
    std::vector<bool> seen(500, false);
    for(std::size_t i = 0; i < sorted.size(); ++i)
    {
        const MeshKit::QueryPoint& p = sorted[i];
        ASSERT_FALSE(seen[p.index]);
        seen[p.index] = true;
        EXPECT_TRUE(sameBits(p.x, x[p.index]) && sameBits(p.y, y[p.index]));
        if(i == 0) continue;
        const MeshKit::QueryPoint& before = sorted[i - 1];
        const std::int32_t c0 = grid.cellOf(before.x, before.y),
                           c1 = grid.cellOf(p.x, p.y);
        // Cells must not decrease along the result, and within one cell the original indices must
        // increase, which is what makes the grouping stable.
        EXPECT_TRUE(c0 < c1 || (c0 == c1 && before.index < p.index));
    }
    // The loop above rules out repeated points; this one rules out lost points and NaN points that
    // slipped in.
    for(std::size_t k = 0; k < 500; ++k)
        EXPECT_EQ(seen[k], !std::isnan(x[k]) && !std::isnan(y[k]));
}

TEST(Location, TriangleHoldsMatchesRationalsInBothOrientations)
{
    std::mt19937 rng(13);
    // Even rounds use the integer lattice, where midpoints lie exactly on edges and the test must
    // return zero turns. Odd rounds use jittered coordinates, where midpoints round to one side or
    // the other and the sign is hard to get right.
    for(int round = 0; round < 6; ++round)
    {
        OwnedMesh owned = randomGridMesh(rng, 4, round % 2 == 1);
        const MeshKit::MeshView mesh = owned.view();
        for(const Query& q : boundaryHuggingQueries(rng, mesh))
            for(std::int32_t t = 0; t < mesh.triangleCount(); ++t)
                ASSERT_EQ(MeshKit::triangleHolds(mesh, t, q.x, q.y),
                          exactHolds(mesh, t, q.x, q.y))
                    << "triangle " << t << " at " << q.x << ", " << q.y;
    }
}

TEST(Location, DegenerateTrianglesAndNonFinitePointsHoldNothing)
{
    OwnedMesh owned;
    owned.x = {0, 1, 2, 0, HUGE_VAL};
    owned.y = {0, 1, 2, 1, 0};
    // In order: three collinear corners, a repeated corner, a corner at infinity, and one proper
    // triangle (0, 0), (1, 1), (0, 1). The expected values are written out because exactHolds
    // cannot convert the infinite corner to a rational.
    owned.corners = {{1, 2, 3}, {1, 1, 2}, {1, 5, 4}, {1, 2, 4}};
    const MeshKit::MeshView mesh = owned.view();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(MeshKit::triangleHolds(mesh, 0, 1, 1));   // collinear corners
    EXPECT_FALSE(MeshKit::triangleHolds(mesh, 1, 0, 0));   // a repeated corner
    EXPECT_FALSE(MeshKit::triangleHolds(mesh, 2, 1, 0.5)); // an infinite corner
    EXPECT_TRUE(MeshKit::triangleHolds(mesh, 3, 0, 0));
    for(const Query q : {Query{nan, 0.5}, Query{0.1, nan}, Query{HUGE_VAL, 0.5}})
        EXPECT_FALSE(MeshKit::triangleHolds(mesh, 3, q.x, q.y));
    const MeshKit::Locator locator(mesh);
    // (0.5, 0.5) lies on an edge of the proper triangle, and also on the line through the corners
    // of rows 0 and 1. Those lower rows must be passed over, since they hold nothing.
    EXPECT_EQ(locator.triangleAt(0.5, 0.5), 3);
    EXPECT_EQ(locator.triangleAt(nan, nan), MeshKit::noTriangle);
}

TEST(Location, SharedEdgesAndVerticesGoToTheLowestRow)
{
    // A fan of six triangles around the origin, in both orientations and in
    // every rotation of its rows: the centre and each spoke are shared.
    OwnedMesh owned;
    owned.x = {0};
    owned.y = {0};
    for(int k = 0; k < 6; ++k)
    {
        owned.x.push_back(std::cos(k * M_PI / 3));
        owned.y.push_back(std::sin(k * M_PI / 3));
    }
    std::vector<std::array<int, 3>> fan;
    // Rim vertex k + 1 (counted from 0) sits at 60k degrees, and fan triangle k spans the spokes
    // to rim vertices k + 1 and the next one. The remainder closes the fan: triangle 5 has corners
    // 1, 7 and 2.
    for(int k = 0; k < 6; ++k)
        fan.push_back({1, 2 + k, 2 + (k + 1) % 6});
    for(int shift = 0; shift < 6; ++shift)
        for(const bool clockwise : {false, true})
        {
            owned.corners = fan;
            std::rotate(owned.corners.begin(), owned.corners.begin() + shift,
                        owned.corners.end());
            if(clockwise)
                for(std::array<int, 3>& c : owned.corners)
                    std::swap(c[1], c[2]);
            const MeshKit::MeshView mesh = owned.view();
            const MeshKit::Locator locator(mesh);
            // All six triangles hold the centre, so the answer is row 0 for each rotation.
            EXPECT_EQ(locator.triangleAt(0, 0), 0);
            for(std::int32_t v = 1; v <= 6; ++v)
            {
                // Spoke v is shared by the rows holding fan triangles v - 1
                // and v - 2 (mod 6).
                const std::int32_t a = ((v - 1) - shift + 6) % 6;
                // After the left rotation, fan triangle f sits in row (f - shift + 6) % 6, and v +
                // 4 stands for v - 2 modulo 6. For v = 1 and shift = 2, fan triangles 0 and 5 are
                // in rows 4 and 3, so row 3 is expected.
                const std::int32_t b = ((v + 4) - shift + 6) % 6;
                EXPECT_EQ(locator.triangleAt(mesh.x(v), mesh.y(v)), std::min(a, b));
                // Halving is exact here and the centre is the origin, so this point lies exactly
                // on the spoke.
                EXPECT_EQ(locator.triangleAt(mesh.x(v) / 2, mesh.y(v) / 2),
                          lowestExactHolder(mesh, mesh.x(v) / 2, mesh.y(v) / 2));
            }
        }
}

TEST(NearestVertex, MatchesALinearScanWithTiesDuplicatesAndNonFiniteValues)
{
    std::mt19937 rng(14);
    std::uniform_int_distribution<int> lattice(-20, 20);
    std::uniform_real_distribution<double> unit(0, 1);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for(int round = 0; round < 8; ++round)
    {
        OwnedMesh owned;
        // The sizes run from a single vertex through 37 and 148 up to 1813, so both tiny and
        // well-filled search structures are covered.
        const int n = round == 0 ? 1 : 37 * round * round;
        for(int v = 0; v < n; ++v)
        {
            // Lattice points tie often; repeats of earlier rows are exact
            // duplicates; a few are infinite or huge enough to overflow.
            const double pick = unit(rng);
            // The first vertex has no earlier row to copy, so with v = 0 a small pick falls
            // through to the next branch and may make row 0 infinite.
            if(pick < 0.1 && v > 0)
            {
                const auto u = static_cast<std::size_t>(unit(rng) * v);
                owned.x.push_back(owned.x[u]);
                owned.y.push_back(owned.y[u]);
            }
            else if(pick < 0.13)
            {
                // The square of 3e200 overflows, so from an ordinary query such a vertex is
                // infinitely far away, just like one at infinity. Only the query at (3e200, 0) or
                // the vertex's own position reaches it, at distance 0.
                owned.x.push_back(pick < 0.12 ? HUGE_VAL : 3e200);
                owned.y.push_back(0);
            }
            else if(round % 2 == 0)
            {
                owned.x.push_back(lattice(rng));
                owned.y.push_back(lattice(rng));
            }
            else
            {
                owned.x.push_back(unit(rng));
                owned.y.push_back(unit(rng));
            }
        }
        const MeshKit::MeshView mesh = owned.view();
        const MeshKit::NearestVertex nearest(mesh);
        std::vector<Query> queries = {
            {nan, 0},        {HUGE_VAL, 1}, {-HUGE_VAL, HUGE_VAL},
            {1e300, -1e300}, {3e200, 0},    {0.5, 0.5}};
        // In even rounds queries fall on half-integer positions, where ties are common: (0.5, 0.5)
        // is equally near (0, 0), (0, 1), (1, 0) and (1, 1). Then the lowest row must win. Odd
        // rounds shift x by a random fraction.
        for(int i = 0; i < 400; ++i)
            queries.push_back(
                {0.5 * lattice(rng) + (round % 2) * unit(rng), 0.5 * lattice(rng)});
        for(std::int32_t v = 0; v < mesh.vertexCount(); ++v)
            queries.push_back({mesh.x(v), mesh.y(v)});
        for(const Query& q : queries)
            ASSERT_EQ(nearest.of(q.x, q.y), scanNearest(mesh, q.x, q.y))
                << "n = " << n << " at " << q.x << ", " << q.y;
    }
}

TEST(NearestVertex, NoVerticesOrNoFiniteDistanceGivesRowZero)
{
    OwnedMesh none;
    EXPECT_EQ(MeshKit::NearestVertex(none.view()).of(1, 2), 0);
    OwnedMesh far;
    far.x = {HUGE_VAL, 1e300, -1e300};
    far.y = {0, 1e300, 0};
    // Each squared distance overflows or starts out infinite, even to row 2, which differs only in
    // y by 1e300. The next query coincides with row 1, whose distance of 0 is finite and wins.
    EXPECT_EQ(MeshKit::NearestVertex(far.view()).of(-1e300, 1e300), 0);
    EXPECT_EQ(MeshKit::NearestVertex(far.view()).of(1e300, 1e300), 1);
}

TEST(Interpolation, ReproducesLinearFunctionsColumnByColumn)
{
    std::mt19937 rng(15);
    OwnedMesh owned = randomGridMesh(rng, 8, true);
    const MeshKit::MeshView mesh = owned.view();
    // Two different linear functions, one per column, so that a mix-up of columns or of the column
    // offset shows in the results. Barycentric weights reproduce a linear function up to rounding,
    // which leaves a small tolerance as the only allowance.
    const auto f = [](const double x, const double y, const int j)
    { return j == 0 ? 2 + 3 * x - 5 * y : -0.25 * x + 7 * y; };
    std::vector<double> values(2 * static_cast<std::size_t>(mesh.vertexCount()));
    for(std::int32_t v = 0; v < mesh.vertexCount(); ++v)
        for(int j = 0; j < 2; ++j)
            values[v + j * mesh.vertexCount()] = f(mesh.x(v), mesh.y(v), j);
    std::vector<double> x, y;
    for(const Query& q : boundaryHuggingQueries(rng, mesh))
    {
        x.push_back(q.x);
        y.push_back(q.y);
    }
    const auto q = static_cast<std::int64_t>(x.size());
    std::vector<double> out(2 * x.size());
    MeshKit::Interpolator interpolator(mesh);
    interpolator.interpolate({values.data(), mesh.vertexCount(), 2}, x.data(), y.data(),
                             q, out.data());
    int inside = 0;
    for(std::int64_t k = 0; k < q; ++k)
    {
        // Outside the triangles the result is the nearest vertex's value, which does not follow
        // the linear function.
        if(interpolator.locator().triangleAt(x[k], y[k]) == MeshKit::noTriangle)
            continue;
        ++inside;
        for(int j = 0; j < 2; ++j)
            EXPECT_NEAR(out[k + j * q], f(x[k], y[k], j), 1e-9);
    }
    // Guards against a test that passes because nearly every query was skipped.
    EXPECT_GT(inside, q / 2);
}

TEST(Interpolation, RefusesTooFewValueRowsAndQueriesWithoutVertices)
{
    OwnedMesh owned = unitSquare();
    const MeshKit::MeshView mesh = owned.view();
    // Three value rows for a mesh of four vertices: the last vertex would have no value.
    const double values[3] = {1, 2, 3};
    const double x = 0.5, y = 0.5;
    double out = 0;
    MeshKit::Interpolator interpolator(mesh);
    EXPECT_THROW(interpolator.interpolate({values, 3, 1}, &x, &y, 1, &out),
                 MeshKit::InputError);
    // Here the zero value rows agree with the zero vertices, so the refusal must come from having
    // a query but no vertex to take a value from.
    OwnedMesh empty;
    EXPECT_THROW(MeshKit::Interpolator(empty.view())
                     .interpolate({values, 0, 1}, &x, &y, 1, &out),
                 MeshKit::InputError);
}

/// On random meshes with holes and both orientations, at points on edges, at
/// vertices, one ulp either side and at random: the locator names the lowest
/// triangle holding the point exactly, and interpolation mixes in exactly that
/// triangle, or takes the nearest vertex where there is none.
TEST(Interpolation, PicksTheLocatorsTriangleOrTheNearestVertex)
{
    std::mt19937 rng(16);
    for(int round = 0; round < 10; ++round)
    {
        OwnedMesh owned = randomGridMesh(rng, 5, round % 2 == 1);
        const MeshKit::MeshView mesh = owned.view();
        std::vector<double> values(static_cast<std::size_t>(mesh.vertexCount()));
        std::uniform_real_distribution<double> value(-10, 10);
        for(double& v : values)
            v = value(rng);
        std::vector<double> x, y;
        for(const Query& q : boundaryHuggingQueries(rng, mesh))
        {
            x.push_back(q.x);
            y.push_back(q.y);
        }
        const auto q = static_cast<std::int64_t>(x.size());
        std::vector<double> out(x.size());
        MeshKit::Interpolator interpolator(mesh);
        interpolator.interpolate({values.data(), mesh.vertexCount(), 1}, x.data(),
                                 y.data(), q, out.data());
        for(std::int64_t k = 0; k < q; ++k)
        {
            const std::int32_t t = interpolator.locator().triangleAt(x[k], y[k]);
            // The triangle is confirmed by brute force before it is used to work out the expected
            // value, so the comparison below does not rest on the locator alone.
            ASSERT_EQ(t, lowestExactHolder(mesh, x[k], y[k]));
            double expected;
            if(t == MeshKit::noTriangle)
                expected = values[scanNearest(mesh, x[k], y[k])];
            else
            {
                const MeshKit::Barycentric w =
                    MeshKit::barycentricIn(mesh, t, x[k], y[k]);
                // The grouping of the sum matters: floating-point addition is not associative, and
                // the result is compared bit by bit. Changing the order of the terms here or in
                // the interpolator can break the test without either being inaccurate.
                expected = (w.b[0] * values[mesh.corner(t, 0)] +
                            w.b[1] * values[mesh.corner(t, 1)]) +
                           w.b[2] * values[mesh.corner(t, 2)];
            }
            ASSERT_TRUE(sameBits(out[k], expected)) << "query " << k;
        }
    }
}

} // namespace

TEST(Mesh, FirstBadRowNumberFindsTheFirstValueOutsideTheRows)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case
    {
        std::vector<double> values;
        std::int64_t expected;
    };
    // The result is the 1-based position of the first value that is not a whole number from 1 to
    // 4, or 0 if there is none. {1, 5, 0} gives 2 because 5 comes before 0, and 4 + 1e-12 is
    // refused because it is not rounded to 4.
    const std::vector<Case> cases = {{{1, 2, 3, 4}, 0},   {{}, 0},
                                     {{1, 5, 0}, 2},      {{2, 1.5}, 2},
                                     {{3, nan, 9}, 2},    {{4, -inf}, 2},
                                     {{inf}, 1},          {{-0.0, 1}, 1},
                                     {{4, 4, 4, 4.0}, 0}, {{1, 4 + 1e-12}, 2}};
    for(const Case& c : cases)
        EXPECT_EQ(MeshKit::firstBadRowNumber(c.values.data(),
                                             std::int64_t(c.values.size()), 4),
                  c.expected);
    const std::vector<int> ints = {1, 4, 2, MeshKit::naInteger, 0};
    EXPECT_EQ(MeshKit::firstBadRowNumber(ints.data(), 3, 4), 0);
    // The missing value at position 4 is reported, not the 0 after it. In the next call the
    // pointer starts at that 0, so its position counts from there and is 1.
    EXPECT_EQ(MeshKit::firstBadRowNumber(ints.data(), 5, 4), 4);
    EXPECT_EQ(MeshKit::firstBadRowNumber(ints.data() + 4, 1, 4), 1);
}

TEST(Mesh, FirstRowJoiningItselfReadsBothColumnsOfTheSameRow)
{
    // Columns (1, 2, 3, 3) and (2, 3, 3, 3): rows 3 and 4 join a point to
    // itself. In the second matrix, columns (1, 2) and (2, 1), equal values
    // lie in different rows only.
    const std::vector<int> ints = {1, 2, 3, 3, 2, 3, 3, 3};
    EXPECT_EQ(MeshKit::firstRowJoiningItself(ints.data(), 4), 3);
    // The row count is also the offset between the columns. With two rows the same storage reads
    // as columns (1, 2) and (3, 3), whose rows 1-3 and 2-3 each join different points.
    EXPECT_EQ(MeshKit::firstRowJoiningItself(ints.data(), 2), 0);
    const std::vector<double> doubles = {1, 2, 2, 1};
    EXPECT_EQ(MeshKit::firstRowJoiningItself(doubles.data(), 2), 0);
    EXPECT_EQ(MeshKit::firstRowJoiningItself(doubles.data(), 0), 0);
}
