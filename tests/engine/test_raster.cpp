// Scan conversion against point-by-point answers: each cell's triangle is
// the lowest row holding its centre, and its values are bit for bit those
// of the Interpolator at the centre.
#include "MeshKit/Raster.h"
#include "meshkit_meshes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

using meshkit_test::TestMesh;

namespace
{

/// A holed, overlapping mesh: the meshed rectangle without two triangles,
/// plus a triangle over part of it.
TestMesh holedMesh()
{
    const TestMesh full = meshkit_test::squareMesh(5);
    const std::int64_t n = full.points.size() / 2, m = full.triangles.size() / 3;
    std::vector<double> xy;
    for(std::int64_t v = 0; v < n; ++v)
        xy.insert(xy.end(), {full.points[v], full.points[n + v]});
    xy.insert(xy.end(), {0.3, 0.3, 1.9, 0.7, 0.6, 2.7});
    std::vector<int> corners;
    // Skipping rows 12 and 13 moves the later rows down by two. The points all stay, so the corner
    // numbers remain valid.
    for(std::int64_t t = 0; t < m; ++t)
        if(t != 12 && t != 13)
            for(int k = 0; k < 3; ++k)
                corners.push_back(full.triangles[t + k * m]);
    const int a = static_cast<int>(n) + 1;
    corners.insert(corners.end(), {a, a + 1, a + 2});
    return TestMesh(xy, corners);
}

// Unlike ==, this tells 0.0 from -0.0 and accepts two NaNs with equal bits.
bool sameBits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

} // namespace

TEST(Raster, CellsMatchPointInterpolationBitForBit)
{
    const TestMesh owner = holedMesh();
    const MeshKit::MeshView mesh = owner.view();
    const std::int32_t n = mesh.vertexCount();
    std::vector<double> values(2 * n);
    for(std::int32_t v = 0; v < n; ++v)
    {
        values[v] = std::sin(3 * mesh.x(v)) + mesh.y(v) / 7;
        // Near 1e9 neighbouring doubles are about 1.2e-7 apart, so adding the weighted corners in
        // another order can show in the last bits.
        values[n + v] = 1e9 + mesh.x(v) * mesh.y(v);
    }
    const MeshKit::VertexValues vertexValues{values.data(), n, 2};
    // Centres on the mesh's lattice lines (steps of 0.1 hit edges) and off.
    std::vector<double> gx, gy;
    for(int i = -3; i <= 23; ++i)
        gx.push_back(0.1 * i);
    // The 0.013 shift is smaller than the 0.1 step, so the axis stays increasing: 0.213 for j = 2
    // is followed by 0.3 for j = 3.
    for(int j = -3; j <= 33; ++j)
        gy.push_back(0.1 * j + (j % 3 == 0 ? 0 : 0.013));
    const MeshKit::GridAxes axes{gx.data(), static_cast<std::int64_t>(gx.size()),
                                 gy.data(), static_cast<std::int64_t>(gy.size())};
    const std::int64_t cells = axes.cellCount();

    std::vector<double> qx, qy;
    // x runs fastest, so query i + j * nx has the same index as its grid cell, and one index
    // serves both results below.
    for(std::int64_t j = 0; j < axes.ny; ++j)
        for(std::int64_t i = 0; i < axes.nx; ++i)
        {
            qx.push_back(gx[i]);
            qy.push_back(gy[j]);
        }
    std::vector<double> pointwise(2 * cells);
    MeshKit::Interpolator interpolator(mesh);
    interpolator.interpolate(vertexValues, qx.data(), qy.data(), cells,
                             pointwise.data());

    const double marker = -12345;
    // The flag matters only where no triangle holds the centre: such a cell takes the marker when
    // it is false, and the Interpolator's own answer for that point when it is true.
    for(const bool nearest : {false, true})
    {
        std::vector<double> grid(2 * cells);
        MeshKit::interpolateGrid(mesh, axes, vertexValues, nearest, marker,
                                 grid.data());
        int held = 0;
        for(std::int64_t cell = 0; cell < cells; ++cell)
        {
            const bool inside = interpolator.locator().triangleAt(qx[cell], qy[cell]) !=
                                MeshKit::noTriangle;
            held += inside;
            for(int k = 0; k < 2; ++k)
            {
                const double got = grid[cell + k * cells];
                if(inside || nearest)
                {
                    EXPECT_TRUE(sameBits(got, pointwise[cell + k * cells]))
                        << "cell " << cell << " column " << k;
                }
                else
                {
                    EXPECT_EQ(got, marker);
                }
            }
        }
        // Of the 27 * 37 = 999 cells, more than 333 must be inside and at least one outside.
        EXPECT_GT(held, cells / 3);
        EXPECT_LT(held, cells);
    }
}

TEST(Raster, RefusesAxesThatAreNotFiniteAndIncreasing)
{
    const TestMesh owner({0, 0, 1, 0, 0, 1}, {1, 2, 3});
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A repeated value, a decreasing pair, a NaN and an infinity. Comparisons with NaN are false,
    // so a test for decrease alone would let it through; the last axis does increase and is bad
    // only for being infinite.
    const std::vector<std::vector<double>> bad = {
        {0, 0}, {1, 0}, {0, nan}, {-HUGE_VAL, 0}};
    const double good[] = {0, 1};
    const double v[] = {1, 2, 3};
    for(const auto& axis : bad)
    {
        std::vector<double> out(4);
        // Each bad axis is paired with a good one, once as x and once as y, so both directions
        // have to be checked.
        const MeshKit::GridAxes xs{axis.data(), 2, good, 2},
            ys{good, 2, axis.data(), 2};
        EXPECT_THROW(
            MeshKit::interpolateGrid(owner.view(), xs, {v, 3, 1}, false, 0, out.data()),
            MeshKit::InputError);
        EXPECT_THROW(
            MeshKit::interpolateGrid(owner.view(), ys, {v, 3, 1}, false, 0, out.data()),
            MeshKit::InputError);
    }
    // Too few rows of values.
    std::vector<double> out(4);
    // Both axes are valid here, so the refusal must come from giving two rows of values for three
    // vertices.
    const MeshKit::GridAxes axes{good, 2, good, 2};
    EXPECT_THROW(
        MeshKit::interpolateGrid(owner.view(), axes, {v, 2, 1}, false, 0, out.data()),
        MeshKit::InputError);
}
