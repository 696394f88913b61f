// Delaunay refinement by area and angle.
//
// A bad triangle (one failing the criterion) gets a vertex at its
// circumcentre, unless that point would encroach upon a fixed edge (lie
// strictly inside the edge's diametral circle); then the encroached edges are
// split instead and the triangle is looked at again later. Edges next to a
// sharp corner between fixed edges are split at power-of-two distances from
// the corner so that the pieces around the corner stay on concentric shells
// and do not keep encroaching upon each other.
//
// Nothing here throws except the finalized checks; whatever cannot be refined
// is counted in `Unrefined` instead.
#ifndef TRILACE_REFINEMENT_H
#define TRILACE_REFINEMENT_H

#include "HugePages.h"
#include "Limits.h"
#include "Triangulation.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace Trilace
{

namespace detail
{

/// The refinement pass reports progress after this many new vertices.
const std::size_t refinementProgressInterval = 4096;

/// A rejected circumcentre this close to a fixed edge, relative to its length,
/// counts as on it (2^-20).
const double nearEdgeFraction = 1.0 / 1048576;

/// Two vertices whose distances from a sharp corner differ by at most this
/// fraction lie on one shell: shell splits put them at equal distances but
/// for rounding.
const double sameShellFraction = 1e-6;

/// An off-centre lies this fraction of the way to where the triangle over the
/// shortest edge would meet the angle bound exactly: a little nearer, so that
/// the new triangle clears the bound rather than ties it and is not refined
/// again.
const double offCentreFraction = 0.98;

/// The clearance, relative to the bad triangle's shortest edge, that a split
/// declined at a sharp corner gets when its triangle is tried once more at
/// the end of an angle pass.
const double retryClearanceFraction = 0.92;

template <typename T>
T pointDistance(const V2d<T>& a, const V2d<T>& b)
{
    const T dx = b.x - a.x, dy = b.y - a.y;
    return std::sqrt(dx * dx + dy * dy);
}

/// The corner of t that is neither a nor b (two of its corners).
inline VertexIndex cornerOtherThan(const Triangle& t, const VertexIndex a,
                                   const VertexIndex b)
{
    for(const VertexIndex v : t.vertices)
        if(v != a && v != b) return v;
    return noVertex;
}

/// Whether two edges leaving a corner along a and b meet at under 60
/// degrees: the cosine of their angle is above one half.
template <typename T>
bool meetsUnder60Degrees(const V2d<T>& a, const V2d<T>& b)
{
    const T dot = a.x * b.x + a.y * b.y;
    return dot > 0 && 2 * dot > std::sqrt(a.x * a.x + a.y * a.y) *
                                    std::sqrt(b.x * b.x + b.y * b.y);
}

/// Whether u and v lie on one shell around corner c: shell splits put them
/// at equal distances from it but for rounding.
template <typename T>
bool onOneShell(const V2d<T>& c, const V2d<T>& u, const V2d<T>& v)
{
    const T du = pointDistance(c, u);
    const T dv = pointDistance(c, v);
    return std::abs(du - dv) <= T(sameShellFraction) * std::max(du, dv);
}

template <typename T>
T squaredPointDistance(const V2d<T>& a, const V2d<T>& b)
{
    const T dx = b.x - a.x, dy = b.y - a.y;
    return dx * dx + dy * dy;
}

/// Twice the signed area of triangle p0, p1, p2 (positive when ccw).
template <typename T>
T doubleSignedArea(const V2d<T>& p0, const V2d<T>& p1, const V2d<T>& p2)
{
    return predicates::orient2d(p1.x, p1.y, p2.x, p2.y, p0.x, p0.y);
}

template <typename T>
bool isInsideDiametralCircle(const V2d<T>& a, const V2d<T>& b, const V2d<T>& p)
{
    return predicates::indiamcircle(a.x, a.y, b.x, b.y, p.x, p.y) > 0;
}

/// Circumcentre, computed relative to p2 to keep the numbers small.
template <typename T>
V2d<T> circumcentre(const V2d<T>& p0, const V2d<T>& p1, const V2d<T>& p2)
{
    const V2d<T> b = V2d<T>::make(p0.x - p2.x, p0.y - p2.y);
    const V2d<T> d = V2d<T>::make(p1.x - p2.x, p1.y - p2.y);
    const T bb = b.x * b.x + b.y * b.y;
    const T dd = d.x * d.x + d.y * d.y;
    const T denominator = 2 * doubleSignedArea(p0, p1, p2);
    return V2d<T>::make(p2.x + (d.y * bb - b.y * dd) / denominator,
                        p2.y + (b.x * dd - d.x * bb) / denominator);
}

/// The off-centre of triangle p0, p1, p2 with circumcentre c: the point on
/// the perpendicular bisector of the shortest edge, on c's side, from which
/// that edge is seen at (a little over) `angle`, if it is nearer the edge than
/// c; else c. It goes in at least as far from every vertex as the edge is
/// long: nearer than that would lie in the triangle's empty circumcircle, or
/// beyond the edge's line, farther than that from the edge.
template <typename T>
V2d<T> offCentre(const V2d<T>& p0, const V2d<T>& p1, const V2d<T>& p2, const V2d<T>& c,
                 const T angle)
{
    const T s01 = squaredPointDistance(p0, p1);
    const T s12 = squaredPointDistance(p1, p2);
    const T s20 = squaredPointDistance(p2, p0);
    const V2d<T>* a = &p0;
    const V2d<T>* b = &p1;
    T shortest = s01;
    if(s12 < shortest) a = &p1, b = &p2, shortest = s12;
    if(s20 < shortest) a = &p2, b = &p0, shortest = s20;
    const V2d<T> m = V2d<T>::make(T(0.5) * (a->x + b->x), T(0.5) * (a->y + b->y));
    const T toCentre = pointDistance(m, c);
    const T toOffCentre =
        T(offCentreFraction) * T(0.5) * std::sqrt(shortest) / std::tan(T(0.5) * angle);
    if(!(toOffCentre < toCentre)) return c;
    const T f = toOffCentre / toCentre;
    return V2d<T>::make(m.x + f * (c.x - m.x), m.y + f * (c.y - m.y));
}

/// The largest power of two not above two thirds of `length`: the distance from
/// a sharp corner at which an edge piece running away from it is split.
template <typename T>
T powerOfTwoSplitDistance(const T length)
{
    const T half = T(0.5) * length;
    T f = 1;
    while(f < half)
        f *= 2;
    while(T(0.75) * f > half)
        f *= T(0.5);
    return f;
}

/// Calls visit(iT) for every triangle around vertex iV, turning from
/// vertexTriangle[iV] across the edge from iV to the next corner each time.
template <typename TVisit>
void visitTrianglesAroundVertex(const TriangleVec& triangles, const TriangleIndex start,
                                const VertexIndex iV, TVisit visit)
{
    TriangleIndex iT = start;
    do
    {
        visit(iT);
        const Triangle& t = triangles[iT];
        iT = t.neighbors[t.vertexSlot(iV)];
    } while(iT != start && iT != noTriangle); // the fan is closed; be safe anyway
}

inline bool containsEdge(const EdgeVec& edges, const Edge& e)
{
    return std::find(edges.begin(), edges.end(), e) != edges.end();
}

/// Where a point c that nearly lies on a segment a-b falls on it.
template <typename T>
struct NearEdgePoint
{
    bool onEdge;  ///< c is within `fraction` of the length from the line
    bool atEnd;   ///< ... and its foot within that distance of a or b
    V2d<T> point; ///< the foot of c on a-b, when onEdge and not atEnd
};

template <typename T>
NearEdgePoint<T> nearEdgePoint(const V2d<T>& a, const V2d<T>& b, const V2d<T>& c,
                               const T fraction)
{
    NearEdgePoint<T> out = {false, false, a};
    const T dx = b.x - a.x, dy = b.y - a.y;
    const T lengthSquared = dx * dx + dy * dy;
    const T cross = predicates::orient2d(a.x, a.y, b.x, b.y, c.x, c.y);
    // |cross| / |ab| is c's distance from the line.
    if(!(std::abs(cross) <= fraction * lengthSquared)) return out;
    out.onEdge = true;
    const T t = ((c.x - a.x) * dx + (c.y - a.y) * dy) / lengthSquared;
    if(!(t > fraction && t < 1 - fraction))
    {
        out.atEnd = true;
        return out;
    }
    out.point = cross == 0 ? c : V2d<T>::make(a.x + t * dx, a.y + t * dy);
    return out;
}

/// How many triangles ahead of its test a scan asks for corners.
const TriangleIndex cornerPrefetchDistance = 8;

/// Asks the cache for the corners of triangle iT, if there is one, for a scan
/// that takes the triangles in index order and will test iT a few steps
/// later: the triangles come in order, their corners from anywhere in the
/// vertex array, and each test would otherwise wait for them. (The first
/// vertex stands in for a corner out of range.)
template <typename T>
TRILACE_PREFETCHING void prefetchCorners(const TriangleVec& triangles,
                                         const std::vector<V2d<T>>& vertices,
                                         const std::size_t iT)
{
    if(iT >= triangles.size()) return;
    for(const VertexIndex v : triangles[iT].vertices)
        prefetch(vertices.data() + (v < vertices.size() ? v : 0));
}

/// Asks for the three neighbours of t (the first triangle standing in for a
/// missing one).
TRILACE_PREFETCHING void prefetchNeighbours(const TriangleVec& triangles,
                                            const Triangle& t)
{
    for(const TriangleIndex iN : t.neighbors)
        prefetch(triangles.data() + (iN == noTriangle ? 0 : iN));
}

/// How far behind the front of a refinement queue the triangle, and the
/// corners of a nearer one, are asked for.
const std::size_t queuedTrianglePrefetchDistance = 8;
const std::size_t queuedCornerPrefetchDistance = 4;

/// Asks the cache for what the next pops of a refinement queue will read: the
/// queue is taken in the order its triangles were found, most of them long
/// after they were queued, so each pop would otherwise wait for its triangle,
/// then for its corners, and the walk and the cavity flood around its
/// circumcentre for its neighbours. A queued entry may be stale by the time
/// it is popped: then only the hint was wasted.
template <typename T>
TRILACE_PREFETCHING void prefetchQueued(const std::deque<TriangleIndex>& queue,
                                        const TriangleVec& triangles,
                                        const std::vector<V2d<T>>& vertices)
{
    if(queue.size() > queuedTrianglePrefetchDistance)
        prefetch(triangles.data() + queue[queuedTrianglePrefetchDistance]);
    if(queue.size() > queuedCornerPrefetchDistance)
    {
        const TriangleIndex iT = queue[queuedCornerPrefetchDistance];
        prefetchCorners(triangles, vertices, iT);
        if(iT < triangles.size()) prefetchNeighbours(triangles, triangles[iT]);
    }
}

inline bool hasSuperTriangleCorner(const Triangle& t)
{
    return isSuperTriangleVertex(t.vertices[0]) ||
           isSuperTriangleVertex(t.vertices[1]) || isSuperTriangleVertex(t.vertices[2]);
}

/// A triangle refinement may touch: off the super-triangle and not discarded.
inline bool isEligibleForRefinement(const Triangle& t, const TriangleIndex iT,
                                    const DiscardedTriangles& discarded)
{
    return !hasSuperTriangleCorner(t) && !discarded.contains(iT);
}

/*
 * The angle criterion, threshold > asin(q) with q the sine of a triangle's
 * smallest angle, without an arc sine for almost every triangle. With
 * s = sin(threshold) and the band s * (1 -+ 1e-9), a q below the band has
 * asin(q) below the threshold by about 1e-9 relative, and one above it lies
 * as far above: a million times what the arc sine's few-ulp error could undo,
 * so outside the band the comparison of q decides exactly as the arc sine
 * would. Inside the band (and for NaN, and for thresholds outside the range
 * where this margin argument holds) the arc sine decides.
 */
template <typename T>
class SmallAngleTest
{
public:
    SmallAngleTest() : SmallAngleTest(T(0)) {}
    explicit SmallAngleTest(const T threshold)
        : m_threshold(threshold),
          m_useBand(threshold >= T(1e-6) && threshold <= T(1.4)), m_below(0),
          m_above(0), m_belowSquared(0), m_aboveSquared(0)
    {
        if(!m_useBand) return;
        const T s = std::sin(threshold);
        m_below = s * (1 - T(1e-9));
        m_above = s * (1 + T(1e-9));
        m_belowSquared = m_below * m_below * (1 - T(1e-12));
        m_aboveSquared = m_above * m_above * (1 + T(1e-12));
    }
    T threshold() const { return m_threshold; }

    /*
     * The band test before any square root or division: with sine = area /
     * (sqrt(s1) * sqrt(s2)) as isRefinementNeeded forms it, area^2 below
     * m_belowSquared * s1 * s2 puts the sine below m_below (the few roundings
     * of either form are a thousand times smaller than the 1e-12 margin), and
     * above m_aboveSquared * s1 * s2 puts it above m_above. Returns 1 (below
     * the threshold), 0 (not below) or -1 (undecided: compute the sine). The
     * product stays clear of underflow and overflow, where that bound fails.
     */
    int decideFromSquares(const T area, const T s1, const T s2) const
    {
        if(!m_useBand) return -1;
        const T product = s1 * s2;
        if(!(product > T(1e-280) && product < T(1e280))) return -1;
        const T areaSquared = area * area;
        if(areaSquared < m_belowSquared * product) return 1;
        if(areaSquared > m_aboveSquared * product) return 0;
        return -1;
    }

    /// Whether threshold > asin(sine).
    bool isBelowThreshold(const T sine) const
    {
        if(m_useBand)
        {
            if(sine < m_below) return true;
            if(sine > m_above) return false;
        }
        return m_threshold > std::asin(sine);
    }

private:
    T m_threshold;
    bool m_useBand;
    T m_below;
    T m_above;
    T m_belowSquared;
    T m_aboveSquared;
};

inline void reportRefinementProgress(const std::function<void()>& progressCallback,
                                     const std::size_t verticesAdded)
{
    if(progressCallback && verticesAdded % refinementProgressInterval == 0)
        progressCallback();
}

} // namespace detail

// ---- the size criterion -----------------------------------------------------

/// A sizing field gave a value that is not a positive, finite area.
struct SizeFieldError : InputError
{
    using InputError::InputError;
};

/// The largest triangle area allowed at points, evaluated a batch at a time:
/// the caller's function may cost far more per call than a vertex insertion,
/// so refinement never asks about one triangle alone.
class SizeField
{
public:
    virtual ~SizeField() = default;
    /// values[i] = the largest area allowed at (x[i], y[i]).
    virtual void evaluate(const std::vector<double>& x, const std::vector<double>& y,
                          std::vector<double>& values) = 0;
};

/// Per-triangle size bounds, what the Size criterion refines against: an area
/// bound (which may have to be evaluated first) and a longest-edge bound. A
/// global area bound is the simplest case, one value for every triangle.
template <typename T>
class SizeBounds
{
public:
    virtual ~SizeBounds() = default;
    /// The largest area allowed for triangle iT, whose corners are `t`'s:
    /// infinity for none, NaN while it is not known (see evaluate).
    virtual T areaBound(TriangleIndex iT, const Triangle& t) const = 0;
    /// The longest edge allowed for triangle iT, infinity for none.
    virtual T edgeBound(TriangleIndex iT) const = 0;
    /// Makes the area bounds of these triangles known, in one batch.
    virtual void evaluate(const TriangleIndexVec& ids, const TriangleVec& triangles,
                          const std::vector<V2d<T>>& vertices)
    {
        (void)ids;
        (void)triangles;
        (void)vertices;
    }
    /// Triangles and vertices were renumbered (finalisation): forget what
    /// was known by triangle.
    virtual void forgetTriangles() {}

    static V2d<T> centroidOf(const V2d<T>& p0, const V2d<T>& p1, const V2d<T>& p2)
    {
        return V2d<T>::make((p0.x + p1.x + p2.x) / 3, (p0.y + p1.y + p2.y) / 3);
    }

    /// 1: too large (an edge longer than its bound, or the area above its
    /// bound), 0: not, -1: the area bound is not known yet.
    int verdict(const TriangleIndex iT, const Triangle& t, const V2d<T>& p0,
                const V2d<T>& p1, const V2d<T>& p2) const
    {
        const T edge = edgeBound(iT);
        if(edge < std::numeric_limits<T>::infinity())
        {
            const T longest = std::max(std::max(detail::squaredPointDistance(p0, p1),
                                                detail::squaredPointDistance(p1, p2)),
                                       detail::squaredPointDistance(p2, p0));
            if(longest > edge * edge) return 1;
        }
        const T area = areaBound(iT, t);
        if(std::isnan(area)) return -1;
        return area < T(0.5) * std::abs(detail::doubleSignedArea(p0, p1, p2)) ? 1 : 0;
    }
};

/// Size bounds by region: a region's own area or edge bound where it has one
/// (> 0), else the global one; the global area bound may be a sizing field,
/// evaluated at centroids in batches. A triangle's value is kept while the
/// triangle at its index keeps its corners (in order, so its centroid to the
/// bit); a triangle made anew is evaluated anew. With a pure field, a value
/// thus depends on the centroid alone, never on when it was asked for.
class RegionSizeBounds : public SizeBounds<double>
{
public:
    /// `regions` is the mesh's triangleRegions (empty: no regions), read as
    /// refinement keeps it in step. Bounds <= 0 or NaN mean none.
    RegionSizeBounds(const std::vector<std::int32_t>& regions, const double maxArea,
                     const double maxEdgeLength, std::vector<double> regionMaxArea,
                     std::vector<double> regionMaxEdgeLength,
                     std::shared_ptr<SizeField> field)
        : m_regions(regions), m_maxArea(boundOrNone(maxArea)),
          m_maxEdgeLength(boundOrNone(maxEdgeLength)),
          m_regionMaxArea(std::move(regionMaxArea)),
          m_regionMaxEdgeLength(std::move(regionMaxEdgeLength)),
          m_field(std::move(field))
    {
    }

    double areaBound(const TriangleIndex iT, const Triangle& t) const override
    {
        const double own = regionBound(m_regionMaxArea, iT);
        if(own < none()) return own;
        if(!m_field) return m_maxArea;
        if(iT < m_byTriangle.size() && m_byTriangle[iT].hasCorners(t))
            return m_byTriangle[iT].value;
        return std::numeric_limits<double>::quiet_NaN();
    }

    double edgeBound(const TriangleIndex iT) const override
    {
        const double own = regionBound(m_regionMaxEdgeLength, iT);
        return own < none() ? own : m_maxEdgeLength;
    }

    /// Whether triangle iT's area bound comes from the sizing field.
    bool usesField(const TriangleIndex iT) const
    {
        return m_field && !(regionBound(m_regionMaxArea, iT) < none());
    }

    /// One call of the field for the triangles among `ids` whose value is not
    /// known (each once).
    void evaluate(const TriangleIndexVec& ids, const TriangleVec& triangles,
                  const std::vector<V2d<double>>& vertices) override
    {
        if(!m_field) return;
        // Scratch kept between batches: each batch allocates nothing anew.
        std::vector<double>& x = m_x;
        std::vector<double>& y = m_y;
        std::vector<double>& values = m_values;
        TriangleIndexVec& asked = m_asked;
        x.clear();
        y.clear();
        asked.clear();
        for(const TriangleIndex iT : ids)
        {
            const Triangle& t = triangles[iT];
            if(!usesField(iT) || !std::isnan(areaBound(iT, t))) continue;
            if(iT >= m_byTriangle.size())
                m_byTriangle.resize(
                    std::max<std::size_t>(iT + 1, triangles.capacity()));
            ValueOfTriangle& known = m_byTriangle[iT];
            if(known.hasCorners(t)) continue; // already in this batch
            std::copy(t.vertices, t.vertices + 3, known.corners.begin());
            known.value = std::numeric_limits<double>::quiet_NaN();
            const V2d<double> c =
                centroidOf(vertices[t.vertices[0]], vertices[t.vertices[1]],
                           vertices[t.vertices[2]]);
            asked.push_back(iT);
            x.push_back(c.x);
            y.push_back(c.y);
        }
        if(x.empty()) return;
        values.assign(x.size(), 0.0);
        m_field->evaluate(x, y, values);
        ++m_batches;
        for(std::size_t i = 0; i < x.size(); ++i)
        {
            checkFieldValue(values[i], x[i], y[i]);
            m_byTriangle[asked[i]].value = values[i];
        }
    }

    void forgetTriangles() override { m_byTriangle.clear(); }

    /// How many times the field was called.
    std::size_t batches() const { return m_batches; }

private:
    struct ValueOfTriangle
    {
        std::array<VertexIndex, 3> corners = {{noVertex, noVertex, noVertex}};
        double value = 0;
        bool hasCorners(const Triangle& t) const
        {
            return corners[0] == t.vertices[0] && corners[1] == t.vertices[1] &&
                   corners[2] == t.vertices[2];
        }
    };

    static double none() { return std::numeric_limits<double>::infinity(); }
    static double boundOrNone(const double b) { return b > 0 ? b : none(); }

    double regionBound(const std::vector<double>& bounds, const TriangleIndex iT) const
    {
        if(iT >= m_regions.size()) return none();
        const std::int32_t r = m_regions[iT];
        if(r < 0 || static_cast<std::size_t>(r) >= bounds.size()) return none();
        return boundOrNone(bounds[static_cast<std::size_t>(r)]);
    }

    /// A value that is not a positive, finite area would leave refinement
    /// without an end (or without a meaning): refused, naming the point.
    static void checkFieldValue(const double value, const double x, const double y)
    {
        if(value > 0 && value < none()) return;
        char text[256];
        std::snprintf(text, sizeof text,
                      "the sizing field gave %g at the point (%.17g, %.17g); it must "
                      "give a positive, finite area at every point of the domain",
                      value, x, y);
        throw SizeFieldError(text);
    }

    const std::vector<std::int32_t>& m_regions;
    double m_maxArea;
    double m_maxEdgeLength;
    std::vector<double> m_regionMaxArea;
    std::vector<double> m_regionMaxEdgeLength;
    std::shared_ptr<SizeField> m_field;
    /// Per triangle index, the corners it had when evaluated and the value.
    std::vector<ValueOfTriangle> m_byTriangle;
    std::size_t m_batches = 0;
    std::vector<double> m_x, m_y, m_values;
    TriangleIndexVec m_asked;
};

// ---- criteria --------------------------------------------------------------

template <typename T, typename L>
bool Triangulation<T, L>::isRefinementNeeded(const Triangle& t,
                                             const RefinementCriterion::Enum criterion,
                                             const T threshold) const
{
    const V2& p0 = vertices[t.vertices[0]];
    const V2& p1 = vertices[t.vertices[1]];
    const V2& p2 = vertices[t.vertices[2]];
    const T doubleArea = std::abs(detail::doubleSignedArea(p0, p1, p2));
    switch(criterion)
    {
    case RefinementCriterion::Area:
        return threshold < T(0.5) * doubleArea;
    case RefinementCriterion::Angle:
    {
        // The smallest angle lies between the two longer edges:
        // sin(angle) = 2 * area / (product of the two longer lengths).
        // The lengths are chosen by their squares (the square root keeps
        // their order, so the same two are chosen).
        const T s01 = detail::squaredPointDistance(p0, p1);
        const T s12 = detail::squaredPointDistance(p1, p2);
        const T s20 = detail::squaredPointDistance(p2, p0);
        const T longer = std::max(s20, std::min(s01, s12));
        const T longest = std::max(s01, s12);
        if(!(m_angleTest.threshold() == threshold))
            m_angleTest = detail::SmallAngleTest<T>(threshold);
        const int quick = m_angleTest.decideFromSquares(doubleArea, longer, longest);
        if(quick >= 0) return quick == 1;
        const T longerProduct = std::sqrt(longer) * std::sqrt(longest);
        // A zero-length edge gives NaN, which compares false: not needed.
        return m_angleTest.isBelowThreshold(doubleArea / longerProduct);
    }
    default:
        return false;
    }
}

template <typename T, typename L>
int Triangulation<T, L>::refinementVerdict(const TriangleIndex iT, const Triangle& t,
                                           const RefinementCriterion::Enum criterion,
                                           const T threshold,
                                           const SizeBounds<T>* const sizeBounds) const
{
    if(criterion != RefinementCriterion::Size)
        return isRefinementNeeded(t, criterion, threshold) ? 1 : 0;
    return sizeBounds->verdict(iT, t, vertices[t.vertices[0]], vertices[t.vertices[1]],
                               vertices[t.vertices[2]]);
}

/// The slot of t's corner with the smallest angle: the one opposite the
/// shortest edge.
template <typename T, typename L>
int Triangulation<T, L>::smallestAngleCorner(const Triangle& t) const
{
    const V2& p0 = vertices[t.vertices[0]];
    const V2& p1 = vertices[t.vertices[1]];
    const V2& p2 = vertices[t.vertices[2]];
    const T s12 = detail::squaredPointDistance(p1, p2);
    const T s20 = detail::squaredPointDistance(p2, p0);
    const T s01 = detail::squaredPointDistance(p0, p1);
    return std::min(s12, s20) > s01 ? 2 : (s12 > s20 ? 1 : 0);
}

template <typename T, typename L>
bool Triangulation<T, L>::isSmallestAngleFixed(const Triangle& t) const
{
    const int corner = smallestAngleCorner(t);
    const VertexIndex c = t.vertices[corner];
    return fixedEdges.count(Edge(c, t.vertices[ccw(corner)])) &&
           fixedEdges.count(Edge(c, t.vertices[cw(corner)]));
}

/// Calls visit(a, b) for each other fixed edge (v, w) at v, with a = e's
/// other end - v and b = w - v, until visit returns true; returns whether it
/// did. Each edge at v is met once, as (v, next corner) of exactly one
/// triangle.
template <typename T, typename L>
template <typename Visit>
bool Triangulation<T, L>::anyOtherFixedEdgeAt(const VertexIndex v, const Edge& e,
                                              Visit visit) const
{
    const VertexIndex o = e.v1() == v ? e.v2() : e.v1();
    const V2 a = V2::make(vertices[o].x - vertices[v].x, vertices[o].y - vertices[v].y);
    bool found = false;
    detail::visitTrianglesAroundVertex(
        triangles, vertexTriangle[v], v,
        [&](const TriangleIndex iT)
        {
            const Triangle& t = triangles[iT];
            const VertexIndex w = t.vertices[ccw(t.vertexSlot(v))];
            const Edge other(v, w);
            if(found || other == e || !fixedEdges.count(other)) return;
            found = visit(a, V2::make(vertices[w].x - vertices[v].x,
                                      vertices[w].y - vertices[v].y));
        });
    return found;
}

template <typename T, typename L>
bool Triangulation<T, L>::hasAnotherFixedEdgeAtSmallAngle(const VertexIndex v,
                                                          const Edge& e) const
{
    return anyOtherFixedEdgeAt(v, e, detail::meetsUnder60Degrees<T>);
}

/// The cosine of the smallest angle at which another fixed edge meets e at
/// its end v (-2 if none does).
template <typename T, typename L>
T Triangulation<T, L>::largestCosineAt(const VertexIndex v, const Edge& e) const
{
    T largest = -2;
    anyOtherFixedEdgeAt(v, e,
                        [&](const V2& a, const V2& b)
                        {
                            const T lengths = std::sqrt(a.x * a.x + a.y * a.y) *
                                              std::sqrt(b.x * b.x + b.y * b.y);
                            largest =
                                std::max(largest, (a.x * b.x + a.y * b.y) / lengths);
                            return false;
                        });
    return largest;
}

// ---- sharp input corners ---------------------------------------------------
//
// Where two input edges meet at a small angle, Delaunay refinement does not
// end by itself: a vertex put on one edge encroaches upon the other, whose
// split encroaches upon the first, and the circumcentres of the thin
// triangles in the wedge between them land on the edges again, each round
// closer to the corner. Under settleSharpCorners refinement breaks that
// cycle:
//
//  - every split of an input edge with a sharp corner (under 60 degrees) at
//    an end lies on a shell around that corner, a power of two from it, the
//    first split of the whole edge included (from its sharp corner whose
//    wedge lies inside the domain, else the sharper one): the vertices on the
//    corner's two edges then line up at equal distances, and a vertex does
//    not encroach upon the other edge's pieces that end on its own shell;
//  - a vertex outside the domain (in a discarded triangle: beyond a notch,
//    the tip of a neighbouring spike) does not encroach upon the pieces of an
//    input edge at a sharp corner, in any pass: it gets no edge into the
//    domain, and splitting for it only starts a cascade across the wedge;
//  - in the angle pass, a bad triangle with its corners on the two edges of
//    a sharp corner, whose shortest edge joins them on one shell (a rung
//    across the wedge) and whose circumcentre lies no farther from the
//    corner than the rung, is left as it is: its circumcentre would only
//    split the edges closer to the corner, where the wedge is thinner still;
//  - a piece of an input edge is not split because a vertex on another input
//    edge of the same sharp corner lies in its diametral circle: across a
//    wedge that narrow, the split would only make room for the next one on
//    the other side. The angle pass, and every area pass after the first,
//    ignore every such vertex (the first area pass those outside the domain,
//    as above, so that its circumcentres still fall inside: it builds the
//    ladders in the wedges; a later one only mends what an angle pass left
//    too large);
//  - in the angle pass, a bad triangle with a corner on an input edge at a
//    sharp corner gets its off-centre rather than its circumcentre (the point
//    on the bisector of its shortest edge from which that edge is seen at
//    just over the bound, when nearer than the circumcentre): in a spike
//    narrower than the triangles around, it needs fewer vertices and
//    encroaches upon fewer pieces;
//  - in the angle pass, a rejected circumcentre splits a piece of an input
//    edge at a sharp corner only if the new vertex is at least as far from
//    every vertex it would be joined to in the kept mesh as the bad
//    triangle's shortest edge is long (its clearance), and never a piece
//    from the corner to a rung on one shell: the triangle between the corner
//    and its rung (the corner's cell) stays whole. Otherwise the triangle is
//    left as it is;
//  - once an angle pass has nothing left to do, the triangles it left for
//    lack of clearance that are still there get one more try, with
//    retryClearanceFraction of the clearance: most splits declined so are
//    short of it by a rounding or by the lengths of two input edges being
//    not quite in a power-of-two ratio, and by then the vertices around have
//    settled, so a split seldom starts more. (Made at once, such splits cost
//    about four vertices per thin triangle they remove.)
//
// Why this ends: a circumcentre goes in at its circumradius from every
// vertex, more than the bad triangle's shortest edge (its smallest angle is
// under 30 degrees), and an off-centre at least that edge's length (see
// offCentre); a split at a sharp corner goes in no closer than that edge's
// length to the vertices it is joined to inside the domain (the nearest one
// it can see there is among them), or than retryClearanceFraction of it in a
// second try, whose triangle still has the corners it had when the second
// tries began; no split is caused across a sharp wedge (but in the first area
// pass) or from outside the domain; a split on a shell leaves pieces of at
// least a third of the piece it splits, as a midpoint split leaves halves;
// and leaving a triangle or a cell only takes steps away. So in an angle pass
// no new edge is shorter than retryClearanceFraction of the shortest one
// before it (and before the second tries none is shorter at all), except by
// the splits away from sharp corners that plain Delaunay refinement also
// makes, whose lengths are bounded by the input's local feature size; an area
// pass adds vertices at no less than a length set by the area bound, or by
// that feature size. The passes alternate a bounded number of times, so the
// vertices keep a distance from each other within the domain and only
// finitely many fit in it. The first area pass leaves no triangle for a
// sharp corner, so the area bound is met there as elsewhere; a later one
// could meet a too large triangle whose circumcentre lies beyond a piece
// encroached upon only across a wedge, and counts it as a circumcentre
// outside the mesh. The triangles left at sharp corners are counted with
// those whose smallest angle lies between two fixed edges.

/// Whether refinement put v on an input edge (recorded in inputEdgeOfVertex).
template <typename T, typename L>
bool Triangulation<T, L>::isOnInputEdge(const VertexIndex v) const
{
    return v < inputEdgeOfVertex.size() && inputEdgeOfVertex[v].v1() != noVertex;
}

/// Whether triangle iT was discarded (outside the domain) before refinement.
template <typename T, typename L>
bool Triangulation<T, L>::isDiscarded(const TriangleIndex iT) const
{
    return m_discarded.contains(iT);
}

/// The input edge a fixed piece lies on: the one recorded for a vertex that
/// refinement put on it, else the piece itself (it is an input edge, or its
/// ends came from elsewhere and count as corners).
template <typename T, typename L>
Edge Triangulation<T, L>::inputEdgeOf(const Edge& piece) const
{
    for(const VertexIndex v : {piece.v1(), piece.v2()})
        if(isOnInputEdge(v)) return inputEdgeOfVertex[v];
    return piece;
}

/// Whether two input edges share an end where they meet at under 60 degrees.
template <typename T, typename L>
bool Triangulation<T, L>::isSharpCornerPair(const Edge& s1, const Edge& s2) const
{
    if(s1 == s2) return false;
    VertexIndex corner = noVertex;
    for(const VertexIndex a : {s1.v1(), s1.v2()})
        if(a == s2.v1() || a == s2.v2()) corner = a;
    if(corner == noVertex) return false;
    const V2& c = vertices[corner];
    const V2& p = vertices[s1.v1() == corner ? s1.v2() : s1.v1()];
    const V2& q = vertices[s2.v1() == corner ? s2.v2() : s2.v1()];
    return detail::meetsUnder60Degrees(V2::make(p.x - c.x, p.y - c.y),
                                       V2::make(q.x - c.x, q.y - c.y));
}

/// Whether visit(input edge) holds for the input edge of some fixed edge at
/// vertex v.
template <typename T, typename L>
template <typename Visit>
bool Triangulation<T, L>::anyInputEdgeAt(const VertexIndex v, Visit visit) const
{
    if(v >= vertexTriangle.size() || vertexTriangle[v] == noTriangle) return false;
    bool found = false;
    detail::visitTrianglesAroundVertex(triangles, vertexTriangle[v], v,
                                       [&](const TriangleIndex iT)
                                       {
                                           const Triangle& t = triangles[iT];
                                           const Edge side(
                                               v, t.vertices[ccw(t.vertexSlot(v))]);
                                           if(!found && fixedEdges.count(side))
                                               found = visit(inputEdgeOf(side));
                                       });
    return found;
}

/// Whether visit(input edge) holds for an input edge vertex v lies on: the
/// one it was put on, else (an input vertex) those of its fixed edges.
template <typename T, typename L>
template <typename Visit>
bool Triangulation<T, L>::anyInputEdgeThrough(const VertexIndex v, Visit visit) const
{
    if(isOnInputEdge(v)) return visit(inputEdgeOfVertex[v]);
    return anyInputEdgeAt(v, visit);
}

/// Whether another input edge meets this one at a sharp corner at its ends.
template <typename T, typename L>
bool Triangulation<T, L>::touchesSharpCorner(const Edge& inputEdge) const
{
    const auto sharpWith = [&](const Edge& s)
    { return isSharpCornerPair(inputEdge, s); };
    return anyInputEdgeAt(inputEdge.v1(), sharpWith) ||
           anyInputEdgeAt(inputEdge.v2(), sharpWith);
}

/// Whether vertex v lies on an input edge that meets `inputEdge` at a sharp
/// corner (v on it, or one of its ends).
template <typename T, typename L>
bool Triangulation<T, L>::liesAcrossSharpWedge(const VertexIndex v,
                                               const Edge& inputEdge) const
{
    return anyInputEdgeThrough(v, [&](const Edge& s)
                               { return isSharpCornerPair(inputEdge, s); });
}

/// isEdgeEncroached, but under the sharp-corner rule a vertex outside the
/// domain or (in the angle pass) across a sharp wedge does not count.
template <typename T, typename L>
bool Triangulation<T, L>::isEncroachedForRefinement(const VertexIndex a,
                                                    const VertexIndex b) const
{
    if(!settleSharpCorners) return isEdgeEncroached(a, b);
    const std::pair<TriangleIndex, TriangleIndex> sides = edgeTriangles(a, b);
    if(sides.first == noTriangle || sides.second == noTriangle) return false;
    const Edge inputEdge = inputEdgeOf(Edge(a, b));
    const auto encroaches = [&](const TriangleIndex side, const TriangleIndex across)
    {
        const Triangle& t = triangles[side];
        const VertexIndex o = t.vertices[cw(t.neighborSlot(across))];
        if(!detail::isInsideDiametralCircle(vertices[a], vertices[b], vertices[o]))
            return false;
        // From a discarded triangle (outside the domain: a notch's far side,
        // a neighbouring spike) no pass counts it at a sharp corner's edges;
        // across a sharp wedge the angle pass and the area passes after the
        // first ignore it too.
        if(isDiscarded(side) && touchesSharpCorner(inputEdge)) return false;
        return !(m_ignoringWedges && liesAcrossSharpWedge(o, inputEdge));
    };
    return encroaches(sides.first, sides.second) ||
           encroaches(sides.second, sides.first);
}

/// Whether triangle iT was left alone at a sharp corner and is unchanged.
template <typename T, typename L>
bool Triangulation<T, L>::isLeftAtSharpCorner(const TriangleIndex iT,
                                              const Triangle& t) const
{
    if(isSmallestAngleFixed(t)) return true;
    if(iT >= leftAtSharpCorner.size()) return false;
    const std::array<VertexIndex, 3>& c = leftAtSharpCorner[iT];
    return c[0] == t.vertices[0] && c[1] == t.vertices[1] && c[2] == t.vertices[2];
}

/// A triangle the angle pass leaves: its smallest angle lies between two
/// fixed edges, or (under the sharp-corner rule) it was left at a sharp
/// corner.
template <typename T, typename L>
bool Triangulation<T, L>::isLeftAngle(const TriangleIndex iT, const Triangle& t) const
{
    return settleSharpCorners ? isLeftAtSharpCorner(iT, t) : isSmallestAngleFixed(t);
}

template <typename T, typename L>
void Triangulation<T, L>::leaveAtSharpCorner(const TriangleIndex iT, const Triangle& t)
{
    if(leftAtSharpCorner.size() <= iT)
    {
        const std::size_t size = std::max<std::size_t>(iT + 1, triangles.capacity());
        reserveLarge(leftAtSharpCorner, size);
        leftAtSharpCorner.resize(size, {{noVertex, noVertex, noVertex}});
    }
    std::copy(t.vertices, t.vertices + 3, leftAtSharpCorner[iT].begin());
}

/// Queues again those of the triangles left for lack of clearance that are
/// still as they were left, no longer counted as left, and remembers their
/// corners: while a triangle keeps them, its splits get the second try's
/// clearance.
template <typename T, typename L>
void Triangulation<T, L>::queueSecondTries(const TriangleIndexVec& left,
                                           std::deque<TriangleIndex>& bad)
{
    for(const TriangleIndex iT : left)
    {
        const Triangle& t = triangles[iT];
        if(!isLeftAtSharpCorner(iT, t) || isSmallestAngleFixed(t)) continue;
        std::copy(t.vertices, t.vertices + 3, m_secondTry[iT].begin());
        leftAtSharpCorner[iT] = {{noVertex, noVertex, noVertex}};
        bad.push_back(iT);
    }
}

template <typename T, typename L>
bool Triangulation<T, L>::isSecondTry(const TriangleIndex iT, const Triangle& t) const
{
    const auto found = m_secondTry.find(iT);
    if(found == m_secondTry.end()) return false;
    const std::array<VertexIndex, 3>& c = found->second;
    return c[0] == t.vertices[0] && c[1] == t.vertices[1] && c[2] == t.vertices[2];
}

/// A bad triangle whose circumcentre falls outside the kept mesh. In the
/// angle pass under the sharp-corner rule, that comes from a fixed edge left
/// encroached across a sharp wedge: such a triangle is left there.
template <typename T, typename L>
void Triangulation<T, L>::leaveOutsideCircumcentre(const TriangleIndex iT,
                                                   const Triangle& t,
                                                   Unrefined& unrefined)
{
    if(m_settlingAngles && hasCornerAcrossSharpWedge(t))
        leaveAtSharpCorner(iT, t);
    else
        ++unrefined.circumcenterOutside;
}

/// Whether two corners of t lie on (or end) two input edges that meet at a
/// sharp corner.
template <typename T, typename L>
bool Triangulation<T, L>::hasCornerAcrossSharpWedge(const Triangle& t) const
{
    for(const VertexIndex u : t.vertices)
        if(anyInputEdgeThrough(u,
                               [&](const Edge& s)
                               {
                                   for(const VertexIndex v : t.vertices)
                                       if(v != u && liesAcrossSharpWedge(v, s))
                                           return true;
                                   return false;
                               }))
            return true;
    return false;
}

/// Whether a corner of t lies on (or ends) an input edge with a sharp corner
/// at an end. A vertex that refinement put anywhere but on an input edge is
/// taken to lie on none, without walking its fan (only a split routed
/// through it could have put it on one since).
template <typename T, typename L>
bool Triangulation<T, L>::hasCornerOnSharpCornerEdge(const Triangle& t) const
{
    for(const VertexIndex u : t.vertices)
    {
        if(u >= m_firstRefinementVertex && !isOnInputEdge(u)) continue;
        if(anyInputEdgeThrough(u, [&](const Edge& s) { return touchesSharpCorner(s); }))
            return true;
    }
    return false;
}

/// Whether t lies in the wedge of a sharp corner, all three of its corners on
/// the corner's two input edges, with its shortest edge joining the two edges
/// at the same distance from the corner (on one shell, up to rounding): a
/// rung of the ladder that the shells leave in the wedge; and whether its
/// circumcentre lies no farther from the corner than the rung, so that it
/// would only split the edges nearer the corner.
template <typename T, typename L>
bool Triangulation<T, L>::isRungFacingItsCorner(const Triangle& t) const
{
    const int corner = smallestAngleCorner(t);
    const VertexIndex u = t.vertices[ccw(corner)];
    const VertexIndex v = t.vertices[cw(corner)];
    const VertexIndex w = t.vertices[corner];
    const auto sameShell = [&](const Edge& su, const Edge& sv)
    {
        if(!isSharpCornerPair(su, sv)) return false;
        const VertexIndex c =
            su.v1() == sv.v1() || su.v1() == sv.v2() ? su.v1() : su.v2();
        if(c == u || c == v) return false;
        if(!detail::onOneShell(vertices[c], vertices[u], vertices[v]) ||
           !anyInputEdgeThrough(w, [&](const Edge& s) { return s == su || s == sv; }))
            return false;
        const V2 centre = detail::circumcentre(
            vertices[t.vertices[0]], vertices[t.vertices[1]], vertices[t.vertices[2]]);
        return !(detail::pointDistance(vertices[c], centre) >
                 detail::pointDistance(vertices[c], vertices[u]));
    };
    return anyInputEdgeThrough(u,
                               [&](const Edge& su) {
                                   return anyInputEdgeThrough(
                                       v, [&](const Edge& sv)
                                       { return sameShell(su, sv); });
                               });
}

/// The corner from which a piece of a fixed edge is split at a power-of-two
/// distance, or noVertex for a split at its midpoint. As it has always been:
/// the piece's older end (from before this pass) if the other end is new and
/// another fixed edge meets the piece there at under 60 degrees. Under the
/// sharp-corner rule, an input vertex rather than one from before the pass,
/// so that the shells around a corner line up across passes too, and for a
/// whole input edge its sharp end (the sharper of two).
template <typename T, typename L>
VertexIndex
Triangulation<T, L>::sharpCornerOfPiece(const Edge& e,
                                        const VertexIndex passStartCount) const
{
    if(!settleSharpCorners)
        return e.v1() < passStartCount && e.v2() >= passStartCount &&
                       hasAnotherFixedEdgeAtSmallAngle(e.v1(), e)
                   ? e.v1()
                   : noVertex;
    for(const VertexIndex c : {e.v1(), e.v2()})
    {
        const VertexIndex other = c == e.v1() ? e.v2() : e.v1();
        if(!isOnInputEdge(c) && isOnInputEdge(other) &&
           hasAnotherFixedEdgeAtSmallAngle(c, e))
            return c;
    }
    // A whole input edge: from its sharper sharp corner too, so that its
    // first split already lies on a shell rather than at its midpoint.
    if(isOnInputEdge(e.v1()) || isOnInputEdge(e.v2())) return noVertex;
    const bool sharp1 = hasAnotherFixedEdgeAtSmallAngle(e.v1(), e);
    const bool sharp2 = hasAnotherFixedEdgeAtSmallAngle(e.v2(), e);
    if(sharp1 && sharp2)
    {
        // A wedge outside the domain (a notch) needs no shells: its far
        // side's vertices are ignored.
        const bool kept1 = hasKeptSharpWedgeAt(e.v1(), e);
        const bool kept2 = hasKeptSharpWedgeAt(e.v2(), e);
        if(kept1 != kept2) return kept1 ? e.v1() : e.v2();
        return largestCosineAt(e.v2(), e) > largestCosineAt(e.v1(), e) ? e.v2()
                                                                       : e.v1();
    }
    return sharp1 ? e.v1() : sharp2 ? e.v2() : noVertex;
}

/// Whether another fixed edge meets e at its end v at under 60 degrees with
/// the wedge between them inside the domain: the triangle next to e on that
/// edge's side is kept.
template <typename T, typename L>
bool Triangulation<T, L>::hasKeptSharpWedgeAt(const VertexIndex v, const Edge& e) const
{
    const VertexIndex o = e.v1() == v ? e.v2() : e.v1();
    const std::pair<TriangleIndex, TriangleIndex> sides = edgeTriangles(v, o);
    for(const TriangleIndex side : {sides.first, sides.second})
    {
        if(side == noTriangle || isDiscarded(side)) continue;
        const Triangle& t = triangles[side];
        const V2& x = vertices[detail::cornerOtherThan(t, v, o)];
        const V2 toX = V2::make(x.x - vertices[v].x, x.y - vertices[v].y);
        const auto sharpOnKeptSide = [&toX](const V2& a, const V2& b)
        {
            return detail::meetsUnder60Degrees(a, b) &&
                   (a.x * b.y - a.y * b.x > 0) == (a.x * toX.y - a.y * toX.x > 0);
        };
        if(anyOtherFixedEdgeAt(v, e, sharpOnKeptSide)) return true;
    }
    return false;
}

/// The clearance test of the sharp-corner rule for a split about to be made.
template <typename T, typename L>
bool Triangulation<T, L>::declinesSplitNearSharpCorner(const Edge& e,
                                                       const V2& splitPoint)
{
    if(!settleSharpCorners || !(m_splitClearance > 0)) return false;
    if(!touchesSharpCorner(inputEdgeOf(e))) return false;
    if(!closesCornerCell(e))
    {
        if(!(keptNeighbourDistance(e, splitPoint) < m_splitClearance)) return false;
        m_clearanceDeclined = true;
    }
    m_splitDeclined = true;
    return true;
}

/// Whether fixed piece e runs from a sharp input corner to a vertex that a
/// kept triangle joins to the corner's other edge on the same shell: the
/// triangle between the corner and that rung is the corner's cell.
template <typename T, typename L>
bool Triangulation<T, L>::closesCornerCell(const Edge& e) const
{
    VertexIndex c = noVertex, v = noVertex;
    if(!isOnInputEdge(e.v1()) && isOnInputEdge(e.v2())) c = e.v1(), v = e.v2();
    if(!isOnInputEdge(e.v2()) && isOnInputEdge(e.v1())) c = e.v2(), v = e.v1();
    if(c == noVertex) return false;
    const Edge inputEdge = inputEdgeOf(e);
    const std::pair<TriangleIndex, TriangleIndex> sides = edgeTriangles(e.v1(), e.v2());
    for(const TriangleIndex side : {sides.first, sides.second})
    {
        if(side == noTriangle || isDiscarded(side)) continue;
        const Triangle& t = triangles[side];
        const VertexIndex w = detail::cornerOtherThan(t, c, v);
        if(!isOnInputEdge(w)) continue;
        const Edge& across = inputEdgeOfVertex[w];
        if((across.v1() != c && across.v2() != c) ||
           !isSharpCornerPair(inputEdge, across))
            continue;
        if(detail::onOneShell(vertices[c], vertices[v], vertices[w])) return true;
    }
    return false;
}

/// The distance from a split point on fixed edge e to the nearest vertex it
/// would be joined to in the kept mesh: the corners of the kept triangles
/// whose circumcircle holds it, reached from e without crossing a fixed edge.
/// Vertices beyond the domain (across a notch) get no edge to it.
template <typename T, typename L>
T Triangulation<T, L>::keptNeighbourDistance(const Edge& e, const V2& splitPoint) const
{
    const std::pair<TriangleIndex, TriangleIndex> sides = edgeTriangles(e.v1(), e.v2());
    TriangleIndex starts[2];
    std::size_t nStarts = 0;
    for(const TriangleIndex side : {sides.first, sides.second})
        if(side != noTriangle && !isDiscarded(side)) starts[nStarts++] = side;
    T nearest = std::numeric_limits<T>::infinity();
    floodCavity(
        starts, starts + nStarts, splitPoint,
        [&](const Triangle& t)
        {
            for(const VertexIndex v : t.vertices)
                nearest =
                    std::min(nearest, detail::pointDistance(vertices[v], splitPoint));
        },
        [](const Edge&) {});
    return nearest;
}

// ---- encroachment ----------------------------------------------------------

template <typename T, typename L>
bool Triangulation<T, L>::isEdgeEncroached(const VertexIndex a,
                                           const VertexIndex b) const
{
    const std::pair<TriangleIndex, TriangleIndex> sides = edgeTriangles(a, b);
    // A fixed edge that is no longer a mesh edge (crossings ignored) has no
    // opposite vertices, so nothing can encroach upon it.
    if(sides.first == noTriangle || sides.second == noTriangle) return false;
    const Triangle& t1 = triangles[sides.first];
    const Triangle& t2 = triangles[sides.second];
    const V2& opposite1 = vertices[t1.vertices[cw(t1.neighborSlot(sides.second))]];
    const V2& opposite2 = vertices[t2.vertices[cw(t2.neighborSlot(sides.first))]];
    return detail::isInsideDiametralCircle(vertices[a], vertices[b], opposite1) ||
           detail::isInsideDiametralCircle(vertices[a], vertices[b], opposite2);
}

template <typename T, typename L>
EdgeVec Triangulation<T, L>::findEncroachedFixedEdges() const
{
    if(isFinalized())
        handleException(FinalizedError(raisedAt("findEncroachedFixedEdges", 1528)));
    EdgeVec encroached;
    for(const Edge& e : fixedEdges)
        if(isEdgeEncroached(e.v1(), e.v2())) encroached.push_back(e);
    // Sorted so that the result does not depend on the hash set's order.
    std::sort(encroached.begin(), encroached.end(),
              [](const Edge& x, const Edge& y)
              { return x.v1() != y.v1() ? x.v1() < y.v1() : x.v2() < y.v2(); });
    return encroached;
}

/// Floods the cavity of p (the triangles whose circumcircle holds p) from the
/// start triangles, which need not hold p, without crossing a fixed edge:
/// calls visit(t) for every triangle reached and atFixedEdge(e) for every
/// fixed side of one. Each triangle's in-circle verdict is kept until the
/// next flood (see cavityVerdictOf).
template <typename T, typename L>
template <typename TVisit, typename TAtFixedEdge>
void Triangulation<T, L>::floodCavity(const TriangleIndex* startsBegin,
                                      const TriangleIndex* startsEnd, const V2& p,
                                      TVisit visit, TAtFixedEdge atFixedEdge) const
{
    std::vector<std::uint8_t>& verdicts = m_cavityVerdicts;
    TriangleIndexVec& judged = m_cavityJudged;
    for(const TriangleIndex iT : judged)
        verdicts[iT] = detail::cavityUnknown;
    judged.clear();
    // Sized by capacity: it then grows as seldom as the triangle array does.
    if(verdicts.size() < triangles.size())
        verdicts.resize(triangles.capacity(), detail::cavityUnknown);
    TriangleStack& stack = m_searchStack;
    stack.clear();
    for(const TriangleIndex* start = startsBegin; start != startsEnd; ++start)
    {
        verdicts[*start] = detail::cavityStart;
        judged.push_back(*start);
        stack.push_back(*start);
    }
    while(!stack.empty())
    {
        const Triangle& t = triangles[stack.back()];
        stack.pop_back();
        // Asked for together rather than each as the test below reaches it.
        detail::prefetchNeighbours(triangles, t);
        visit(t);
        for(int i = 0; i < 3; ++i)
        {
            const Edge e(t.vertices[cw(i)], t.vertices[ccw(i)]);
            if(fixedEdges.count(e))
            {
                atFixedEdge(e);
                continue;
            }
            const TriangleIndex iN = t.neighbors[ccw(i)];
            // A triangle judged outside from one side is outside from any.
            if(iN == noTriangle || verdicts[iN] != detail::cavityUnknown) continue;
            const Triangle& n = triangles[iN];
            const V2& a = vertices[n.vertices[0]];
            const V2& b = vertices[n.vertices[1]];
            const V2& c = vertices[n.vertices[2]];
            const bool inside =
                predicates::incircle(a.x, a.y, b.x, b.y, c.x, c.y, p.x, p.y) > 0;
            verdicts[iN] = inside ? detail::cavityInside : detail::cavityOutside;
            judged.push_back(iN);
            if(inside) stack.push_back(iN);
        }
    }
}

/// The latest flood's verdict on triangle iTopo, for the flips that insert
/// vertex iV at the flooded point: the flips test the same triangles (those
/// next to the cavity) before any of them changes, and the in-circle sign
/// does not depend on which corner a triangle lists first. Unknown unless
/// the refinement driver declared iV the flooded point (a triangle appended
/// since, or one the flood only started from, is unknown too).
template <typename T, typename L>
std::uint8_t Triangulation<T, L>::cavityVerdictOf(const TriangleIndex iTopo,
                                                  const VertexIndex iV) const
{
    if(iV != m_cavityVertex || iTopo >= m_cavityVerdicts.size())
        return detail::cavityUnknown;
    return m_cavityVerdicts[iTopo];
}

/// Explores the cavity of p from triangle start and lists the fixed edges met
/// whose diametral circle holds p.
template <typename T, typename L>
EdgeVec Triangulation<T, L>::edgesEncroachedBy(const V2& p,
                                               const TriangleIndex start) const
{
    EdgeVec encroached;
    floodCavity(
        &start, &start + 1, p, [](const Triangle&) {},
        [&](const Edge& e)
        {
            if(detail::isInsideDiametralCircle(vertices[e.v1()], vertices[e.v2()], p) &&
               !detail::containsEdge(encroached, e))
                encroached.push_back(e);
        });
    return encroached;
}

// ---- refinement driver -----------------------------------------------------

/// The triangle holding circumcentre c of the bad triangle iT (noTriangle
/// beyond the hull). The circumcentre is usually a few triangles from iT, so
/// the walk starts at iT itself (already in the cache) rather than at the
/// nearest vertex, which takes a tree search. Strictly inside a triangle the
/// answer is the same from any start; on an edge or a vertex the walk could
/// end on either side, so there the walk from the nearest vertex decides, as
/// it always has.
template <typename T, typename L>
WalkEnd Triangulation<T, L>::triangleHoldingCircumcentre(const TriangleIndex iT,
                                                         const V2& c)
{
    const WalkEnd nearby = walkTo(iT, c);
    if(nearby.location == PtTriLocation::Inside) return nearby;
    return walkTo(vertexTriangle[nearestVertex(c)], c);
}

template <typename T, typename L>
Unrefined Triangulation<T, L>::refineTriangles(
    const std::uint32_t maxVerticesToInsert, const RefinementCriterion::Enum criterion,
    const T threshold, TriangleIndexSet* const removedTriangles, const T minEdgeLength,
    SizeBounds<T>* const sizeBounds)
{
    TriangleFlags* const none = nullptr;
    if(!removedTriangles)
        return refineTriangles(maxVerticesToInsert, criterion, threshold, none,
                               minEdgeLength, sizeBounds);
    TriangleFlags removed(*removedTriangles, triangles.size());
    try
    {
        const Unrefined unrefined =
            refineTriangles(maxVerticesToInsert, criterion, threshold, &removed,
                            minEdgeLength, sizeBounds);
        *removedTriangles = removed.toSet();
        return unrefined;
    }
    catch(...)
    {
        *removedTriangles = removed.toSet();
        throw;
    }
}

template <typename T, typename L>
Unrefined Triangulation<T, L>::refineTriangles(
    const std::uint32_t maxVerticesToInsert, const RefinementCriterion::Enum criterion,
    const T threshold, TriangleFlags* const removedTriangles, const T minEdgeLength,
    SizeBounds<T>* const sizeBounds)
{
    if(isFinalized())
        handleException(FinalizedError(raisedAt("refineTriangles", 2617)));
    if(criterion == RefinementCriterion::Size && !sizeBounds)
        throw std::invalid_argument("the size criterion needs size bounds");
    if(!vertices.empty() && isLocatorEmpty()) initializeLocator();

    std::uint32_t budget = maxVerticesToInsert;
    const VertexIndex passStartCount = VertexIndex(vertices.size());
    Unrefined unrefined;

    // Clear the encroachment by vertices that exist already.
    EdgeVec initiallyEncroached = findEncroachedFixedEdges();
    m_settlingAngles = settleSharpCorners && criterion == RefinementCriterion::Angle;
    // The first area pass clears every encroachment, across sharp wedges too,
    // as the ladders there need; a later one only mends triangles that angle
    // passes left too large, and splitting for the vertices those passes let
    // stand across a wedge would only start the cascade they avoided.
    m_ignoringWedges = m_settlingAngles || (settleSharpCorners && m_areaPassesRun > 0);
    if(criterion != RefinementCriterion::Angle) ++m_areaPassesRun;
    if(m_firstRefinementVertex == noVertex)
        m_firstRefinementVertex = VertexIndex(vertices.size());
    m_discarded.track(removedTriangles);
    m_secondTry.clear();
    if(settleSharpCorners)
        initiallyEncroached.erase(
            std::remove_if(initiallyEncroached.begin(), initiallyEncroached.end(),
                           [this](const Edge& e)
                           { return !isEncroachedForRefinement(e.v1(), e.v2()); }),
            initiallyEncroached.end());
    resolveEncroachedEdges(
        std::deque<Edge>(initiallyEncroached.begin(), initiallyEncroached.end()),
        budget, passStartCount, nullptr, criterion, threshold, minEdgeLength, unrefined,
        sizeBounds);

    // Entries are neither unique nor current: each is re-examined when taken.
    // Triangles whose size bound is not known yet wait in `pending` for the
    // next batch of sizing-field values.
    std::deque<TriangleIndex> bad;
    TriangleIndexVec pending;
    const auto enqueue = [&](const TriangleIndex iT, const Triangle& t)
    {
        if(!detail::isEligibleForRefinement(t, iT, m_discarded)) return;
        const int verdict = refinementVerdict(iT, t, criterion, threshold, sizeBounds);
        if(verdict > 0) bad.push_back(iT);
        if(verdict < 0) pending.push_back(iT);
    };
    if(criterion == RefinementCriterion::Size)
    {
        for(TriangleIndex iT = 0; iT < TriangleIndex(triangles.size()); ++iT)
            pending.push_back(iT);
        evaluatePendingSizes(pending, *sizeBounds);
    }
    for(TriangleIndex iT = 0; iT < TriangleIndex(triangles.size()); ++iT)
    {
        detail::prefetchCorners(triangles, vertices,
                                iT + detail::cornerPrefetchDistance);
        enqueue(iT, triangles[iT]);
    }
    reserveForAreaPass(criterion, threshold, bad, budget, sizeBounds);

    // Under the sharp-corner rule, the triangles left because a split lacked
    // clearance, and whether they have had their second try.
    TriangleIndexVec leftForClearance;
    bool retried = false;
    m_retrying = false;
    while(budget > 0)
    {
        if(bad.empty() && pending.empty() && !retried && !leftForClearance.empty())
        {
            // Many of them were mended by later vertices; the rest get one
            // more try, with a little less clearance, now that their
            // neighbourhood has settled.
            retried = true;
            m_retrying = true;
            queueSecondTries(leftForClearance, bad);
        }
        if(bad.empty())
        {
            if(pending.empty()) break;
            evaluatePendingSizes(pending, *sizeBounds);
            bad.assign(pending.begin(), pending.end());
            pending.clear();
        }
        const TriangleIndex iT = bad.front();
        bad.pop_front();
        detail::prefetchQueued(bad, triangles, vertices);
        if(m_discarded.contains(iT)) continue;
        const Triangle t = triangles[iT];
        const int verdict = refinementVerdict(iT, t, criterion, threshold, sizeBounds);
        if(verdict < 0 && detail::isEligibleForRefinement(t, iT, m_discarded))
            pending.push_back(iT);
        if(verdict <= 0) continue;
        if(criterion == RefinementCriterion::Angle && isLeftAngle(iT, t))
            continue; // counted by the final pass
        if(m_settlingAngles && isRungFacingItsCorner(t))
        {
            leaveAtSharpCorner(iT, t);
            continue;
        }
        const V2& p0 = vertices[t.vertices[0]];
        const V2& p1 = vertices[t.vertices[1]];
        const V2& p2 = vertices[t.vertices[2]];
        const T shortestEdge = std::min(
            std::min(detail::pointDistance(p0, p1), detail::pointDistance(p1, p2)),
            detail::pointDistance(p2, p0));
        if(minEdgeLength >= shortestEdge)
        {
            ++unrefined.shortEdgeTriangles;
            continue;
        }

        V2 c = detail::circumcentre(p0, p1, p2);
        // Beside the edges of a sharp corner, where the domain is a thin
        // spike or wedge, the off-centre: it needs fewer vertices and, nearer
        // the triangle, encroaches upon fewer of the edges around.
        if(m_settlingAngles && hasCornerOnSharpCornerEdge(t))
            c = detail::offCentre(p0, p1, p2, c, threshold);
        const WalkEnd held = triangleHoldingCircumcentre(iT, c);
        const TriangleIndex iTc = held.triangle;
        if(iTc == noTriangle)
        {
            leaveOutsideCircumcentre(iT, t, unrefined);
            continue;
        }

        // A circumcentre that encroaches upon fixed edges splits them instead.
        const EdgeVec encroached = edgesEncroachedBy(c, iTc);
        if(!encroached.empty())
        {
            const std::uint32_t budgetBefore = budget;
            const bool secondTry = m_retrying && isSecondTry(iT, t);
            m_splitClearance =
                settleSharpCorners && criterion == RefinementCriterion::Angle
                    ? (secondTry ? T(detail::retryClearanceFraction) : T(1)) *
                          shortestEdge
                    : T(0);
            m_splitDeclined = false;
            m_clearanceDeclined = false;
            const TriangleIndexVec newBad = resolveEncroachedEdges(
                std::deque<Edge>(encroached.begin(), encroached.end()), budget,
                passStartCount, &c, criterion, threshold, minEdgeLength, unrefined,
                sizeBounds);
            m_splitClearance = 0;
            if(budget == 0) break;
            if(m_splitDeclined && budget == budgetBefore && newBad.empty())
            {
                leaveAtSharpCorner(iT, t);
                if(m_clearanceDeclined && !retried) leftForClearance.push_back(iT);
                continue;
            }
            if(budget != budgetBefore || !newBad.empty())
            {
                // Something was split: try this triangle again after the new ones.
                bad.insert(bad.end(), newBad.begin(), newBad.end());
                bad.push_back(iT);
            }
            // Otherwise no encroached edge could be split: give up on it.
            continue;
        }

        // Nothing has changed since the walk: where c lies is the walk's word.
        const Triangle& tc = triangles[iTc];
        const PtTriLocation::Enum loc = held.location;
        if(loc == PtTriLocation::OnVertex)
        {
            ++unrefined.circumcenterOnVertex;
            continue;
        }
        const TriangleIndex iTn =
            isOnEdge(loc) ? tc.neighbors[edgeNeighborIndex(loc)] : noTriangle;
        // (Outside cannot come from a walk that stopped; treat it as unusable.)
        if(loc == PtTriLocation::Outside || m_discarded.contains(iTc) ||
           m_discarded.contains(iTn))
        {
            leaveOutsideCircumcentre(iT, t, unrefined);
            continue;
        }

        --budget;
        makeRoomForVertex();
        const VertexIndex iV = VertexIndex(vertices.size());
        vertices.push_back(c);
        vertexTriangle.push_back(noTriangle);
        m_flipStack.clear();
        if(iTn == noTriangle)
            insertVertexInsideTriangle(iV, iTc, m_flipStack);
        else
            insertVertexOnEdge(iV, iTc, iTn, true, m_flipStack);
        // No fixed edge lies between iTc and iTn, so they share one region
        // (and depth), which the appended triangles take.
        forEachTriangleLabel(
            [&](auto& labels)
            {
                const auto label = labels[iTc];
                labels.resize(triangles.size(), label);
            });
        // The flips meet the cavity just flooded around c: they reuse its
        // in-circle verdicts.
        m_cavityVertex = iV;
        ensureDelaunayByEdgeFlips(iV, m_flipStack);
        m_cavityVertex = noVertex;
        addToLocator(iV);

        detail::visitTrianglesAroundVertex(triangles, vertexTriangle[iV], iV,
                                           [&](const TriangleIndex iNew)
                                           { enqueue(iNew, triangles[iNew]); });
        detail::reportRefinementProgress(progressCallback,
                                         vertices.size() - passStartCount);
    }

    m_retrying = false;
    if(criterion == RefinementCriterion::Angle)
    {
        for(TriangleIndex iT = 0; iT < TriangleIndex(triangles.size()); ++iT)
        {
            detail::prefetchCorners(triangles, vertices,
                                    iT + detail::cornerPrefetchDistance);
            const Triangle& t = triangles[iT];
            if(detail::isEligibleForRefinement(t, iT, m_discarded) &&
               isRefinementNeeded(t, criterion, threshold) && isLeftAngle(iT, t))
                ++unrefined.sharpFixedCorner;
        }
    }
    lastPassSpentBudget = budget == 0;
    return unrefined;
}

/// One batch of size bounds: the eligible triangles among `pending` whose
/// bound is not known yet.
template <typename T, typename L>
void Triangulation<T, L>::evaluatePendingSizes(const TriangleIndexVec& pending,
                                               SizeBounds<T>& sizeBounds) const
{
    TriangleIndexVec eligible;
    eligible.reserve(pending.size());
    for(const TriangleIndex iT : pending)
        if(detail::isEligibleForRefinement(triangles[iT], iT, m_discarded))
            eligible.push_back(iT);
    sizeBounds.evaluate(eligible, triangles, vertices);
}

/// Room for what an area pass is about to add, so that the arrays do not
/// grow (and copy) step by step: refined triangles end up at about half the
/// bound, so about one new vertex (and two triangles) per bound's worth of
/// the bad triangles' area. Bounded by the vertex budget and kept moderate;
/// the arrays still grow as usual past it.
template <typename T, typename L>
void Triangulation<T, L>::reserveForAreaPass(const RefinementCriterion::Enum criterion,
                                             const T threshold,
                                             const std::deque<TriangleIndex>& bad,
                                             const std::uint32_t budget,
                                             const SizeBounds<T>* const sizeBounds)
{
    const bool bySize = criterion == RefinementCriterion::Size;
    if(!bySize && (criterion != RefinementCriterion::Area || !(threshold > 0))) return;
    T boundsOfArea = 0;
    for(const TriangleIndex iT : bad)
    {
        const Triangle& t = triangles[iT];
        // By size, the area bound alone (an edge bound's share is left to
        // growing as usual).
        const T bound = bySize ? sizeBounds->areaBound(iT, t) : threshold;
        if(!(bound > 0 && bound < std::numeric_limits<T>::infinity())) continue;
        boundsOfArea += std::abs(detail::doubleSignedArea(vertices[t.vertices[0]],
                                                          vertices[t.vertices[1]],
                                                          vertices[t.vertices[2]])) /
                        (2 * bound);
    }
    // The estimate only sizes a reservation: capped at 2^22 vertices, a tiny
    // area bound cannot make it reserve memory the budget may never use.
    const T maxReservedVertices = T(1u << 22);
    const T newVertices =
        std::min(std::min(boundsOfArea, T(budget)), maxReservedVertices);
    if(!(newVertices > 0)) return;
    const std::size_t extraVertices = static_cast<std::size_t>(newVertices * T(1.1));
    reserveLarge(vertices, vertices.size() + extraVertices);
    reserveLarge(vertexTriangle, vertexTriangle.size() + extraVertices);
    reserveLarge(triangles, triangles.size() + 2 * extraVertices);
}

template <typename T, typename L>
void Triangulation<T, L>::makeRoomForVertex()
{
    makeRoomLarge(vertices, 1);
    makeRoomLarge(vertexTriangle, 1);
    makeRoomLarge(triangles, 2);
    forEachTriangleLabel([](auto& labels) { makeRoomLarge(labels, 2); });
}

/// Calls label(labels) for each per-triangle label that refinement keeps in
/// step with the triangles (those tracked: not empty).
template <typename T, typename L>
template <typename TLabel>
void Triangulation<T, L>::forEachTriangleLabel(TLabel label)
{
    if(!triangleRegions.empty()) label(triangleRegions);
    if(!triangleDepths.empty()) label(triangleDepths);
}

template <typename T, typename L>
TriangleIndexVec Triangulation<T, L>::resolveEncroachedEdges(
    std::deque<Edge> encroached, std::uint32_t& budget,
    const VertexIndex passStartCount, const V2* const circumcentre,
    const RefinementCriterion::Enum criterion, const T threshold, const T minEdgeLength,
    Unrefined& unrefined, const SizeBounds<T>* const sizeBounds)
{
    TriangleIndexVec newBad;
    while(!encroached.empty() && budget > 0)
    {
        const Edge e = encroached.front();
        encroached.pop_front();
        if(!fixedEdges.count(e)) continue; // split meanwhile
        if(minEdgeLength >= detail::pointDistance(vertices[e.v1()], vertices[e.v2()]))
        {
            ++unrefined.shortEdges;
            continue;
        }
        const VertexIndex iV =
            splitEncroachedEdge(e, passStartCount, circumcentre, unrefined);
        if(iV == noVertex) continue;
        --budget;

        detail::visitTrianglesAroundVertex(
            triangles, vertexTriangle[iV], iV,
            [&](const TriangleIndex iT)
            {
                const Triangle& t = triangles[iT];
                // Unknown sizes too: they wait for their bound when taken.
                if(circumcentre &&
                   detail::isEligibleForRefinement(t, iT, m_discarded) &&
                   refinementVerdict(iT, t, criterion, threshold, sizeBounds) != 0)
                    newBad.push_back(iT);
                // Edge order (P0, P2), (P1, P0), (P2, P1).
                for(int i = 0; i < 3; ++i)
                {
                    const Edge side(t.vertices[i], t.vertices[cw(i)]);
                    if(!fixedEdges.count(side)) continue;
                    if(isEncroachedForRefinement(side.v1(), side.v2()) ||
                       (circumcentre &&
                        detail::isInsideDiametralCircle(
                            vertices[side.v1()], vertices[side.v2()], *circumcentre)))
                        encroached.push_back(side);
                }
            });
        detail::reportRefinementProgress(progressCallback,
                                         vertices.size() - passStartCount);
    }
    return newBad;
}

///  Split point of an encroached fixed edge a-b:
///
///    a ----------- x ----------- b     midpoint, as a rule
///
///    a ------ x ---------------- b     a is an older vertex where another
///    |<- 2^k ->|                       fixed edge meets a-b at under 60
///                                      degrees, b is new in this pass: x is
///                                      2^k from a, between 1/3 and 2/3 of a-b
///
///    a -------- c -------------- b     otherwise, a rejected circumcentre c
///                                      on a-b or within nearEdgeFraction of
///                                      its length: halving would close in on
///                                      c, ending in pieces a few units in the
///                                      last place long; so split at c's foot
///                                      on a-b, or not at all if c is as close
///                                      to a or b
template <typename T, typename L>
VertexIndex Triangulation<T, L>::splitEncroachedEdge(const Edge e,
                                                     const VertexIndex passStartCount,
                                                     const V2* const circumcentre,
                                                     Unrefined& unrefined)
{
    const std::pair<TriangleIndex, TriangleIndex> sides = edgeTriangles(e.v1(), e.v2());
    if(sides.first == noTriangle || sides.second == noTriangle)
    {
        // Not a mesh edge (crossings ignored): there is nothing to split.
        ++unrefined.splitVertexInvalid;
        return noVertex;
    }
    const V2& a = vertices[e.v1()];
    const V2& b = vertices[e.v2()];
    const T closeToEnd = T(detail::nearEdgeFraction) * detail::pointDistance(a, b);
    if(circumcentre && (detail::pointDistance(a, *circumcentre) <= closeToEnd ||
                        detail::pointDistance(b, *circumcentre) <= closeToEnd))
    {
        // The circumcentre is as good as on a or b (an exact one would be
        // found there); halving would only close in on it.
        ++unrefined.circumcenterOnVertex;
        return noVertex;
    }
    V2 splitPoint = V2::make(T(0.5) * a.x + T(0.5) * b.x, T(0.5) * a.y + T(0.5) * b.y);
    const VertexIndex shellCorner = sharpCornerOfPiece(e, passStartCount);
    if(shellCorner != noVertex)
    {
        const V2& from = vertices[shellCorner];
        const V2& to = vertices[shellCorner == e.v1() ? e.v2() : e.v1()];
        const T length = detail::pointDistance(a, b);
        const T s = detail::powerOfTwoSplitDistance(length) / length;
        splitPoint = V2::make(s * to.x + (1 - s) * from.x, s * to.y + (1 - s) * from.y);
    }
    else if(circumcentre)
    {
        const detail::NearEdgePoint<T> near =
            detail::nearEdgePoint(a, b, *circumcentre, T(detail::nearEdgeFraction));
        if(near.atEnd)
        {
            ++unrefined.circumcenterOnVertex;
            return noVertex;
        }
        if(near.onEdge) splitPoint = near.point;
    }
    if(declinesSplitNearSharpCorner(e, splitPoint)) return noVertex;

    const Edge inputEdge = inputEdgeOf(e);
    makeRoomForVertex();
    const VertexIndex iV =
        splitFixedEdgeAtPosition(e, splitPoint, sides.first, sides.second);
    if(iV == noVertex) return routeEncroachedEdge(e, splitPoint, sides, unrefined);
    if(settleSharpCorners)
    {
        inputEdgeOfVertex.resize(vertices.size(), Edge(noVertex, noVertex));
        inputEdgeOfVertex[iV] = inputEdge;
    }
    // The on-edge split appended one triangle on each side of the edge: keep
    // the discarded side discarded, and each side in its region and depth.
    const TriangleIndex appended = TriangleIndex(triangles.size());
    if(m_discarded.isTracking())
    {
        if(m_discarded.contains(sides.first)) m_discarded.insert(appended - 2);
        if(m_discarded.contains(sides.second)) m_discarded.insert(appended - 1);
    }
    forEachTriangleLabel(
        [&](auto& labels)
        {
            labels.resize(appended);
            labels[appended - 2] = labels[sides.first];
            labels[appended - 1] = labels[sides.second];
        });
    return iV;
}

/// The split point of e rounded outside the two triangles around it, which
/// are thinner there than the rounding: as for a crossing whose rounded point
/// falls outside them, e is routed through the nearest corner of their
/// quadrilateral instead (its pieces are mesh edges already), unless that
/// corner is an end of e, and then nothing can split it. The triangle between
/// e and that corner ends on the other side of the bent edge, so it takes
/// that side's status (discarded or not) and region. Returns the corner.
template <typename T, typename L>
VertexIndex Triangulation<T, L>::routeEncroachedEdge(
    const Edge& e, const V2& splitPoint,
    const std::pair<TriangleIndex, TriangleIndex> sides, Unrefined& unrefined)
{
    const VertexIndex v = quadVertexNearest(splitPoint, sides.first, sides.second);
    if(v == e.v1() || v == e.v2())
    {
        ++unrefined.splitVertexInvalid;
        return noVertex;
    }
    const TriangleIndex across =
        triangles[sides.first].containsVertex(v) ? sides.second : sides.first;
    routeFixedEdgeThroughNearestVertex(e, splitPoint, sides.first, sides.second);
    ++splitFallbacks;
    // Flips stay on the far side: both triangles now lie there.
    if(m_discarded.isTracking())
    {
        const bool removed = m_discarded.contains(across);
        for(const TriangleIndex iT : {sides.first, sides.second})
            if(removed)
                m_discarded.insert(iT);
            else
                m_discarded.erase(iT);
    }
    forEachTriangleLabel(
        [&](auto& labels)
        { labels[sides.first] = labels[sides.second] = labels[across]; });
    return v;
}

} // namespace Trilace

#endif
