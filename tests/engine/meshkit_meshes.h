// Small meshes for the tests of the finished-mesh headers, held in the
// column-major layout R hands them over in.
#ifndef MESHKIT_TEST_MESHES_H
#define MESHKIT_TEST_MESHES_H

#include "MeshKit/Mesh.h"

#include <cstdint>
#include <vector>

namespace meshkit_test
{

/// Points and triangles in column-major vectors, as R hands them over: x
/// then y, and three columns of 1-based corners.
struct OwnedMesh
{
    std::vector<double> xy;
    std::vector<int> tri;

    MeshKit::MeshView view() const
    {
        const std::int64_t n = static_cast<std::int64_t>(xy.size() / 2);
        const std::int64_t m = static_cast<std::int64_t>(tri.size() / 3);
        return {{xy.data(), n, 2}, {tri.data(), m, 3}};
    }
};

/// Owns the columns a MeshView points at.
struct TestMesh
{
    std::vector<double> points; // x column, then y column
    std::vector<int> triangles; // three columns of 1-based rows

    explicit TestMesh(const std::vector<double>& xy, const std::vector<int>& corners)
    {
        const std::size_t n = xy.size() / 2, m = corners.size() / 3;
        points.resize(2 * n);
        triangles.resize(3 * m);
        for(std::size_t v = 0; v < n; ++v)
        {
            points[v] = xy[2 * v];
            points[n + v] = xy[2 * v + 1];
        }
        for(std::size_t t = 0; t < m; ++t)
            for(std::size_t k = 0; k < 3; ++k)
                triangles[t + k * m] = corners[3 * t + k];
    }

    MeshKit::MeshView view() const
    {
        return {{points.data(), static_cast<std::int64_t>(points.size() / 2), 2},
                {triangles.data(), static_cast<std::int64_t>(triangles.size() / 3), 3}};
    }
};

/// A k-by-k grid of unit cells scaled to [0, 2] x [0, 3], each cell cut along
/// alternating diagonals, every other triangle stored clockwise; one extra
/// vertex at the end that no triangle uses.
inline TestMesh squareMesh(const int k)
{
    std::vector<double> xy;
    for(int j = 0; j <= k; ++j)
        for(int i = 0; i <= k; ++i)
        {
            xy.push_back(2.0 * i / k);
            xy.push_back(3.0 * j / k);
        }
    xy.push_back(10);
    xy.push_back(10);
    std::vector<int> corners;
    auto at = [k](int i, int j) { return j * (k + 1) + i + 1; };
    for(int j = 0; j < k; ++j)
        for(int i = 0; i < k; ++i)
        {
            const int a = at(i, j), b = at(i + 1, j), c = at(i + 1, j + 1),
                      d = at(i, j + 1);
            if((i + j) % 2 == 0)
                corners.insert(corners.end(), {a, b, c, a, d, c});
            else
                corners.insert(corners.end(), {a, b, d, b, d, c});
        }
    return TestMesh(xy, corners);
}

} // namespace meshkit_test

#endif
