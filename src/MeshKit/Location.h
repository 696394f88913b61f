// Which triangle of a finished mesh holds a point. One exact, closed test
// (triangleHolds) and one rule for several holders (the lowest row wins):
// location, barycentric weights and interpolation all answer through here,
// so they never disagree about a point.
#ifndef MESHKIT_LOCATION_H
#define MESHKIT_LOCATION_H

#include "MeshKit/Mesh.h"
#include "MeshKit/ThreadPool.h"
#include "MeshKit/TriangleGrid.h"
#include "Trilace/Types.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace MeshKit
{

const std::int32_t noTriangle = -1;

namespace detail
{

/// +1 counter-clockwise, -1 clockwise, 0 for a triangle that can hold
/// nothing: collinear corners, or a corner or orientation that is not finite
/// (no exact answer exists for those).
inline signed char orientationOf(const TriangleCorners& c)
{
    for(int i = 0; i < 3; ++i)
        if(!std::isfinite(c.x[i]) || !std::isfinite(c.y[i])) return 0;
    const double o =
        predicates::orient2d(c.x[0], c.y[0], c.x[1], c.y[1], c.x[2], c.y[2]);
    return static_cast<signed char>(Trilace::signClass(o));
}

/// The containment test given the triangle's orientation, which the caller
/// may have worked out once for many points. The engine's test wants the
/// corners counter-clockwise, so a clockwise triangle goes in reversed.
inline bool orientedTriangleHolds(const TriangleCorners& c,
                                  const signed char orientation, const double x,
                                  const double y)
{
    // The box test is exact and cheap, and it keeps far points away from
    // orientation values that would overflow.
    if(orientation == 0 || !std::isfinite(x) || !std::isfinite(y) || boxMisses(c, x, y))
        return false;
    typedef Trilace::V2d<double> V2;
    const V2 p = V2::make(x, y);
    const V2 a = V2::make(c.x[0], c.y[0]);
    const V2 b = V2::make(c.x[1], c.y[1]);
    const V2 d = V2::make(c.x[2], c.y[2]);
    const Trilace::PtTriLocation::Enum where =
        orientation > 0 ? Trilace::locatePointTriangle(p, a, b, d)
                        : Trilace::locatePointTriangle(p, a, d, b);
    return where != Trilace::PtTriLocation::Outside;
}

} // namespace detail

/// Whether triangle t (0-based row) holds (x, y), its edges and corners
/// included, decided exactly whichever way its corners turn. A triangle with
/// collinear or non-finite corners holds nothing, and nothing holds a point
/// with a non-finite coordinate. Exact while the orientation values neither
/// overflow nor underflow: coordinates 0 or between 1e-60 and 1e75 in
/// magnitude, as the engine's own.
inline bool triangleHolds(const MeshView& mesh, const std::int32_t t, const double x,
                          const double y)
{
    const TriangleCorners c = cornersOf(mesh, t);
    return detail::orientedTriangleHolds(c, detail::orientationOf(c), x, y);
}

/// Point location on a finished mesh: the lowest-numbered triangle holding a
/// point, found among the candidates of its grid cell.
class Locator
{
public:
    /// The mesh must have passed checkMesh; the locator keeps its own copy
    /// of every corner.
    explicit Locator(const MeshView& mesh) : m_grid(mesh)
    {
        m_orientation.reserve(static_cast<std::size_t>(m_grid.triangleCount()));
        for(std::int32_t t = 0; t < m_grid.triangleCount(); ++t)
            m_orientation.push_back(detail::orientationOf(m_grid.cornersOf(t)));
    }

    /// 0-based row of the lowest-numbered triangle holding (x, y); noTriangle
    /// when none does (outside the mesh, in a hole, a NaN coordinate).
    std::int32_t triangleAt(const double x, const double y) const
    {
        if(std::isnan(x) || std::isnan(y)) return noTriangle;
        // A cell lists its candidates in increasing row: the first holder
        // is the lowest.
        const std::int32_t cell = m_grid.cellOf(x, y);
        for(const std::int32_t* it = m_grid.candidatesBegin(cell);
            it != m_grid.candidatesEnd(cell); ++it)
        {
            const std::int32_t t = *it;
            if(detail::orientedTriangleHolds(m_grid.cornersOf(t), m_orientation[t], x,
                                             y))
                return t;
        }
        return noTriangle;
    }

    const TriangleGrid& grid() const { return m_grid; }

private:
    TriangleGrid m_grid;
    std::vector<signed char> m_orientation;
};

struct Barycentric
{
    double b[3];
};

/// Weights of corners 1, 2 and 3 of a triangle at (x, y): the point is
/// b[0] * A + b[1] * B + b[2] * C. The arithmetic is fixed (results must not
/// change from one release to the next), so do not rearrange it.
inline Barycentric barycentricIn(const TriangleCorners& corners, const double x,
                                 const double y)
{
    const double ax = corners.x[0], ay = corners.y[0], bx = corners.x[1],
                 by = corners.y[1], cx = corners.x[2], cy = corners.y[2];
    const double d = (by - cy) * (ax - cx) + (cx - bx) * (ay - cy);
    const double la = ((by - cy) * (x - cx) + (cx - bx) * (y - cy)) / d;
    const double lb = ((cy - ay) * (x - cx) + (ax - cx) * (y - cy)) / d;
    const double lc = (1 - la) - lb;
    return {{la, lb, lc}};
}

/// The weights in triangle t (0-based row) of the mesh.
inline Barycentric barycentricIn(const MeshView& mesh, const std::int32_t t,
                                 const double x, const double y)
{
    return barycentricIn(cornersOf(mesh, t), x, y);
}

/// Answers q queries (x[k], y[k]) on the pool's threads: calls
/// record(p, t, block) once for every query, with p the query (p.index = k),
/// t the row the locator names (noTriangle for none, or a NaN coordinate) and
/// the block the query belongs to. Each block answers its queries grid cell
/// by grid cell; record must only write what belongs to query k (or to its
/// block).
template <typename Record>
void locateEach(const Locator& locator, const double* x, const double* y,
                const std::int64_t q, const ThreadPool& pool, Record&& record)
{
    pool.forEachBlock(q,
                      [&](const Block& block)
                      {
                          for(std::int64_t k = block.begin; k < block.end; ++k)
                              if(std::isnan(x[k]) || std::isnan(y[k]))
                                  record(QueryPoint{x[k], y[k], k}, noTriangle, block);
                          for(QueryPoint p :
                              queriesByCell(locator.grid(), x + block.begin,
                                            y + block.begin, block.size()))
                          {
                              p.index += block.begin;
                              record(p, locator.triangleAt(p.x, p.y), block);
                          }
                      });
}

} // namespace MeshKit

#endif
