// Conforming constraint edges: instead of retriangulating around a constraint,
// split it at midpoints until every piece is a Delaunay edge of the mesh.
#ifndef TRILACE_CONFORMING_H
#define TRILACE_CONFORMING_H

#include "Constraints.h"
#include "Triangulation.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace Trilace
{

namespace detail
{

// Midpoint splitting has no termination guarantee of its own, and an input
// can in principle demand more midpoints than memory holds. Halving a piece
// with double coordinates reaches neighbouring floating-point values within
// about 2100 levels (2^1024 down to 2^-1074), after which a midpoint repeats
// a vertex and raises DuplicateVertexError; an isolated feature therefore
// costs a constraint at most that many midpoints, and measured inputs
// (crossings under Ignore, near-parallel constraints, extreme coordinate
// spans) need tens to a few hundred per vertex. The cap allows 4096 per input
// vertex and edge, and never more than 2^24 in all: about 330 bytes per
// added vertex were measured, so the mesh stays within some 5.5 GB, and every
// index stays far below the 32-bit sentinel.
const std::uint64_t conformVerticesPerInputItem = 4096;
const std::uint64_t conformVerticesCeiling = std::uint64_t(1) << 24;

inline std::uint64_t conformVertexCap(const std::uint64_t nVertices,
                                      const std::uint64_t nEdges)
{
    return std::min(conformVerticesCeiling,
                    conformVerticesPerInputItem * (nVertices + nEdges));
}

inline Error conformCapError(const std::uint64_t cap)
{
    return Error("Constraint edges could not be conformed: more than " +
                     std::to_string(cap) + " vertices were added (the limit is " +
                     std::to_string(conformVerticesPerInputItem) +
                     " per input vertex and constraint edge, at most " +
                     std::to_string(conformVerticesCeiling) + ")",
                 raisedAt("conformToEdges", 1441));
}

} // namespace detail

template <typename T, typename L>
template <typename TIt, typename TGetStart, typename TGetEnd>
void Triangulation<T, L>::conformToEdges(TIt first, const TIt last, TGetStart getStart,
                                         TGetEnd getEnd)
{
    if(vertexTriangle.empty())
    {
        if(!vertices.empty())
            handleException(FinalizedError(raisedAt("conformToEdges", 1415)));
    }
    else if(isLocatorEmpty())
        initializeLocator(); // midpoint walks start at the nearest vertex
    m_crossedWhileIgnored.clear();
    const std::size_t nBefore = vertices.size();
    const std::uint64_t cap = detail::conformVertexCap(
        nBefore, static_cast<std::uint64_t>(std::distance(first, last)));
    std::vector<ConformPiece> conformStack;
    for(; first != last; ++first)
    {
        const Edge inputEdge(getStart(*first) + nSuperTriangleVertices,
                             getEnd(*first) + nSuperTriangleVertices);
        conformStack.clear();
        conformStack.emplace_back(inputEdge, EdgeVec(1, inputEdge), 0);
        while(!conformStack.empty())
        {
            const ConformPiece piece = std::move(conformStack.back());
            conformStack.pop_back();
            conformToEdgeIteration(piece.edge, piece.origins, piece.overlapCount,
                                   conformStack);
            if(vertices.size() - nBefore > cap)
                handleException(detail::conformCapError(cap));
        }
    }
}

namespace detail
{

/// Fixes a conformed piece with the overlap count it must carry (replacing
/// whatever fixEdge counted) and, unless `recordAlways` is false and the piece
/// is its own first origin, the input edges it belongs to.
template <typename T, typename L>
void fixConformedPiece(Triangulation<T, L>& tri, const Edge& piece,
                       const EdgeVec& origins, const std::uint16_t overlapCount,
                       const bool recordAlways)
{
    tri.fixEdge(piece);
    if(overlapCount > 0) tri.overlapCounts[piece] = overlapCount;
    if(recordAlways || (!origins.empty() && piece != origins.front()))
        insert_unique(tri.pieceOrigins[piece], origins);
}

} // namespace detail

// Conforms one piece A-B (walked from the smaller index A). A mesh edge is
// fixed at once; a vertex on the piece next to A fixes A-V and queues V-B.
// Otherwise the walk only checks crossings and finds the first vertex V on
// the segment (B if none); A-V gets its midpoint M, inserted with flips that
// may remove fixed edges:
//
//   A ------ M ------ V ...... B
//   queued, conformed first: fixed edges flipped away (last one first),
//   then A-M, then M-V, then V-B.
template <typename T, typename L>
void Triangulation<T, L>::conformToEdgeIteration(
    const Edge edge, const EdgeVec& origins, const std::uint16_t overlapCount,
    std::vector<ConformPiece>& conformStack)
{
    const VertexIndex iA = edge.v1();
    VertexIndex iB = edge.v2();
    if(iA == iB) return;
    if(edgeTriangles(iA, iB).first != noTriangle)
    {
        detail::fixConformedPiece(*this, edge, origins, overlapCount, false);
        return;
    }
    const V2 a = vertices[iA]; // copies: midpoints are appended below
    const V2 b = vertices[iB];
    const T tolerance = detail::segmentTolerance(onEdgeTolerance, a, b);
    const std::tuple<TriangleIndex, VertexIndex, VertexIndex> start =
        intersectedTriangle(iA, a, b, tolerance);
    if(std::get<0>(start) == noTriangle)
    {
        const VertexIndex onSegment = std::get<1>(start);
        detail::fixConformedPiece(*this, Edge(iA, onSegment), origins, overlapCount,
                                  true);
        conformStack.emplace_back(Edge(onSegment, iB), origins, overlapCount);
        return;
    }

    TriangleIndex iT = std::get<0>(start);
    VertexIndex iV = iA;
    VertexIndex iVL = std::get<1>(start);
    VertexIndex iVR = std::get<2>(start);
    Triangle t = triangles[iT];
    while(!t.containsVertex(iB))
    {
        const TriangleIndex iTopo = detail::neighborOppositeVertex(t, iV);
        const VertexIndex iVopo = detail::vertexOppositeNeighbor(triangleAt(iTopo), iT);
        if(crossingPolicy == ConstraintCrossing::Ignore &&
           fixedEdges.count(Edge(iVL, iVR)))
            m_crossedWhileIgnored.insert(Edge(iVL, iVR));
        const VertexIndex split = detail::applyCrossingPolicy(
            *this, edge, a, b, iVL, iVR, iT, iTopo, detail::conformingSite);
        if(split != noVertex)
        {
            conformStack.emplace_back(Edge(split, iB), origins, overlapCount);
            conformStack.emplace_back(Edge(iA, split), origins, overlapCount);
            return;
        }
        t = triangles[iTopo];
        switch(detail::sideOfSegment(a, b, vertices[iVopo], tolerance))
        {
        case detail::SegmentSide::Right:
            iV = iVR;
            iVR = iVopo;
            break;
        case detail::SegmentSide::Left:
            iV = iVL;
            iVL = iVopo;
            break;
        case detail::SegmentSide::On:
            iB = iVopo;
            break;
        }
        iT = iTopo;
    }
    if(iB != edge.v2())
        conformStack.emplace_back(Edge(iB, edge.v2()), origins, overlapCount);

    const V2& pA = vertices[iA];
    const V2& pB = vertices[iB];
    const V2 mid = V2::make((pB.x + pA.x) * T(0.5), (pB.y + pA.y) * T(0.5));
    const VertexIndex iMid = static_cast<VertexIndex>(vertices.size());
    vertices.push_back(mid);
    vertexTriangle.push_back(noTriangle);
    const EdgeVec flipped = insertVertex_FlipFixedEdges(iMid);

    conformStack.emplace_back(Edge(iMid, iB), origins, overlapCount);
    conformStack.emplace_back(Edge(iA, iMid), origins, overlapCount);
    for(const Edge& f : flipped)
    {
        // A fixed edge that a later constraint crosses gives way to it, as
        // when constraints are inserted: it stays listed but is not conformed
        // again, or the two would split each other until midpoints collide.
        if(m_crossedWhileIgnored.count(f)) continue;
        fixedEdges.erase(f);
        std::uint16_t count = 0;
        const auto foundCount = overlapCounts.find(f);
        if(foundCount != overlapCounts.end())
        {
            count = foundCount->second;
            overlapCounts.erase(foundCount);
        }
        const auto foundOrigins = pieceOrigins.find(f);
        if(foundOrigins != pieceOrigins.end())
            conformStack.emplace_back(f, foundOrigins->second, count);
        else
            conformStack.emplace_back(f, EdgeVec(1, f), count);
    }
}

// Inserts vertex v like insertVertex, except that the Delaunay flips may also
// remove fixed edges (only two pieces of one straight constraint still block
// a flip). Returns the fixed edges flipped away, in flip order.
template <typename T, typename L>
EdgeVec Triangulation<T, L>::insertVertex_FlipFixedEdges(const VertexIndex v)
{
    const VertexIndex near = nearestVertex(vertices[v]);
    const std::pair<TriangleIndex, TriangleIndex> at =
        walkingSearchTrianglesAt(v, near);
    TriangleStack& stack = m_flipStack;
    stack.clear();
    if(at.second == noTriangle)
        insertVertexInsideTriangle(v, at.first, stack);
    else
        // The walk checked that the piece crosses no fixed edge, but its
        // midpoint is rounded and can still land exactly on one (say where
        // the piece passes a ulp away from that edge's own midpoint). Split
        // that edge in the bookkeeping too, or it would stay listed as fixed
        // while no longer being a mesh edge.
        insertVertexOnEdge(v, at.first, at.second, true, stack);

    EdgeVec flippedFixedEdges;
    while(!stack.empty())
    {
        const TriangleIndex iT = stack.back();
        stack.pop_back();
        TriangleIndex iTopo, n1, n2, n3, n4;
        VertexIndex iV2, iV3, iV4;
        edgeFlipInfo(iT, v, iTopo, iV2, iV3, iV4, n1, n2, n3, n4);
        if(iTopo == noTriangle || !isFlipNeeded(v, iV2, iV3, iV4, true)) continue;
        if(!fixedEdges.empty() && fixedEdges.count(Edge(iV2, iV4)) != 0)
            flippedFixedEdges.push_back(Edge(iV2, iV4));
        flipEdge(iT, iTopo, v, iV2, iV3, iV4, n1, n2, n3, n4);
        stack.push_back(iT);
        stack.push_back(iTopo);
    }
    addToLocator(v);
    return flippedFixedEdges;
}

} // namespace Trilace

#endif
