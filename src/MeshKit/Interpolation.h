// Linear interpolation of vertex values on a finished mesh: inside a triangle
// the barycentric mix of its corners' values, elsewhere the values of the
// nearest vertex. The triangle is the one Locator names, so interpolation
// and location always agree about which triangle holds a point.
#ifndef MESHKIT_INTERPOLATION_H
#define MESHKIT_INTERPOLATION_H

#include "MeshKit/Location.h"
#include "MeshKit/Mesh.h"
#include "MeshKit/NearestVertex.h"
#include "MeshKit/ThreadPool.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace MeshKit
{

/// Values at the vertices: one row per vertex, one column per variable.
typedef ColumnMajor<double> VertexValues;

/// Refuses values with fewer rows than the mesh has vertices, and `q` query
/// points when there is no vertex to take values from.
inline void checkVertexValues(const MeshView& mesh, const VertexValues& values,
                              const std::int64_t q)
{
    if(values.rows < mesh.points.rows)
        throw InputError("'vertexValues' has " + std::to_string(values.rows) +
                         " rows but 'meshPoints' has " +
                         std::to_string(mesh.points.rows) +
                         "; every vertex needs a row of values");
    if(q > 0 && mesh.points.rows == 0)
        throw InputError("'meshPoints' has no rows, so the " + std::to_string(q) +
                         " query points have no vertex to take values from");
}

/// The interpolation mix of three corners' values with their weights: the
/// one formula of point and grid interpolation, which must agree bit for bit.
/// The arithmetic is fixed (results must not change between releases).
inline double mixOf(const Barycentric& w, const double va, const double vb,
                    const double vc)
{
    return (w.b[0] * va + w.b[1] * vb) + w.b[2] * vc;
}

/// Writes the mix of every column of values at the corners of triangle
/// `corners` into out[at + j * stride].
inline void writeMix(const VertexValues& values, const std::int32_t (&corners)[3],
                     const Barycentric& w, const std::int64_t at,
                     const std::int64_t stride, double* out)
{
    for(int j = 0; j < values.columns; ++j)
        out[at + j * stride] = mixOf(w, values(corners[0], j), values(corners[1], j),
                                     values(corners[2], j));
}

/// Writes every column of values at vertex v into out[at + j * stride].
inline void writeVertex(const VertexValues& values, const std::int32_t v,
                        const std::int64_t at, const std::int64_t stride, double* out)
{
    for(int j = 0; j < values.columns; ++j)
        out[at + j * stride] = values(v, j);
}

class Interpolator
{
public:
    /// The mesh must have passed checkMesh and outlive the interpolator.
    explicit Interpolator(const MeshView& mesh) : m_mesh(mesh), m_locator(mesh) {}

    /// Fills row k of `out` (column-major, `q` rows, one column per column of
    /// `values`) for each query k, on the pool's threads; rows of queries
    /// with a NaN coordinate are left as they are.
    void interpolate(const VertexValues& values, const double* x, const double* y,
                     const std::int64_t q, double* out,
                     const ThreadPool& pool = ThreadPool())
    {
        checkVertexValues(m_mesh, values, q);
        // Queries no triangle holds wait, by block, for the nearest-vertex
        // search: most calls have none and never build it.
        std::vector<std::vector<std::int64_t>> outside(
            static_cast<std::size_t>(pool.blockCount(q)));
        locateEach(m_locator, x, y, q, pool,
                   [&](const QueryPoint& p, const std::int32_t t, const Block& block)
                   {
                       if(t != noTriangle)
                       {
                           const TriangleCorners& c = m_locator.grid().cornersOf(t);
                           writeMix(values, c.vertex, barycentricIn(c, p.x, p.y),
                                    p.index, q, out);
                       }
                       else if(!std::isnan(p.x) && !std::isnan(p.y))
                           outside[block.index].push_back(p.index);
                   });
        if(std::all_of(outside.begin(), outside.end(),
                       [](const std::vector<std::int64_t>& v) { return v.empty(); }))
            return;
        const NearestVertex& search = nearest();
        pool.forEachBlock(q,
                          [&](const Block& block)
                          {
                              NearestVertex::Stack stack;
                              for(const std::int64_t k : outside[block.index])
                                  writeVertex(values, search.of(x[k], y[k], stack), k,
                                              q, out);
                          });
    }

    const Locator& locator() const { return m_locator; }

private:
    /// Built at the first query outside the mesh: most calls need none.
    const NearestVertex& nearest()
    {
        if(!m_nearest) m_nearest = std::make_unique<NearestVertex>(m_mesh);
        return *m_nearest;
    }

    MeshView m_mesh;
    Locator m_locator;
    std::unique_ptr<NearestVertex> m_nearest;
};

} // namespace MeshKit

#endif
