// Constraint edges: inserting them by retriangulating the pseudo-polygons they
// cross, what happens when one crosses an edge that is already fixed, and the
// bookkeeping of fixed pieces (overlap counts and the input edges they stem
// from).
#ifndef TRILACE_CONSTRAINTS_H
#define TRILACE_CONSTRAINTS_H

#include "Prefetch.h"
#include "Triangulation.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace Trilace
{

namespace detail
{

/// Neighbour of t across the edge opposite its corner v.
inline TriangleIndex neighborOppositeVertex(const Triangle& t, const VertexIndex v)
{
    if(t.vertices[0] == v) return t.neighbors[1];
    if(t.vertices[1] == v) return t.neighbors[2];
    return t.neighbors[0];
}

/// Corner of t opposite the edge it shares with its neighbour iN.
inline VertexIndex vertexOppositeNeighbor(const Triangle& t, const TriangleIndex iN)
{
    return t.vertices[cw(t.neighborSlot(iN))];
}

/// Neighbour of t across its edge (p, q).
inline TriangleIndex neighborAcrossEdge(const Triangle& t, const VertexIndex p,
                                        const VertexIndex q)
{
    return t.neighbors[t.edgeSlot(p, q)];
}

/// The orientation value of a point against a->b is |b - a| times its signed
/// distance from the line, so a distance tolerance scales with the length.
template <typename T>
T segmentTolerance(const T onEdgeTolerance, const V2d<T>& a, const V2d<T>& b)
{
    if(onEdgeTolerance == 0) return 0;
    const T dx = b.x - a.x;
    const T dy = b.y - a.y;
    return onEdgeTolerance * std::sqrt(dx * dx + dy * dy);
}

struct SegmentSide
{
    enum Enum
    {
        Right,
        Left,
        On, ///< within the tolerance band, or orientation NaN
    };
};

template <typename T>
SegmentSide::Enum sideOfSegment(const V2d<T>& a, const V2d<T>& b, const V2d<T>& p,
                                const T tolerance)
{
    const T o = predicates::orient2d(a.x, a.y, b.x, b.y, p.x, p.y);
    if(o < -tolerance) return SegmentSide::Right;
    if(o > tolerance) return SegmentSide::Left;
    return SegmentSide::On;
}

/// The routine (and its raising line) that walks across a fixed edge.
struct CrossingSite
{
    const char* function;
    int rejectLine;
};

const CrossingSite insertingSite = {"insertEdgeIteration", 640};
const CrossingSite conformingSite = {"conformToEdgeIteration", 847};

/// The crossing check: the segment a->b leaves triangle iT through the mesh
/// edge (iVL, iVR) into iTopo. Returns noVertex when the walk may go on, else
/// the vertex both edges now pass through (Resolve): new at their crossing,
/// or, where that rounds outside the two triangles, their nearest corner.
/// `reported` is the edge that error messages name as the one being inserted.
template <typename T, typename L>
VertexIndex applyCrossingPolicy(Triangulation<T, L>& tri, const Edge& reported,
                                const V2d<T>& a, const V2d<T>& b, const VertexIndex iVL,
                                const VertexIndex iVR, const TriangleIndex iT,
                                const TriangleIndex iTopo, const CrossingSite& site)
{
    const bool reject = tri.crossingPolicy == ConstraintCrossing::Reject;
    const Edge crossed(iVL, iVR);
    if(tri.fixedEdges.count(crossed) == 0) return noVertex;
    if(tri.crossingPolicy == ConstraintCrossing::Ignore)
    {
        ++tri.crossingsIgnored;
        return noVertex;
    }
    if(reject)
        handleException(IntersectingConstraintsError(
            tri.originalInputEdge(reported), tri.originalInputEdge(crossed),
            raisedAt(site.function, site.rejectLine)));
    const V2d<T> p = intersectionPosition(a, b, tri.vertices[iVL], tri.vertices[iVR]);
    const VertexIndex v = tri.splitFixedEdgeAtPosition(crossed, p, iT, iTopo);
    if(v != noVertex) return v;
    ++tri.crossingFallbacks;
    return value(tri.routeFixedEdgeThroughNearestVertex(crossed, p, iT, iTopo));
}

/// Fixes a piece of inputEdge, recording the input edge when the piece is a
/// proper part of it.
template <typename T, typename L>
void fixPieceOf(Triangulation<T, L>& tri, const Edge& piece, const Edge& inputEdge)
{
    tri.fixEdge(piece);
    if(piece != inputEdge) insert_unique(tri.pieceOrigins[piece], inputEdge);
}

/// Records the triangle outside a boundary edge of the pseudo-polygons. An
/// edge met twice has the polygon on both sides: noTriangle marks it.
inline void recordOuterEdge(std::unordered_map<Edge, TriangleIndex>& outerNeighbors,
                            const Edge& e, const TriangleIndex outside)
{
    const auto inserted = outerNeighbors.insert(std::make_pair(e, outside));
    if(!inserted.second) inserted.first->second = noTriangle;
}

} // namespace detail

/// Consecutive input edges lie far apart in the fixed-edge set and often in
/// the triangles, so the set's slot of the edge a few places on and the
/// triangle at its start are asked for while this one goes in.
template <typename T, typename L>
template <typename TIt, typename TGetStart, typename TGetEnd>
TRILACE_PREFETCHING void
Triangulation<T, L>::prefetchEdgeAhead(const TIt current, const TIt last,
                                       TGetStart getStart, TGetEnd getEnd) const
{
    typedef typename std::iterator_traits<TIt>::iterator_category Category;
    if constexpr(std::is_base_of<std::random_access_iterator_tag, Category>::value)
    {
        const std::ptrdiff_t ahead = static_cast<std::ptrdiff_t>(slotsAhead);
        if(last - current <= ahead) return;
        const auto& later = *(current + ahead);
        const VertexIndex a = getStart(later) + nSuperTriangleVertices;
        const VertexIndex b = getEnd(later) + nSuperTriangleVertices;
        fixedEdges.prefetchHome(Edge(a, b));
        const VertexIndex lower = std::min(a, b);
        if(lower < vertexTriangle.size() && vertexTriangle[lower] != noTriangle)
            prefetch(&triangles[vertexTriangle[lower]]);
    }
}

template <typename T, typename L>
template <typename TIt, typename TGetStart, typename TGetEnd>
void Triangulation<T, L>::insertEdges(TIt first, const TIt last, TGetStart getStart,
                                      TGetEnd getEnd)
{
    if(isFinalized()) handleException(FinalizedError(raisedAt("insertEdges", 1383)));
    EdgeVec pendingPieces;
    std::vector<PolygonTask> polygonTasks;
    for(; first != last; ++first)
    {
        prefetchEdgeAhead(first, last, getStart, getEnd);
        const Edge inputEdge(getStart(*first) + nSuperTriangleVertices,
                             getEnd(*first) + nSuperTriangleVertices);
        pendingPieces.push_back(inputEdge);
        while(!pendingPieces.empty())
        {
            const Edge piece = pendingPieces.back();
            pendingPieces.pop_back();
            insertEdgeIteration(piece, inputEdge, pendingPieces, polygonTasks);
        }
    }
}

/*
Inserts one piece A-B (walked from the smaller index A). The triangles the
segment crosses form two pseudo-polygons, one on each side; the walk
collects their boundary chains, both running from A to B, and the triangles
outside each boundary edge. The crossed triangle records are then reused
for the two retriangulated polygons.

           L1 ---- L2 ---- L3            leftChain  = A L1 L2 L3 B
          /  \    /  \    /  \
         A ---\--/----\--/----\-- B      crossed: 5 triangles, 4 edges
          \    \/      \/     /
           R1 ---------- R2 -            rightChain = A R1 R2 B

A vertex met exactly on the segment (within the tolerance) ends the walk
there; the rest of the piece is queued.
*/
template <typename T, typename L>
void Triangulation<T, L>::insertEdgeIteration(const Edge edge, const Edge inputEdge,
                                              EdgeVec& pendingPieces,
                                              std::vector<PolygonTask>& polygonTasks)
{
    const VertexIndex iA = edge.v1();
    VertexIndex iB = edge.v2();
    if(iA == iB) return;
    if(edgeTriangles(iA, iB).first != noTriangle)
    {
        detail::fixPieceOf(*this, edge, inputEdge);
        return;
    }
    const V2 a = vertices[iA];
    const V2 b = vertices[iB];
    const T tolerance = detail::segmentTolerance(onEdgeTolerance, a, b);
    const std::tuple<TriangleIndex, VertexIndex, VertexIndex> start =
        intersectedTriangle(iA, a, b, tolerance);
    const TriangleIndex iT0 = std::get<0>(start);
    if(iT0 == noTriangle)
    {
        const VertexIndex onSegment = std::get<1>(start);
        detail::fixPieceOf(*this, Edge(iA, onSegment), inputEdge);
        pendingPieces.push_back(Edge(onSegment, iB));
        return;
    }

    TriangleIndexVec crossed(1, iT0);
    VertexIndexVec leftChain = {iA, std::get<1>(start)};
    VertexIndexVec rightChain = {iA, std::get<2>(start)};
    std::unordered_map<Edge, TriangleIndex> outerNeighbors;
    Triangle t = triangles[iT0];
    outerNeighbors[Edge(iA, leftChain[1])] =
        detail::neighborAcrossEdge(t, iA, leftChain[1]);
    outerNeighbors[Edge(iA, rightChain[1])] =
        detail::neighborAcrossEdge(t, iA, rightChain[1]);
    VertexIndex iV = iA;
    VertexIndex iVL = leftChain[1];
    VertexIndex iVR = rightChain[1];
    TriangleIndex iT = iT0;
    while(!t.containsVertex(iB))
    {
        const TriangleIndex iTopo = detail::neighborOppositeVertex(t, iV);
        const Triangle tOpo = triangleAt(iTopo);
        const VertexIndex iVopo = detail::vertexOppositeNeighbor(tOpo, iT);
        const VertexIndex split = detail::applyCrossingPolicy(
            *this, inputEdge, a, b, iVL, iVR, iT, iTopo, detail::insertingSite);
        if(split != noVertex)
        {
            pendingPieces.push_back(Edge(iA, split));
            pendingPieces.push_back(Edge(split, iB));
            return;
        }
        switch(detail::sideOfSegment(a, b, vertices[iVopo], tolerance))
        {
        case detail::SegmentSide::Right:
            detail::recordOuterEdge(
                outerNeighbors, Edge(rightChain.back(), iVopo),
                detail::neighborAcrossEdge(tOpo, rightChain.back(), iVopo));
            rightChain.push_back(iVopo);
            iV = iVR;
            iVR = iVopo;
            break;
        case detail::SegmentSide::Left:
            detail::recordOuterEdge(
                outerNeighbors, Edge(leftChain.back(), iVopo),
                detail::neighborAcrossEdge(tOpo, leftChain.back(), iVopo));
            leftChain.push_back(iVopo);
            iV = iVL;
            iVL = iVopo;
            break;
        case detail::SegmentSide::On:
            iB = iVopo;
            break;
        }
        crossed.push_back(iTopo);
        iT = iTopo;
        t = tOpo;
    }
    outerNeighbors[Edge(leftChain.back(), iB)] =
        detail::neighborAcrossEdge(t, leftChain.back(), iB);
    outerNeighbors[Edge(rightChain.back(), iB)] =
        detail::neighborAcrossEdge(t, rightChain.back(), iB);
    leftChain.push_back(iB);
    rightChain.push_back(iB);

    // The two ends keep their corner only in the first and last crossed
    // triangle; step them to a triangle outside the polygons, which survives.
    if(vertexTriangle[iA] == crossed.front()) pivotVertexTriangleCW(iA);
    if(vertexTriangle[iB] == crossed.back()) pivotVertexTriangleCW(iB);

    std::reverse(rightChain.begin(), rightChain.end());
    const TriangleIndex iTL = crossed.back();
    crossed.pop_back();
    const TriangleIndex iTR = crossed.back();
    crossed.pop_back();
    triangulatePseudoPolygon(leftChain, outerNeighbors, iTL, iTR, crossed,
                             polygonTasks);
    triangulatePseudoPolygon(rightChain, outerNeighbors, iTR, iTL, crossed,
                             polygonTasks);

    if(iB != edge.v2())
    {
        detail::fixPieceOf(*this, Edge(iA, iB), inputEdge);
        pendingPieces.push_back(Edge(iB, edge.v2()));
    }
    else
        detail::fixPieceOf(*this, edge, inputEdge);
}

/*
Turns clockwise around startVertex A until the triangle (A, P, N) whose
opposite edge P-N the segment a->b passes through: P right of it, N left.

             N (left)
            / \
    a=A ---/---\----> b
            \ /
             P (right)

A corner lying on the segment (exactly, or within the tolerance when that
corner is closer to the line than the other) is returned instead.
*/
template <typename T, typename L>
std::tuple<TriangleIndex, VertexIndex, VertexIndex>
Triangulation<T, L>::intersectedTriangle(const VertexIndex startVertex, const V2& a,
                                         const V2& b, const T tolerance) const
{
    const TriangleIndex start = vertexTriangle[startVertex];
    TriangleIndex iT = start;
    do
    {
        const Triangle& t = triangles[iT];
        const int k = t.vertexSlot(startVertex);
        const VertexIndex iP = t.vertices[ccw(k)];
        const VertexIndex iN = t.vertices[cw(k)];
        const T oP = pointLineOrientation(vertices[iP], a, b);
        if(oP < 0)
        {
            const T oN = pointLineOrientation(vertices[iN], a, b);
            if(oN > 0)
            {
                if(!(tolerance == 0)) // a NaN tolerance takes this branch too
                {
                    if(std::fabs(oP) >= std::fabs(oN))
                    {
                        if(!(oN < -tolerance || oN > tolerance))
                            return std::make_tuple(noTriangle, iN, iN);
                    }
                    else if(std::fabs(oP) < std::fabs(oN))
                    {
                        if(!(oP < -tolerance))
                            return std::make_tuple(noTriangle, iP, iP);
                    }
                }
                return std::make_tuple(iT, iN, iP);
            }
            if(!(oN < 0)) // zero or NaN: N lies on the segment
                return std::make_tuple(noTriangle, iN, iN);
        }
        // An open fan (a super-triangle corner) ends at the hull: stop there.
        iT = t.neighbors[k];
    } while(iT != start && iT != noTriangle);
    handleException(Error("Could not find vertex triangle intersected by an edge.",
                          raisedAt("intersectedTriangle", 1073)));
}

template <typename T, typename L>
void Triangulation<T, L>::triangulatePseudoPolygon(
    const VertexIndexVec& chain,
    std::unordered_map<Edge, TriangleIndex>& outerNeighbors,
    const TriangleIndex firstTriangle, const TriangleIndex otherTriangle,
    TriangleIndexVec& reusable, std::vector<PolygonTask>& polygonTasks)
{
    polygonTasks.clear();
    const PolygonTask whole = {0, static_cast<std::uint32_t>(chain.size() - 1),
                               firstTriangle, otherTriangle, 0};
    polygonTasks.push_back(whole);
    while(!polygonTasks.empty())
        triangulatePseudoPolygonIteration(chain, outerNeighbors, reusable,
                                          polygonTasks);
}

namespace detail
{

/// Links triangle iT, across its side p-q in `slot`, to the triangle outside
/// that boundary edge of the pseudo-polygon. When there is none yet (the
/// polygon lies on both sides, or the edge is on the hull) iT is left for a
/// later visit of the same edge to link to.
inline void linkBoundaryEdge(TriangleVec& triangles,
                             std::unordered_map<Edge, TriangleIndex>& outerNeighbors,
                             const VertexIndex p, const VertexIndex q,
                             const TriangleIndex iT, const int slot)
{
    const Edge e(p, q);
    const TriangleIndex iO = outerNeighbors.at(e);
    if(iO == noTriangle)
    {
        outerNeighbors[e] = iT;
        // The record is reused: clear its old link in case no later visit
        // comes (a hull edge).
        triangles[iT].neighbors[slot] = noTriangle;
        return;
    }
    triangles[iT].neighbors[slot] = iO;
    Triangle& outside = triangles[iO];
    outside.neighbors[outside.edgeSlot(p, q)] = iT;
}

} // namespace detail

/*
Fills one piece of the chain: the base a->b (chain[i] -> chain[j]) gets the
apex c = chain[ic] whose circle through a, b holds no other chain vertex;
the parts c..b and a..c become tasks unless they are single boundary edges.

               c = chain[ic]
              / \
  neighbors[2]   neighbors[1]
            /     \
 chain[i]  a ------ b  chain[j]
         neighbors[0] = parent
*/
template <typename T, typename L>
void Triangulation<T, L>::triangulatePseudoPolygonIteration(
    const VertexIndexVec& chain,
    std::unordered_map<Edge, TriangleIndex>& outerNeighbors, TriangleIndexVec& reusable,
    std::vector<PolygonTask>& polygonTasks)
{
    const PolygonTask task = polygonTasks.back();
    polygonTasks.pop_back();
    const std::uint32_t i = task.firstIndex;
    const std::uint32_t j = task.lastIndex;
    const TriangleIndex iT = task.triangle;
    const VertexIndex a = chain[i];
    const VertexIndex b = chain[j];
    const V2& pa = vertices[a];
    const V2& pb = vertices[b];

    // Apex: on a tie the earlier vertex stays.
    std::uint32_t ic = i + 1;
    for(std::uint32_t m = ic + 1; m < j; ++m)
    {
        const V2& pc = vertices[chain[ic]];
        const V2& pm = vertices[chain[m]];
        if(predicates::incircle(pa.x, pa.y, pb.x, pb.y, pc.x, pc.y, pm.x, pm.y) > 0)
            ic = m;
    }
    const VertexIndex c = chain[ic];

    // The right part takes its record first and is processed second (LIFO).
    if(j - ic <= 1)
        detail::linkBoundaryEdge(triangles, outerNeighbors, c, b, iT, 1);
    else
    {
        const TriangleIndex iNext = reusable.back();
        reusable.pop_back();
        const PolygonTask right = {ic, j, iNext, iT, 1};
        polygonTasks.push_back(right);
    }
    if(ic - i <= 1)
        detail::linkBoundaryEdge(triangles, outerNeighbors, c, a, iT, 2);
    else
    {
        const TriangleIndex iNext = reusable.back();
        reusable.pop_back();
        const PolygonTask left = {i, ic, iNext, iT, 2};
        polygonTasks.push_back(left);
    }

    triangles[task.parent].neighbors[task.parentSlot] = iT;
    Triangle& tri = triangles[iT];
    tri.vertices[0] = a;
    tri.vertices[1] = b;
    tri.vertices[2] = c;
    tri.neighbors[0] = task.parent;
    vertexTriangle[c] = iT;
}

template <typename T, typename L>
void Triangulation<T, L>::fixEdge(const Edge& edge)
{
    if(!fixedEdges.insert(edge).second) ++overlapCounts[edge];
}

template <typename T, typename L>
VertexIndex
Triangulation<T, L>::splitFixedEdgeAtPosition(const Edge& edge, const V2& position,
                                              const TriangleIndex edgeTriangle,
                                              const TriangleIndex oppositeTriangle)
{
    if(!isEdgeSplitVertexValid(position, edgeTriangle, oppositeTriangle))
        return noVertex;
    const V2 p = position; // may refer into `vertices`, which grows next
    const VertexIndex v = static_cast<VertexIndex>(vertices.size());
    vertices.push_back(p);
    vertexTriangle.push_back(noTriangle);
    TriangleStack& stack = m_flipStack;
    stack.clear();
    insertVertexOnEdge(v, edgeTriangle, oppositeTriangle, false, stack);
    splitFixedEdge(edge, v);
    addToLocator(v);
    // The halves are fixed by now, so these flips keep them.
    ensureDelaunayByEdgeFlips(v, stack);
    return v;
}

/*
Whether p lies strictly inside the quadrilateral a, b, e, c of the two
triangles sharing the edge b-c:

         c
       / | \
 t1:  a  |  e  :t2
       \ | /
         b
*/
template <typename T, typename L>
bool Triangulation<T, L>::isEdgeSplitVertexValid(const V2& p, const TriangleIndex t1,
                                                 const TriangleIndex t2) const
{
    const Triangle& tri1 = triangles[t1];
    const int k = tri1.neighborSlot(t2);
    const V2& a = vertices[tri1.vertices[cw(k)]];
    const V2& b = vertices[tri1.vertices[k]];
    const V2& c = vertices[tri1.vertices[ccw(k)]];
    const Triangle& tri2 = triangles[t2];
    const V2& e = vertices[tri2.vertices[cw(tri2.neighborSlot(t1))]];
    return pointLineOrientation(p, a, b) > 0 && pointLineOrientation(p, b, e) > 0 &&
           pointLineOrientation(p, e, c) > 0 && pointLineOrientation(p, c, a) > 0;
}

/*
The corner of the quadrilateral a, b, e, c (see isEdgeSplitVertexValid)
nearest to p; on a tie the first of b, c, a, e.

p is the rounded crossing of the fixed edge b-c with a constraint, and it
fell outside the quadrilateral: the quadrilateral is thinner there than the
rounding error, so no new vertex can go in. Routing both constraints through
the corner nearest to p keeps each a chain of mesh edges that leaves its
segment by at most that corner's distance to the exact crossing, which is
within the rounding error of p of the least any corner allows. The corners b
and c are tried first: there the crossed edge stays as it is.
*/
template <typename T, typename L>
VertexIndex Triangulation<T, L>::quadVertexNearest(const V2& p, const TriangleIndex t1,
                                                   const TriangleIndex t2) const
{
    const Triangle& tri1 = triangles[t1];
    const int k = tri1.neighborSlot(t2);
    const Triangle& tri2 = triangles[t2];
    const VertexIndex corners[4] = {tri1.vertices[k], tri1.vertices[ccw(k)],
                                    tri1.vertices[cw(k)],
                                    tri2.vertices[cw(tri2.neighborSlot(t1))]};
    const auto squaredDistance = [&](const VertexIndex v)
    {
        const T dx = vertices[v].x - p.x;
        const T dy = vertices[v].y - p.y;
        return dx * dx + dy * dy;
    };
    VertexIndex nearest = corners[0];
    T best = squaredDistance(nearest);
    for(int i = 1; i < 4; ++i)
    {
        const T d = squaredDistance(corners[i]);
        if(d < best)
        {
            best = d;
            nearest = corners[i];
        }
    }
    return nearest;
}

/// The fallback of splitFixedEdgeAtPosition: the fixed edge is routed through
/// the nearest corner of its quadrilateral (its two halves are sides of the
/// quadrilateral, so mesh edges already), unless that corner is one of its
/// own ends. The edge itself is then free and, as any free edge, flipped if it
/// is not Delaunay (a constraint crossing it later retriangulates it anyway).
/// Returns the corner.
template <typename T, typename L>
VertexIndex Triangulation<T, L>::routeFixedEdgeThroughNearestVertex(
    const Edge& edge, const V2& position, const TriangleIndex edgeTriangle,
    const TriangleIndex oppositeTriangle)
{
    const VertexIndex v = quadVertexNearest(position, edgeTriangle, oppositeTriangle);
    if(v == edge.v1() || v == edge.v2()) return v;
    splitFixedEdge(edge, v);
    TriangleStack& stack = m_flipStack;
    stack.assign(1, triangles[edgeTriangle].containsVertex(v) ? edgeTriangle
                                                              : oppositeTriangle);
    ensureDelaunayByEdgeFlips(v, stack);
    return v;
}

template <typename T, typename L>
void Triangulation<T, L>::splitFixedEdge(const Edge& edge,
                                         const VertexIndex splitVertex)
{
    const Edge half1(edge.v1(), splitVertex);
    const Edge half2(splitVertex, edge.v2());
    fixedEdges.erase(edge);
    fixEdge(half1);
    fixEdge(half2);
    const auto count = overlapCounts.find(edge);
    if(count != overlapCounts.end())
    {
        const std::uint16_t c = count->second;
        overlapCounts.erase(count);
        overlapCounts[half1] = static_cast<std::uint16_t>(overlapCounts[half1] + c);
        overlapCounts[half2] = static_cast<std::uint16_t>(overlapCounts[half2] + c);
    }
    EdgeVec origins(1, edge);
    const auto found = pieceOrigins.find(edge);
    if(found != pieceOrigins.end())
    {
        origins = found->second;
        pieceOrigins.erase(found);
    }
    detail::insert_unique(pieceOrigins[half1], origins);
    detail::insert_unique(pieceOrigins[half2], origins);
}

namespace detail
{

/// The first input edge a fixed edge was recorded for, or the edge itself.
inline const Edge& firstOriginal(const std::unordered_map<Edge, EdgeVec>& pieceOrigins,
                                 const Edge& edge)
{
    const auto found = pieceOrigins.find(edge);
    return found == pieceOrigins.end() || found->second.empty() ? edge
                                                                : found->second.front();
}

} // namespace detail

template <typename T, typename L>
Edge Triangulation<T, L>::originalInputEdge(const Edge& edge) const
{
    const Edge& e = detail::firstOriginal(pieceOrigins, edge);
    return Edge(e.v1() - nSuperTriangleVertices, e.v2() - nSuperTriangleVertices);
}

template <typename T, typename L>
bool Triangulation<T, L>::isSameOriginalEdge(const Edge& a, const Edge& b) const
{
    if(fixedEdges.count(a) == 0 || fixedEdges.count(b) == 0) return false;
    return detail::firstOriginal(pieceOrigins, a) ==
           detail::firstOriginal(pieceOrigins, b);
}

} // namespace Trilace

#endif
