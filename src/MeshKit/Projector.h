// The projector matrix A of a finished mesh at query points: row k holds the
// barycentric weights of the triangle that Locator names for point k, in the
// columns of its corners, so A v interpolates vertex values v. Built as its
// transpose in compressed sparse columns (one column per query, at most three
// entries), which R turns into A with one transpose.
#ifndef MESHKIT_PROJECTOR_H
#define MESHKIT_PROJECTOR_H

#include "MeshKit/Location.h"
#include "MeshKit/Mesh.h"
#include "MeshKit/TriangleGrid.h"

#include <climits>
#include <cstdint>
#include <utility>
#include <vector>

namespace MeshKit
{

/// The transpose of the projector: the entries of query k are
/// vertex[start[k] .. start[k + 1]) with their weights, vertices increasing;
/// inside[k] says whether a triangle holds query k (no entries otherwise).
struct ProjectorColumns
{
    std::vector<std::int32_t> start;
    std::vector<std::int32_t> vertex;
    std::vector<double> weight;
    std::vector<int> inside;
};

namespace detail
{

/// Corners of triangle t with their weights, sorted by vertex row; a corner
/// of weight exactly 0 (the point on the opposite edge) is left out.
inline int sortedEntries(const MeshView& mesh, const std::int32_t t,
                         const Barycentric& w, std::pair<std::int32_t, double> out[3])
{
    int count = 0;
    for(int k = 0; k < 3; ++k)
        if(w.b[k] != 0) out[count++] = {mesh.corner(t, k), w.b[k]};
    // Three elements at most: an insertion sort.
    for(int i = 1; i < count; ++i)
        for(int j = i; j > 0 && out[j].first < out[j - 1].first; --j)
            std::swap(out[j], out[j - 1]);
    return count;
}

} // namespace detail

/// The projector of a mesh checkMesh() accepted at q points (x[k], y[k]);
/// points with a NaN coordinate are outside.
inline ProjectorColumns projectorOf(const MeshView& mesh, const double* x,
                                    const double* y, const std::int64_t q)
{
    if(q > INT_MAX / 3)
        throw InputError("the projector of " + std::to_string(q) +
                         " points would have more entries than 32-bit indices "
                         "can number");
    // Weights per query first, in grid-cell order for the locator's cache;
    // then the columns in query order.
    std::vector<std::int32_t> triangle(static_cast<std::size_t>(q), noTriangle);
    std::vector<Barycentric> weights(static_cast<std::size_t>(q));
    if(mesh.triangleCount() > 0)
    {
        const Locator locator(mesh);
        for(const QueryPoint& p : queriesByCell(locator.grid(), x, y, q))
        {
            const std::int32_t t = locator.triangleAt(p.x, p.y);
            triangle[p.index] = t;
            if(t != noTriangle) weights[p.index] = barycentricIn(mesh, t, p.x, p.y);
        }
    }

    ProjectorColumns out;
    out.start.reserve(static_cast<std::size_t>(q) + 1);
    out.vertex.reserve(static_cast<std::size_t>(3 * q));
    out.weight.reserve(static_cast<std::size_t>(3 * q));
    out.inside.assign(static_cast<std::size_t>(q), 0);
    out.start.push_back(0);
    std::pair<std::int32_t, double> entries[3];
    for(std::int64_t k = 0; k < q; ++k)
    {
        if(triangle[k] != noTriangle)
        {
            out.inside[k] = 1;
            const int count =
                detail::sortedEntries(mesh, triangle[k], weights[k], entries);
            for(int e = 0; e < count; ++e)
            {
                out.vertex.push_back(entries[e].first);
                out.weight.push_back(entries[e].second);
            }
        }
        out.start.push_back(static_cast<std::int32_t>(out.vertex.size()));
    }
    return out;
}

} // namespace MeshKit

#endif
