// The projector against a brute-force reference: for each query the lowest
// row whose triangle holds it, and that triangle's weights.
#include "MeshKit/Projector.h"
#include "meshkit_meshes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <utility>
#include <vector>

using meshkit_test::TestMesh;

namespace
{

/// The meshed rectangle, then a triangle overlapping it (a user mesh may
/// overlap) and one with collinear corners.
TestMesh overlappingMesh()
{
    TestMesh mesh = meshkit_test::squareMesh(4);
    // TestMesh stores all x before all y, and the corners as three columns of m numbers, while its
    // constructor takes both row by row. The loops below convert between the two.
    const std::int64_t n = mesh.points.size() / 2, m = mesh.triangles.size() / 3;
    std::vector<double> xy;
    for(std::int64_t v = 0; v < n; ++v)
        xy.insert(xy.end(), {mesh.points[v], mesh.points[n + v]});
    xy.insert(xy.end(), {0.25, 0.25, 1.75, 0.5, 0.5, 2.5, 1, 1});
    std::vector<int> corners;
    for(std::int64_t t = 0; t < m; ++t)
        for(int k = 0; k < 3; ++k)
            corners.push_back(mesh.triangles[t + k * m]);
    // Corner numbers count from 1, so the first point appended after n others is n + 1. The extra
    // triangles get the highest rows: where a meshed triangle holds the same query, the meshed one
    // must win.
    const int a = static_cast<int>(n) + 1;
    corners.insert(corners.end(), {a, a + 1, a + 2, 1, a + 3, static_cast<int>(n)});
    return TestMesh(xy, corners);
}

/// The (vertex, weight) entries of each query's row, vertices increasing.
std::vector<std::vector<std::pair<std::int32_t, double>>>
rowsOf(const MeshKit::ProjectorColumns& a, const std::int64_t q)
{
    std::vector<std::vector<std::pair<std::int32_t, double>>> rows(q);
    // Column v owns the entries from start[v] up to, but not including, start[v + 1]. Walking the
    // columns in order is what leaves each row sorted by vertex.
    for(std::size_t v = 0; v + 1 < a.start.size(); ++v)
        for(std::int32_t e = a.start[v]; e < a.start[v + 1]; ++e)
        {
            // A column's first entry has no predecessor to compare with. The strict comparison
            // also rules out a query listed twice in one column.
            if(e > a.start[v])
            {
                EXPECT_LT(a.query[e - 1], a.query[e]) << "column " << v;
            }
            rows[a.query[e]].push_back({static_cast<std::int32_t>(v), a.weight[e]});
        }
    return rows;
}

std::int32_t bruteForceHolder(const MeshKit::MeshView& mesh, double x, double y)
{
    for(std::int32_t t = 0; t < mesh.triangleCount(); ++t)
        if(MeshKit::triangleHolds(mesh, t, x, y)) return t;
    return MeshKit::noTriangle;
}

} // namespace

TEST(Projector, ColumnsHoldTheLowestHoldersWeights)
{
    const TestMesh owner = overlappingMesh();
    const MeshKit::MeshView mesh = owner.view();
    std::vector<double> x, y;
    // Lattice points at quarter steps: on corners, on edges and inside.
    for(int i = -2; i <= 10; ++i)
        for(int j = -2; j <= 14; ++j)
        {
            // Multiples of 0.25 are exact in binary, so rounding moves no lattice point off an
            // edge. With 13 values of x and 17 of y this gives 221 queries, and the NaN below
            // makes 222.
            x.push_back(0.25 * i);
            y.push_back(0.25 * j);
        }
    x.push_back(std::numeric_limits<double>::quiet_NaN());
    y.push_back(1);
    const std::int64_t q = static_cast<std::int64_t>(x.size());
    const MeshKit::ProjectorColumns a =
        MeshKit::projectorOf(mesh, x.data(), y.data(), q);
    ASSERT_EQ(a.start.size(), static_cast<std::size_t>(mesh.vertexCount()) + 1);
    const auto rows = rowsOf(a, q);
    int insideCount = 0;
    for(std::int64_t k = 0; k < q; ++k)
    {
        const std::int32_t t = bruteForceHolder(mesh, x[k], y[k]);
        ASSERT_EQ(a.inside[k], t != MeshKit::noTriangle) << k;
        if(t == MeshKit::noTriangle)
        {
            EXPECT_TRUE(rows[k].empty());
            continue;
        }
        ++insideCount;
        const MeshKit::Barycentric w = MeshKit::barycentricIn(mesh, t, x[k], y[k]);
        double sum = 0;
        for(const auto& [vertex, weight] : rows[k])
        {
            int corner = 0;
            // The search ends at 3 when the vertex is not a corner of t, so the assertion has to
            // come before w.b is indexed.
            while(corner < 3 && mesh.corner(t, corner) != vertex)
                ++corner;
            ASSERT_LT(corner, 3)
                << "query " << k << " uses a vertex not of its triangle";
            EXPECT_EQ(weight, w.b[corner]);
            sum += weight;
        }
        // Checking the entries that are present cannot reveal a missing one, but the sum does:
        // losing a corner of weight 0.25 would leave 0.75. A corner of weight zero may be absent.
        EXPECT_NEAR(sum, 1, 1e-14);
    }
    // Guards against a one-sided sample: of the 222 queries, more than 50 must be inside and fewer
    // than 212.
    EXPECT_GT(insideCount, 50);
    EXPECT_LT(insideCount, q - 10);
}

TEST(Projector, MeshWithoutTrianglesLeavesEveryQueryOutside)
{
    // Two vertices still give two columns, both empty, so start holds three zeros.
    const TestMesh owner({0, 0, 1, 1}, {});
    const double x[] = {0, 0.5}, y[] = {0, 0.5};
    const MeshKit::ProjectorColumns a = MeshKit::projectorOf(owner.view(), x, y, 2);
    EXPECT_EQ(a.start, (std::vector<std::int32_t>{0, 0, 0}));
    EXPECT_TRUE(a.query.empty());
    EXPECT_EQ(a.inside, (std::vector<int>{0, 0}));
}

TEST(Projector, ManyColumnsAndBlocksGiveTheColumnsOfLocatedWeights)
{
    // More vertices than one bucket of columns holds, queries inside, outside
    // and on edges, and several blocks of queries.
    const TestMesh owner = meshkit_test::squareMesh(80);
    const MeshKit::MeshView mesh = owner.view();
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> ux(-0.1, 2.1), uy(-0.1, 3.1);
    std::vector<double> x, y;
    for(int k = 0; k < 20000; ++k)
    {
        x.push_back(ux(rng));
        y.push_back(uy(rng));
    }
    for(int i = 0; i <= 160; ++i)
    {
        x.push_back(i / 80.0);
        y.push_back(1.5);
    }
    const std::int64_t q = static_cast<std::int64_t>(x.size());

    // The reference: each query's triangle and weights, stably by column.
    const MeshKit::Locator locator(mesh);
    std::vector<std::vector<std::pair<std::int32_t, double>>> columns(
        static_cast<std::size_t>(mesh.vertexCount()));
    std::vector<int> inside(static_cast<std::size_t>(q), 0);
    for(std::int64_t k = 0; k < q; ++k)
    {
        const std::int32_t t = locator.triangleAt(x[k], y[k]);
        if(t == MeshKit::noTriangle) continue;
        inside[static_cast<std::size_t>(k)] = 1;
        const MeshKit::Barycentric w = MeshKit::barycentricIn(mesh, t, x[k], y[k]);
        // Zero weights are left out, so the projector must not store them either. A query with one
        // weight exactly zero, as on an edge, adds to two columns only.
        for(int c = 0; c < 3; ++c)
            if(w.b[c] != 0)
                columns[static_cast<std::size_t>(mesh.corner(t, c))].push_back(
                    {static_cast<std::int32_t>(k), w.b[c]});
    }
    MeshKit::ProjectorColumns expected;
    // Lays the columns end to end, with start taking the running entry count after each. Column
    // sizes 2, 0 and 1 would give 0, 2, 2, 3.
    expected.start.push_back(0);
    for(const auto& column : columns)
    {
        for(const auto& [k, w] : column)
        {
            expected.query.push_back(k);
            expected.weight.push_back(w);
        }
        expected.start.push_back(static_cast<std::int32_t>(expected.query.size()));
    }

    // The vectors are compared without tolerance, so neither the order of entries nor a weight may
    // depend on the number of threads.
    for(const int threads : {1, 3})
    {
        const MeshKit::ProjectorColumns a = MeshKit::projectorOf(
            mesh, x.data(), y.data(), q, MeshKit::ThreadPool(threads));
        EXPECT_EQ(a.start, expected.start) << threads << " threads";
        EXPECT_EQ(a.query, expected.query) << threads << " threads";
        EXPECT_EQ(a.weight, expected.weight) << threads << " threads";
        EXPECT_EQ(a.inside, inside) << threads << " threads";
    }
}
