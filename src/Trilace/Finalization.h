// Finalisation: removal of the super-triangle and of the chosen triangles,
// with vertex and triangle indices compacted.
#ifndef TRILACE_FINALIZATION_H
#define TRILACE_FINALIZATION_H

#include "HugePages.h"
#include "Prefetch.h"
#include "Triangulation.h"

#include <unordered_map>
#include <vector>

namespace Trilace
{

namespace detail
{

inline Edge shiftedEdge(const Edge& e, const VertexIndex offset)
{
    return Edge(e.v1() - offset, e.v2() - offset);
}

} // namespace detail

template <typename T, typename L>
TriangleIndexSet Triangulation<T, L>::collectSuperTriangle() const
{
    if(isFinalized())
        handleException(FinalizedError(raisedAt("collectSuperTriangle", 138)));
    TriangleIndexSet touching;
    for(TriangleIndex iT = 0; iT < triangles.size(); ++iT)
    {
        const Triangle& t = triangles[iT];
        if(isSuperTriangleVertex(t.vertices[0]) ||
           isSuperTriangleVertex(t.vertices[1]) || isSuperTriangleVertex(t.vertices[2]))
            touching.insert(iT);
    }
    return touching;
}

template <typename T, typename L>
void Triangulation<T, L>::finalizeTriangulation(
    const TriangleIndexSet& removedTriangles)
{
    if(isFinalized())
        handleException(FinalizedError(raisedAt("finalizeTriangulation", 240)));
    finalizeTriangulation(
        TriangleFlags(removedTriangles, triangles.size()).release(triangles.size()));
}

template <typename T, typename L>
void Triangulation<T, L>::finalizeTriangulation(const std::vector<char>& isRemoved)
{
    if(isFinalized())
        handleException(FinalizedError(raisedAt("finalizeTriangulation", 240)));
    TriangleIndexVec().swap(vertexTriangle);
    const VertexIndex offset = nSuperTriangleVertices;
    vertices.erase(vertices.begin(), vertices.begin() + offset);

    // The fresh set's slots lie anywhere in a table larger than the caches.
    // Listed first (in the old set's order, which fixes the new one's), the
    // edges let the slot of the one a few places on be asked for while one
    // goes in; a second iterator over the old table cost more than the
    // waits it saved. The old table goes before the new one is built.
    EdgeVec shifted;
    reserveLarge(shifted, fixedEdges.size());
    for(const Edge& e : fixedEdges)
        shifted.push_back(detail::shiftedEdge(e, offset));
    fixedEdges.clear();
    fixedEdges.reserve(shifted.size());
    for(std::size_t i = 0; i < shifted.size(); ++i)
    {
        if(i + slotsAhead < shifted.size())
            fixedEdges.prefetchHome(shifted[i + slotsAhead]);
        fixedEdges.insert(shifted[i]);
    }

    std::unordered_map<Edge, std::uint16_t> shiftedCounts;
    for(const auto& entry : overlapCounts)
        shiftedCounts.insert(
            std::make_pair(detail::shiftedEdge(entry.first, offset), entry.second));
    overlapCounts = shiftedCounts;

    std::unordered_map<Edge, EdgeVec> shiftedOrigins;
    for(const auto& entry : pieceOrigins)
    {
        EdgeVec origins;
        origins.reserve(entry.second.size());
        for(const Edge& e : entry.second)
            origins.push_back(detail::shiftedEdge(e, offset));
        shiftedOrigins.insert(
            std::make_pair(detail::shiftedEdge(entry.first, offset), origins));
    }
    pieceOrigins = shiftedOrigins;

    removeTriangles(isRemoved);
    for(Triangle& t : triangles)
        for(VertexIndex& v : t.vertices)
            v -= offset;
}

template <typename T, typename L>
void Triangulation<T, L>::removeTriangles(const TriangleIndexSet& removedTriangles)
{
    if(removedTriangles.empty()) return;
    removeTriangles(
        TriangleFlags(removedTriangles, triangles.size()).release(triangles.size()));
}

template <typename T, typename L>
void Triangulation<T, L>::removeTriangles(const std::vector<char>& isRemoved)
{
    // Old index -> new index (noTriangle for removed ones): a flat array rather
    // than a hash map, since every triangle needs an entry anyway.
    TriangleIndexVec newIndex = largeVector(triangles.size(), noTriangle);
    TriangleIndex j = 0;
    for(TriangleIndex i = 0; i < triangles.size(); ++i)
    {
        if(isRemoved[i]) continue;
        newIndex[i] = j;
        triangles[j] = triangles[i];
        ++j;
    }
    triangles.resize(j);
    for(Triangle& t : triangles)
        for(TriangleIndex& n : t.neighbors)
            if(n != noTriangle) n = newIndex[n];
}

} // namespace Trilace

#endif
