// The triangulate pipeline over the engine alone, without R: points
// de-duplicated, Delaunay insertion, constraint edges (inserted or conformed),
// depths, the triangles to discard (erase mode and hole seeds), refinement
// passes and finalisation. The R driver (src/trilacer.cpp) reads its
// arguments into a PipelineInput, runs the stages and copies the result out;
// the fuzz harness runs the same stages and checks the mesh between them.
#ifndef TRILACE_PIPELINE_H
#define TRILACE_PIPELINE_H

#include "Duplicates.h"
#include "Triangulation.h"

#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

namespace Trilace
{

/// What the driver was asked to do. Edge endpoints are 0-based indices into
/// `points` (the caller keeps them in range).
struct PipelineInput
{
    std::vector<V2d<double>> points;
    EdgeVec edges;
    std::vector<V2d<double>> holes; ///< hole seeds
    double maxArea = 0;             ///< 0 (or below, or NaN): no area pass
    double minAngle = 0;            ///< degrees; 0: no angle pass
    int maxNewVertices = -1;        ///< per pass; negative: no limit
    double minEdgeLength = 0;
    bool conforming = false;
    int eraseMode = 0;    ///< 0 none, 1 outer, 2 outer and holes
    int crossingMode = 0; ///< 0 reject, 1 resolve, 2 ignore
    bool angleFirst = false;
    bool withEdgeSources = false;
    bool withDistinctDepth = false;
};

/// One refinement criterion: its threshold, the vertices it may still add and
/// the counts of its latest run.
struct RefinementPass
{
    const char* name;
    RefinementCriterion::Enum criterion;
    double threshold;
    std::uint32_t budgetLeft;
    Unrefined unrefined;
};

/// One run of a pass, as it happened.
struct PassRun
{
    RefinementCriterion::Enum criterion;
    Unrefined unrefined;
    std::size_t verticesBefore;
    std::size_t verticesAfter;
};

/// For each input edge (after de-duplication), the positions it was given at.
typedef std::unordered_map<Edge, std::vector<std::uint32_t>> InputEdgeIndices;

namespace detail
{

const std::uint32_t unlimitedBudget = 0xFFFFFFFFu;

inline ConstraintCrossing::Enum crossingPolicyOf(const int crossingMode)
{
    switch(crossingMode)
    {
    case 1:
        return ConstraintCrossing::Resolve;
    case 2:
        return ConstraintCrossing::Ignore;
    default:
        return ConstraintCrossing::Reject;
    }
}

/// The triangles to discard. For the outer region and holes these are the
/// even `depths` of the unchanged mesh, just computed by the caller: the set
/// collectOuterTrianglesAndHoles would compute them a second time for.
inline TriangleIndexSet collectRemovedTriangles(const Triangulation<double>& mesh,
                                                const int eraseMode,
                                                const LayerDepthVec& depths)
{
    switch(eraseMode)
    {
    case 1:
        return mesh.collectOuterTriangles();
    case 2:
    {
        std::size_t even = 0;
        for(const LayerDepth d : depths)
            even += (d & 1) == 0 ? 1 : 0;
        TriangleIndexSet outerAndHoles;
        outerAndHoles.reserve(even);
        for(TriangleIndex iT = 0; iT < depths.size(); ++iT)
            if((depths[iT] & 1) == 0) outerAndHoles.insert(iT);
        return outerAndHoles;
    }
    default:
        return mesh.collectSuperTriangle();
    }
}

/// Whether triangle t contains p (closed).
inline bool triangleContains(const Triangulation<double>& mesh, const Triangle& t,
                             const V2d<double>& p)
{
    // Outside a triangle's bounding box is outside the triangle: that settles
    // almost every triangle without a predicate.
    const V2d<double>& p0 = mesh.vertices[t.vertices[0]];
    const V2d<double>& p1 = mesh.vertices[t.vertices[1]];
    const V2d<double>& p2 = mesh.vertices[t.vertices[2]];
    if((p.x < p0.x && p.x < p1.x && p.x < p2.x) ||
       (p.x > p0.x && p.x > p1.x && p.x > p2.x) ||
       (p.y < p0.y && p.y < p1.y && p.y < p2.y) ||
       (p.y > p0.y && p.y > p1.y && p.y > p2.y))
        return false;
    for(int i = 0; i < 3; ++i)
    {
        const V2d<double>& a = mesh.vertices[t.vertices[i]];
        const V2d<double>& b = mesh.vertices[t.vertices[ccw(i)]];
        if(predicates::orient2d(a.x, a.y, b.x, b.y, p.x, p.y) < 0) return false;
    }
    return true;
}

/// For each seed, the lowest-numbered triangle containing it (closed), or
/// noTriangle; one pass over the triangles serves all seeds.
inline TriangleIndexVec findSeedTriangles(const Triangulation<double>& mesh,
                                          const std::vector<V2d<double>>& seeds)
{
    TriangleIndexVec starts(seeds.size(), noTriangle);
    std::size_t unfound = seeds.size();
    for(TriangleIndex iT = 0; iT < mesh.triangles.size() && unfound > 0; ++iT)
        for(std::size_t s = 0; s < seeds.size(); ++s)
            if(starts[s] == noTriangle &&
               triangleContains(mesh, mesh.triangles[iT], seeds[s]))
            {
                starts[s] = iT;
                --unfound;
            }
    return starts;
}

/// Adds to `removed` the region around each hole seed that is closed by fixed
/// edges; a region open to the super-triangle removes nothing.
inline void eraseSeedRegions(const Triangulation<double>& mesh,
                             const std::vector<V2d<double>>& seeds,
                             TriangleIndexSet& removed)
{
    const TriangleIndexVec starts = findSeedTriangles(mesh, seeds);
    for(const TriangleIndex start : starts)
    {
        // A region is removed whole or not at all, so one whose triangle is
        // already removed (by the erase mode or an earlier seed) is done.
        if(start == noTriangle || removed.count(start)) continue;
        TriangleStack stack(1, start);
        TriangleIndexSet visited;
        visited.insert(start);
        bool open = false;
        while(!stack.empty() && !open)
        {
            const Triangle& t = mesh.triangles[stack.back()];
            stack.pop_back();
            for(int i = 0; i < 3; ++i)
                open = open || isSuperTriangleVertex(t.vertices[i]);
            if(open) break;
            for(int i = 0; i < 3; ++i)
            {
                const TriangleIndex u = t.neighbors[i];
                if(u == noTriangle || visited.count(u) ||
                   mesh.fixedEdges.count(Edge(t.vertices[i], t.vertices[ccw(i)])))
                    continue;
                visited.insert(u);
                stack.push_back(u);
            }
        }
        if(!open) removed.insert(visited.begin(), visited.end());
    }
}

inline InputEdgeIndices buildInputEdgeIndices(const EdgeVec& edges)
{
    InputEdgeIndices indices;
    for(std::size_t i = 0; i < edges.size(); ++i)
        if(edges[i].v1() != edges[i].v2())
            indices[edges[i]].push_back(static_cast<std::uint32_t>(i));
    return indices;
}

/// A fixed edge that is a piece of longer input edges and also an input edge
/// itself stands for itself too; record that before it can be split further.
inline void completePieceOrigins(Triangulation<double>& mesh,
                                 const InputEdgeIndices& inputEdgeIndices)
{
    const VertexIndex offset = nSuperTriangleVertices;
    for(const Edge& f : mesh.fixedEdges)
    {
        const auto origins = mesh.pieceOrigins.find(f);
        if(origins == mesh.pieceOrigins.end()) continue;
        if(!inputEdgeIndices.count(Edge(f.v1() - offset, f.v2() - offset))) continue;
        insert_unique(origins->second, f);
    }
}

} // namespace detail

/// The stages in order; each is a member function so that a caller can look
/// at the mesh between them. run() does them all.
class Pipeline
{
public:
    typedef Triangulation<double> Mesh;

    explicit Pipeline(PipelineInput in)
        : input(std::move(in)), mesh(InsertionOrder::Automatic,
                                     detail::crossingPolicyOf(input.crossingMode), 0.0)
    {
    }

    /// Duplicates removed, edges remapped, points inserted.
    void triangulatePoints()
    {
        points = input.points;
        duplicates = FindDuplicates<double>(points.begin(), points.end(),
                                            getX_V2d<double>, getY_V2d<double>);
        RemoveDuplicates(points, duplicates.duplicates);
        edges = input.edges;
        for(Edge& e : edges)
            e = Edge(static_cast<VertexIndex>(duplicates.mapping[e.v1()]),
                     static_cast<VertexIndex>(duplicates.mapping[e.v2()]));
        mesh.insertVertices(points.begin(), points.end(), getX_V2d<double>,
                            getY_V2d<double>);
    }

    /// Constraint edges, inserted or conformed; then, if asked for, which
    /// input edges each fixed edge stems from.
    void insertConstraints()
    {
        if(!edges.empty())
        {
            // Room for every edge at once: the set does not grow (and rehash)
            // as they go in. (Its order only decides the row order of "S".)
            mesh.fixedEdges.reserve(edges.size());
            const std::size_t before = mesh.vertices.size();
            if(input.conforming)
                mesh.conformToEdges(edges.begin(), edges.end(), edge_get_v1,
                                    edge_get_v2);
            else
                mesh.insertEdges(edges.begin(), edges.end(), edge_get_v1, edge_get_v2);
            nCrossing = mesh.vertices.size() - before;
        }
        if(input.withEdgeSources)
        {
            inputEdgeIndices = detail::buildInputEdgeIndices(edges);
            detail::completePieceOrigins(mesh, inputEdgeIndices);
        }
    }

    /// Depths, the erase mode's triangles and the hole seeds' regions.
    void chooseRemovedTriangles()
    {
        depths = mesh.calculateTriangleDepths();
        removed = detail::collectRemovedTriangles(mesh, input.eraseMode, depths);
        if(!input.holes.empty()) detail::eraseSeedRegions(mesh, input.holes, removed);
    }

    /// The passes asked for: area then angle, or the other way round.
    std::vector<RefinementPass> plannedPasses() const
    {
        const std::uint32_t budget =
            input.maxNewVertices < 0 ? detail::unlimitedBudget
                                     : static_cast<std::uint32_t>(input.maxNewVertices);
        const RefinementPass area = {"area", RefinementCriterion::Area, input.maxArea,
                                     budget, Unrefined()};
        const RefinementPass angle = {"angle", RefinementCriterion::Angle,
                                      input.minAngle / 180.0 * 3.141592653589793,
                                      budget, Unrefined()};
        std::vector<RefinementPass> order;
        if(!input.angleFirst && input.maxArea > 0) order.push_back(area);
        if(input.minAngle > 0) order.push_back(angle);
        if(input.angleFirst && input.maxArea > 0) order.push_back(area);
        return order;
    }

    /// Runs each pass once, in order. A later pass can undo an earlier one's
    /// work (a new vertex may leave a neighbouring triangle larger, or
    /// thinner, than the earlier bound allows), so with two passes they
    /// alternate until every kept triangle meets both bounds or a round adds
    /// no vertex; each pass's budget covers all its runs, and its counts are
    /// those of its latest run. The depths are then those of the refined mesh.
    void refine()
    {
        passes = plannedPasses();
        for(RefinementPass& pass : passes)
            runPass(pass);
        const int maxExtraRounds = 16; // in practice one or two suffice
        for(int round = 0; passes.size() == 2 && round < maxExtraRounds; ++round)
        {
            const std::size_t before = mesh.vertices.size();
            for(RefinementPass& pass : passes)
                if(pass.budgetLeft > 0 && anyKeptTriangleFails(pass)) runPass(pass);
            if(mesh.vertices.size() == before) break;
        }
        if(!passes.empty()) depths = mesh.calculateTriangleDepths();
    }

    /// The survivors' depths (and, if asked for, those with every constraint
    /// counted once) in their final order; then finalisation.
    void finalize()
    {
        LayerDepthVec distinctDepths;
        if(input.withDistinctDepth)
        {
            std::unordered_map<Edge, std::uint16_t> counts;
            counts.swap(mesh.overlapCounts);
            distinctDepths = mesh.calculateTriangleDepths();
            counts.swap(mesh.overlapCounts);
        }
        keptDepths.clear();
        keptDistinctDepths.clear();
        keptDepths.reserve(mesh.triangles.size());
        for(TriangleIndex t = 0; t < mesh.triangles.size(); ++t)
        {
            if(removed.count(t)) continue;
            keptDepths.push_back(depths[t]);
            if(input.withDistinctDepth) keptDistinctDepths.push_back(distinctDepths[t]);
        }
        mesh.finalizeTriangulation(removed);
    }

    /// Every stage in order.
    void run()
    {
        triangulatePoints();
        insertConstraints();
        chooseRemovedTriangles();
        refine();
        finalize();
    }

    PipelineInput input;
    std::vector<V2d<double>> points; ///< de-duplicated input points
    EdgeVec edges;                   ///< remapped to the de-duplicated points
    DuplicatesInfo duplicates;       ///< from FindDuplicates
    Mesh mesh;
    std::size_t nCrossing = 0; ///< vertices the constraint step added
    InputEdgeIndices inputEdgeIndices;
    LayerDepthVec depths;
    TriangleIndexSet removed;
    std::vector<RefinementPass> passes;
    std::vector<PassRun> runs;
    std::vector<int> keptDepths;
    std::vector<int> keptDistinctDepths;

private:
    /// Whether a kept triangle still fails the pass's criterion in a way that
    /// another run could mend (an angle pinned between fixed edges cannot be).
    bool anyKeptTriangleFails(const RefinementPass& pass) const
    {
        for(TriangleIndex iT = 0; iT < mesh.triangles.size(); ++iT)
        {
            const Triangle& t = mesh.triangles[iT];
            if(detail::hasSuperTriangleCorner(t) || removed.count(iT)) continue;
            if(mesh.isRefinementNeeded(t, pass.criterion, pass.threshold) &&
               !(pass.criterion == RefinementCriterion::Angle &&
                 mesh.isSmallestAngleFixed(t)))
                return true;
        }
        return false;
    }

    void runPass(RefinementPass& pass)
    {
        PassRun run;
        run.criterion = pass.criterion;
        run.verticesBefore = mesh.vertices.size();
        pass.unrefined =
            mesh.refineTriangles(pass.budgetLeft, pass.criterion, pass.threshold,
                                 &removed, input.minEdgeLength);
        run.unrefined = pass.unrefined;
        run.verticesAfter = mesh.vertices.size();
        if(pass.budgetLeft != detail::unlimitedBudget)
            pass.budgetLeft -=
                static_cast<std::uint32_t>(run.verticesAfter - run.verticesBefore);
        runs.push_back(run);
    }
};

} // namespace Trilace

#endif
