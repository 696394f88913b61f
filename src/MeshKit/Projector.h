// The projector matrix A of a finished mesh at query points: row k holds the
// barycentric weights of the triangle that Locator names for point k, in the
// columns of its corners, so A v interpolates vertex values v. Built in
// compressed sparse columns, the layout of R's dgCMatrix, by a counting sort
// of the entries by vertex: the count while locating, one scatter pass into
// the caller's arrays after.
#ifndef MESHKIT_PROJECTOR_H
#define MESHKIT_PROJECTOR_H

#include "MeshKit/Location.h"
#include "MeshKit/Mesh.h"
#include "MeshKit/ThreadPool.h"
#include "MeshKit/TriangleGrid.h"
#include "Trilace/HugePages.h"
#include "Trilace/Prefetch.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <memory>
#include <string>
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
/// points with a NaN coordinate are outside. Built in two steps so that the
/// caller can size the output between them: the constructor locates the
/// points and counts each column's entries, write() fills the columns.
class Projector
{
public:
    /// The locator is built here; the mesh and the points must outlive the
    /// projector.
    Projector(const MeshView& mesh, const double* x, const double* y,
              const std::int64_t q, const ThreadPool& pool = ThreadPool())
        : m_x(x), m_y(y), m_q(q), m_vertices(mesh.vertexCount()), m_pool(pool)
    {
        if(q > INT_MAX / 3)
            throw InputError("the projector of " + std::to_string(q) +
                             " points would have more entries than 32-bit indices "
                             "can number");
        // Every query's triangle is written below, so none is cleared first.
        m_triangle.reset(new std::int32_t[static_cast<std::size_t>(q)]);
        Trilace::adviseHugePages(m_triangle.get(),
                                 static_cast<std::size_t>(q) * sizeof(std::int32_t));
        m_next.assign(
            static_cast<std::size_t>(pool.blockCount(q)),
            std::vector<std::int32_t>(static_cast<std::size_t>(m_vertices), 0));
        if(mesh.triangleCount() == 0)
        {
            std::fill(m_triangle.get(), m_triangle.get() + q, noTriangle);
            return;
        }
        m_locator = std::make_unique<Locator>(mesh);
        locateEach(*m_locator, x, y, q, pool,
                   [&](const QueryPoint& p, const std::int32_t t, const Block& block)
                   {
                       m_triangle[p.index] = t;
                       if(t != noTriangle)
                           forEachEntry(t, p.x, p.y,
                                        [&](const std::int32_t v, const double)
                                        { ++m_next[block.index][v]; });
                   });
    }

    std::int64_t entryCount() const
    {
        std::int64_t n = 0;
        for(const std::vector<std::int32_t>& counts : m_next)
            for(const std::int32_t c : counts)
                n += c;
        return n;
    }

    /// Fills `start` (one more than the vertices), `query` and `weight`
    /// (entryCount() each) and `inside` (one per query); once only. Each
    /// block of queries goes through its own in increasing order.
    void write(std::int32_t* start, std::int32_t* query, double* weight, int* inside)
    {
        toOffsets(start);
        m_pool.forEachBlock(
            m_q,
            [&](const Block& block)
            {
                std::vector<std::int32_t>& next = m_next[block.index];
                for(std::int64_t k = block.begin; k < block.end; ++k)
                {
                    if(k + cornerLookahead < block.end)
                        prefetchCorners(m_triangle[k + cornerLookahead]);
                    const std::int32_t t = m_triangle[k];
                    inside[k] = t != noTriangle;
                    if(t == noTriangle) continue;
                    forEachEntry(t, m_x[k], m_y[k],
                                 [&](const std::int32_t v, const double w)
                                 {
                                     const std::int32_t at = next[v]++;
                                     query[at] = static_cast<std::int32_t>(k);
                                     weight[at] = w;
                                 });
                }
            });
    }

private:
    /// The write pass takes the queries in input order, so each needs the
    /// corners of a triangle anywhere in the mesh: asked for this many
    /// queries ahead, they arrive while the queries between are written
    /// instead of stalling every step.
    static constexpr std::int64_t cornerLookahead = 16;

    TRILACE_PREFETCHING void prefetchCorners(const std::int32_t t) const
    {
        // A query outside asks for the first triangle instead.
        Trilace::prefetch(&m_locator->grid().cornersOf(t == noTriangle ? 0 : t));
    }

    /// Calls entry(vertex, weight) for the corners of triangle t with a
    /// weight at (x, y): corners of weight exactly 0 (the point on the
    /// opposite edge) are left out. Worked out twice, when counting and when
    /// writing, which is cheaper than keeping 36 bytes per query in between.
    template <typename Entry>
    void forEachEntry(const std::int32_t t, const double x, const double y,
                      Entry&& entry) const
    {
        const TriangleCorners& c = m_locator->grid().cornersOf(t);
        const Barycentric w = barycentricIn(c, x, y);
        for(int i = 0; i < 3; ++i)
            if(w.b[i] != 0) entry(c.vertex[i], w.b[i]);
    }

    /// Column starts from the blocks' counts, and each block's counts turned
    /// into the positions where its entries go: within a column, the blocks'
    /// entries follow one another in block order, so queries increase.
    void toOffsets(std::int32_t* start)
    {
        start[0] = 0;
        for(std::int32_t v = 0; v < m_vertices; ++v)
        {
            std::int32_t at = start[v];
            for(std::vector<std::int32_t>& counts : m_next)
            {
                const std::int32_t c = counts[v];
                counts[v] = at;
                at += c;
            }
            start[v + 1] = at;
        }
    }

    const double* m_x;
    const double* m_y;
    std::int64_t m_q;
    std::int32_t m_vertices;
    ThreadPool m_pool;
    std::unique_ptr<Locator> m_locator;
    std::unique_ptr<std::int32_t[]> m_triangle;
    /// Per block and vertex: the count of entries, then where the next goes.
    std::vector<std::vector<std::int32_t>> m_next;
};

/// The projector in one go, as vectors.
inline ProjectorColumns projectorOf(const MeshView& mesh, const double* x,
                                    const double* y, const std::int64_t q,
                                    const ThreadPool& pool = ThreadPool())
{
    Projector projector(mesh, x, y, q, pool);
    ProjectorColumns out;
    out.start.resize(static_cast<std::size_t>(mesh.vertexCount()) + 1);
    out.query.resize(static_cast<std::size_t>(projector.entryCount()));
    out.weight.resize(out.query.size());
    out.inside.resize(static_cast<std::size_t>(q));
    projector.write(out.start.data(), out.query.data(), out.weight.data(),
                    out.inside.data());
    return out;
}

} // namespace MeshKit

#endif
