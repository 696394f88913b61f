// A uniform bucket grid over a finished mesh's triangles, and the grouping of
// query points by its cells. Location and interpolation look a point up here
// first: only the triangles listed in its cell can hold it.
#ifndef MESHKIT_TRIANGLE_GRID_H
#define MESHKIT_TRIANGLE_GRID_H

#include "MeshKit/Mesh.h"
#include "Trilace/HugePages.h"

#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace MeshKit
{

/// A triangle's three corners in stored order: their 0-based vertex rows and
/// coordinates, in one cache line.
struct alignas(64) TriangleCorners
{
    double x[3];
    double y[3];
    std::int32_t vertex[3];
};

inline TriangleCorners cornersOf(const MeshView& mesh, const std::int32_t t)
{
    TriangleCorners c;
    for(int i = 0; i < 3; ++i)
    {
        c.vertex[i] = mesh.corner(t, i);
        c.x[i] = mesh.x(c.vertex[i]);
        c.y[i] = mesh.y(c.vertex[i]);
    }
    return c;
}

namespace detail
{

inline double min3(const double (&v)[3])
{
    const double ab = v[1] < v[0] ? v[1] : v[0];
    return v[2] < ab ? v[2] : ab;
}

inline double max3(const double (&v)[3])
{
    const double ab = v[1] > v[0] ? v[1] : v[0];
    return v[2] > ab ? v[2] : ab;
}

} // namespace detail

/// True when (x, y) lies outside the triangle's box widened by `tolerance`;
/// the box boundary itself counts as inside, and so does a NaN point. (Bitwise
/// `|`: one branch instead of four hard-to-predict ones.)
inline bool boxMisses(const TriangleCorners& c, const double x, const double y,
                      const double tolerance = 0.0)
{
    return static_cast<bool>(static_cast<int>(detail::min3(c.x) - tolerance > x) |
                             static_cast<int>(x > detail::max3(c.x) + tolerance) |
                             static_cast<int>(detail::min3(c.y) - tolerance > y) |
                             static_cast<int>(y > detail::max3(c.y) + tolerance));
}

/// Uniform bucket grid over a mesh's triangles, in compressed form: about one
/// square cell per triangle; every triangle is listed in each cell that its
/// bounding box overlaps, and each cell's list is a run of one flat array.
///
///        column i along x, row j along y, cell k = i * n_c + j
///   y    +-----+-----+-----+
///   ^    |  2  |  5  |  8  |     triangles of cell k:
///   |    +-----+-----+-----+       cellTriangles[cellStart[k] ..
///   |    |  1  |  4  |  7  |                     cellStart[k + 1])
///   |    +-----+-----+-----+
///   |    |  0  |  3  |  6  |
///  origin+-----+-----+-----+--> x
///
/// Each triangle's corners are kept together in one record, so a candidate
/// costs one memory access; its bounding box is taken from them when it is
/// needed rather than stored.
class TriangleGrid
{
public:
    /// The mesh must have passed checkMesh.
    explicit TriangleGrid(const MeshView& mesh)
    {
        const Extent extent = coverVertices(mesh);
        cellsPerSide = sideForTriangleCount(mesh.triangleCount());
        cellWidth = cellSize(extent.width, cellsPerSide);
        cellHeight = cellSize(extent.height, cellsPerSide);
        gatherCorners(mesh);
        bucketTriangles();
    }

    std::int32_t cellCount() const { return cellsPerSide * cellsPerSide; }
    std::int32_t triangleCount() const
    {
        return static_cast<std::int32_t>(triangles.size());
    }

    /// Cell of (x, y); points off the grid fall into the nearest border cell.
    std::int32_t cellOf(const double x, const double y) const
    {
        return columnOf(x) * cellsPerSide + rowOf(y);
    }

    /// The candidates of a cell, in increasing triangle number.
    const std::int32_t* candidatesBegin(const std::int32_t cell) const
    {
        return cellTriangles.data() + cellStart[cell];
    }

    const std::int32_t* candidatesEnd(const std::int32_t cell) const
    {
        return cellTriangles.data() + cellStart[cell + 1];
    }

    const TriangleCorners& cornersOf(const std::int32_t t) const
    {
        return triangles[t];
    }

    /// True when (x, y) lies outside triangle t's box widened by `tolerance`.
    bool boxMisses(const std::int32_t t, const double x, const double y,
                   const double tolerance = 0.0) const
    {
        return MeshKit::boxMisses(triangles[t], x, y, tolerance);
    }

private:
    struct Extent
    {
        double width, height;
    };

    struct CellRange
    {
        std::int32_t i0, i1, j0, j1;
    };

    static std::int32_t sideForTriangleCount(const std::int32_t m)
    {
        const auto side =
            static_cast<std::int32_t>(std::sqrt(static_cast<double>(m > 1 ? m : 1)));
        return side > 1 ? side : 1;
    }

    static double cellSize(const double extent, const std::int32_t side)
    {
        // A zero or NaN extent (one vertex, a vertical line) gives unit cells.
        return extent > 0 ? extent / side : 1.0;
    }

    /// floor((v - origin) / size) clamped to 0 .. n_c - 1. The clamping is
    /// done on the double, before any conversion: NaN, infinities and huge
    /// values have no int, and NaN (as a negative index would) lands in 0.
    std::int32_t indexOf(const double v, const double origin, const double size) const
    {
        const double f = std::floor((v - origin) / size);
        if(!(f >= 0)) return 0;
        if(f >= cellsPerSide - 1) return cellsPerSide - 1;
        return static_cast<std::int32_t>(f);
    }

    std::int32_t columnOf(const double x) const
    {
        return indexOf(x, originX, cellWidth);
    }
    std::int32_t rowOf(const double y) const { return indexOf(y, originY, cellHeight); }

    /// Sets the origin to the vertices' lower left corner; every vertex
    /// counts, used by a triangle or not.
    Extent coverVertices(const MeshView& mesh)
    {
        originX = originY = HUGE_VAL;
        double maxX = -HUGE_VAL, maxY = -HUGE_VAL;
        for(std::int32_t v = 0; v < mesh.vertexCount(); ++v)
        {
            const double x = mesh.x(v), y = mesh.y(v);
            originX = x < originX ? x : originX;
            originY = y < originY ? y : originY;
            maxX = x > maxX ? x : maxX;
            maxY = y > maxY ? y : maxY;
        }
        return {maxX - originX, maxY - originY};
    }

    void gatherCorners(const MeshView& mesh)
    {
        // Appending, not resizing: each record is written once.
        Trilace::reserveLarge(triangles,
                              static_cast<std::size_t>(mesh.triangleCount()));
        for(std::int32_t t = 0; t < mesh.triangleCount(); ++t)
            triangles.push_back(MeshKit::cornersOf(mesh, t));
    }

    CellRange cellRangeOf(const std::int32_t t) const
    {
        const TriangleCorners& c = triangles[t];
        return {columnOf(detail::min3(c.x)), columnOf(detail::max3(c.x)),
                rowOf(detail::min3(c.y)), rowOf(detail::max3(c.y))};
    }

    /// Counting pass, prefix sums, filling pass: two sweeps over the
    /// triangles and no allocation per cell. Triangles go in increasing order,
    /// so every cell lists its candidates in increasing triangle number.
    void bucketTriangles()
    {
        const std::int32_t n = cellsPerSide;
        const std::int32_t m = triangleCount();
        cellStart.assign(static_cast<std::size_t>(n) * n + 1, 0);
        checkPairCount();
        for(std::int32_t t = 0; t < m; ++t)
        {
            const CellRange r = cellRangeOf(t);
            for(std::int32_t i = r.i0; i <= r.i1; ++i)
                for(std::int32_t j = r.j0; j <= r.j1; ++j)
                    ++cellStart[i * n + j + 1];
        }
        for(std::size_t k = 1; k < cellStart.size(); ++k)
            cellStart[k] += cellStart[k - 1];
        cellTriangles.resize(cellStart.back());
        std::vector<std::int32_t> cursor(cellStart.begin(), cellStart.end() - 1);
        for(std::int32_t t = 0; t < m; ++t)
        {
            const CellRange r = cellRangeOf(t);
            for(std::int32_t i = r.i0; i <= r.i1; ++i)
                for(std::int32_t j = r.j0; j <= r.j1; ++j)
                    cellTriangles[cursor[i * n + j]++] = t;
        }
    }

    /// The offsets are 32-bit: refuse a mesh whose boxes overlap more
    /// (triangle, cell) pairs than they can count, instead of wrapping around.
    void checkPairCount() const
    {
        const long long limit = 2147483647LL;
        long long pairs = 0;
        for(std::int32_t t = 0; t < triangleCount(); ++t)
        {
            const CellRange r = cellRangeOf(t);
            const long long columns = r.i1 - r.i0 + 1, rows = r.j1 - r.j0 + 1;
            if(columns > 0 && rows > 0) pairs += columns * rows;
            if(pairs > limit)
                throw std::length_error(
                    "the triangles' bounding boxes overlap more than 2147483647 "
                    "(triangle, cell) pairs of the location grid; the mesh has too "
                    "many large overlapping triangles");
        }
    }

    double originX;
    double originY;
    double cellWidth;
    double cellHeight;
    std::int32_t cellsPerSide;
    std::vector<std::int32_t> cellStart;
    std::vector<std::int32_t> cellTriangles;
    std::vector<TriangleCorners> triangles;
};

/// A query point and its position in the caller's arrays.
struct QueryPoint
{
    double x, y;
    std::int64_t index;
};

/// The query points without a NaN coordinate, grouped by grid cell (a
/// counting sort that keeps input order within a cell). Answering them cell
/// by cell keeps a cell's candidates in cache from one query to the next;
/// each answer depends on its point alone, so nothing else changes.
inline std::vector<QueryPoint> queriesByCell(const TriangleGrid& grid, const double* x,
                                             const double* y, const std::int64_t q)
{
    const auto cellOfQuery = [&](const double qx, const double qy)
    { return std::isnan(qx) || std::isnan(qy) ? -1 : grid.cellOf(qx, qy); };
    // start[c + 1] counts cell c's points; start[0] the NaN points, which
    // get no slot.
    std::vector<std::int64_t> start(static_cast<std::size_t>(grid.cellCount()) + 1, 0);
    for(std::int64_t k = 0; k < q; ++k)
        ++start[cellOfQuery(x[k], y[k]) + 1];
    start[0] = 0;
    for(std::size_t k = 1; k < start.size(); ++k)
        start[k] += start[k - 1];
    std::vector<QueryPoint> sorted =
        Trilace::largeVector<QueryPoint>(static_cast<std::size_t>(start.back()));
    for(std::int64_t k = 0; k < q; ++k)
    {
        const int cell = cellOfQuery(x[k], y[k]);
        if(cell >= 0) sorted[start[cell]++] = {x[k], y[k], k};
    }
    return sorted;
}

} // namespace MeshKit

#endif
