// Point location and interpolation on a finished mesh.
#include "Trilace/Predicates.h"

#include <cpp11.hpp>

#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

// ---- triangle grid and queries ----
// Point location and interpolation work on a mesh that R hands back: the
// vertex matrix P and the 1-based triangle matrix T. They do not use the
// engine, only a uniform grid over the triangles and the robust orientation
// predicate.

namespace trilacer
{

namespace
{

std::string matrixPosition(const char* name, const R_xlen_t row, const int column)
{
    return std::string("'") + name + "'[" +
           std::to_string(static_cast<long long>(row) + 1) + ", " +
           std::to_string(column + 1) + "]";
}

void checkColumnCount(const int rows, const int columns, const int needed,
                      const char* name, const char* what)
{
    // A matrix without rows has nothing to read, whatever its width.
    if(rows > 0 && columns < needed)
        throw std::invalid_argument(std::string("'") + name + "' must have at least " +
                                    std::to_string(needed) + " columns (" + what +
                                    ") but has " + std::to_string(columns));
}

/// Refuses a mesh the grid could not read: too few columns, or a corner that
/// is NA or not a row of meshPoints.
void checkMesh(const cpp11::doubles_matrix<>& meshPoints,
               const cpp11::integers_matrix<>& meshTriangles)
{
    const int n = meshPoints.nrow();
    const R_xlen_t m = meshTriangles.nrow();
    checkColumnCount(n, meshPoints.ncol(), 2, "meshPoints", "x and y");
    checkColumnCount(m, meshTriangles.ncol(), 3, "meshTriangles",
                     "the rows of the three corners");
    const cpp11::integers corners(meshTriangles.data());
    for(int column = 0; column < 3 && m > 0; ++column)
        for(R_xlen_t row = 0; row < m; ++row)
        {
            const int v = corners[row + column * m];
            if(v == NA_INTEGER)
                throw std::invalid_argument(
                    matrixPosition("meshTriangles", row, column) +
                    " is NA; corners must be rows of 'meshPoints'");
            if(v < 1 || v > n)
                throw std::invalid_argument(
                    matrixPosition("meshTriangles", row, column) + " is " +
                    std::to_string(v) + ", not a row of 'meshPoints' (1 to " +
                    std::to_string(n) + ")");
        }
}

void checkQueryLengths(const cpp11::doubles& queryX, const cpp11::doubles& queryY)
{
    if(queryY.size() < queryX.size())
        throw std::invalid_argument(
            "'queryY' has " + std::to_string(static_cast<long long>(queryY.size())) +
            " elements but 'queryX' has " +
            std::to_string(static_cast<long long>(queryX.size())) +
            "; every query point needs both coordinates");
}

/// Read access to a column-major R matrix with 64-bit offsets.
template <typename Vector>
class Columns
{
public:
    template <typename Matrix>
    explicit Columns(const Matrix& matrix)
        : data(matrix.data()), rows(matrix.nrow()), columns(matrix.ncol())
    {
    }

    int rowCount() const { return static_cast<int>(rows); }
    int columnCount() const { return columns; }
    auto operator()(const int row, const int column) const
    {
        return data[row + column * rows];
    }

private:
    Vector data;
    R_xlen_t rows;
    int columns;
};

typedef Columns<cpp11::doubles> DoubleColumns;
typedef Columns<cpp11::integers> IntegerColumns;

} // namespace

/// A triangle's three corners in stored order: their 0-based vertex rows and
/// coordinates, in one cache line.
struct alignas(64) TriangleCorners
{
    double x[3];
    double y[3];
    int vertex[3];
};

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
    TriangleGrid(const cpp11::doubles_matrix<>& meshPoints,
                 const cpp11::integers_matrix<>& meshTriangles)
    {
        const DoubleColumns points(meshPoints);
        const Extent extent = coverVertices(points);
        const int m = meshTriangles.nrow();
        cellsPerSide = sideForTriangleCount(m);
        cellWidth = cellSize(extent.width, cellsPerSide);
        cellHeight = cellSize(extent.height, cellsPerSide);
        gatherCorners(points, IntegerColumns(meshTriangles));
        bucketTriangles();
    }

    int cellCount() const { return cellsPerSide * cellsPerSide; }

    /// Cell of (x, y); points off the grid fall into the nearest border cell.
    int cellOf(const double x, const double y) const
    {
        return columnOf(x) * cellsPerSide + rowOf(y);
    }

    /// The candidates of a cell, in increasing triangle number.
    const std::int32_t* candidatesBegin(const int cell) const
    {
        return cellTriangles.data() + cellStart[cell];
    }

    const std::int32_t* candidatesEnd(const int cell) const
    {
        return cellTriangles.data() + cellStart[cell + 1];
    }

    const TriangleCorners& cornersOf(const int t) const { return triangles[t]; }

    /// True when (x, y) lies outside triangle t's box widened by `tolerance`;
    /// the box boundary itself counts as inside. (Bitwise `|`: one branch
    /// instead of four hard-to-predict ones.)
    bool boxMisses(const int t, const double x, const double y,
                   const double tolerance) const
    {
        const TriangleCorners& c = triangles[t];
        return (min3(c.x) - tolerance > x) | (x > max3(c.x) + tolerance) |
               (min3(c.y) - tolerance > y) | (y > max3(c.y) + tolerance);
    }

private:
    struct Extent
    {
        double width, height;
    };

    struct CellRange
    {
        int i0, i1, j0, j1;
    };

    static int sideForTriangleCount(const int m)
    {
        const int side =
            static_cast<int>(std::sqrt(static_cast<double>(m > 1 ? m : 1)));
        return side > 1 ? side : 1;
    }

    static double cellSize(const double extent, const int side)
    {
        // A zero or NaN extent (one vertex, a vertical line) gives unit cells.
        return extent > 0 ? extent / side : 1.0;
    }

    static double min3(const double (&v)[3])
    {
        const double ab = v[1] < v[0] ? v[1] : v[0];
        return v[2] < ab ? v[2] : ab;
    }

    static double max3(const double (&v)[3])
    {
        const double ab = v[1] > v[0] ? v[1] : v[0];
        return v[2] > ab ? v[2] : ab;
    }

    /// floor((v - origin) / size) clamped to 0 .. n_c - 1. The clamping is
    /// done on the double, before any conversion: NaN, infinities and huge
    /// values have no int, and NaN (as a negative index would) lands in 0.
    int indexOf(const double v, const double origin, const double size) const
    {
        const double f = std::floor((v - origin) / size);
        if(!(f >= 0)) return 0;
        if(f >= cellsPerSide - 1) return cellsPerSide - 1;
        return static_cast<int>(f);
    }

    int columnOf(const double x) const { return indexOf(x, originX, cellWidth); }
    int rowOf(const double y) const { return indexOf(y, originY, cellHeight); }

    /// Sets the origin to the vertices' lower left corner; every vertex
    /// counts, used by a triangle or not.
    Extent coverVertices(const DoubleColumns& points)
    {
        originX = originY = HUGE_VAL;
        double maxX = -HUGE_VAL, maxY = -HUGE_VAL;
        for(int v = 0; v < points.rowCount(); ++v)
        {
            const double x = points(v, 0), y = points(v, 1);
            originX = x < originX ? x : originX;
            originY = y < originY ? y : originY;
            maxX = x > maxX ? x : maxX;
            maxY = y > maxY ? y : maxY;
        }
        return {maxX - originX, maxY - originY};
    }

    void gatherCorners(const DoubleColumns& points, const IntegerColumns& corners)
    {
        // Appending, not resizing: each record is written once.
        triangles.reserve(corners.rowCount());
        for(int t = 0; t < corners.rowCount(); ++t)
        {
            TriangleCorners c;
            for(int i = 0; i < 3; ++i)
            {
                c.vertex[i] = corners(t, i) - 1;
                c.x[i] = points(c.vertex[i], 0);
                c.y[i] = points(c.vertex[i], 1);
            }
            triangles.push_back(c);
        }
    }

    CellRange cellRangeOf(const int t) const
    {
        const TriangleCorners& c = triangles[t];
        return {columnOf(min3(c.x)), columnOf(max3(c.x)), rowOf(min3(c.y)),
                rowOf(max3(c.y))};
    }

    /// Counting pass, prefix sums, filling pass: two sweeps over the
    /// triangles and no allocation per cell. Triangles go in increasing order,
    /// so every cell lists its candidates in increasing triangle number.
    void bucketTriangles()
    {
        const int n = cellsPerSide;
        const int m = static_cast<int>(triangles.size());
        cellStart.assign(static_cast<std::size_t>(n) * n + 1, 0);
        checkPairCount();
        for(int t = 0; t < m; ++t)
        {
            const CellRange r = cellRangeOf(t);
            for(int i = r.i0; i <= r.i1; ++i)
                for(int j = r.j0; j <= r.j1; ++j)
                    ++cellStart[i * n + j + 1];
        }
        for(std::size_t k = 1; k < cellStart.size(); ++k)
            cellStart[k] += cellStart[k - 1];
        cellTriangles.resize(cellStart.back());
        std::vector<std::int32_t> cursor(cellStart.begin(), cellStart.end() - 1);
        for(int t = 0; t < m; ++t)
        {
            const CellRange r = cellRangeOf(t);
            for(int i = r.i0; i <= r.i1; ++i)
                for(int j = r.j0; j <= r.j1; ++j)
                    cellTriangles[cursor[i * n + j]++] = t;
        }
    }

    /// The offsets are 32-bit: refuse a mesh whose boxes overlap more
    /// (triangle, cell) pairs than they can count, instead of wrapping around.
    void checkPairCount() const
    {
        const long long limit = 2147483647LL;
        long long pairs = 0;
        for(int t = 0; t < static_cast<int>(triangles.size()); ++t)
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
    int cellsPerSide;
    std::vector<std::int32_t> cellStart;
    std::vector<std::int32_t> cellTriangles;
    std::vector<TriangleCorners> triangles;
};

namespace
{

struct QueryPoint
{
    double x, y;
    R_xlen_t index;
};

/// The query points without a NaN coordinate, grouped by grid cell (a
/// counting sort that keeps input order within a cell). Answering them cell
/// by cell keeps a cell's candidates in cache from one query to the next;
/// each answer depends on its point alone, so nothing else changes.
std::vector<QueryPoint> queriesByCell(const TriangleGrid& grid,
                                      const cpp11::doubles& queryX,
                                      const cpp11::doubles& queryY)
{
    const R_xlen_t q = queryX.size();
    const auto cellOfQuery = [&](const double x, const double y)
    { return std::isnan(x) || std::isnan(y) ? -1 : grid.cellOf(x, y); };
    // start[c + 1] counts cell c's points; start[0] the NaN points, which
    // get no slot.
    std::vector<R_xlen_t> start(static_cast<std::size_t>(grid.cellCount()) + 1, 0);
    for(R_xlen_t k = 0; k < q; ++k)
        ++start[cellOfQuery(queryX[k], queryY[k]) + 1];
    start[0] = 0;
    for(std::size_t k = 1; k < start.size(); ++k)
        start[k] += start[k - 1];
    std::vector<QueryPoint> sorted(start.back());
    for(R_xlen_t k = 0; k < q; ++k)
    {
        const double x = queryX[k], y = queryY[k];
        const int cell = cellOfQuery(x, y);
        if(cell >= 0) sorted[start[cell]++] = {x, y, k};
    }
    return sorted;
}

/// Sign (-1, 0, +1) of each triangle's orientation as stored; 0 marks a
/// triangle with collinear corners, which can contain nothing.
std::vector<signed char> triangleSigns(const TriangleGrid& grid, const int m)
{
    std::vector<signed char> signs(m);
    for(int t = 0; t < m; ++t)
    {
        const TriangleCorners& c = grid.cornersOf(t);
        const double o =
            predicates::orient2d(c.x[0], c.y[0], c.x[1], c.y[1], c.x[2], c.y[2]);
        signs[t] = o > 0 ? 1 : (o < 0 ? -1 : 0);
    }
    return signs;
}

/// Closed, exact containment: every edge, seen from the point, turns the way
/// the triangle does (or the point is on it).
bool triangleHolds(const TriangleCorners& c, const double sign, const double x,
                   const double y)
{
    return sign * predicates::orient2d(c.x[0], c.y[0], c.x[1], c.y[1], x, y) >= 0 &&
           sign * predicates::orient2d(c.x[1], c.y[1], c.x[2], c.y[2], x, y) >= 0 &&
           sign * predicates::orient2d(c.x[2], c.y[2], c.x[0], c.y[0], x, y) >= 0;
}

/// 1-based row of the lowest-numbered triangle holding (x, y), or NA.
int locatePoint(const TriangleGrid& grid, const std::vector<signed char>& signs,
                const double x, const double y)
{
    const int cell = grid.cellOf(x, y);
    for(const std::int32_t* it = grid.candidatesBegin(cell);
        it != grid.candidatesEnd(cell); ++it)
    {
        const int t = *it;
        if(grid.boxMisses(t, x, y, 0.0) || signs[t] == 0) continue;
        if(triangleHolds(grid.cornersOf(t), signs[t], x, y)) return t + 1;
    }
    return NA_INTEGER;
}

// Absolute slack of the interpolation's box and barycentric tests, so that a
// point a rounding error outside the mesh is still interpolated.
const double interpolationTolerance = 1e-9;

struct Barycentric
{
    int triangle;
    double la, lb, lc;
};

/// Barycentric coordinates of (x, y) in the first candidate triangle that
/// holds it within the tolerance; false when none does. Triangles with
/// collinear corners (d = 0) never hold anything.
bool findBarycentric(const TriangleGrid& grid, const double x, const double y,
                     Barycentric& out)
{
    const double eps = interpolationTolerance;
    const int cell = grid.cellOf(x, y);
    for(const std::int32_t* it = grid.candidatesBegin(cell);
        it != grid.candidatesEnd(cell); ++it)
    {
        const int t = *it;
        if(grid.boxMisses(t, x, y, eps)) continue;
        const TriangleCorners& c = grid.cornersOf(t);
        const double ax = c.x[0], ay = c.y[0], bx = c.x[1], by = c.y[1];
        const double cx = c.x[2], cy = c.y[2];
        const double d = (by - cy) * (ax - cx) + (cx - bx) * (ay - cy);
        if(d == 0) continue;
        const double la = ((by - cy) * (x - cx) + (cx - bx) * (y - cy)) / d;
        if(la < -eps) continue;
        const double lb = ((cy - ay) * (x - cx) + (ax - cx) * (y - cy)) / d;
        if(lb < -eps) continue;
        const double lc = (1 - la) - lb;
        if(lc < -eps) continue;
        out = {t, la, lb, lc};
        return true;
    }
    return false;
}

/// The vertices' coordinates in two contiguous arrays, for the scan that
/// serves the query points no triangle holds.
class NearestVertex
{
public:
    explicit NearestVertex(const DoubleColumns& points)
    {
        xs.reserve(points.rowCount());
        ys.reserve(points.rowCount());
        for(int v = 0; v < points.rowCount(); ++v)
        {
            xs.push_back(points(v, 0));
            ys.push_back(points(v, 1));
        }
    }

    /// Row of the vertex nearest to (x, y); the lowest row wins ties, and row
    /// 0 stands in when no distance is finite.
    int of(const double x, const double y) const
    {
        int best = 0;
        double bestDistance = HUGE_VAL;
        for(std::size_t v = 0; v < xs.size(); ++v)
        {
            const double dx = xs[v] - x, dy = ys[v] - y;
            const double distance = dx * dx + dy * dy;
            if(distance < bestDistance)
            {
                best = static_cast<int>(v);
                bestDistance = distance;
            }
        }
        return best;
    }

private:
    std::vector<double> xs;
    std::vector<double> ys;
};

/// Row `k` of a q-row column-major result: the barycentric mix of the
/// triangle's corner values, column by column.
void writeInterpolated(double* out, const R_xlen_t k, const R_xlen_t q,
                       const TriangleCorners& corners, const DoubleColumns& values,
                       const Barycentric& w)
{
    const int a = corners.vertex[0], b = corners.vertex[1], c = corners.vertex[2];
    for(int j = 0; j < values.columnCount(); ++j)
        out[k + j * q] =
            (w.la * values(a, j) + w.lb * values(b, j)) + w.lc * values(c, j);
}

void writeVertexValues(double* out, const R_xlen_t k, const R_xlen_t q,
                       const DoubleColumns& values, const int vertex)
{
    for(int j = 0; j < values.columnCount(); ++j)
        out[k + j * q] = values(vertex, j);
}

} // namespace

} // namespace trilacer

[[cpp11::register]] cpp11::integers
trilace_locate_cpp(cpp11::doubles_matrix<> meshPoints,
                   cpp11::integers_matrix<> meshTriangles, cpp11::doubles queryX,
                   cpp11::doubles queryY)
{
    trilacer::checkQueryLengths(queryX, queryY);
    const R_xlen_t q = queryX.size();
    cpp11::writable::integers result(q);
    int* located = INTEGER(result.data());
    for(R_xlen_t k = 0; k < q; ++k)
        located[k] = NA_INTEGER;
    if(meshTriangles.nrow() == 0 || meshPoints.nrow() == 0) return result;

    trilacer::checkMesh(meshPoints, meshTriangles);
    const trilacer::TriangleGrid grid(meshPoints, meshTriangles);
    const std::vector<signed char> signs =
        trilacer::triangleSigns(grid, meshTriangles.nrow());
    for(const trilacer::QueryPoint& p : trilacer::queriesByCell(grid, queryX, queryY))
        located[p.index] = trilacer::locatePoint(grid, signs, p.x, p.y);
    return result;
}

[[cpp11::register]] cpp11::doubles_matrix<> trilace_interpolate_cpp(
    cpp11::doubles_matrix<> meshPoints, cpp11::integers_matrix<> meshTriangles,
    cpp11::doubles_matrix<> vertexValues, cpp11::doubles queryX, cpp11::doubles queryY)
{
    trilacer::checkQueryLengths(queryX, queryY);
    const int n = meshPoints.nrow();
    if(vertexValues.nrow() < n)
        throw std::invalid_argument("'vertexValues' has " +
                                    std::to_string(vertexValues.nrow()) +
                                    " rows but 'meshPoints' has " + std::to_string(n) +
                                    "; every vertex needs a row of values");
    const R_xlen_t q = queryX.size();
    if(q > 2147483647)
        throw std::invalid_argument(
            "'queryX' has more points than an R matrix has rows");
    const trilacer::DoubleColumns values(vertexValues);
    const int c = values.columnCount();
    cpp11::writable::doubles result(q * c);
    result.attr(R_DimSymbol) = {static_cast<int>(q), c};
    double* out = REAL(result.data());
    if(q == 0) return cpp11::doubles_matrix<>(result);
    if(n == 0)
        throw std::invalid_argument("'meshPoints' has no rows, so the " +
                                    std::to_string(q) +
                                    " query points have no vertex to take values from");

    // Points with a NaN coordinate keep these NA values.
    for(R_xlen_t i = 0; i < q * c; ++i)
        out[i] = NA_REAL;
    trilacer::checkMesh(meshPoints, meshTriangles);
    const trilacer::TriangleGrid grid(meshPoints, meshTriangles);
    const trilacer::NearestVertex nearest{trilacer::DoubleColumns(meshPoints)};
    trilacer::Barycentric w;
    for(const trilacer::QueryPoint& p : trilacer::queriesByCell(grid, queryX, queryY))
    {
        if(trilacer::findBarycentric(grid, p.x, p.y, w))
            trilacer::writeInterpolated(out, p.index, q, grid.cornersOf(w.triangle),
                                        values, w);
        else
            trilacer::writeVertexValues(out, p.index, q, values, nearest.of(p.x, p.y));
    }
    return cpp11::doubles_matrix<>(result);
}
