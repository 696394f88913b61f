// The piecewise-linear (P1) finite-element matrices of a mesh: consistent
// mass C (integrals of phi_i phi_j), its lumped form C0 (row sums of C) and
// stiffness G (integrals of grad phi_i . grad phi_j), each triangle's share
// optionally scaled by a per-triangle weight. C and G share one sparsity
// pattern: a vertex's column holds itself and its neighbours through a
// triangle, rows sorted, as compressed sparse columns.
#ifndef MESHKIT_FINITEELEMENTS_H
#define MESHKIT_FINITEELEMENTS_H

#include "MeshKit/Mesh.h"
#include "MeshKit/ThreadPool.h"
#include "Trilace/Predicates.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace MeshKit
{

/// A square matrix's structure in compressed sparse columns: the rows of
/// column j are rows[columnStart[j] .. columnStart[j + 1]), increasing.
struct SparsePattern
{
    std::int32_t size = 0;
    std::vector<std::int32_t> columnStart;
    std::vector<std::int32_t> rows;

    /// Position of entry (row, column) in `rows`; the entry must exist.
    std::int32_t find(const std::int32_t row, const std::int32_t column) const
    {
        const auto first = rows.begin() + columnStart[column];
        const auto last = rows.begin() + columnStart[column + 1];
        return static_cast<std::int32_t>(std::lower_bound(first, last, row) -
                                         rows.begin());
    }
};

struct FiniteElementMatrices
{
    SparsePattern pattern;
    std::vector<double> mass;       ///< C, one value per pattern entry
    std::vector<double> stiffness;  ///< G, one value per pattern entry
    std::vector<double> lumpedMass; ///< C0's diagonal, one value per vertex
};

namespace detail
{

/// Twice the signed area of triangle t (positive counter-clockwise), in
/// plain double arithmetic.
inline double doubledSignedArea(const MeshView& mesh, const std::int32_t t)
{
    const std::int32_t a = mesh.corner(t, 0), b = mesh.corner(t, 1),
                       c = mesh.corner(t, 2);
    return (mesh.x(b) - mesh.x(a)) * (mesh.y(c) - mesh.y(a)) -
           (mesh.y(b) - mesh.y(a)) * (mesh.x(c) - mesh.x(a));
}

inline bool hasMeasurableArea(const MeshView& mesh, const std::int32_t t)
{
    const std::int32_t a = mesh.corner(t, 0), b = mesh.corner(t, 1),
                       c = mesh.corner(t, 2);
    // Exactly collinear corners are decided exactly; the plain product must
    // also be a usable divisor (no underflow to 0, no overflow).
    if(predicates::orient2d(mesh.x(a), mesh.y(a), mesh.x(b), mesh.y(b), mesh.x(c),
                            mesh.y(c)) == 0)
        return false;
    const double area = doubledSignedArea(mesh, t);
    return area != 0 && std::isfinite(area);
}

/// The triangles of each vertex, in increasing row: those of vertex v are
/// triangles[start[v] .. start[v + 1]).
struct Incidence
{
    std::vector<std::int64_t> start;
    std::vector<std::int32_t> triangles;
};

/// A counting sort of the corners by vertex; triangles go in increasing
/// row, so every vertex lists its own in increasing row.
inline Incidence incidenceOf(const MeshView& mesh)
{
    const std::int32_t n = mesh.vertexCount(), m = mesh.triangleCount();
    Incidence out;
    out.start.assign(static_cast<std::size_t>(n) + 1, 0);
    for(int k = 0; k < 3; ++k)
        for(std::int32_t t = 0; t < m; ++t)
            ++out.start[mesh.corner(t, k) + 1];
    for(std::int32_t v = 0; v < n; ++v)
        out.start[v + 1] += out.start[v];
    out.triangles.resize(static_cast<std::size_t>(out.start[n]));
    std::vector<std::int64_t> next(out.start.begin(), out.start.end() - 1);
    for(std::int32_t t = 0; t < m; ++t)
        for(int k = 0; k < 3; ++k)
            out.triangles[next[mesh.corner(t, k)]++] = t;
    return out;
}

/// Every vertex's column lists itself and the other corners of its
/// triangles, sorted and without repeats; unused vertices get empty columns.
/// Each block of columns is sorted on its own thread and then copied in
/// place.
inline SparsePattern patternOf(const MeshView& mesh, const Incidence& incidence,
                               const ThreadPool& pool)
{
    const std::int32_t n = mesh.vertexCount();
    std::vector<std::vector<std::int32_t>> blockRows(
        static_cast<std::size_t>(pool.blockCount(n)));
    SparsePattern pattern;
    pattern.size = n;
    pattern.columnStart.assign(static_cast<std::size_t>(n) + 1, 0);
    // First the column lengths (in columnStart[v + 1]) and each block's rows.
    pool.forEachBlock(
        n,
        [&](const Block& block)
        {
            std::vector<std::int32_t>& rows = blockRows[block.index];
            for(std::int64_t v = block.begin; v < block.end; ++v)
            {
                const std::size_t first = rows.size();
                for(std::int64_t at = incidence.start[v]; at < incidence.start[v + 1];
                    ++at)
                    for(int k = 0; k < 3; ++k)
                        rows.push_back(mesh.corner(incidence.triangles[at], k));
                std::sort(rows.begin() + first, rows.end());
                rows.erase(std::unique(rows.begin() + first, rows.end()), rows.end());
                pattern.columnStart[v + 1] =
                    static_cast<std::int32_t>(rows.size() - first);
            }
        });
    std::int64_t kept = 0;
    for(std::int32_t v = 0; v < n; ++v)
    {
        kept += pattern.columnStart[v + 1];
        if(kept > INT_MAX)
            throw InputError("the finite-element matrices would have more entries "
                             "than 32-bit indices can number");
        pattern.columnStart[v + 1] = static_cast<std::int32_t>(kept);
    }
    pattern.rows.resize(static_cast<std::size_t>(kept));
    pool.forEachBlock(
        n,
        [&](const Block& block)
        {
            const std::vector<std::int32_t>& rows = blockRows[block.index];
            std::copy(rows.begin(), rows.end(),
                      pattern.rows.begin() + pattern.columnStart[block.begin]);
        });
    return pattern;
}

/// Adds to column `column` (a corner of triangle t) the triangle's element
/// matrices, scaled by `weight`. Each triangle sharing an entry adds to it
/// in increasing row, whichever thread owns the column.
inline void addElementColumn(const MeshView& mesh, const std::int32_t t,
                             const std::int32_t column, const double weight,
                             FiniteElementMatrices& out)
{
    std::int32_t v[3];
    double ex[3], ey[3];
    for(int k = 0; k < 3; ++k)
        v[k] = mesh.corner(t, k);
    // Edge k is the one opposite corner k; grad phi_k is it turned a quarter
    // and divided by twice the signed area, so grad phi_i . grad phi_j times
    // the area is e_i . e_j / (4 area) in either orientation.
    for(int k = 0; k < 3; ++k)
    {
        const std::int32_t from = v[(k + 1) % 3], to = v[(k + 2) % 3];
        ex[k] = mesh.x(to) - mesh.x(from);
        ey[k] = mesh.y(to) - mesh.y(from);
    }
    const double area = std::fabs(doubledSignedArea(mesh, t)) / 2;
    const double stiffnessScale = weight / (4 * area);
    const double massScale = weight * area / 12;
    // The corners are distinct: a triangle with area has no repeated one.
    const int j = v[0] == column ? 0 : v[1] == column ? 1 : 2;
    for(int i = 0; i < 3; ++i)
    {
        const std::int32_t at = out.pattern.find(v[i], column);
        out.stiffness[at] += (ex[i] * ex[j] + ey[i] * ey[j]) * stiffnessScale;
        out.mass[at] += i == j ? 2 * massScale : massScale;
    }
}

} // namespace detail

/// 0-based row of the first triangle whose area is zero (collinear corners,
/// decided exactly) or not a finite double, or -1 when every one has area.
inline std::int32_t firstTriangleWithoutArea(const MeshView& mesh,
                                             const ThreadPool& pool = ThreadPool())
{
    std::vector<std::int32_t> first(
        static_cast<std::size_t>(pool.blockCount(mesh.triangleCount())), -1);
    pool.forEachBlock(
        mesh.triangleCount(),
        [&](const Block& block)
        {
            for(std::int64_t t = block.begin; t < block.end; ++t)
                if(!detail::hasMeasurableArea(mesh, static_cast<std::int32_t>(t)))
                {
                    first[block.index] = static_cast<std::int32_t>(t);
                    return;
                }
        });
    for(const std::int32_t t : first)
        if(t >= 0) return t;
    return -1;
}

/// C, C0 and G of a mesh checkMesh() accepted. `weights` is null or holds one
/// factor per triangle. Refuses a triangle without area. The pool's threads
/// take blocks of columns; every entry sums its triangles' shares in
/// increasing row, so the values do not depend on the number of threads.
inline FiniteElementMatrices
assembleFiniteElements(const MeshView& mesh, const double* weights,
                       const ThreadPool& pool = ThreadPool())
{
    const std::int32_t bad = firstTriangleWithoutArea(mesh, pool);
    if(bad >= 0)
        throw InputError("triangle " + std::to_string(bad + 1) +
                         " has zero area or an area beyond double range");
    const detail::Incidence incidence = detail::incidenceOf(mesh);
    FiniteElementMatrices out;
    out.pattern = detail::patternOf(mesh, incidence, pool);
    out.mass.assign(out.pattern.rows.size(), 0.0);
    out.stiffness.assign(out.pattern.rows.size(), 0.0);
    out.lumpedMass.assign(static_cast<std::size_t>(out.pattern.size), 0.0);
    pool.forEachBlock(out.pattern.size,
                      [&](const Block& block)
                      {
                          for(std::int64_t v = block.begin; v < block.end; ++v)
                          {
                              const auto column = static_cast<std::int32_t>(v);
                              for(std::int64_t at = incidence.start[v];
                                  at < incidence.start[v + 1]; ++at)
                              {
                                  const std::int32_t t = incidence.triangles[at];
                                  detail::addElementColumn(
                                      mesh, t, column, weights ? weights[t] : 1.0, out);
                              }
                              // C0: the column sum of C (C is symmetric: also its row
                              // sum).
                              for(std::int32_t at = out.pattern.columnStart[v];
                                  at < out.pattern.columnStart[v + 1]; ++at)
                                  out.lumpedMass[v] += out.mass[at];
                          }
                      });
    return out;
}

/// A square sparse matrix in compressed columns, rows increasing.
struct SparseMatrix
{
    SparsePattern pattern;
    std::vector<double> values;
};

/// G2 = G C0^-1 G, the second-order term of SPDE models, for the matrices
/// assembleFiniteElements() gave; a vertex of zero lumped mass counts as no
/// term. Column j is the sum over the entries G[k, j] of column k of G
/// scaled by G[k, j] / C0[k, k] (G is symmetric), accumulated in increasing
/// k; the pool's threads take blocks of columns.
inline SparseMatrix secondOrderStiffness(const FiniteElementMatrices& fem,
                                         const ThreadPool& pool = ThreadPool())
{
    const SparsePattern& g = fem.pattern;
    const std::int32_t n = g.size;
    struct Columns
    {
        std::vector<std::int32_t> rows;
        std::vector<double> values;
    };
    std::vector<Columns> blocks(static_cast<std::size_t>(pool.blockCount(n)));
    SparseMatrix out;
    out.pattern.size = n;
    out.pattern.columnStart.assign(static_cast<std::size_t>(n) + 1, 0);
    pool.forEachBlock(
        n,
        [&](const Block& block)
        {
            Columns& columns = blocks[block.index];
            std::vector<double> sum(static_cast<std::size_t>(n), 0.0);
            std::vector<char> touched(static_cast<std::size_t>(n), 0);
            for(std::int64_t j = block.begin; j < block.end; ++j)
            {
                const std::size_t first = columns.rows.size();
                for(std::int32_t at = g.columnStart[j]; at < g.columnStart[j + 1]; ++at)
                {
                    const std::int32_t k = g.rows[at];
                    if(!(fem.lumpedMass[k] > 0)) continue;
                    const double scale = fem.stiffness[at] * (1 / fem.lumpedMass[k]);
                    for(std::int32_t in = g.columnStart[k]; in < g.columnStart[k + 1];
                        ++in)
                    {
                        const std::int32_t i = g.rows[in];
                        if(!touched[i])
                        {
                            touched[i] = 1;
                            columns.rows.push_back(i);
                        }
                        sum[i] += fem.stiffness[in] * scale;
                    }
                }
                std::sort(columns.rows.begin() + first, columns.rows.end());
                for(std::size_t e = first; e < columns.rows.size(); ++e)
                {
                    const std::int32_t i = columns.rows[e];
                    columns.values.push_back(sum[i]);
                    sum[i] = 0;
                    touched[i] = 0;
                }
                out.pattern.columnStart[j + 1] =
                    static_cast<std::int32_t>(columns.rows.size() - first);
            }
        });
    std::int64_t kept = 0;
    for(std::int32_t v = 0; v < n; ++v)
    {
        kept += out.pattern.columnStart[v + 1];
        if(kept > INT_MAX)
            throw InputError("G2 would have more entries than 32-bit indices can "
                             "number");
        out.pattern.columnStart[v + 1] = static_cast<std::int32_t>(kept);
    }
    out.pattern.rows.resize(static_cast<std::size_t>(kept));
    out.values.resize(static_cast<std::size_t>(kept));
    pool.forEachBlock(n,
                      [&](const Block& block)
                      {
                          const Columns& columns = blocks[block.index];
                          const std::int32_t at = out.pattern.columnStart[block.begin];
                          std::copy(columns.rows.begin(), columns.rows.end(),
                                    out.pattern.rows.begin() + at);
                          std::copy(columns.values.begin(), columns.values.end(),
                                    out.values.begin() + at);
                      });
    return out;
}

} // namespace MeshKit

#endif
