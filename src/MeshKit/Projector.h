// The projector matrix A of a finished mesh at query points: row k holds the
// barycentric weights of the triangle that Locator names for point k, in the
// columns of its corners, so A v interpolates vertex values v. Built in
// compressed sparse columns, the layout of R's dgCMatrix, by a counting sort
// of the entries by vertex.
#ifndef MESHKIT_PROJECTOR_H
#define MESHKIT_PROJECTOR_H

#include "MeshKit/Location.h"
#include "MeshKit/Mesh.h"
#include "MeshKit/TriangleGrid.h"

#include <climits>
#include <cstdint>
#include <vector>

namespace MeshKit
{

/// The projector in compressed sparse columns: column v (a vertex) holds
/// the entries query[start[v] .. start[v + 1]), queries increasing, with
/// their weights; inside[k] says whether a triangle holds query k (its row
/// is empty otherwise).
struct ProjectorColumns
{
    std::vector<std::int32_t> start;
    std::vector<std::int32_t> query;
    std::vector<double> weight;
    std::vector<int> inside;
};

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
    // then the columns.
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

    // Corners of weight exactly 0 (the point on the opposite edge) are left
    // out. Counting sort by vertex; queries stay in increasing order.
    const auto stored = [&](const std::int64_t k, const int corner)
    { return triangle[k] != noTriangle && weights[k].b[corner] != 0; };
    ProjectorColumns out;
    out.start.assign(static_cast<std::size_t>(mesh.vertexCount()) + 1, 0);
    out.inside.assign(static_cast<std::size_t>(q), 0);
    for(std::int64_t k = 0; k < q; ++k)
    {
        out.inside[k] = triangle[k] != noTriangle;
        for(int corner = 0; corner < 3; ++corner)
            if(stored(k, corner)) ++out.start[mesh.corner(triangle[k], corner) + 1];
    }
    for(std::int32_t v = 0; v < mesh.vertexCount(); ++v)
        out.start[v + 1] += out.start[v];
    out.query.resize(static_cast<std::size_t>(out.start.back()));
    out.weight.resize(out.query.size());
    std::vector<std::int32_t> next(out.start.begin(), out.start.end() - 1);
    for(std::int64_t k = 0; k < q; ++k)
        for(int corner = 0; corner < 3; ++corner)
            if(stored(k, corner))
            {
                const std::int32_t at = next[mesh.corner(triangle[k], corner)]++;
                out.query[at] = static_cast<std::int32_t>(k);
                out.weight[at] = weights[k].b[corner];
            }
    return out;
}

} // namespace MeshKit

#endif
