// Interpolation of vertex values at the centres of a regular grid, by scan
// conversion: each triangle, in increasing row order, claims the centres
// near its span on each grid row that it holds and that no lower row claimed before,
// which is exactly the triangle Locator would name for each centre. The weights and the
// mix are those of point interpolation, so a cell's value is identical to interpolating
// at its centre.
#ifndef MESHKIT_RASTER_H
#define MESHKIT_RASTER_H

#include "MeshKit/Interpolation.h"
#include "MeshKit/Location.h"
#include "MeshKit/Mesh.h"
#include "MeshKit/NearestVertex.h"
#include "MeshKit/TriangleGrid.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace MeshKit
{

/// Cell centres: x[0 .. nx) and y[0 .. ny), each finite and strictly
/// increasing. Cell (i, j) is number i + j * nx.
struct GridAxes
{
    const double* x = nullptr;
    std::int64_t nx = 0;
    const double* y = nullptr;
    std::int64_t ny = 0;

    std::int64_t cellCount() const { return nx * ny; }
};

/// Refuses axes that are not finite and strictly increasing.
inline void checkGridAxes(const GridAxes& axes)
{
    const auto check = [](const double* v, const std::int64_t n, const char* name)
    {
        for(std::int64_t i = 0; i < n; ++i)
        {
            if(!std::isfinite(v[i]))
                throw InputError(std::string("'") + name + "'[" +
                                 std::to_string(i + 1) + "] is not finite");
            if(i > 0 && !(v[i - 1] < v[i]))
                throw InputError(std::string("'") + name +
                                 "' must be strictly increasing; element " +
                                 std::to_string(i + 1) + " is not");
        }
    };
    check(axes.x, axes.nx, "x");
    check(axes.y, axes.ny, "y");
}

namespace detail
{

/// Indices [first, last) of the axis values within [low, high].
inline std::pair<std::int64_t, std::int64_t>
axisRange(const double* v, const std::int64_t n, const double low, const double high)
{
    const double* first = std::lower_bound(v, v + n, low);
    const double* last = std::upper_bound(first, v + n, high);
    return {first - v, last - v};
}

/// The x-range of triangle c on the line at height y, widened by far more
/// than the rounding of its computation (the exact test decides; this only
/// must not leave out a centre the triangle holds). Falls back to the
/// triangle's x-range when the arithmetic fails (overflow at huge
/// coordinates).
inline std::pair<double, double> spanAt(const TriangleCorners& c, const double y,
                                        const double xmin, const double xmax)
{
    double lo = HUGE_VAL, hi = -HUGE_VAL;
    for(int k = 0; k < 3; ++k)
    {
        const double xa = c.x[k], ya = c.y[k];
        const double xb = c.x[(k + 1) % 3], yb = c.y[(k + 1) % 3];
        if(y < std::min(ya, yb) || y > std::max(ya, yb)) continue;
        if(ya == yb)
        {
            lo = std::min({lo, xa, xb});
            hi = std::max({hi, xa, xb});
            continue;
        }
        const double x = std::clamp(xa + (y - ya) / (yb - ya) * (xb - xa),
                                    std::min(xa, xb), std::max(xa, xb));
        lo = std::min(lo, x);
        hi = std::max(hi, x);
    }
    if(!(lo <= hi)) return {xmin, xmax};
    const double margin = 1e-12 * (std::fabs(xmin) + std::fabs(xmax) + (xmax - xmin));
    return {std::max(xmin, lo - margin), std::min(xmax, hi + margin)};
}

/// The one interpolation mix: it must stay the arithmetic of
/// MeshKit::Interpolator, whose values grid cells have to reproduce bit for
/// bit.
inline double mixOf(const Barycentric& w, const double va, const double vb,
                    const double vc)
{
    return (w.b[0] * va + w.b[1] * vb) + w.b[2] * vc;
}

} // namespace detail

/// Scan conversion over the axes checkGridAxes() accepted, for a mesh
/// checkMesh() accepted: the triangle (0-based row) holding each cell
/// centre, lowest row on ties, or noTriangle. `claim(cell, t, x, y)` is
/// called once for each held centre as its triangle is found.
template <typename Claim>
std::vector<std::int32_t> locateGrid(const MeshView& mesh, const GridAxes& axes,
                                     Claim&& claim)
{
    std::vector<std::int32_t> holder(static_cast<std::size_t>(axes.cellCount()),
                                     noTriangle);
    for(std::int32_t t = 0; t < mesh.triangleCount(); ++t)
    {
        const TriangleCorners c = cornersOf(mesh, t);
        const double xmin = std::min({c.x[0], c.x[1], c.x[2]});
        const double xmax = std::max({c.x[0], c.x[1], c.x[2]});
        const double ymin = std::min({c.y[0], c.y[1], c.y[2]});
        const double ymax = std::max({c.y[0], c.y[1], c.y[2]});
        // A triangle with a non-finite corner holds nothing.
        if(!std::isfinite(xmin) || !std::isfinite(xmax) || !std::isfinite(ymin) ||
           !std::isfinite(ymax))
            continue;
        const auto rows = detail::axisRange(axes.y, axes.ny, ymin, ymax);
        for(std::int64_t j = rows.first; j < rows.second; ++j)
        {
            const auto span = detail::spanAt(c, axes.y[j], xmin, xmax);
            const auto columns =
                detail::axisRange(axes.x, axes.nx, span.first, span.second);
            for(std::int64_t i = columns.first; i < columns.second; ++i)
            {
                const std::int64_t cell = i + j * axes.nx;
                if(holder[cell] != noTriangle) continue;
                if(!triangleHolds(mesh, t, axes.x[i], axes.y[j])) continue;
                holder[cell] = t;
                claim(cell, t, axes.x[i], axes.y[j]);
            }
        }
    }
    return holder;
}

/// Fills `out` (one block of nx * ny cells per column of `values`) with the
/// interpolated values at the cell centres. Centres no triangle holds get
/// `outsideValue`, or with `nearestOutside` the values of the nearest vertex.
inline void interpolateGrid(const MeshView& mesh, const GridAxes& axes,
                            const VertexValues& values, const bool nearestOutside,
                            const double outsideValue, double* out)
{
    checkGridAxes(axes);
    checkVertexValues(mesh, values, nearestOutside ? axes.cellCount() : 0);
    const std::int64_t cells = axes.cellCount();
    const auto writeMix = [&](const std::int64_t cell, const std::int32_t t,
                              const double x, const double y)
    {
        const Barycentric w = barycentricIn(mesh, t, x, y);
        const std::int32_t a = mesh.corner(t, 0), b = mesh.corner(t, 1),
                           c = mesh.corner(t, 2);
        for(int k = 0; k < values.columns; ++k)
            out[cell + k * cells] =
                detail::mixOf(w, values(a, k), values(b, k), values(c, k));
    };
    const std::vector<std::int32_t> holder = locateGrid(mesh, axes, writeMix);

    std::unique_ptr<NearestVertex> nearest;
    if(nearestOutside) nearest = std::make_unique<NearestVertex>(mesh);
    for(std::int64_t cell = 0; cell < cells; ++cell)
    {
        if(holder[cell] != noTriangle) continue;
        if(!nearest)
        {
            for(int k = 0; k < values.columns; ++k)
                out[cell + k * cells] = outsideValue;
            continue;
        }
        const std::int32_t v =
            nearest->of(axes.x[cell % axes.nx], axes.y[cell / axes.nx]);
        for(int k = 0; k < values.columns; ++k)
            out[cell + k * cells] = values(v, k);
    }
}

} // namespace MeshKit

#endif
