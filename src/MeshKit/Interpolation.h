// Linear interpolation of vertex values on a finished mesh: inside a triangle
// the barycentric mix of its corners' values, elsewhere the values of the
// nearest vertex. The triangle is the one Locator names, so interpolation
// and location always agree about which triangle holds a point.
#ifndef MESHKIT_INTERPOLATION_H
#define MESHKIT_INTERPOLATION_H

#include "MeshKit/Location.h"
#include "MeshKit/Mesh.h"
#include "MeshKit/NearestVertex.h"

#include <cstdint>
#include <memory>
#include <string>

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

class Interpolator
{
public:
    /// The mesh must have passed checkMesh and outlive the interpolator.
    explicit Interpolator(const MeshView& mesh) : m_mesh(mesh), m_locator(mesh) {}

    /// Fills row k of `out` (column-major, `q` rows, one column per column of
    /// `values`) for each query k; rows of queries with a NaN coordinate are
    /// left as they are.
    void interpolate(const VertexValues& values, const double* x, const double* y,
                     const std::int64_t q, double* out)
    {
        checkVertexValues(m_mesh, values, q);
        for(const QueryPoint& p : queriesByCell(m_locator.grid(), x, y, q))
        {
            const std::int32_t t = m_locator.triangleAt(p.x, p.y);
            if(t != noTriangle)
                writeMix(values, t, barycentricIn(m_mesh, t, p.x, p.y), p.index, q,
                         out);
            else
                writeVertex(values, nearest().of(p.x, p.y), p.index, q, out);
        }
    }

    const Locator& locator() const { return m_locator; }

private:
    /// Built at the first query outside the mesh: most calls need none.
    const NearestVertex& nearest()
    {
        if(!m_nearest) m_nearest = std::make_unique<NearestVertex>(m_mesh);
        return *m_nearest;
    }

    /// The arithmetic is fixed (results must not change between releases).
    void writeMix(const VertexValues& values, const std::int32_t t,
                  const Barycentric& w, const std::int64_t k, const std::int64_t q,
                  double* out) const
    {
        const std::int32_t a = m_mesh.corner(t, 0), b = m_mesh.corner(t, 1),
                           c = m_mesh.corner(t, 2);
        for(int j = 0; j < values.columns; ++j)
            out[k + j * q] =
                (w.b[0] * values(a, j) + w.b[1] * values(b, j)) + w.b[2] * values(c, j);
    }

    static void writeVertex(const VertexValues& values, const std::int32_t v,
                            const std::int64_t k, const std::int64_t q, double* out)
    {
        for(int j = 0; j < values.columns; ++j)
            out[k + j * q] = values(v, j);
    }

    MeshView m_mesh;
    Locator m_locator;
    std::unique_ptr<NearestVertex> m_nearest;
};

} // namespace MeshKit

#endif
