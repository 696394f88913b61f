// The P1 finite-element matrices against what any correct assembly must give:
// a single triangle's known element matrices, and on a meshed square with
// mixed orientations the identities G 1 = 0, 1' C 1 = area and
// u' G u = |grad u|^2 area for linear u.
#include "MeshKit/FiniteElements.h"
#include "meshkit_meshes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using MeshKit::FiniteElementMatrices;
using MeshKit::MeshView;
using meshkit_test::squareMesh;
using meshkit_test::TestMesh;

namespace
{

double entry(const FiniteElementMatrices& fem, const std::vector<double>& values,
             int row, int column)
{
    const auto& p = fem.pattern;
    for(int at = p.columnStart[column]; at < p.columnStart[column + 1]; ++at)
        if(p.rows[at] == row) return values[at];
    return 0;
}

/// u' A u for a matrix in the pattern.
double quadraticForm(const FiniteElementMatrices& fem, const std::vector<double>& a,
                     const std::vector<double>& u)
{
    double sum = 0;
    for(int j = 0; j < fem.pattern.size; ++j)
        for(int at = fem.pattern.columnStart[j]; at < fem.pattern.columnStart[j + 1];
            ++at)
            sum += u[fem.pattern.rows[at]] * a[at] * u[j];
    return sum;
}

} // namespace

TEST(FiniteElements, SingleTriangleHasTheKnownElementMatrices)
{
    // Clockwise on purpose: the element matrices do not depend on it.
    const TestMesh mesh({0, 0, 0, 1, 1, 0}, {1, 2, 3});
    const FiniteElementMatrices fem =
        MeshKit::assembleFiniteElements(mesh.view(), nullptr);
    const double g[3][3] = {{1, -0.5, -0.5}, {-0.5, 0.5, 0}, {-0.5, 0, 0.5}};
    for(int i = 0; i < 3; ++i)
        for(int j = 0; j < 3; ++j)
        {
            EXPECT_DOUBLE_EQ(entry(fem, fem.stiffness, i, j), g[i][j]) << i << j;
            EXPECT_DOUBLE_EQ(entry(fem, fem.mass, i, j), i == j ? 1.0 / 12 : 1.0 / 24);
        }
    for(int i = 0; i < 3; ++i)
        EXPECT_DOUBLE_EQ(fem.lumpedMass[i], 1.0 / 6);
}

TEST(FiniteElements, IdentitiesOnAMeshedRectangle)
{
    const TestMesh mesh = squareMesh(7);
    const MeshView view = mesh.view();
    const FiniteElementMatrices fem = MeshKit::assembleFiniteElements(view, nullptr);
    const int n = view.vertexCount();
    const auto& p = fem.pattern;
    ASSERT_EQ(p.size, n);
    ASSERT_EQ(p.columnStart.size(), static_cast<std::size_t>(n) + 1);

    // The unused last vertex has an empty column and no mass.
    EXPECT_EQ(p.columnStart[n - 1], p.columnStart[n]);
    EXPECT_EQ(fem.lumpedMass[n - 1], 0);

    double totalMass = 0, totalLumped = 0;
    for(int j = 0; j < n; ++j)
    {
        double stiffnessRowSum = 0;
        for(int at = p.columnStart[j]; at < p.columnStart[j + 1]; ++at)
        {
            if(at > p.columnStart[j])
            {
                EXPECT_LT(p.rows[at - 1], p.rows[at]);
            }
            const int i = p.rows[at];
            // Symmetric, entry for entry.
            EXPECT_EQ(entry(fem, fem.stiffness, j, i), fem.stiffness[at]);
            EXPECT_EQ(entry(fem, fem.mass, j, i), fem.mass[at]);
            stiffnessRowSum += fem.stiffness[at];
            totalMass += fem.mass[at];
        }
        EXPECT_NEAR(stiffnessRowSum, 0, 1e-12) << "column " << j;
        totalLumped += fem.lumpedMass[j];
    }
    EXPECT_NEAR(totalMass, 6, 1e-12);
    EXPECT_NEAR(totalLumped, 6, 1e-12);

    // u = 3x - 2y + 1: |grad u|^2 * area = 13 * 6.
    std::vector<double> u(n);
    for(int v = 0; v < n; ++v)
        u[v] = 3 * view.x(v) - 2 * view.y(v) + 1;
    EXPECT_NEAR(quadraticForm(fem, fem.stiffness, u), 13 * 6, 1e-10);
    // And the mass matrix integrates u^2 exactly for linear u.
    // int over [0, 2] x [0, 3] of (3x - 2y + 1)^2, term by term:
    // 9x^2 + 4y^2 + 1 - 12xy + 6x - 4y gives 72 + 72 + 6 - 108 + 36 - 36.
    EXPECT_NEAR(quadraticForm(fem, fem.mass, u), 42, 1e-10);
}

TEST(FiniteElements, WeightsScaleEachTrianglesShare)
{
    const TestMesh mesh = squareMesh(3);
    const MeshView view = mesh.view();
    const int m = view.triangleCount();
    const FiniteElementMatrices plain = MeshKit::assembleFiniteElements(view, nullptr);
    // Weight w on every triangle scales everything by w.
    const std::vector<double> twos(m, 2.0);
    const FiniteElementMatrices doubled =
        MeshKit::assembleFiniteElements(view, twos.data());
    for(std::size_t at = 0; at < plain.mass.size(); ++at)
    {
        EXPECT_DOUBLE_EQ(doubled.mass[at], 2 * plain.mass[at]);
        EXPECT_DOUBLE_EQ(doubled.stiffness[at], 2 * plain.stiffness[at]);
    }
    // Weight 0 on all but triangle 0 leaves that triangle's element alone.
    std::vector<double> one(m, 0.0);
    one[0] = 1;
    const FiniteElementMatrices single =
        MeshKit::assembleFiniteElements(view, one.data());
    const TestMesh alone({0, 0, 2.0 / 3, 0, 2.0 / 3, 1}, {1, 2, 3});
    const FiniteElementMatrices reference =
        MeshKit::assembleFiniteElements(alone.view(), nullptr);
    const int corners[3] = {view.corner(0, 0), view.corner(0, 1), view.corner(0, 2)};
    for(int i = 0; i < 3; ++i)
        for(int j = 0; j < 3; ++j)
            EXPECT_DOUBLE_EQ(entry(single, single.stiffness, corners[i], corners[j]),
                             entry(reference, reference.stiffness, i, j));
}

TEST(FiniteElements, RefusesTrianglesWithoutArea)
{
    struct Case
    {
        std::vector<double> xy;
        int expectedRow;
    };
    const Case cases[] = {
        {{0, 0, 1, 0, 0, 1, 1, -1}, -1},
        {{0, 0, 1, 0, 0, 1, 0.3, 0}, 1},           // collinear
        {{0, 0, 1e10, 0, 0, 1, 1e300, -1e300}, 1}, // area overflows
        {{0, 0, 1e-170, 0, 0, 1e-170, 1, -1}, 0},  // area underflows
    };
    for(const Case& c : cases)
    {
        const TestMesh mesh(c.xy, {1, 2, 3, 1, 4, 2});
        EXPECT_EQ(MeshKit::firstTriangleWithoutArea(mesh.view()), c.expectedRow);
        if(c.expectedRow >= 0)
        {
            EXPECT_THROW(MeshKit::assembleFiniteElements(mesh.view(), nullptr),
                         MeshKit::InputError);
        }
    }
}

/// G2 against G C0^-1 G multiplied out densely; the unused vertex (zero
/// lumped mass) has an empty column and row.
TEST(FiniteElements, SecondOrderStiffnessIsGTimesInverseLumpedMassTimesG)
{
    const TestMesh mesh = squareMesh(5);
    const FiniteElementMatrices fem =
        MeshKit::assembleFiniteElements(mesh.view(), nullptr);
    const MeshKit::SparseMatrix g2 = MeshKit::secondOrderStiffness(fem);
    const int n = fem.pattern.size;
    std::vector<double> dense(static_cast<std::size_t>(n) * n, 0.0);
    for(int j = 0; j < n; ++j)
        for(int k = 0; k < n; ++k)
        {
            if(fem.lumpedMass[k] == 0) continue;
            const double gkj = entry(fem, fem.stiffness, k, j);
            for(int i = 0; gkj != 0 && i < n; ++i)
                dense[i + j * n] +=
                    entry(fem, fem.stiffness, i, k) * gkj / fem.lumpedMass[k];
        }
    double largest = 0;
    for(const double v : dense)
        largest = std::max(largest, std::fabs(v));
    std::vector<double> got(dense.size(), 0.0);
    for(int j = 0; j < n; ++j)
        for(int at = g2.pattern.columnStart[j]; at < g2.pattern.columnStart[j + 1];
            ++at)
        {
            if(at > g2.pattern.columnStart[j])
            {
                EXPECT_LT(g2.pattern.rows[at - 1], g2.pattern.rows[at])
                    << "column " << j;
            }
            got[g2.pattern.rows[at] + j * n] = g2.values[at];
        }
    for(std::size_t k = 0; k < dense.size(); ++k)
        ASSERT_NEAR(got[k], dense[k], 1e-12 * largest) << k;
    EXPECT_EQ(g2.pattern.columnStart[n], g2.pattern.columnStart[n - 1])
        << "the unused vertex's column is empty";
}
