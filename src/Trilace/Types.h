// Basic value types of the triangulation engine: points, boxes, indices,
// edges, triangles, and the small geometric helpers built on the predicates.
#ifndef TRILACE_TYPES_H
#define TRILACE_TYPES_H

#include "FlatSet.h"
#include "HugePages.h"
#include "Predicates.h"

#include <algorithm>
#include <cfloat>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace Trilace
{

/// A point or vector in the plane.
template <typename T>
struct V2d
{
    T x;
    T y;

    static V2d make(const T x, const T y)
    {
        V2d out = {x, y};
        return out;
    }
};

template <typename T>
const T& getX_V2d(const V2d<T>& v)
{
    return v.x;
}

template <typename T>
const T& getY_V2d(const V2d<T>& v)
{
    return v.y;
}

/// Axis-aligned box; an empty box has min above max so any point envelops it.
template <typename T>
struct Box2d
{
    V2d<T> min;
    V2d<T> max;

    static Box2d empty()
    {
        Box2d b;
        b.min = V2d<T>::make(DBL_MAX, DBL_MAX);
        b.max = V2d<T>::make(-DBL_MAX, -DBL_MAX);
        return b;
    }

    void envelopPoint(const T x, const T y)
    {
        min.x = x < min.x ? x : min.x;
        min.y = y < min.y ? y : min.y;
        max.x = x > max.x ? x : max.x;
        max.y = y > max.y ? y : max.y;
    }
};

template <typename T, typename TIt, typename TGetX, typename TGetY>
Box2d<T> envelopBox(TIt first, TIt last, TGetX getX, TGetY getY)
{
    Box2d<T> box = Box2d<T>::empty();
    for(; first != last; ++first)
        box.envelopPoint(getX(*first), getY(*first));
    return box;
}

typedef std::uint32_t VertexIndex;
typedef std::uint32_t TriangleIndex;
typedef std::vector<VertexIndex> VertexIndexVec;
typedef std::vector<TriangleIndex> TriangleIndexVec;

const VertexIndex noVertex = 0xFFFFFFFFu;
const TriangleIndex noTriangle = 0xFFFFFFFFu;

/// Undirected edge; the smaller vertex index is always stored first.
class Edge
{
public:
    Edge(const VertexIndex a, const VertexIndex b)
        : m_v1(a < b ? a : b), m_v2(a < b ? b : a)
    {
    }
    VertexIndex v1() const { return m_v1; }
    VertexIndex v2() const { return m_v2; }
    bool operator==(const Edge& o) const { return m_v1 == o.m_v1 && m_v2 == o.m_v2; }
    bool operator!=(const Edge& o) const { return !(*this == o); }

private:
    VertexIndex m_v1;
    VertexIndex m_v2;
};

inline VertexIndex edge_get_v1(const Edge& e)
{
    return e.v1();
}

inline VertexIndex edge_get_v2(const Edge& e)
{
    return e.v2();
}

inline std::uint64_t hashEdge(const Edge& e)
{
    std::uint64_t h = std::uint64_t(e.v1()) + 0x9e3779b9u;
    h ^= std::uint64_t(e.v2()) + 0x9e3779b9u + (h << 6) + (h >> 2);
    return h;
}

typedef std::vector<Edge> EdgeVec;

} // namespace Trilace

namespace std
{
template <>
struct hash<Trilace::Edge>
{
    size_t operator()(const Trilace::Edge& e) const
    {
        return static_cast<size_t>(Trilace::hashEdge(e));
    }
};
} // namespace std

namespace Trilace
{

namespace detail
{

/// Hashing for the flat sets: Fibonacci multiplication spreads consecutive
/// indices over the table (the set keeps the hash's high bits).
struct TriangleIndexSetTraits
{
    static const std::size_t slotsPerKey = 2;
    static TriangleIndex marker() { return noTriangle; }
    static bool isMarker(const TriangleIndex t) { return t == noTriangle; }
    static std::uint64_t hash(const TriangleIndex t)
    {
        return std::uint64_t(t) * 0x9e3779b97f4a7c15ull;
    }
};

struct EdgeSetTraits
{
    static const std::size_t slotsPerKey = 2;
    static Edge marker() { return Edge(noVertex, noVertex); }
    static bool isMarker(const Edge& e)
    {
        return e.v1() == noVertex && e.v2() == noVertex;
    }
    static std::uint64_t hash(const Edge& e)
    {
        std::uint64_t h =
            (std::uint64_t(e.v1()) << 32 | e.v2()) * 0x9e3779b97f4a7c15ull;
        h ^= h >> 32;
        return h * 0xd6e8feb86659fd93ull;
    }
};

} // namespace detail

/// A set of edges that also keeps, per vertex, whether an edge stored in it
/// ever ended there. Most lookups ask about edges of vertices that no stored
/// edge touches (refinement vertices inside the domain, say), and those are
/// answered from the two flags without hashing. The flags are not cleared by
/// `erase`: they only have to hold for every stored edge.
class EdgeSet
{
public:
    typedef FlatSet<Edge, detail::EdgeSetTraits> Edges;
    typedef Edge value_type;
    typedef Edge key_type;
    typedef Edges::const_iterator const_iterator;
    typedef Edges::const_iterator iterator;

    EdgeSet() {}
    EdgeSet(std::initializer_list<Edge> edges) { insert(edges.begin(), edges.end()); }
    template <typename TIt>
    EdgeSet(TIt first, TIt last)
    {
        insert(first, last);
    }

    const_iterator begin() const { return m_edges.begin(); }
    const_iterator end() const { return m_edges.end(); }
    std::size_t size() const { return m_edges.size(); }
    bool empty() const { return m_edges.empty(); }

    std::size_t count(const Edge& e) const
    {
        return mayContain(e) ? m_edges.count(e) : 0;
    }
    const_iterator find(const Edge& e) const
    {
        return mayContain(e) ? m_edges.find(e) : m_edges.end();
    }
    std::pair<const_iterator, bool> insert(const Edge& e)
    {
        if(!detail::EdgeSetTraits::isMarker(e))
        {
            // Grown by doubling: edges come in with rising vertex numbers,
            // and a resize by one for each would cost a call per edge.
            if(e.v2() >= m_touched.size())
                m_touched.resize(
                    std::max(std::size_t(e.v2()) + 1, 2 * m_touched.size()), 0);
            m_touched[e.v1()] = 1;
            m_touched[e.v2()] = 1;
        }
        return m_edges.insert(e);
    }
    template <typename TIt>
    void insert(TIt first, TIt last)
    {
        for(; first != last; ++first)
            insert(*first);
    }
    std::size_t erase(const Edge& e) { return m_edges.erase(e); }
    TRILACE_PREFETCHING void prefetchHome(const Edge& e) const
    {
        m_edges.prefetchHome(e);
    }
    void reserve(const std::size_t n) { m_edges.reserve(n); }
    void clear()
    {
        m_edges.clear();
        std::vector<std::uint8_t>().swap(m_touched);
    }
    void swap(EdgeSet& o)
    {
        m_edges.swap(o.m_edges);
        m_touched.swap(o.m_touched);
    }
    /// False only when no stored edge ends at v.
    bool mayTouch(const VertexIndex v) const
    {
        return v < m_touched.size() && m_touched[v];
    }
    bool operator==(const EdgeSet& o) const { return m_edges == o.m_edges; }
    bool operator!=(const EdgeSet& o) const { return !(*this == o); }

private:
    bool mayContain(const Edge& e) const
    {
        return (e.v2() < m_touched.size() && m_touched[e.v1()] && m_touched[e.v2()]) ||
               detail::EdgeSetTraits::isMarker(e);
    }

    Edges m_edges;
    std::vector<std::uint8_t> m_touched; ///< per vertex: an edge ended there
};

typedef EdgeSet EdgeUSet;
typedef FlatSet<TriangleIndex, detail::TriangleIndexSetTraits> TriangleIndexSet;

/// A set of triangle indices held as a flag per triangle, growing as larger
/// indices go in, with noTriangle kept apart as the hash set keeps its marker
/// key. For sets that cover much of the mesh and are only asked about
/// triangle by triangle (the triangles a pipeline discards): no hashing, and
/// passes over every triangle read the flags as they are.
class TriangleFlags
{
public:
    TriangleFlags() {}
    /// Nonzero flags are in the set.
    explicit TriangleFlags(std::vector<char> flags) : m_flags(std::move(flags))
    {
        for(char& f : m_flags)
        {
            f = f != 0 ? 1 : 0;
            m_size += std::size_t(f);
        }
    }
    /// Flags for `count` triangles (more if the set holds larger indices),
    /// sized once.
    TriangleFlags(const TriangleIndexSet& set, const std::size_t count)
    {
        std::size_t end = count;
        for(const TriangleIndex iT : set)
            if(iT != noTriangle) end = std::max(end, std::size_t(iT) + 1);
        m_flags = largeVector<char>(end, 0);
        for(const TriangleIndex iT : set)
            insert(iT);
    }

    std::size_t count(const TriangleIndex iT) const
    {
        if(iT == noTriangle) return m_hasNoTriangle ? 1 : 0;
        return iT < m_flags.size() && m_flags[iT] ? 1 : 0;
    }
    void insert(const TriangleIndex iT)
    {
        if(iT == noTriangle)
        {
            m_size += m_hasNoTriangle ? 0 : 1;
            m_hasNoTriangle = true;
            return;
        }
        // Grown by doubling: refinement appends triangles one split at a time.
        if(iT >= m_flags.size())
            m_flags.resize(std::max(std::size_t(iT) + 1, 2 * m_flags.size()), 0);
        if(m_flags[iT]) return;
        m_flags[iT] = 1;
        ++m_size;
    }
    template <typename TIt>
    void insert(TIt first, const TIt last)
    {
        for(; first != last; ++first)
            insert(*first);
    }
    void erase(const TriangleIndex iT)
    {
        if(!count(iT)) return;
        --m_size;
        if(iT == noTriangle)
            m_hasNoTriangle = false;
        else
            m_flags[iT] = 0;
    }
    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }

    /// A flag (1 or 0) for each of the first `count` triangles.
    std::vector<char> flags(const std::size_t count) const
    {
        std::vector<char> out = largeVector<char>(count, 0);
        std::copy_n(m_flags.begin(), std::min(count, m_flags.size()), out.begin());
        return out;
    }
    /// The same flags, handed over without a copy (a copy beside them
    /// raised a million-point call's peak memory by 5 MB); the set is left
    /// empty.
    std::vector<char> release(const std::size_t count)
    {
        std::vector<char> out;
        out.swap(m_flags);
        out.resize(count, 0);
        m_size = 0;
        m_hasNoTriangle = false;
        return out;
    }
    /// Calls f with each index in the set, ascending, noTriangle last.
    template <typename F>
    void forEach(F f) const
    {
        for(std::size_t i = 0; i < m_flags.size(); ++i)
            if(m_flags[i]) f(TriangleIndex(i));
        if(m_hasNoTriangle) f(noTriangle);
    }
    TriangleIndexSet toSet() const
    {
        TriangleIndexSet set;
        set.reserve(m_size);
        forEach([&set](const TriangleIndex iT) { set.insert(iT); });
        return set;
    }

private:
    std::vector<char> m_flags;
    std::size_t m_size = 0;
    bool m_hasNoTriangle = false;
};

/// Mesh triangle.
///
/// `vertices` are counter-clockwise; `neighbors[i]` is the triangle across the
/// edge vertices[i] -> vertices[(i + 1) % 3], or noTriangle on the hull.
struct Triangle
{
    VertexIndex vertices[3];
    TriangleIndex neighbors[3];

    static Triangle make(const VertexIndex a, const VertexIndex b, const VertexIndex c,
                         const TriangleIndex na, const TriangleIndex nb,
                         const TriangleIndex nc)
    {
        Triangle t = {{a, b, c}, {na, nb, nc}};
        return t;
    }

    bool containsVertex(const VertexIndex v) const
    {
        return vertices[0] == v || vertices[1] == v || vertices[2] == v;
    }

    /// Slot of vertex v (callers guarantee v is a corner).
    int vertexSlot(const VertexIndex v) const
    {
        return vertices[0] == v ? 0 : (vertices[1] == v ? 1 : 2);
    }

    /// Slot of neighbour t (callers guarantee t is a neighbour).
    int neighborSlot(const TriangleIndex t) const
    {
        return neighbors[0] == t ? 0 : (neighbors[1] == t ? 1 : 2);
    }

    void replaceNeighbor(const TriangleIndex oldT, const TriangleIndex newT)
    {
        neighbors[neighborSlot(oldT)] = newT;
    }

    /// Slot of the neighbour across edge (p, q): the edge-slot rule.
    int edgeSlot(const VertexIndex p, const VertexIndex q) const
    {
        if(vertices[0] == p || vertices[0] == q)
        {
            const VertexIndex other = vertices[0] == p ? q : p;
            return vertices[1] == other ? 0 : 2;
        }
        return 1;
    }
};

typedef std::vector<Triangle> TriangleVec;

inline int ccw(const int i)
{
    return (i + 1) % 3;
}

inline int cw(const int i)
{
    return (i + 2) % 3;
}

/// Location of a point relative to a counter-clockwise triangle. The on-edge
/// values minus 2 are the index of the edge (and of the neighbour across it).
struct PtTriLocation
{
    enum Enum
    {
        Inside = 0,
        Outside = 1,
        OnEdge12 = 2,
        OnEdge23 = 3,
        OnEdge31 = 4,
        OnVertex = 5,
    };
};

inline bool isOnEdge(const PtTriLocation::Enum loc)
{
    return loc == PtTriLocation::OnEdge12 || loc == PtTriLocation::OnEdge23 ||
           loc == PtTriLocation::OnEdge31;
}

inline int edgeNeighborIndex(const PtTriLocation::Enum loc)
{
    return static_cast<int>(loc) - 2;
}

/// Where a walk towards a point ended: the triangle (noTriangle beyond the
/// hull) and where the point lies in it (Outside then).
struct WalkEnd
{
    TriangleIndex triangle;
    PtTriLocation::Enum location;
};

/// Sign class of an orientation value: NaN and zero count as "on the line".
inline int signClass(const double o)
{
    return o > 0 ? 1 : (o < 0 ? -1 : 0);
}

/// orient2d of (v1, v2, p): positive when p is left of the directed line v1->v2.
template <typename T>
T pointLineOrientation(const V2d<T>& p, const V2d<T>& v1, const V2d<T>& v2)
{
    return predicates::orient2d(v1.x, v1.y, v2.x, v2.y, p.x, p.y);
}

/// Where a point lies in a triangle, from its orientations against the three
/// sides v1-v2, v2-v3 and v3-v1.
template <typename T>
PtTriLocation::Enum locationFromOrientations(const T o1, const T o2, const T o3)
{
    if(o1 < 0 || o2 < 0 || o3 < 0) return PtTriLocation::Outside;
    // NaN is neither > 0 nor < 0, so it counts as a zero here.
    const bool z1 = !(o1 > 0), z2 = !(o2 > 0), z3 = !(o3 > 0);
    const int zeros = int(z1) + int(z2) + int(z3);
    if(zeros == 0) return PtTriLocation::Inside;
    if(zeros >= 2) return PtTriLocation::OnVertex;
    if(z1) return PtTriLocation::OnEdge12;
    if(z2) return PtTriLocation::OnEdge23;
    return PtTriLocation::OnEdge31;
}

template <typename T>
PtTriLocation::Enum locatePointTriangle(const V2d<T>& p, const V2d<T>& v1,
                                        const V2d<T>& v2, const V2d<T>& v3)
{
    const T o1 = pointLineOrientation(p, v1, v2);
    if(o1 < 0) return PtTriLocation::Outside;
    const T o2 = pointLineOrientation(p, v2, v3);
    if(o2 < 0) return PtTriLocation::Outside;
    return locationFromOrientations(o1, o2, pointLineOrientation(p, v3, v1));
}

namespace detail
{

/// SplitMix64: a tiny deterministic generator; every user starts at state 0.
class SplitMix64
{
public:
    SplitMix64() : m_state(0) {}
    std::uint64_t operator()()
    {
        std::uint64_t z = (m_state += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }

private:
    std::uint64_t m_state;
};

/// Intersection point of the lines of two crossing segments. Each coordinate is
/// interpolated along the segment that spans less of it, for accuracy.
template <typename T>
V2d<T> intersectionPosition(const V2d<T>& p1, const V2d<T>& p2, const V2d<T>& q1,
                            const V2d<T>& q2)
{
    const T a1 = predicates::orient2d(q1.x, q1.y, q2.x, q2.y, p1.x, p1.y);
    const T a2 = predicates::orient2d(q1.x, q1.y, q2.x, q2.y, p2.x, p2.y);
    const T tp = a1 / (a1 - a2);
    const T b1 = predicates::orient2d(p1.x, p1.y, p2.x, p2.y, q1.x, q1.y);
    const T b2 = predicates::orient2d(p1.x, p1.y, p2.x, p2.y, q2.x, q2.y);
    const T tq = b1 / (b1 - b2);
    const auto absT = [](const T v) { return v < 0 ? -v : v; };
    V2d<T> out;
    out.x = absT(q1.x - q2.x) > absT(p1.x - p2.x) ? (1 - tp) * p1.x + tp * p2.x
                                                  : (1 - tq) * q1.x + tq * q2.x;
    out.y = absT(q1.y - q2.y) > absT(p1.y - p2.y) ? (1 - tp) * p1.y + tp * p2.y
                                                  : (1 - tq) * q1.y + tq * q2.y;
    return out;
}

} // namespace detail

} // namespace Trilace

#endif
