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
#include "MeshKit/ThreadPool.h"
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

/// Claims, in grid rows [rows.begin, rows.end), the centres that triangle
/// t holds and no lower row has claimed. The orientation is worked out once,
/// and only for a triangle that reaches a centre.
template <typename Claim>
void scanTriangle(const MeshView& mesh, const GridAxes& axes, const Block& rows,
                  const std::int32_t t, std::vector<std::int32_t>& holder, Claim& claim)
{
    const TriangleCorners c = cornersOf(mesh, t);
    const double ymin = std::min({c.y[0], c.y[1], c.y[2]});
    const double ymax = std::max({c.y[0], c.y[1], c.y[2]});
    // Also skips a triangle with a NaN corner; infinite ones hold nothing.
    if(!(ymax >= axes.y[rows.begin] && ymin <= axes.y[rows.end - 1])) return;
    const double xmin = std::min({c.x[0], c.x[1], c.x[2]});
    const double xmax = std::max({c.x[0], c.x[1], c.x[2]});
    if(!std::isfinite(xmin) || !std::isfinite(xmax) || !std::isfinite(ymin) ||
       !std::isfinite(ymax))
        return;
    const auto range = axisRange(axes.y + rows.begin, rows.size(), ymin, ymax);
    signed char orientation = 2; // not yet known
    for(std::int64_t j = rows.begin + range.first; j < rows.begin + range.second; ++j)
    {
        const auto span = spanAt(c, axes.y[j], xmin, xmax);
        const auto columns = axisRange(axes.x, axes.nx, span.first, span.second);
        for(std::int64_t i = columns.first; i < columns.second; ++i)
        {
            const std::int64_t cell = i + j * axes.nx;
            if(holder[cell] != noTriangle) continue;
            if(orientation == 2) orientation = orientationOf(c);
            if(!orientedTriangleHolds(c, orientation, axes.x[i], axes.y[j])) continue;
            holder[cell] = t;
            claim(cell, c, axes.x[i], axes.y[j]);
        }
    }
}

} // namespace detail

/// Scan conversion over the axes checkGridAxes() accepted, for a mesh
/// checkMesh() accepted: the triangle (0-based row) holding each cell
/// centre, lowest row on ties, or noTriangle. `claim(cell, corners, x, y)`
/// is called once for each held centre as its triangle is found. The pool's
/// threads take contiguous blocks of grid rows, each going through the
/// triangles in increasing row, so the lowest holder claims a centre first
/// whatever the number of threads; claim must only write what belongs to
/// its cell.
template <typename Claim>
std::vector<std::int32_t> locateGrid(const MeshView& mesh, const GridAxes& axes,
                                     Claim&& claim,
                                     const ThreadPool& pool = ThreadPool())
{
    std::vector<std::int32_t> holder(static_cast<std::size_t>(axes.cellCount()),
                                     noTriangle);
    if(axes.nx == 0) return holder;
    pool.forEachBlock(axes.ny,
                      [&](const Block& rows)
                      {
                          for(std::int32_t t = 0; t < mesh.triangleCount(); ++t)
                              detail::scanTriangle(mesh, axes, rows, t, holder, claim);
                      });
    return holder;
}

/// Fills `out` (one block of nx * ny cells per column of `values`) with the
/// interpolated values at the cell centres. Centres no triangle holds get
/// `outsideValue`, or with `nearestOutside` the values of the nearest vertex.
inline void interpolateGrid(const MeshView& mesh, const GridAxes& axes,
                            const VertexValues& values, const bool nearestOutside,
                            const double outsideValue, double* out,
                            const ThreadPool& pool = ThreadPool())
{
    checkGridAxes(axes);
    checkVertexValues(mesh, values, nearestOutside ? axes.cellCount() : 0);
    const std::int64_t cells = axes.cellCount();
    const auto mix = [&](const std::int64_t cell, const TriangleCorners& c,
                         const double x, const double y)
    { writeMix(values, c.vertex, barycentricIn(c, x, y), cell, cells, out); };
    const std::vector<std::int32_t> holder = locateGrid(mesh, axes, mix, pool);

    std::unique_ptr<NearestVertex> nearest;
    if(nearestOutside) nearest = std::make_unique<NearestVertex>(mesh);
    pool.forEachBlock(cells,
                      [&](const Block& block)
                      {
                          NearestVertex::Stack stack;
                          for(std::int64_t cell = block.begin; cell < block.end; ++cell)
                          {
                              if(holder[cell] != noTriangle) continue;
                              if(!nearest)
                              {
                                  for(int k = 0; k < values.columns; ++k)
                                      out[cell + k * cells] = outsideValue;
                                  continue;
                              }
                              const std::int32_t v =
                                  nearest->of(axes.x[cell % axes.nx],
                                              axes.y[cell / axes.nx], stack);
                              writeVertex(values, v, cell, cells, out);
                          }
                      });
}

} // namespace MeshKit

#endif
