// The structure around the triangles of a finished mesh: the triangle across
// each edge, the list of distinct edges with the triangles on either side, and
// the boundary of the union of the triangles as closed rings.
//
// Triangles may be stored in either orientation; each is read
// counter-clockwise (by the exact orientation test), so "left" and "right"
// are geometric. Edges are grouped by a radix sort of their lower vertex
// and a short sort among each vertex's few edges, which keeps the work linear
// in the size of the mesh.
#ifndef MESHKIT_TOPOLOGY_H
#define MESHKIT_TOPOLOGY_H

#include "MeshKit/Mesh.h"
#include "Trilace/HugePages.h"
#include "Trilace/Predicates.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace MeshKit
{

/// No triangle: the other side of a boundary edge.
const std::int32_t noTriangle = -1;

/// One distinct edge: 0-based vertex rows (from < to) and the triangles on
/// its left (the side where from -> to turns counter-clockwise) and right.
struct MeshEdge
{
    std::int32_t from;
    std::int32_t to;
    std::int32_t left;
    std::int32_t right;
};

/// Edges sorted by (from, to), and per triangle corner k the triangle across
/// the edge opposite that corner (slot 3 t + k).
struct Topology
{
    std::vector<MeshEdge> edges;
    std::vector<std::int32_t> across;
    /// Per triangle: its corners in T are clockwise and are read reversed.
    std::vector<bool> clockwise;
};

namespace detail
{

inline std::string vertexName(const std::int32_t v)
{
    return std::to_string(static_cast<long long>(v) + 1);
}

inline bool isClockwise(const MeshView& mesh, const std::int32_t t)
{
    const std::int32_t a = mesh.corner(t, 0), b = mesh.corner(t, 1),
                       c = mesh.corner(t, 2);
    return predicates::orient2d(mesh.x(a), mesh.y(a), mesh.x(b), mesh.y(b), mesh.x(c),
                                mesh.y(c)) < 0;
}

/// The edge opposite corner k of triangle t, directed so that the triangle
/// lies on its left.
struct DirectedEdge
{
    std::int32_t from;
    std::int32_t to;
};

inline DirectedEdge edgeOfSlot(const MeshView& mesh, const std::vector<bool>& clockwise,
                               const std::int64_t slot)
{
    const std::int32_t t = static_cast<std::int32_t>(slot / 3);
    const int k = static_cast<int>(slot % 3);
    const std::int32_t a = mesh.corner(t, (k + 1) % 3);
    const std::int32_t b = mesh.corner(t, (k + 2) % 3);
    return clockwise[static_cast<std::size_t>(t)] ? DirectedEdge{b, a}
                                                  : DirectedEdge{a, b};
}

/// A triangle side: its ends (low < high), and its slot 3 t + k, doubled,
/// plus one when the triangle runs along it from low to high (lies on its
/// left).
struct Side
{
    std::int32_t low;
    std::int32_t high;
    std::int64_t slotAndLeft;

    std::int64_t slot() const { return slotAndLeft >> 1; }
    std::int32_t triangle() const { return static_cast<std::int32_t>(slotAndLeft / 6); }
    bool onLeft() const { return (slotAndLeft & 1) != 0; }
};

inline Side sideOfSlot(const MeshView& mesh, const std::vector<bool>& clockwise,
                       const std::int64_t slot)
{
    const DirectedEdge d = edgeOfSlot(mesh, clockwise, slot);
    return {std::min(d.from, d.to), std::max(d.from, d.to),
            slot * 2 + (d.from < d.to ? 1 : 0)};
}

/// Sorts a short run by (high end, slot) in place; runs are a vertex's few
/// sides, so insertion sort, except for a vertex with very many (a fan).
inline void sortRun(std::vector<Side>::iterator first, std::vector<Side>::iterator last)
{
    const auto before = [](const Side& a, const Side& b)
    { return a.high < b.high || (a.high == b.high && a.slotAndLeft < b.slotAndLeft); };
    if(last - first < 2) return;
    if(last - first > 32)
    {
        std::sort(first, last, before);
        return;
    }
    for(auto i = first + 1; i < last; ++i)
    {
        const Side s = *i;
        auto j = i;
        for(; j > first && before(s, *(j - 1)); --j)
            *j = *(j - 1);
        *j = s;
    }
}

/// Sorts the sides by their low end, keeping the order of equal ends: radix
/// passes of 11 bits, each streaming through the array. (A counting sort over
/// every vertex at once writes all over a large array; on a mesh of 1e6
/// triangles that cost most of the time.)
inline void sortByLowEnd(std::vector<Side>& sides, const std::int32_t vertexCount)
{
    constexpr int digitBits = 11;
    constexpr std::int32_t digitMask = (1 << digitBits) - 1;
    std::vector<Side> buffer = Trilace::largeVector<Side>(sides.size());
    std::vector<std::size_t> next(std::size_t(1) << digitBits);
    for(int shift = 0; shift < 31 && ((vertexCount - 1) >> shift) > 0;
        shift += digitBits)
    {
        std::fill(next.begin(), next.end(), 0);
        for(const Side& s : sides)
            ++next[static_cast<std::size_t>((s.low >> shift) & digitMask)];
        std::size_t total = 0;
        for(std::size_t& n : next)
            total += std::exchange(n, total);
        for(const Side& s : sides)
            buffer[next[static_cast<std::size_t>((s.low >> shift) & digitMask)]++] = s;
        sides.swap(buffer);
    }
}

/// Every triangle side, sorted by (low, high) end, ties by slot: by the low
/// end, then each low end's run by its high end.
inline std::vector<Side> sortedSides(const MeshView& mesh,
                                     const std::vector<bool>& clockwise)
{
    const std::int64_t slots = static_cast<std::int64_t>(mesh.triangleCount()) * 3;
    std::vector<Side> sorted;
    Trilace::reserveLarge(sorted, static_cast<std::size_t>(slots));
    for(std::int64_t slot = 0; slot < slots; ++slot)
        sorted.push_back(sideOfSlot(mesh, clockwise, slot));
    sortByLowEnd(sorted, mesh.vertexCount());
    for(auto first = sorted.begin(); first != sorted.end();)
    {
        auto last = first + 1;
        while(last != sorted.end() && last->low == first->low)
            ++last;
        sortRun(first, last);
        first = last;
    }
    return sorted;
}

inline void refuseRepeatedCorner(const MeshView& mesh, const std::int32_t t)
{
    for(int k = 0; k < 3; ++k)
        if(mesh.corner(t, k) == mesh.corner(t, (k + 1) % 3))
            throw InputError("triangle " + vertexName(t) +
                             " of 'meshTriangles' has vertex " +
                             vertexName(mesh.corner(t, k)) +
                             " twice; a triangle needs three different corners");
}

inline void refuseCrowdedEdge(const MeshEdge& e,
                              const std::vector<std::int32_t>& sharing)
{
    std::string rows;
    for(std::size_t i = 0; i < sharing.size(); ++i)
        rows += (i ? ", " : "") + vertexName(sharing[i]);
    throw InputError("the edge between vertices " + vertexName(e.from) + " and " +
                     vertexName(e.to) + " is shared by " +
                     std::to_string(sharing.size()) + " triangles (rows " + rows +
                     "); in a valid mesh at most two triangles share an edge");
}

inline void refuseSameSide(const MeshEdge& e, const std::int32_t t1,
                           const std::int32_t t2)
{
    throw InputError(
        "triangles " + vertexName(t1) + " and " + vertexName(t2) +
        " lie on the same side of the edge between vertices " + vertexName(e.from) +
        " and " + vertexName(e.to) +
        ": they overlap; in a valid mesh they would lie on opposite sides");
}

} // namespace detail

/// Builds the edges and the triangles across them. Refuses a triangle with a
/// repeated corner, an edge shared by more than two triangles, and two
/// triangles on the same side of their shared edge (they overlap).
/// checkMesh() must have accepted the mesh.
inline Topology buildTopology(const MeshView& mesh)
{
    const std::int32_t m = mesh.triangleCount();
    Topology topo;
    topo.clockwise.resize(static_cast<std::size_t>(m));
    for(std::int32_t t = 0; t < m; ++t)
    {
        detail::refuseRepeatedCorner(mesh, t);
        topo.clockwise[static_cast<std::size_t>(t)] = detail::isClockwise(mesh, t);
    }
    const std::vector<detail::Side> sides = detail::sortedSides(mesh, topo.clockwise);

    topo.across = Trilace::largeVector(sides.size(), noTriangle);
    Trilace::reserveLarge(topo.edges, sides.size() / 2 + 2);
    std::vector<std::int32_t> sharing;
    for(std::size_t i = 0; i < sides.size();)
    {
        MeshEdge e{sides[i].low, sides[i].high, noTriangle, noTriangle};
        std::size_t j = i + 1;
        while(j < sides.size() && sides[j].low == e.from && sides[j].high == e.to)
            ++j;
        if(j - i > 2)
        {
            sharing.clear();
            for(std::size_t r = i; r < j; ++r)
                sharing.push_back(sides[r].triangle());
            detail::refuseCrowdedEdge(e, sharing);
        }
        for(std::size_t r = i; r < j; ++r)
        {
            const std::int32_t t = sides[r].triangle();
            std::int32_t& side = sides[r].onLeft() ? e.left : e.right;
            if(side != noTriangle) detail::refuseSameSide(e, side, t);
            side = t;
        }
        if(j - i == 2)
        {
            topo.across[static_cast<std::size_t>(sides[i].slot())] =
                sides[i + 1].triangle();
            topo.across[static_cast<std::size_t>(sides[i + 1].slot())] =
                sides[i].triangle();
        }
        topo.edges.push_back(e);
        i = j;
    }
    return topo;
}

/// Row of `edges` (sorted by from, then to) joining vertices a and b, or -1.
inline std::int64_t findEdge(const std::vector<MeshEdge>& edges, std::int32_t a,
                             std::int32_t b)
{
    if(a > b) std::swap(a, b);
    const auto it = std::lower_bound(edges.begin(), edges.end(), MeshEdge{a, b, 0, 0},
                                     [](const MeshEdge& x, const MeshEdge& y) {
                                         return x.from < y.from ||
                                                (x.from == y.from && x.to < y.to);
                                     });
    if(it == edges.end() || it->from != a || it->to != b) return -1;
    return it - edges.begin();
}

// ---- boundary rings ---------------------------------------------------------

/// A closed ring of 0-based vertex rows (first vertex not repeated), and the
/// edge-connected piece of the mesh whose triangles it bounds.
struct Ring
{
    std::vector<std::int32_t> vertices;
    std::int32_t piece;
    double signedArea;
};

namespace detail
{

/// Edge-connected pieces of the mesh: a label per triangle, by union-find.
inline std::vector<std::int32_t> pieceLabels(const Topology& topo, const std::int32_t m)
{
    std::vector<std::int32_t> parent(static_cast<std::size_t>(m));
    for(std::int32_t t = 0; t < m; ++t)
        parent[static_cast<std::size_t>(t)] = t;
    const auto root = [&](std::int32_t t)
    {
        while(parent[static_cast<std::size_t>(t)] != t)
        {
            parent[static_cast<std::size_t>(t)] =
                parent[static_cast<std::size_t>(parent[static_cast<std::size_t>(t)])];
            t = parent[static_cast<std::size_t>(t)];
        }
        return t;
    };
    for(const MeshEdge& e : topo.edges)
        if(e.left != noTriangle && e.right != noTriangle)
        {
            const std::int32_t a = root(e.left), b = root(e.right);
            parent[static_cast<std::size_t>(std::max(a, b))] = std::min(a, b);
        }
    std::vector<std::int32_t> label(static_cast<std::size_t>(m), -1);
    std::int32_t count = 0;
    for(std::int32_t t = 0; t < m; ++t)
    {
        const std::int32_t r = root(t);
        if(label[static_cast<std::size_t>(r)] < 0)
            label[static_cast<std::size_t>(r)] = count++;
        label[static_cast<std::size_t>(t)] = label[static_cast<std::size_t>(r)];
    }
    return label;
}

/// Slot (3 t + k) of triangle t whose edge, read counter-clockwise, starts at v.
inline std::int64_t slotLeaving(const MeshView& mesh, const Topology& topo,
                                const std::int32_t t, const std::int32_t v)
{
    for(int k = 0; k < 3; ++k)
    {
        const std::int64_t s = std::int64_t(t) * 3 + k;
        if(edgeOfSlot(mesh, topo.clockwise, s).from == v) return s;
    }
    return -1;
}

/// Splits a closed walk at every vertex it visits twice, so that each ring is
/// simple; rings touching at one vertex come apart there.
inline void splitAtRepeats(const std::vector<std::int32_t>& walk,
                           std::vector<std::int32_t>& positionOf,
                           std::vector<std::vector<std::int32_t>>& rings)
{
    std::vector<std::int32_t> stack;
    for(const std::int32_t v : walk)
    {
        const std::int32_t seen = positionOf[static_cast<std::size_t>(v)];
        if(seen >= 0)
        {
            rings.emplace_back(stack.begin() + seen, stack.end());
            for(auto it = stack.begin() + seen; it != stack.end(); ++it)
                positionOf[static_cast<std::size_t>(*it)] = -1;
            stack.resize(static_cast<std::size_t>(seen));
        }
        positionOf[static_cast<std::size_t>(v)] =
            static_cast<std::int32_t>(stack.size());
        stack.push_back(v);
    }
    for(const std::int32_t v : stack)
        positionOf[static_cast<std::size_t>(v)] = -1;
    if(!stack.empty()) rings.push_back(stack);
}

inline double ringArea(const MeshView& mesh, const std::vector<std::int32_t>& ring)
{
    double twice = 0;
    const double x0 = mesh.x(ring[0]), y0 = mesh.y(ring[0]);
    for(std::size_t i = 1; i + 1 < ring.size(); ++i)
        twice += (mesh.x(ring[i]) - x0) * (mesh.y(ring[i + 1]) - y0) -
                 (mesh.x(ring[i + 1]) - x0) * (mesh.y(ring[i]) - y0);
    return twice / 2;
}

} // namespace detail

/// The boundary of the union of the triangles: outer rings counter-clockwise,
/// hole rings clockwise, each simple and starting at its lowest vertex row,
/// ordered by that vertex.
inline std::vector<Ring> boundaryRings(const MeshView& mesh, const Topology& topo)
{
    const std::int32_t m = mesh.triangleCount();
    const std::vector<std::int32_t> piece = detail::pieceLabels(topo, m);
    std::vector<bool> walked(topo.across.size(), false);
    std::vector<std::int32_t> positionOf(static_cast<std::size_t>(mesh.vertexCount()),
                                         -1);
    std::vector<Ring> rings;
    std::vector<std::int32_t> walk;
    std::vector<std::vector<std::int32_t>> simple;
    for(std::size_t start = 0; start < topo.across.size(); ++start)
    {
        if(topo.across[start] != noTriangle || walked[start]) continue;
        walk.clear();
        std::int64_t s = static_cast<std::int64_t>(start);
        // Each boundary slot is walked once; the bound guards corrupt input.
        for(std::size_t steps = 0;
            !walked[static_cast<std::size_t>(s)] && steps <= topo.across.size();
            ++steps)
        {
            walked[static_cast<std::size_t>(s)] = true;
            const detail::DirectedEdge d = detail::edgeOfSlot(mesh, topo.clockwise, s);
            walk.push_back(d.from);
            // Turn about d.to through the triangles around it to the next
            // boundary edge of the same fan.
            std::int32_t t = static_cast<std::int32_t>(s / 3);
            std::int64_t next = detail::slotLeaving(mesh, topo, t, d.to);
            for(std::size_t turns = 0;
                topo.across[static_cast<std::size_t>(next)] != noTriangle &&
                turns <= static_cast<std::size_t>(m);
                ++turns)
            {
                t = topo.across[static_cast<std::size_t>(next)];
                next = detail::slotLeaving(mesh, topo, t, d.to);
            }
            s = next;
        }
        simple.clear();
        detail::splitAtRepeats(walk, positionOf, simple);
        const std::int32_t label = piece[start / 3];
        for(std::vector<std::int32_t>& r : simple)
        {
            if(r.size() < 3) continue;
            std::rotate(r.begin(), std::min_element(r.begin(), r.end()), r.end());
            rings.push_back(Ring{std::move(r), label, 0});
            rings.back().signedArea = detail::ringArea(mesh, rings.back().vertices);
        }
    }
    std::sort(rings.begin(), rings.end(),
              [](const Ring& a, const Ring& b)
              {
                  return a.vertices[0] < b.vertices[0] ||
                         (a.vertices[0] == b.vertices[0] &&
                          a.vertices[1] < b.vertices[1]);
              });
    return rings;
}

} // namespace MeshKit

#endif
