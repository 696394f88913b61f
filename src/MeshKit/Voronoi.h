// Voronoi cells of a set of sites, clipped to a domain given as a mesh (the
// union of its triangles, which may be non-convex and have holes).
//
// Each domain triangle is cut into the pieces of the cells that meet it: the
// cells meeting a convex triangle form a connected part of the sites'
// Delaunay graph, so a search from the sites nearest its corners finds them
// all. A piece is the triangle clipped by the cell's half-planes. The pieces
// of one cell are then merged into rings by cancelling the edges that two
// pieces share. Shared edges lie on triangle edges, and their end points are
// computed the same way from both sides (the part of the edge inside the
// cell, from the edge's lower-numbered vertex), so they cancel exactly.
#ifndef MESHKIT_VORONOI_H
#define MESHKIT_VORONOI_H

#include "MeshKit/Mesh.h"
#include "MeshKit/ThreadPool.h"
#include "MeshKit/Topology.h"
#include "Trilace/HugePages.h"
#include "Trilace/Predicates.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <utility>
#include <vector>

namespace MeshKit
{

/// Voronoi cells as rings: each ring closed (its first point repeated), with
/// the site it belongs to and its polygon within that site's cell (outer
/// ring counter-clockwise first, then its holes clockwise).
struct VoronoiRings
{
    std::vector<double> x, y;
    std::vector<std::int64_t> ringStart{0};
    std::vector<std::int32_t> ringSite;
    std::vector<std::int32_t> ringPolygon;
    std::vector<double> siteArea;
};

namespace voronoi
{

struct Point
{
    double x, y;
};

inline bool operator<(const Point& a, const Point& b)
{
    return a.x < b.x || (a.x == b.x && a.y < b.y);
}
inline bool operator==(const Point& a, const Point& b)
{
    return a.x == b.x && a.y == b.y;
}

inline double orient(const Point& a, const Point& b, const Point& c)
{
    return predicates::orient2d(a.x, a.y, b.x, b.y, c.x, c.y);
}

/// Delaunay neighbours of each site (compressed rows).
struct SiteGraph
{
    std::vector<std::int64_t> start;
    std::vector<std::int32_t> next;

    std::int64_t begin(const std::int32_t u) const { return start[std::size_t(u)]; }
    std::int64_t end(const std::int32_t u) const { return start[std::size_t(u) + 1]; }
};

/// Neighbours from the Delaunay triangles; without triangles (fewer than
/// three sites, or all on one line) consecutive sites in coordinate order.
inline SiteGraph siteGraph(const MeshView& delaunay)
{
    const std::int32_t n = delaunay.vertexCount();
    std::vector<std::pair<std::int32_t, std::int32_t>> pairs;
    if(delaunay.triangleCount() == 0)
    {
        std::vector<std::int32_t> order(static_cast<std::size_t>(n));
        std::iota(order.begin(), order.end(), 0);
        std::sort(order.begin(), order.end(),
                  [&](std::int32_t a, std::int32_t b) {
                      return Point{delaunay.x(a), delaunay.y(a)} <
                             Point{delaunay.x(b), delaunay.y(b)};
                  });
        for(std::size_t i = 1; i < order.size(); ++i)
            pairs.emplace_back(order[i - 1], order[i]);
    }
    const auto eachHalfEdge = [&](auto visit)
    {
        for(std::int32_t t = 0; t < delaunay.triangleCount(); ++t)
            for(int k = 0; k < 3; ++k)
                visit(delaunay.corner(t, k), delaunay.corner(t, (k + 1) % 3));
        for(const auto& p : pairs)
            visit(p.first, p.second);
    };
    // Every edge both ways (an inner edge twice over), then each list made
    // distinct.
    std::vector<std::int64_t> start(static_cast<std::size_t>(n) + 1, 0);
    eachHalfEdge(
        [&](std::int32_t a, std::int32_t b)
        {
            ++start[std::size_t(a) + 1];
            ++start[std::size_t(b) + 1];
        });
    for(std::size_t i = 1; i < start.size(); ++i)
        start[i] += start[i - 1];
    std::vector<std::int32_t> all(static_cast<std::size_t>(start.back()));
    std::vector<std::int64_t> fill(start.begin(), start.end() - 1);
    eachHalfEdge(
        [&](std::int32_t a, std::int32_t b)
        {
            all[std::size_t(fill[std::size_t(a)]++)] = b;
            all[std::size_t(fill[std::size_t(b)]++)] = a;
        });
    SiteGraph g;
    g.start.reserve(start.size());
    g.start.push_back(0);
    g.next.reserve(all.size() / 2 + 3);
    for(std::int32_t u = 0; u < n; ++u)
    {
        const auto b = all.begin() + start[std::size_t(u)],
                   e = all.begin() + start[std::size_t(u) + 1];
        std::sort(b, e);
        g.next.insert(g.next.end(), b, std::unique(b, e));
        g.start.push_back(static_cast<std::int64_t>(g.next.size()));
    }
    return g;
}

/// The half-plane of points at least as close to site u as to site w:
/// (p - m) . n <= 0 with m the midpoint and n = w - u.
struct HalfPlane
{
    Point m, n;

    double value(const Point& p) const { return (p.x - m.x) * n.x + (p.y - m.y) * n.y; }
};

inline HalfPlane bisector(const Point& u, const Point& w)
{
    return {{u.x + (w.x - u.x) / 2, u.y + (w.y - u.y) / 2}, {w.x - u.x, w.y - u.y}};
}

/// The sites, their Delaunay neighbours and the half-planes bounding their
/// cells.
class Cells
{
public:
    explicit Cells(const MeshView& delaunay)
        : sites(delaunay), graph(siteGraph(delaunay))
    {
    }

    Point site(const std::int32_t u) const { return {sites.x(u), sites.y(u)}; }

    HalfPlane halfPlane(const std::int32_t u, const std::int32_t w) const
    {
        return bisector(site(u), site(w));
    }

    /// Parameters [t0, t1] of the part of segment a -> b inside u's cell;
    /// false when it misses the cell.
    bool clipSegment(const std::int32_t u, const Point& a, const Point& b, double& t0,
                     double& t1) const
    {
        t0 = 0;
        t1 = 1;
        for(std::int64_t i = graph.begin(u); i < graph.end(u); ++i)
        {
            const HalfPlane h = halfPlane(u, graph.next[std::size_t(i)]);
            const double f0 = h.value(a);
            const double d = (b.x - a.x) * h.n.x + (b.y - a.y) * h.n.y;
            if(d == 0)
            {
                if(f0 > 0) return false;
                continue;
            }
            // The crossing -f0 / d lies outside [0, 1] exactly when these
            // comparisons say so; such half-planes hold the whole segment
            // and spare the division.
            if(d > 0 ? -f0 >= d : f0 <= 0) continue;
            const double t = -f0 / d;
            if(d > 0)
                t1 = std::min(t1, t);
            else
                t0 = std::max(t0, t);
            if(t0 > t1) return false;
        }
        return true;
    }

    /// The site nearest p, by walking the Delaunay graph from `from`: a site
    /// that is not the nearest always has a Delaunay neighbour nearer p.
    std::int32_t nearestSite(const Point& p, std::int32_t from) const
    {
        double best = squaredDistance(site(from), p);
        for(bool moved = true; moved;)
        {
            moved = false;
            for(std::int64_t i = graph.begin(from); i < graph.end(from); ++i)
            {
                const std::int32_t w = graph.next[std::size_t(i)];
                const double d = squaredDistance(site(w), p);
                if(d < best)
                {
                    best = d;
                    from = w;
                    moved = true;
                    break;
                }
            }
        }
        return from;
    }

    const MeshView& sites;
    SiteGraph graph;

private:
    static double squaredDistance(const Point& a, const Point& b)
    {
        return (a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y);
    }
};

inline Point pointAt(const Point& a, const Point& b, const double t)
{
    if(t <= 0) return a;
    if(t >= 1) return b;
    return {a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)};
}

inline double signedArea(const Point* ring, const std::size_t size)
{
    double twice = 0;
    for(std::size_t i = 1; i + 1 < size; ++i)
        twice += (ring[i].x - ring[0].x) * (ring[i + 1].y - ring[0].y) -
                 (ring[i + 1].x - ring[0].x) * (ring[i].y - ring[0].y);
    return twice / 2;
}

/// Pieces of cells in triangles, stored flat.
struct Pieces
{
    std::vector<std::int32_t> site;
    std::vector<std::int64_t> start{0};
    std::vector<Point> points;
};

/// The corners of one piece.
struct PieceView
{
    const Point* begin;
    const Point* end;
};

/// Cuts a counter-clockwise triangle (corners c with vertex rows v) into the
/// pieces of the cells meeting it, starting from the given sites.
class TriangleCutter
{
public:
    explicit TriangleCutter(const Cells& cells)
        : cells(cells), stamp(static_cast<std::size_t>(cells.sites.vertexCount()), -1)
    {
    }

    void cut(const std::int32_t triangle, const Point (&c)[3],
             const std::int32_t (&v)[3], const std::int32_t (&seeds)[3], Pieces& out)
    {
        queue.clear();
        parent.clear();
        // The seeds' cells hold the corners but may meet the triangle only
        // there; their neighbours are searched whatever the seeds' pieces.
        for(const std::int32_t s : seeds)
            enqueue(s, -1, triangle);
        const std::size_t seedCount = queue.size();
        for(std::size_t head = 0; head < queue.size(); ++head)
        {
            const std::int32_t u = queue[head];
            const bool meets = clipTriangle(u, parent[head], c);
            if(!meets)
            {
                if(head < seedCount)
                    for(std::int64_t i = cells.graph.begin(u); i < cells.graph.end(u);
                        ++i)
                        enqueue(cells.graph.next[std::size_t(i)], u, triangle);
                continue;
            }
            // The cells meeting the triangle are reached across the piece
            // edges they share with cells already found.
            for(const Corner& k : polygon)
                if(k.support <= lineOfSite(0))
                    enqueue(siteOfLine(k.support), u, triangle);
            snapToEdges(u, c, v);
            if(points.size() < 3 || !(signedArea(points.data(), points.size()) > 0))
                continue;
            out.site.push_back(u);
            out.points.insert(out.points.end(), points.begin(), points.end());
            out.start.push_back(static_cast<std::int64_t>(out.points.size()));
        }
    }

private:
    /// A corner of the clipped triangle, and what the edge leaving it lies
    /// on: triangle edge 0, 1 or 2 (from corner k to corner k + 1), or the
    /// boundary with another site's cell (lineOfSite).
    struct Corner
    {
        Point p;
        std::int32_t support;
    };

    /// Support code of the edge between u's cell and site w's.
    static std::int32_t lineOfSite(const std::int32_t w) { return -2 - w; }
    static std::int32_t siteOfLine(const std::int32_t support) { return -2 - support; }

    void enqueue(const std::int32_t u, const std::int32_t from,
                 const std::int32_t triangle)
    {
        if(stamp[std::size_t(u)] == triangle) return;
        stamp[std::size_t(u)] = triangle;
        queue.push_back(u);
        parent.push_back(from);
    }

    /// The triangle clipped by u's half-planes into `polygon`; false when
    /// nothing is left. The half-plane facing the site u was reached from
    /// goes first: most cells tried miss the triangle, and that one shows it.
    bool clipTriangle(const std::int32_t u, const std::int32_t from,
                      const Point (&c)[3])
    {
        polygon.resize(3);
        for(int k = 0; k < 3; ++k)
            polygon[std::size_t(k)] = {c[k], k};
        if(from >= 0) clipBy(cells.halfPlane(u, from), lineOfSite(from));
        for(std::int64_t i = cells.graph.begin(u);
            i < cells.graph.end(u) && !polygon.empty(); ++i)
        {
            const std::int32_t w = cells.graph.next[std::size_t(i)];
            if(w != from) clipBy(cells.halfPlane(u, w), lineOfSite(w));
        }
        return !polygon.empty();
    }

    void clipBy(const HalfPlane& h, const std::int32_t line)
    {
        const std::size_t size = polygon.size();
        values.resize(size);
        bool cuts = false;
        for(std::size_t k = 0; k < size; ++k)
        {
            values[k] = h.value(polygon[k].p);
            cuts = cuts || values[k] > 0;
        }
        // Most half-planes hold the whole polygon.
        if(!cuts) return;
        clipped.clear();
        for(std::size_t k = 0; k < size; ++k)
        {
            const std::size_t next = k + 1 == size ? 0 : k + 1;
            const Corner& p = polygon[k];
            const Corner& q = polygon[next];
            const double fp = values[k], fq = values[next];
            // A corner on the line whose edge leaves the half-plane goes on
            // along the line.
            if(fp <= 0) clipped.push_back({p.p, fp == 0 && fq > 0 ? line : p.support});
            if((fp < 0 && fq > 0) || (fp > 0 && fq < 0))
            {
                const double t = fp / (fp - fq);
                const Point x{p.p.x + t * (q.p.x - p.p.x), p.p.y + t * (q.p.y - p.p.y)};
                clipped.push_back({x, fp < 0 ? line : p.support});
            }
        }
        polygon.swap(clipped);
    }

    /// Puts the ends of each piece edge on a triangle edge where the
    /// triangle across that edge puts them: at the part of the edge inside
    /// the cell, computed from the edge's lower-numbered vertex.
    void snapToEdges(const std::int32_t u, const Point (&c)[3],
                     const std::int32_t (&v)[3])
    {
        const std::size_t size = polygon.size();
        snapped.resize(size);
        for(std::size_t k = 0; k < size; ++k)
            snapped[k] = polygon[k].p;
        for(std::size_t k = 0; k < size; ++k)
        {
            const int e = polygon[k].support;
            if(e < 0) continue;
            const int f = (e + 1) % 3;
            const bool forward = v[e] < v[f];
            const Point& a = forward ? c[e] : c[f];
            const Point& b = forward ? c[f] : c[e];
            double t0, t1;
            if(!cells.clipSegment(u, a, b, t0, t1)) continue;
            snapped[k] = pointAt(a, b, forward ? t0 : t1);
            snapped[(k + 1) % size] = pointAt(a, b, forward ? t1 : t0);
        }
        points.clear();
        for(const Point& p : snapped)
            if(points.empty() || !(p == points.back())) points.push_back(p);
        while(points.size() > 1 && points.front() == points.back())
            points.pop_back();
    }

    const Cells& cells;
    std::vector<std::int32_t> stamp;
    std::vector<std::int32_t> queue, parent;
    std::vector<Corner> polygon, clipped;
    std::vector<double> values;
    std::vector<Point> snapped, points;
};

/// Rings stored one after another: ring r is points[begin[r]] up to
/// points[begin[r + 1]], not closed.
struct FlatRings
{
    std::vector<Point> points;
    std::vector<std::size_t> begin{0};

    std::size_t count() const { return begin.size() - 1; }
    std::size_t size(const std::size_t r) const { return begin[r + 1] - begin[r]; }
    const Point* ring(const std::size_t r) const { return points.data() + begin[r]; }
    void clear()
    {
        points.clear();
        begin.assign(1, 0);
    }
    void close() { begin.push_back(points.size()); }
};

/// Whether p lies inside the ring (even-odd rule).
inline bool insideRing(const Point* ring, const std::size_t size, const Point& p)
{
    bool inside = false;
    for(std::size_t i = 0, j = size - 1; i < size; j = i++)
        if((ring[i].y > p.y) != (ring[j].y > p.y) &&
           p.x < (ring[j].x - ring[i].x) * (p.y - ring[i].y) / (ring[j].y - ring[i].y) +
                     ring[i].x)
            inside = !inside;
    return inside;
}

/// Merges the pieces of one cell into rings: edges two pieces share in
/// opposite directions cancel, the rest are linked into closed walks that
/// are split where they visit a point twice. Its buffers are kept from cell
/// to cell: a cell has a few dozen corners, and allocating for each would
/// cost more than the work.
class CellMerger
{
public:
    /// Points closer than `tolerance` in both coordinates count as one.
    explicit CellMerger(const double tolerance) : tolerance(tolerance) {}

    /// Merges the pieces of `site`'s cell into its rings, appended to `out`;
    /// returns the cell's area.
    double merge(const std::vector<PieceView>& mine, const std::int32_t site,
                 VoronoiRings& out)
    {
        numberCorners(mine);
        collectEdges(mine);
        cancelSharedEdges();
        linkRings();
        double area = 0;
        areas.clear();
        for(std::size_t r = 0; r < rings.count(); ++r)
        {
            areas.push_back(signedArea(rings.ring(r), rings.size(r)));
            area += areas.back();
        }
        emitPolygons(site, out);
        return area;
    }

private:
    struct Edge
    {
        std::int32_t from, to;
        bool gone;
    };

    /// An edge by its two ends, lower first, then by its place.
    struct EdgeKey
    {
        std::uint64_t ends;
        std::uint32_t edge;

        bool operator<(const EdgeKey& o) const
        {
            return ends < o.ends || (ends == o.ends && edge < o.edge);
        }
    };

    /// Numbers the distinct corners of the pieces. Corners computed along
    /// different paths (a cell corner where several sites are cocircular, or
    /// one on a triangle edge) may differ in the last bits; they get one
    /// number so that shared edges cancel.
    void numberCorners(const std::vector<PieceView>& mine)
    {
        sortedCorners.clear();
        for(const PieceView& piece : mine)
            sortedCorners.insert(sortedCorners.end(), piece.begin, piece.end);
        std::sort(sortedCorners.begin(), sortedCorners.end());
        sortedCorners.erase(std::unique(sortedCorners.begin(), sortedCorners.end()),
                            sortedCorners.end());
        number.resize(sortedCorners.size());
        points.clear();
        std::size_t representative = 0;
        for(std::size_t i = 0; i < sortedCorners.size(); ++i)
        {
            const Point& p = sortedCorners[i];
            const Point& r = sortedCorners[representative];
            if(i == 0 || std::fabs(p.x - r.x) > tolerance ||
               std::fabs(p.y - r.y) > tolerance)
            {
                representative = i;
                points.push_back(p);
            }
            number[i] = static_cast<std::int32_t>(points.size() - 1);
        }
        // points[k] is the point numbered k.
        distinct = points.size();
    }

    std::int32_t numberOf(const Point& p) const
    {
        return number[std::size_t(
            std::lower_bound(sortedCorners.begin(), sortedCorners.end(), p) -
            sortedCorners.begin())];
    }

    void collectEdges(const std::vector<PieceView>& mine)
    {
        edges.clear();
        for(const PieceView& piece : mine)
        {
            std::int32_t first = numberOf(*piece.begin), previous = first;
            for(const Point* k = piece.begin + 1; k <= piece.end; ++k)
            {
                const std::int32_t next = k < piece.end ? numberOf(*k) : first;
                if(next != previous) edges.push_back(Edge{previous, next, false});
                previous = next;
            }
        }
    }

    void cancelSharedEdges()
    {
        keys.resize(edges.size());
        for(std::size_t i = 0; i < edges.size(); ++i)
        {
            const Edge& e = edges[i];
            const auto lo = std::uint64_t(std::uint32_t(std::min(e.from, e.to)));
            const auto hi = std::uint64_t(std::uint32_t(std::max(e.from, e.to)));
            keys[i] = EdgeKey{lo << 32 | hi, static_cast<std::uint32_t>(i)};
        }
        std::sort(keys.begin(), keys.end());
        for(std::size_t i = 0; i < keys.size();)
        {
            std::size_t j = i + 1;
            while(j < keys.size() && keys[j].ends == keys[i].ends)
                ++j;
            // Pair each edge one way with one the other way.
            for(std::size_t r = i; r < j; ++r)
                for(std::size_t q = r + 1; q < j && !edges[keys[r].edge].gone; ++q)
                {
                    Edge& a = edges[keys[r].edge];
                    Edge& b = edges[keys[q].edge];
                    if(!b.gone && a.from == b.to) a.gone = b.gone = true;
                }
            i = j;
        }
    }

    void linkRings()
    {
        outStart.assign(distinct + 1, 0);
        for(const Edge& e : edges)
            if(!e.gone) ++outStart[std::size_t(e.from) + 1];
        for(std::size_t i = 1; i < outStart.size(); ++i)
            outStart[i] += outStart[i - 1];
        outgoing.assign(outStart.back(), 0);
        cursor.assign(outStart.begin(), outStart.end() - 1);
        for(std::size_t i = 0; i < edges.size(); ++i)
            if(!edges[i].gone) outgoing[cursor[std::size_t(edges[i].from)]++] = i;
        cursor.assign(outStart.begin(), outStart.end() - 1);

        rings.clear();
        positionOf.assign(distinct, -1);
        for(std::size_t id = 0; id < distinct; ++id)
            while(cursor[id] < outStart[id + 1])
            {
                walk.clear();
                std::size_t at = id;
                // Follow unused edges until none leaves (back at the start,
                // or at a gap left by an edge that failed to cancel).
                while(cursor[at] < outStart[at + 1])
                {
                    walk.push_back(static_cast<std::int32_t>(at));
                    at = std::size_t(edges[outgoing[cursor[at]++]].to);
                }
                simple.clear();
                detail::splitAtRepeats(walk, positionOf, simple);
                for(const auto& r : simple)
                {
                    if(r.size() < 3) continue;
                    for(const std::int32_t k : r)
                        rings.points.push_back(points[std::size_t(k)]);
                    rings.close();
                }
            }
    }

    void emitPolygons(const std::int32_t site, VoronoiRings& out)
    {
        outers.clear();
        for(std::size_t i = 0; i < rings.count(); ++i)
            if(areas[i] > 0) outers.push_back(i);
        std::sort(outers.begin(), outers.end(),
                  [&](std::size_t a, std::size_t b) { return areas[a] > areas[b]; });
        const auto emit = [&](const std::size_t r, const std::int32_t polygon)
        {
            const Point* ring = rings.ring(r);
            for(std::size_t k = 0; k < rings.size(r); ++k)
            {
                out.x.push_back(ring[k].x);
                out.y.push_back(ring[k].y);
            }
            out.x.push_back(ring[0].x);
            out.y.push_back(ring[0].y);
            out.ringStart.push_back(static_cast<std::int64_t>(out.x.size()));
            out.ringSite.push_back(site);
            out.ringPolygon.push_back(polygon);
        };
        for(std::size_t k = 0; k < outers.size(); ++k)
        {
            emit(outers[k], static_cast<std::int32_t>(k));
            for(std::size_t i = 0; i < rings.count(); ++i)
            {
                if(areas[i] >= 0 || ownerOf(i) != k) continue;
                emit(i, static_cast<std::int32_t>(k));
            }
        }
    }

    /// The smallest outer ring around hole i (the largest when none is).
    std::size_t ownerOf(const std::size_t i) const
    {
        const Point* hole = rings.ring(i);
        const Point probe{(hole[0].x + hole[1].x) / 2, (hole[0].y + hole[1].y) / 2};
        for(std::size_t k = outers.size(); k-- > 0;)
            if(insideRing(rings.ring(outers[k]), rings.size(outers[k]), probe))
                return k;
        return 0;
    }

    std::vector<Edge> edges;
    std::vector<EdgeKey> keys;
    std::vector<Point> points, sortedCorners;
    std::vector<std::int32_t> number;
    std::size_t distinct = 0;
    std::vector<std::size_t> outStart, outgoing, cursor;
    std::vector<std::int32_t> positionOf, walk;
    std::vector<std::vector<std::int32_t>> simple;
    FlatRings rings;
    std::vector<double> areas;
    std::vector<std::size_t> outers;
    double tolerance;
};

} // namespace voronoi

namespace voronoi
{

/// A few units in the last place of the largest coordinate.
inline double mergeTolerance(const MeshView& delaunay, const MeshView& domain)
{
    double largest = 0;
    for(const MeshView* m : {&delaunay, &domain})
        for(std::int32_t v = 0; v < m->vertexCount(); ++v)
            largest = std::max({largest, std::fabs(m->x(v)), std::fabs(m->y(v))});
    return largest * 256 * std::numeric_limits<double>::epsilon();
}

} // namespace voronoi

namespace voronoi
{

/// The corners of domain triangle t, counter-clockwise, as points (c) and
/// vertex rows (v); false for a triangle without area.
inline bool orientedTriangle(const MeshView& domain, const std::int32_t t,
                             std::int32_t (&v)[3], Point (&c)[3])
{
    for(int k = 0; k < 3; ++k)
    {
        v[k] = domain.corner(t, k);
        c[k] = {domain.x(v[k]), domain.y(v[k])};
    }
    const double turn = orient(c[0], c[1], c[2]);
    if(turn == 0) return false;
    if(turn < 0)
    {
        std::swap(c[1], c[2]);
        std::swap(v[1], v[2]);
    }
    return true;
}

/// The site nearest each corner of each triangle (three per triangle, in
/// counter-clockwise order), found by walks that each start where the last
/// ended. Done in one pass before the triangles are shared out among
/// threads, so that the walks, and through them the results, do not depend
/// on the number of threads.
inline std::vector<std::int32_t> seedSites(const Cells& cells, const MeshView& domain,
                                           const std::vector<std::int32_t>& siteOfVertex)
{
    std::vector<std::int32_t> seeds =
        Trilace::largeVector<std::int32_t>(std::size_t(domain.triangleCount()) * 3, -1);
    std::int32_t hint = 0;
    for(std::int32_t t = 0; t < domain.triangleCount(); ++t)
    {
        std::int32_t v[3];
        Point c[3];
        if(!orientedTriangle(domain, t, v, c)) continue;
        for(int k = 0; k < 3; ++k)
        {
            const std::int32_t known =
                siteOfVertex.empty() ? -1 : siteOfVertex[std::size_t(v[k])];
            seeds[std::size_t(t) * 3 + std::size_t(k)] = hint =
                known >= 0 ? known : cells.nearestSite(c[k], hint);
        }
    }
    return seeds;
}

/// The pieces of the cells in every domain triangle: one Pieces per block
/// of triangles, the blocks in triangle order.
inline std::vector<Pieces> cutTriangles(const Cells& cells, const MeshView& domain,
                                        const std::vector<std::int32_t>& seeds,
                                        const ThreadPool& pool)
{
    std::vector<Pieces> pieces(
        std::size_t(std::max(pool.blockCount(domain.triangleCount()), 1)));
    pool.forEachBlock(
        domain.triangleCount(),
        [&](const Block& block)
        {
            Pieces& out = pieces[std::size_t(block.index)];
            // About three pieces of five corners per triangle.
            const auto triangles = std::size_t(block.size());
            Trilace::reserveLarge(out.points, triangles * 16);
            Trilace::reserveLarge(out.site, triangles * 3);
            Trilace::reserveLarge(out.start, triangles * 3 + 1);
            TriangleCutter cutter(cells);
            for(auto t = std::int32_t(block.begin); t < block.end; ++t)
            {
                std::int32_t v[3];
                Point c[3];
                if(!orientedTriangle(domain, t, v, c)) continue;
                const std::int32_t* s = &seeds[std::size_t(t) * 3];
                const std::int32_t seed[3] = {s[0], s[1], s[2]};
                cutter.cut(t, c, v, seed, out);
            }
        });
    return pieces;
}

/// Every piece, grouped by site (site u's are bySite[start[u]] up to
/// bySite[start[u + 1]]), in the order they were cut.
struct PiecesBySite
{
    std::vector<std::int64_t> start;
    std::vector<PieceView> bySite;
};

inline PiecesBySite groupBySite(const std::vector<Pieces>& pieces, const std::int32_t n)
{
    PiecesBySite g;
    g.start.assign(std::size_t(n) + 1, 0);
    for(const Pieces& block : pieces)
        for(const std::int32_t s : block.site)
            ++g.start[std::size_t(s) + 1];
    for(std::size_t i = 1; i < g.start.size(); ++i)
        g.start[i] += g.start[i - 1];
    g.bySite = Trilace::largeVector<PieceView>(std::size_t(g.start.back()));
    std::vector<std::int64_t> fill(g.start.begin(), g.start.end() - 1);
    for(const Pieces& block : pieces)
        for(std::size_t p = 0; p < block.site.size(); ++p)
            g.bySite[std::size_t(fill[std::size_t(block.site[p])]++)] = {
                block.points.data() + block.start[p],
                block.points.data() + block.start[p + 1]};
    return g;
}

/// Appends the rings of `part` to `out`.
inline void appendRings(VoronoiRings& out, const VoronoiRings& part)
{
    const auto offset = std::int64_t(out.x.size());
    out.x.insert(out.x.end(), part.x.begin(), part.x.end());
    out.y.insert(out.y.end(), part.y.begin(), part.y.end());
    for(std::size_t r = 1; r < part.ringStart.size(); ++r)
        out.ringStart.push_back(part.ringStart[r] + offset);
    out.ringSite.insert(out.ringSite.end(), part.ringSite.begin(), part.ringSite.end());
    out.ringPolygon.insert(out.ringPolygon.end(), part.ringPolygon.begin(),
                           part.ringPolygon.end());
}

/// Merges the pieces of every site's cell into rings, in site order: blocks
/// of sites side by side, the first block straight into `out`, the others
/// appended after it.
inline void mergeCells(const PiecesBySite& grouped, const std::int32_t n,
                       const double tolerance, const ThreadPool& pool,
                       VoronoiRings& out)
{
    const int blocks = pool.blockCount(n);
    std::vector<VoronoiRings> later(std::size_t(std::max(blocks - 1, 0)));
    // Each ring repeats its first corner: about one corner more per piece.
    const std::size_t corners = grouped.bySite.size() * 6;
    pool.forEachBlock(
        n,
        [&](const Block& block)
        {
            VoronoiRings& into = block.index == 0 ? out : later[std::size_t(block.index - 1)];
            const auto share = corners / std::size_t(blocks) + 1;
            Trilace::reserveLarge(into.x, share);
            Trilace::reserveLarge(into.y, share);
            CellMerger merger(tolerance);
            std::vector<PieceView> mine;
            for(auto u = std::int32_t(block.begin); u < block.end; ++u)
            {
                mine.assign(grouped.bySite.begin() + grouped.start[std::size_t(u)],
                            grouped.bySite.begin() + grouped.start[std::size_t(u) + 1]);
                if(!mine.empty())
                    out.siteArea[std::size_t(u)] = merger.merge(mine, u, into);
            }
        });
    for(const VoronoiRings& part : later)
        appendRings(out, part);
}

} // namespace voronoi

/// The cells of the sites (delaunay.points, with their Delaunay triangles
/// delaunay.triangles) clipped to the union of the domain's triangles.
/// `siteOfVertex`, when not empty, gives for each domain vertex the site at
/// the same place (-1 for none), which spares a search. Both meshes must have
/// passed checkMesh(). The result is the same whatever the pool's threads.
inline VoronoiRings clippedVoronoi(const MeshView& delaunay, const MeshView& domain,
                                   const std::vector<std::int32_t>& siteOfVertex,
                                   const ThreadPool& pool = ThreadPool())
{
    using namespace voronoi;
    const std::int32_t n = delaunay.vertexCount();
    VoronoiRings out;
    out.siteArea.assign(static_cast<std::size_t>(n), 0);
    if(n == 0) return out;
    const Cells cells(delaunay);
    const std::vector<Pieces> pieces =
        cutTriangles(cells, domain, seedSites(cells, domain, siteOfVertex), pool);
    mergeCells(groupBySite(pieces, n), n, mergeTolerance(delaunay, domain), pool, out);
    return out;
}

} // namespace MeshKit

#endif
