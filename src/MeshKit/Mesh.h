// A finished mesh as R holds it, seen without R: the vertex matrix P and the
// triangle matrix T, both column-major, T's corners 1-based. Everything in
// this folder works on such a view and knows nothing of R or of the engine
// that built the mesh; the glue in src/*.cpp only points a view at R's
// vectors.
#ifndef MESHKIT_MESH_H
#define MESHKIT_MESH_H

#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace MeshKit
{

/// An input the routines refuse; the message names the argument.
struct InputError : std::invalid_argument
{
    using std::invalid_argument::invalid_argument;
};

/// R's integer NA, the smallest int.
const int naInteger = INT_MIN;

/// Read access to a column-major matrix of `rows` rows, with 64-bit offsets.
template <typename T>
struct ColumnMajor
{
    const T* data = nullptr;
    std::int64_t rows = 0;
    int columns = 0;

    T operator()(const std::int64_t row, const int column) const
    {
        return data[row + column * rows];
    }
};

/// The mesh: P (x and y in its first two columns) and T (three columns of
/// 1-based rows of P). checkMesh() must have accepted it before any routine
/// reads a corner.
struct MeshView
{
    ColumnMajor<double> points;
    ColumnMajor<int> triangles;

    std::int32_t vertexCount() const { return static_cast<std::int32_t>(points.rows); }
    std::int32_t triangleCount() const
    {
        return static_cast<std::int32_t>(triangles.rows);
    }
    double x(const std::int32_t v) const { return points(v, 0); }
    double y(const std::int32_t v) const { return points(v, 1); }
    /// 0-based vertex row of corner k (0, 1, 2) of triangle t.
    std::int32_t corner(const std::int32_t t, const int k) const
    {
        return triangles(t, k) - 1;
    }
};

namespace detail
{

inline std::string matrixPosition(const char* name, const std::int64_t row,
                                  const int column)
{
    return std::string("'") + name + "'[" + std::to_string(row + 1) + ", " +
           std::to_string(column + 1) + "]";
}

inline void checkColumnCount(const std::int64_t rows, const int columns,
                             const int needed, const char* name, const char* what)
{
    // A matrix without rows has nothing to read, whatever its width.
    if(rows > 0 && columns < needed)
        throw InputError(std::string("'") + name + "' must have at least " +
                         std::to_string(needed) + " columns (" + what + ") but has " +
                         std::to_string(columns));
}

} // namespace detail

/// Refuses a mesh that could not be read safely: too few columns, more rows
/// than 32-bit indices hold, or a corner that is NA or not a row of P.
inline void checkMesh(const MeshView& mesh)
{
    const std::int64_t n = mesh.points.rows;
    const std::int64_t m = mesh.triangles.rows;
    detail::checkColumnCount(n, mesh.points.columns, 2, "meshPoints", "x and y");
    detail::checkColumnCount(m, mesh.triangles.columns, 3, "meshTriangles",
                             "the rows of the three corners");
    if(n > INT_MAX || m > INT_MAX)
        throw InputError("the mesh has more rows than 32-bit indices can number");
    for(int column = 0; column < 3 && m > 0; ++column)
        for(std::int64_t row = 0; row < m; ++row)
        {
            const int v = mesh.triangles(row, column);
            if(v == naInteger)
                throw InputError(detail::matrixPosition("meshTriangles", row, column) +
                                 " is NA; corners must be rows of 'meshPoints'");
            if(v < 1 || v > n)
                throw InputError(detail::matrixPosition("meshTriangles", row, column) +
                                 " is " + std::to_string(v) +
                                 ", not a row of 'meshPoints' (1 to " +
                                 std::to_string(n) + ")");
        }
}

/// The 1-based position of the first of `count` values that is not a whole
/// number from 1 to n (the integer NA, NaN and the infinities are not), or
/// 0 when every one is: the check of R's row-number matrices, in one pass.
inline std::int64_t firstBadRowNumber(const int* values, const std::int64_t count,
                                      const double n)
{
    for(std::int64_t i = 0; i < count; ++i)
        if(values[i] == naInteger || values[i] < 1 || values[i] > n) return i + 1;
    return 0;
}

inline std::int64_t firstBadRowNumber(const double* values, const std::int64_t count,
                                      const double n)
{
    for(std::int64_t i = 0; i < count; ++i)
        // Written so that NaN fails every comparison.
        if(!(values[i] >= 1 && values[i] <= n && values[i] == std::floor(values[i])))
            return i + 1;
    return 0;
}

/// The 1-based first row of a two-column matrix of `rows` rows (R's column
/// order) whose two values are equal, or 0 when no row repeats its value.
template <typename TValue>
std::int64_t firstRowJoiningItself(const TValue* values, const std::int64_t rows)
{
    const TValue* second = values + rows;
    for(std::int64_t i = 0; i < rows; ++i)
        if(values[i] == second[i]) return i + 1;
    return 0;
}

} // namespace MeshKit

#endif
