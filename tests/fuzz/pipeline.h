// The triangulate driver's pipeline over the engine alone, without R: points
// de-duplicated, Delaunay insertion, constraint edges (inserted or conformed),
// depths, the triangles to discard (erase mode and hole seeds), refinement
// passes and finalisation, in the driver's order and with its argument
// conventions. Each stage is its own member function so that a caller (the
// fuzzer) can check the mesh between stages. (The driver keeps its own copy
// of these steps in src/trilacer.cpp, next to the R conversions; a change to
// the pipeline there belongs here too.)
#ifndef TRILACE_FUZZ_PIPELINE_H
#define TRILACE_FUZZ_PIPELINE_H

#include "Trilace/Duplicates.h"
#include "Trilace/Triangulation.h"

#include <cstdint>
#include <vector>

namespace trilacefuzz
{

typedef Trilace::Triangulation<double> Mesh;
typedef Trilace::V2d<double> Point;

/// The driver's arguments, already read out of their R vectors. Edge
/// endpoints are 0-based indices into `points` (the caller keeps them in
/// range, as the driver's argument checks do).
struct PipelineInput
{
    std::vector<Point> points;
    Trilace::EdgeVec edges;
    std::vector<Point> holes;
    double maxArea = 0;
    double minAngle = 0; ///< degrees
    int maxNewVertices = -1;
    double minEdgeLength = 0;
    bool conforming = false;
    int eraseMode = 0;
    int crossingMode = 0;
    bool angleFirst = false;
};

/// One run of a refinement pass: what it reported and how many vertices it
/// added.
struct PassRecord
{
    Trilace::RefinementCriterion::Enum criterion;
    Trilace::Unrefined unrefined;
    std::size_t verticesBefore;
    std::size_t verticesAfter;
};

inline Trilace::ConstraintCrossing::Enum crossingPolicyOf(const int crossingMode)
{
    switch(crossingMode)
    {
    case 1:
        return Trilace::ConstraintCrossing::Resolve;
    case 2:
        return Trilace::ConstraintCrossing::Ignore;
    default:
        return Trilace::ConstraintCrossing::Reject;
    }
}

/// Lowest-numbered triangle containing p (closed), or noTriangle.
inline Trilace::TriangleIndex findSeedTriangle(const Mesh& mesh, const Point& p)
{
    for(Trilace::TriangleIndex iT = 0; iT < mesh.triangles.size(); ++iT)
    {
        const Trilace::Triangle& t = mesh.triangles[iT];
        bool inside = true;
        for(int i = 0; i < 3 && inside; ++i)
        {
            const Point& a = mesh.vertices[t.vertices[i]];
            const Point& b = mesh.vertices[t.vertices[Trilace::ccw(i)]];
            inside = !(predicates::orient2d(a.x, a.y, b.x, b.y, p.x, p.y) < 0);
        }
        if(inside) return iT;
    }
    return Trilace::noTriangle;
}

/// Adds to `removed` the region around each seed that fixed edges close; a
/// region open to the super-triangle removes nothing.
inline void eraseSeedRegions(const Mesh& mesh, const std::vector<Point>& seeds,
                             Trilace::TriangleIndexSet& removed)
{
    for(const Point& seed : seeds)
    {
        const Trilace::TriangleIndex start = findSeedTriangle(mesh, seed);
        if(start == Trilace::noTriangle) continue;
        Trilace::TriangleStack stack(1, start);
        Trilace::TriangleIndexSet visited;
        visited.insert(start);
        bool open = false;
        while(!stack.empty() && !open)
        {
            const Trilace::Triangle& t = mesh.triangles[stack.back()];
            stack.pop_back();
            for(int i = 0; i < 3; ++i)
                open = open || Trilace::isSuperTriangleVertex(t.vertices[i]);
            if(open) break;
            for(int i = 0; i < 3; ++i)
            {
                const Trilace::TriangleIndex u = t.neighbors[i];
                if(u == Trilace::noTriangle || visited.count(u) ||
                   mesh.fixedEdges.count(
                       Trilace::Edge(t.vertices[i], t.vertices[Trilace::ccw(i)])))
                    continue;
                visited.insert(u);
                stack.push_back(u);
            }
        }
        if(!open) removed.insert(visited.begin(), visited.end());
    }
}

class Pipeline
{
public:
    explicit Pipeline(const PipelineInput& in)
        : input(in), mesh(Trilace::InsertionOrder::Automatic,
                          crossingPolicyOf(in.crossingMode), 0.0)
    {
    }

    /// Steps 1-5: duplicates removed, edges remapped, points inserted.
    void triangulatePoints()
    {
        points = input.points;
        duplicates = Trilace::FindDuplicates<double>(points.begin(), points.end(),
                                                     Trilace::getX_V2d<double>,
                                                     Trilace::getY_V2d<double>);
        Trilace::RemoveDuplicates(points, duplicates.duplicates);
        edges.clear();
        for(const Trilace::Edge& e : input.edges)
            edges.push_back(Trilace::Edge(
                static_cast<Trilace::VertexIndex>(duplicates.mapping[e.v1()]),
                static_cast<Trilace::VertexIndex>(duplicates.mapping[e.v2()])));
        mesh.insertVertices(points.begin(), points.end(), Trilace::getX_V2d<double>,
                            Trilace::getY_V2d<double>);
    }

    /// Step 6: constraint edges, inserted or conformed.
    void insertConstraints()
    {
        if(edges.empty()) return;
        const std::size_t before = mesh.vertices.size();
        if(input.conforming)
            mesh.conformToEdges(edges.begin(), edges.end(), Trilace::edge_get_v1,
                                Trilace::edge_get_v2);
        else
            mesh.insertEdges(edges.begin(), edges.end(), Trilace::edge_get_v1,
                             Trilace::edge_get_v2);
        nCrossing = mesh.vertices.size() - before;
    }

    /// Steps 8-10: depths, the erase mode's triangles and the hole seeds.
    void chooseRemovedTriangles()
    {
        depths = mesh.calculateTriangleDepths();
        switch(input.eraseMode)
        {
        case 1:
            removed = mesh.collectOuterTriangles();
            break;
        case 2:
            removed = mesh.collectOuterTrianglesAndHoles();
            break;
        default:
            removed = mesh.collectSuperTriangle();
        }
        if(!input.holes.empty()) eraseSeedRegions(mesh, input.holes, removed);
    }

    /// Step 11: the refinement passes in the driver's order; with two passes
    /// they alternate (at most 16 more rounds) while a kept triangle fails a
    /// criterion that a run could mend and a round still adds vertices. Each
    /// criterion's budget covers all its runs.
    void refine()
    {
        const std::uint32_t budget =
            input.maxNewVertices < 0 ? unlimitedBudget
                                     : static_cast<std::uint32_t>(input.maxNewVertices);
        const Pass area = {Trilace::RefinementCriterion::Area, input.maxArea, budget};
        const Pass angle = {Trilace::RefinementCriterion::Angle,
                            input.minAngle / 180.0 * 3.141592653589793, budget};
        std::vector<Pass> order;
        if(!input.angleFirst && input.maxArea > 0) order.push_back(area);
        if(input.minAngle > 0) order.push_back(angle);
        if(input.angleFirst && input.maxArea > 0) order.push_back(area);
        for(Pass& pass : order)
            runPass(pass);
        for(int round = 0; order.size() == 2 && round < 16; ++round)
        {
            const std::size_t before = mesh.vertices.size();
            for(Pass& pass : order)
                if(pass.budgetLeft > 0 && anyKeptTriangleFails(pass)) runPass(pass);
            if(mesh.vertices.size() == before) break;
        }
        if(!order.empty()) depths = mesh.calculateTriangleDepths();
    }

    /// Steps 13-14: the survivors' depths, then finalisation.
    void finalize()
    {
        keptDepths.clear();
        for(Trilace::TriangleIndex t = 0; t < mesh.triangles.size(); ++t)
            if(!removed.count(t)) keptDepths.push_back(depths[t]);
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
    std::vector<Point> points;          ///< de-duplicated input points
    Trilace::EdgeVec edges;             ///< remapped to the de-duplicated points
    Trilace::DuplicatesInfo duplicates; ///< from FindDuplicates
    Mesh mesh;
    std::size_t nCrossing = 0;
    Trilace::LayerDepthVec depths;
    Trilace::TriangleIndexSet removed;
    std::vector<PassRecord> passes;
    std::vector<int> keptDepths;

private:
    static const std::uint32_t unlimitedBudget = 0xFFFFFFFFu;

    struct Pass
    {
        Trilace::RefinementCriterion::Enum criterion;
        double threshold;
        std::uint32_t budgetLeft;
    };

    bool anyKeptTriangleFails(const Pass& pass) const
    {
        for(Trilace::TriangleIndex iT = 0; iT < mesh.triangles.size(); ++iT)
        {
            const Trilace::Triangle& t = mesh.triangles[iT];
            if(Trilace::detail::hasSuperTriangleCorner(t) || removed.count(iT))
                continue;
            if(mesh.isRefinementNeeded(t, pass.criterion, pass.threshold) &&
               !(pass.criterion == Trilace::RefinementCriterion::Angle &&
                 mesh.isSmallestAngleFixed(t)))
                return true;
        }
        return false;
    }

    void runPass(Pass& pass)
    {
        PassRecord record;
        record.criterion = pass.criterion;
        record.verticesBefore = mesh.vertices.size();
        record.unrefined =
            mesh.refineTriangles(pass.budgetLeft, pass.criterion, pass.threshold,
                                 &removed, input.minEdgeLength);
        record.verticesAfter = mesh.vertices.size();
        if(pass.budgetLeft != unlimitedBudget)
            pass.budgetLeft -= static_cast<std::uint32_t>(record.verticesAfter -
                                                          record.verticesBefore);
        passes.push_back(record);
    }
};

} // namespace trilacefuzz

#endif
