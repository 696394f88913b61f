// Layer depths, the outer region and holes.
//
// The fixed edges cut the mesh into regions. The region reachable from the
// super-triangle without crossing a fixed edge is layer 0; every fixed edge
// crossed from there adds one (one per time the edge was fixed), so nested
// boundaries give alternating shape / hole / island / ... layers.
//
// Edge order within a triangle, shared by the flood fills below: for corner i
// the edge opposite it runs between corners cw(i) and ccw(i), and the
// neighbour across it is neighbors[ccw(i)]:
//
//            v2
//            /\            corner 0 -> edge v1-v2, neighbors[1]
//  nbr[2]   /  \   nbr[1]  corner 1 -> edge v2-v0, neighbors[2]
//          /    \          corner 2 -> edge v0-v1, neighbors[0]
//        v0------v1
//          nbr[0]
#ifndef TRILACE_REGIONS_H
#define TRILACE_REGIONS_H

#include "Triangulation.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <iterator>
#include <limits>
#include <map>
#include <unordered_map>
#include <utility>
#include <vector>

namespace Trilace
{

namespace detail
{

inline Edge edgeOppositeCorner(const Triangle& t, const int corner)
{
    return Edge(t.vertices[cw(corner)], t.vertices[ccw(corner)]);
}

inline TriangleIndex neighborOppositeCorner(const Triangle& t, const int corner)
{
    return t.neighbors[ccw(corner)];
}

/// A triangle no layer has reached yet.
const LayerDepth unreachedDepth = std::numeric_limits<LayerDepth>::max();

/*
 * The fixed edges again, by vertex, for a flood that asks about every side
 * of every triangle. Most vertices of a polygon have two fixed edges; their
 * partners sit in a row of the vertex's own, and the rows of the vertices
 * one triangle holds lie near those of the last, where the hash set costs a
 * cache miss per side. A vertex with more than two fixed edges is asked of
 * the set, and so is every edge when the set is small beside the mesh (its
 * per-vertex flags then answer most questions without hashing, and rows for
 * every vertex would not pay).
 */
class FixedEdgeRows
{
public:
    FixedEdgeRows(const EdgeSet& fixed, const std::size_t vertexCount) : m_fixed(fixed)
    {
        if(fixed.size() < vertexCount / 16) return;
        m_rows.resize(vertexCount);
        for(const Edge& e : fixed)
        {
            if(e.v2() >= vertexCount) continue; // the set's marker key, if stored
            add(e.v1(), e.v2());
            add(e.v2(), e.v1());
        }
    }

    bool contains(const Edge& e) const
    {
        if(m_rows.empty()) return m_fixed.count(e) != 0;
        const Row& row = m_rows[e.v1()];
        if(row.partners[0] == e.v2() || row.partners[1] == e.v2()) return true;
        return row.count > 2 && m_fixed.count(e) != 0;
    }

private:
    struct Row
    {
        VertexIndex partners[2] = {noVertex, noVertex};
        std::uint32_t count = 0;
    };

    void add(const VertexIndex v, const VertexIndex partner)
    {
        Row& row = m_rows[v];
        if(row.count < 2) row.partners[row.count] = partner;
        ++row.count;
    }

    const EdgeSet& m_fixed;
    std::vector<Row> m_rows;
};

} // namespace detail

template <typename T, typename L>
TriangleIndexSet
Triangulation<T, L>::growToBoundary(std::deque<TriangleIndex> seeds) const
{
    TriangleIndexSet region;
    TriangleStack stack(seeds.begin(), seeds.end());
    std::deque<TriangleIndex>().swap(seeds);
    while(!stack.empty())
    {
        const TriangleIndex iT = stack.back();
        stack.pop_back();
        region.insert(iT);
        const Triangle& t = triangles[iT];
        for(int i = 0; i < 3; ++i)
        {
            if(fixedEdges.count(detail::edgeOppositeCorner(t, i))) continue;
            const TriangleIndex iN = detail::neighborOppositeCorner(t, i);
            if(iN == noTriangle || region.count(iN)) continue;
            stack.push_back(iN);
        }
    }
    return region;
}

template <typename T, typename L>
TriangleIndexSet Triangulation<T, L>::collectOuterTriangles() const
{
    if(isFinalized())
        handleException(FinalizedError(raisedAt("collectOuterTriangles", 154)));
    return growToBoundary(std::deque<TriangleIndex>(1, vertexTriangle[0]));
}

template <typename T, typename L>
std::unordered_map<TriangleIndex, LayerDepth>
Triangulation<T, L>::peelLayer(std::deque<TriangleIndex> seeds, const LayerDepth layer,
                               LayerDepthVec& depths) const
{
    std::unordered_map<TriangleIndex, LayerDepth> nextLayerSeeds;
    // The same last-in-first-out order on a plain array, which grows in
    // place instead of in separately allocated blocks.
    TriangleStack stack(seeds.begin(), seeds.end());
    std::deque<TriangleIndex>().swap(seeds);
    // Marks the triangles now in nextLayerSeeds, so that only those are
    // looked up there; cleared again before returning.
    std::vector<std::uint8_t>& isNextSeed = m_triangleMarks;
    if(isNextSeed.size() < triangles.size()) isNextSeed.resize(triangles.size(), 0);
    TriangleIndexVec& marked = m_markedTriangles;
    marked.clear();
    while(!stack.empty())
    {
        const TriangleIndex iT = stack.back();
        stack.pop_back();
        depths[iT] = std::min(depths[iT], layer);
        // Seen behind a fixed edge earlier, but it is reachable inside this layer.
        if(isNextSeed[iT])
        {
            nextLayerSeeds.erase(iT);
            isNextSeed[iT] = 0;
        }
        const Triangle& t = triangles[iT];
        for(int i = 0; i < 3; ++i)
        {
            const TriangleIndex iN = detail::neighborOppositeCorner(t, i);
            if(iN == noTriangle || depths[iN] <= layer) continue;
            const Edge e = detail::edgeOppositeCorner(t, i);
            if(!fixedEdges.count(e))
            {
                stack.push_back(iN);
                continue;
            }
            const auto overlap = overlapCounts.find(e);
            const LayerDepth extraCovers =
                overlap == overlapCounts.end() ? 0 : overlap->second;
            // The last store wins, not the smallest: later peels rely on it.
            nextLayerSeeds[iN] = LayerDepth(layer + 1 + extraCovers);
            if(!isNextSeed[iN])
            {
                isNextSeed[iN] = 1;
                marked.push_back(iN);
            }
        }
    }
    for(const TriangleIndex iT : marked)
        isNextSeed[iT] = 0;
    return nextLayerSeeds;
}

template <typename T, typename L>
LayerDepthVec Triangulation<T, L>::calculateTriangleDepths() const
{
    // Without fixed edges the flood from the outside reaches every triangle
    // of the (connected) mesh in the first layer.
    if(fixedEdges.empty()) return LayerDepthVec(triangles.size(), 0);
    return everyFixedEdgeCountsOnce() ? floodTriangleDepths() : peelTriangleDepths();
}

/// Whether no fixed edge was given more than once (no overlap counts).
template <typename T, typename L>
bool Triangulation<T, L>::everyFixedEdgeCountsOnce() const
{
    return std::all_of(overlapCounts.begin(), overlapCounts.end(),
                       [](const std::pair<const Edge, std::uint16_t>& c)
                       { return c.second == 0; });
}

/// Depths when every fixed edge counts once: each crossing adds one, so a
/// triangle's depth is the round of a layer-by-layer flood that reaches it,
/// whatever order a round visits its triangles in. A triangle is marked when
/// it is pushed, so each is taken once; those behind a fixed edge wait in a
/// plain list for the next round.
template <typename T, typename L>
LayerDepthVec Triangulation<T, L>::floodTriangleDepths() const
{
    LayerDepthVec depths(triangles.size(), detail::unreachedDepth);
    const detail::FixedEdgeRows fixed(fixedEdges, vertices.size());
    const TriangleIndex outside = vertexTriangle[0];
    depths[outside] = 0;
    TriangleStack stack(1, outside);
    TriangleIndexVec behindFixedEdges;
    LayerDepth layer = 0;
    while(true)
    {
        while(!stack.empty())
        {
            const Triangle& t = triangles[stack.back()];
            stack.pop_back();
            for(int i = 0; i < 3; ++i)
            {
                const TriangleIndex iN = detail::neighborOppositeCorner(t, i);
                if(iN == noTriangle || depths[iN] != detail::unreachedDepth) continue;
                if(fixed.contains(detail::edgeOppositeCorner(t, i)))
                {
                    behindFixedEdges.push_back(iN);
                    continue;
                }
                depths[iN] = layer;
                stack.push_back(iN);
            }
        }
        // The deepest depth is the unreached mark itself: triangles behind
        // that many crossings keep it.
        if(behindFixedEdges.empty() || layer + 1 == detail::unreachedDepth) break;
        ++layer;
        for(const TriangleIndex iT : behindFixedEdges)
        {
            if(depths[iT] != detail::unreachedDepth) continue;
            depths[iT] = layer;
            stack.push_back(iT);
        }
        behindFixedEdges.clear();
    }
    return depths;
}

/// Depths when some fixed edge counts more than once: layer by layer, each
/// peel handing its pending seeds (and the depths they wait for) on.
template <typename T, typename L>
LayerDepthVec Triangulation<T, L>::peelTriangleDepths() const
{
    LayerDepthVec depths(triangles.size(), detail::unreachedDepth);
    std::deque<TriangleIndex> seeds(1, vertexTriangle[0]);
    LayerDepth layer = 0;
    LayerDepth maxPendingDepth = 0;
    std::unordered_map<LayerDepth, TriangleIndexSet> pendingSeeds;
    while(true)
    {
        const std::unordered_map<TriangleIndex, LayerDepth> next =
            peelLayer(std::move(seeds), layer, depths); // refilled below
        pendingSeeds.erase(layer);
        for(const auto& seed : next)
        {
            pendingSeeds[seed.second].insert(seed.first);
            maxPendingDepth = std::max(maxPendingDepth, seed.second);
        }
        // The 16-bit layer counter would start over after the last depth and
        // never meet the stop condition again: stop once every depth is peeled.
        if(layer == detail::unreachedDepth) break;
        ++layer;
        const TriangleIndexSet& layerSeeds = pendingSeeds[layer];
        seeds.assign(layerSeeds.begin(), layerSeeds.end());
        if(seeds.empty() && layer >= maxPendingDepth) break;
    }
    return depths;
}

template <typename T, typename L>
TriangleIndexSet Triangulation<T, L>::collectOuterTrianglesAndHoles() const
{
    if(isFinalized())
        handleException(FinalizedError(raisedAt("collectOuterTrianglesAndHoles", 166)));
    const LayerDepthVec depths = calculateTriangleDepths();
    TriangleIndexSet outerAndHoles;
    outerAndHoles.reserve(triangles.size());
    for(TriangleIndex iT = 0; iT < TriangleIndex(triangles.size()); ++iT)
        if((depths[iT] & 1) == 0) outerAndHoles.insert(iT);
    return outerAndHoles;
}

namespace detail
{

/// Features (0-based, sorted, each once) whose coverage flips across an edge:
/// those with an odd number of their own ring edges on it.
typedef std::vector<std::int32_t> FeatureList;

/// The features in exactly one of `a` and `b` (both sorted), into `out`.
inline void flipFeatures(const FeatureList& a, const FeatureList& b, FeatureList& out)
{
    out.clear();
    std::set_symmetric_difference(a.begin(), a.end(), b.begin(), b.end(),
                                  std::back_inserter(out));
}

/// Per triangle, the lowest feature covering it, -1 for none. A feature
/// covers a triangle when an odd number of its own edges lie between the
/// triangle and the outside; each feature's rings are closed, so that count
/// does not depend on the way there. One flood from the outside carries the
/// set of covering features across the mesh, changing it only at the edges in
/// `flips`. Triangles in one piece share one interned set, so the work is
/// one step per triangle plus, per crossed boundary edge, the size of the
/// sets on both sides: the features actually overlapping there, not all of
/// them.
template <typename T, typename L>
std::vector<std::int32_t>
lowestCoveringFeatures(const Triangulation<T, L>& mesh,
                       const std::unordered_map<Edge, FeatureList>& flips)
{
    const std::int32_t unreached = -1;
    std::vector<std::int32_t> setOf(mesh.triangles.size(), unreached);
    std::vector<FeatureList> sets(1); // sets[0]: covered by no feature
    std::map<FeatureList, std::int32_t> setIds;
    setIds.emplace(FeatureList(), 0);
    if(mesh.triangles.empty()) return std::vector<std::int32_t>();
    const TriangleIndex start = mesh.vertexTriangle[0];
    setOf[start] = 0;
    TriangleStack stack(1, start);
    FeatureList flipped;
    while(!stack.empty())
    {
        const TriangleIndex iT = stack.back();
        stack.pop_back();
        const Triangle& t = mesh.triangles[iT];
        for(int i = 0; i < 3; ++i)
        {
            const TriangleIndex iN = neighborOppositeCorner(t, i);
            if(iN == noTriangle || setOf[iN] != unreached) continue;
            const auto flip = flips.find(edgeOppositeCorner(t, i));
            if(flip == flips.end())
                setOf[iN] = setOf[iT];
            else
            {
                flipFeatures(sets[static_cast<std::size_t>(setOf[iT])], flip->second,
                             flipped);
                auto known = setIds.find(flipped);
                if(known == setIds.end())
                {
                    known =
                        setIds.emplace(flipped, static_cast<std::int32_t>(sets.size()))
                            .first;
                    sets.push_back(flipped);
                }
                setOf[iN] = known->second;
            }
            stack.push_back(iN);
        }
    }
    std::vector<std::int32_t> lowest(mesh.triangles.size(), -1);
    for(TriangleIndex iT = 0; iT < mesh.triangles.size(); ++iT)
        if(setOf[iT] > 0)
            lowest[iT] = sets[static_cast<std::size_t>(setOf[iT])].front();
    return lowest;
}

} // namespace detail

} // namespace Trilace

#endif
