// The piecewise-linear (P1) finite-element matrices of a mesh: consistent
// mass C (integrals of phi_i phi_j), its lumped form C0 (row sums of C) and
// stiffness G (integrals of grad phi_i . grad phi_j), each triangle's share
// optionally scaled by a per-triangle weight. C and G share one sparsity
// pattern: a vertex's column holds itself and its neighbours through a
// triangle, rows sorted, as compressed sparse columns.
#ifndef MESHKIT_FINITEELEMENTS_H
#define MESHKIT_FINITEELEMENTS_H

#include "MeshKit/Mesh.h"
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

/// Every vertex's column lists itself and the other corners of its
/// triangles, sorted and without repeats; unused vertices get empty columns.
inline SparsePattern patternOf(const MeshView& mesh)
{
    const std::int32_t n = mesh.vertexCount(), m = mesh.triangleCount();
    std::vector<std::int64_t> slotStart(static_cast<std::size_t>(n) + 1, 0);
    for(std::int32_t t = 0; t < m; ++t)
        for(int k = 0; k < 3; ++k)
            slotStart[mesh.corner(t, k) + 1] += 3;
    for(std::int32_t v = 0; v < n; ++v)
        slotStart[v + 1] += slotStart[v];

    std::vector<std::int32_t> slots(static_cast<std::size_t>(slotStart[n]));
    std::vector<std::int64_t> next(slotStart.begin(), slotStart.end() - 1);
    for(std::int32_t t = 0; t < m; ++t)
        for(int k = 0; k < 3; ++k)
        {
            const std::int32_t v = mesh.corner(t, k);
            for(int l = 0; l < 3; ++l)
                slots[next[v]++] = mesh.corner(t, l);
        }

    SparsePattern pattern;
    pattern.size = n;
    pattern.columnStart.assign(static_cast<std::size_t>(n) + 1, 0);
    std::int64_t kept = 0;
    for(std::int32_t v = 0; v < n; ++v)
    {
        const auto first = slots.begin() + slotStart[v];
        const auto last = slots.begin() + slotStart[v + 1];
        std::sort(first, last);
        const auto unique = std::unique(first, last);
        const auto out = slots.begin() + kept;
        kept += std::copy(first, unique, out) - out;
        if(kept > INT_MAX)
            throw InputError("the finite-element matrices would have more entries "
                             "than 32-bit indices can number");
        pattern.columnStart[v + 1] = static_cast<std::int32_t>(kept);
    }
    slots.resize(static_cast<std::size_t>(kept));
    slots.shrink_to_fit();
    pattern.rows = std::move(slots);
    return pattern;
}

/// Adds triangle t's element matrices, scaled by `weight`, to the totals.
inline void addElement(const MeshView& mesh, const std::int32_t t, const double weight,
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
    for(int j = 0; j < 3; ++j)
        for(int i = 0; i < 3; ++i)
        {
            const std::int32_t at = out.pattern.find(v[i], v[j]);
            out.stiffness[at] += (ex[i] * ex[j] + ey[i] * ey[j]) * stiffnessScale;
            out.mass[at] += i == j ? 2 * massScale : massScale;
        }
}

/// C0: each column sum of C (C is symmetric, so also its row sums).
inline std::vector<double> columnSums(const SparsePattern& pattern,
                                      const std::vector<double>& values)
{
    std::vector<double> sums(static_cast<std::size_t>(pattern.size), 0.0);
    for(std::int32_t j = 0; j < pattern.size; ++j)
        for(std::int32_t at = pattern.columnStart[j]; at < pattern.columnStart[j + 1];
            ++at)
            sums[j] += values[at];
    return sums;
}

} // namespace detail

/// 0-based row of the first triangle whose area is zero (collinear corners,
/// decided exactly) or not a finite double, or -1 when every one has area.
inline std::int32_t firstTriangleWithoutArea(const MeshView& mesh)
{
    for(std::int32_t t = 0; t < mesh.triangleCount(); ++t)
        if(!detail::hasMeasurableArea(mesh, t)) return t;
    return -1;
}

/// C, C0 and G of a mesh checkMesh() accepted. `weights` is null or holds one
/// factor per triangle. Refuses a triangle without area.
inline FiniteElementMatrices assembleFiniteElements(const MeshView& mesh,
                                                    const double* weights)
{
    const std::int32_t bad = firstTriangleWithoutArea(mesh);
    if(bad >= 0)
        throw InputError("triangle " + std::to_string(bad + 1) +
                         " has zero area or an area beyond double range");
    FiniteElementMatrices out;
    out.pattern = detail::patternOf(mesh);
    out.mass.assign(out.pattern.rows.size(), 0.0);
    out.stiffness.assign(out.pattern.rows.size(), 0.0);
    for(std::int32_t t = 0; t < mesh.triangleCount(); ++t)
        detail::addElement(mesh, t, weights ? weights[t] : 1.0, out);
    out.lumpedMass = detail::columnSums(out.pattern, out.mass);
    return out;
}

} // namespace MeshKit

#endif
