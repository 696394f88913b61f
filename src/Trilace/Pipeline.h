// The triangulate pipeline over the engine alone, without R: the request
// checked, points de-duplicated, Delaunay insertion, constraint edges
// (inserted or conformed), depths, the triangles to discard (erase mode and
// hole seeds), refinement passes, finalisation, and the report of what was
// left undone. It is the one authority for every decision of a triangulate
// call: the R glue (src/triangulate.cpp) reads its arguments into a
// PipelineInput, calls run() and copies the result out; the fuzz harness runs
// the same stages and checks the mesh between them.
#ifndef TRILACE_PIPELINE_H
#define TRILACE_PIPELINE_H

#include "Duplicates.h"
#include "HugePages.h"
#include "Limits.h"
#include "Triangulation.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace Trilace
{

/// Which triangles finalisation removes besides those of the super-triangle.
struct EraseMode
{
    enum Enum
    {
        None = 0,          ///< only what lies outside the points' convex hull
        Outer = 1,         ///< everything outside the constraint edges
        OuterAndHoles = 2, ///< also every region enclosed an even number of times
    };
};

/// The erase mode with integer code `code`; an unknown code is refused, not
/// read as a default.
inline EraseMode::Enum eraseModeFromCode(const int code)
{
    if(code < EraseMode::None || code > EraseMode::OuterAndHoles)
        throw InputError("'eraseMode' must be 0 (none), 1 (outer) or 2 (outer and "
                         "holes), not " +
                         std::to_string(code));
    return static_cast<EraseMode::Enum>(code);
}

/// The crossing policy with integer code `code`: 0 reject, 1 resolve,
/// 2 ignore; an unknown code is refused.
inline ConstraintCrossing::Enum crossingPolicyFromCode(const int code)
{
    switch(code)
    {
    case 0:
        return ConstraintCrossing::Reject;
    case 1:
        return ConstraintCrossing::Resolve;
    case 2:
        return ConstraintCrossing::Ignore;
    default:
        throw InputError("'crossingMode' must be 0 (reject), 1 (resolve) or 2 "
                         "(ignore), not " +
                         std::to_string(code));
    }
}

/// What a triangulate call asks for. Edge endpoints are 0-based indices into
/// `points`; validate() refuses anything the engine cannot honour.
struct PipelineInput
{
    std::vector<V2d<double>> points;
    EdgeVec edges;
    /// Per edge, whether it was given from its higher endpoint to its lower
    /// one (an Edge keeps its endpoints sorted); only the edge sources use
    /// it, and empty means every edge was given low to high.
    std::vector<bool> edgeGivenReversed;
    /// Per edge, whether it is a breakline: kept in the mesh like any
    /// constraint, but bounding no region, so it adds to no layer depth and
    /// closes no region for erasing or hole seeds. Empty means none.
    std::vector<bool> edgeIsBreakline;
    /// Per edge, the 0-based feature of a polygon layer whose rings it
    /// belongs to, -1 for none (a breakline). Empty: no features. With
    /// features, erasing outer and holes keeps a triangle when some feature
    /// covers it (an odd number of that feature's own edges separate it from
    /// the outside), so features may overlap and only gaps and unfilled holes
    /// go; and the features are regions 0 to nFeatures - 1, a triangle in the
    /// lowest feature covering it, ahead of the region seeds (whose bounds
    /// follow the features' in regionMaxArea and regionMaxEdgeLength).
    std::vector<std::int32_t> edgeFeature;
    std::int32_t nFeatures = 0;
    std::vector<V2d<double>> holes; ///< hole seeds
    double maxArea = 0;             ///< 0 (or below, or NaN): no area pass
    double minAngle = 0;            ///< degrees; 0: no angle pass
    int maxNewVertices = -1;        ///< per pass; negative: no limit
    /// With minAngle and no budget, each pass stops at the safety limit
    /// (see limits::safetyBase) instead of running without a limit.
    bool safetyLimit = false;
    double minEdgeLength = 0;
    bool conforming = false;
    EraseMode::Enum eraseMode = EraseMode::None;
    ConstraintCrossing::Enum crossing = ConstraintCrossing::Reject;
    bool angleFirst = false;
    /// Refinement settles at sharp input corners (see Refinement.h): it
    /// leaves the thin triangles there instead of splitting towards the
    /// corner without end.
    bool settleSharpCorners = false;
    bool withEdgeSources = false;
    bool withDistinctDepth = false;
    /// The points (and their copy without repeats) may be freed once the
    /// mesh holds them, before insertion makes its buffers: for a caller
    /// that reads them no more. distinctPoints() is then empty; the counts
    /// and the box stay known.
    bool releasePoints = false;
    /// Region seeds: the region around each (as far as fixed edges close
    /// it) is numbered by the seed's position; a later seed in the same
    /// region wins. Per seed, an area and a longest-edge bound (<= 0 or NaN,
    /// or missing: the global one).
    std::vector<V2d<double>> regionSeeds;
    std::vector<double> regionMaxArea;
    std::vector<double> regionMaxEdgeLength;
    double maxEdgeLength = 0; ///< 0 (or below, or NaN): no edge bound
    /// The largest area allowed at each point, instead of maxArea.
    std::shared_ptr<SizeField> sizeField;
    /// Threads that may share the work where it splits without changing the
    /// result (so far the insertion order of the points).
    unsigned threads = 1;
};

/// How many kept triangles still fail the requested bounds, by the same tests
/// refinement uses.
struct Shortfall
{
    std::uint64_t tooLarge = 0; ///< area above maxArea
    std::uint64_t tooSharp = 0; ///< smallest angle below minAngle
    std::uint64_t failing = 0;  ///< either
    /// With size bounds: the triangles too large per region (by seed
    /// position), in no region, and with their bound from the sizing field.
    std::vector<std::uint64_t> tooLargeByRegion;
    std::uint64_t tooLargeOutsideRegions = 0;
    std::uint64_t tooLargeByField = 0;
};

/// For each fixed edge of the finished mesh (in the order of `fixedEdges`),
/// the input edges it comes from: one entry per (fixed edge, input edge)
/// pair, with 1-based numbers, and whether the fixed edge runs from its lower
/// to its higher vertex the same way as the input edge was given.
struct EdgeSources
{
    std::vector<int> edge;
    std::vector<int> segment;
    std::vector<bool> forward;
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
    bool budgetSpent = false;
    /// How many runs (of any pass) there had been when this pass last asked
    /// whether a kept triangle fails it, and the answer.
    std::size_t runsWhenAsked = std::size_t(-1);
    bool failedWhenAsked = false;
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

/// The fixed edges that bound regions and their extra covers.
struct RegionBoundaries
{
    EdgeUSet fixedEdges;
    std::unordered_map<Edge, std::uint16_t> overlapCounts;
};

/// Puts `bounds` in place of the mesh's fixed edges and overlap counts for
/// its lifetime, and the mesh's own back when it ends (also by an exception).
class SwappedFixedEdges
{
public:
    SwappedFixedEdges(Triangulation<double>& mesh, RegionBoundaries& bounds)
        : m_mesh(mesh), m_bounds(bounds)
    {
        swapSets();
    }
    ~SwappedFixedEdges() { swapSets(); }
    SwappedFixedEdges(const SwappedFixedEdges&) = delete;
    SwappedFixedEdges& operator=(const SwappedFixedEdges&) = delete;

private:
    void swapSets()
    {
        m_mesh.fixedEdges.swap(m_bounds.fixedEdges);
        m_mesh.overlapCounts.swap(m_bounds.overlapCounts);
    }
    Triangulation<double>& m_mesh;
    RegionBoundaries& m_bounds;
};

const std::uint32_t unlimitedBudget = 0xFFFFFFFFu;

/// With both passes, how many more rounds of the two may run after the first
/// (in practice one or two suffice).
const int maxExtraRounds = 16;

/// Degrees to radians as refinement's angle threshold has always been formed:
/// the division first, then the multiplication by pi.
inline double radiansOf(const double degrees)
{
    const double pi = 3.141592653589793;
    return degrees / 180.0 * pi;
}

/// The triangles to discard. For the outer region and holes these are the
/// even `depths` of the unchanged mesh, just computed by the caller: the set
/// collectOuterTrianglesAndHoles would compute them a second time for.
inline TriangleFlags collectRemovedTriangles(const Triangulation<double>& mesh,
                                             const EraseMode::Enum eraseMode,
                                             const LayerDepthVec& depths)
{
    switch(eraseMode)
    {
    case EraseMode::Outer:
        return TriangleFlags(mesh.collectOuterTriangles(), mesh.triangles.size());
    case EraseMode::OuterAndHoles:
    {
        std::vector<char> even = largeVector<char>(depths.size());
        for(std::size_t iT = 0; iT < depths.size(); ++iT)
            even[iT] = (depths[iT] & 1) == 0 ? 1 : 0;
        return TriangleFlags(std::move(even));
    }
    default:
        return TriangleFlags(mesh.collectSuperTriangle(), mesh.triangles.size());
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
    return locatePointTriangle(p, p0, p1, p2) != PtTriLocation::Outside;
}

/// The lowest-numbered triangle around vertex v: its fan, turned both ways
/// from iT in case it is open.
inline TriangleIndex lowestTriangleAround(const Triangulation<double>& mesh,
                                          const VertexIndex v, const TriangleIndex iT)
{
    TriangleIndex lowest = iT;
    for(const bool forward : {true, false})
    {
        TriangleIndex t = iT;
        for(;;)
        {
            const Triangle& tri = mesh.triangles[t];
            const int i = tri.vertexSlot(v);
            t = tri.neighbors[forward ? i : cw(i)];
            if(t == noTriangle || t == iT) break;
            lowest = std::min(lowest, t);
        }
        if(t == iT) break;
    }
    return lowest;
}

/// The lowest-numbered triangle containing p (closed), found by walking
/// there: the one it lies strictly inside, else the lower of an edge's two
/// or the lowest of a vertex's fan; noTriangle when the walk leaves the mesh.
inline TriangleIndex walkToLowestContaining(const Triangulation<double>& mesh,
                                            const V2d<double>& p)
{
    if(mesh.triangles.empty()) return noTriangle;
    const WalkEnd end = mesh.walkTo(0, p);
    const TriangleIndex iT = end.triangle;
    if(iT == noTriangle) return noTriangle;
    const Triangle& t = mesh.triangles[iT];
    const PtTriLocation::Enum loc = end.location;
    if(loc == PtTriLocation::Inside) return iT;
    if(isOnEdge(loc))
    {
        const TriangleIndex across = t.neighbors[edgeNeighborIndex(loc)];
        return across == noTriangle ? iT : std::min(iT, across);
    }
    if(loc != PtTriLocation::OnVertex) return noTriangle;
    for(const VertexIndex v : t.vertices)
    {
        const V2d<double>& q = mesh.vertices[v];
        if(q.x == p.x && q.y == p.y) return lowestTriangleAround(mesh, v, iT);
    }
    return noTriangle;
}

/// For each seed, the lowest-numbered triangle containing it (closed), or
/// noTriangle. Before finalisation the super-triangle makes the mesh convex
/// and a walk finds each seed; otherwise, and for seeds a walk does not
/// settle, one pass over the triangles serves all seeds.
inline TriangleIndexVec findSeedTriangles(const Triangulation<double>& mesh,
                                          const std::vector<V2d<double>>& seeds)
{
    TriangleIndexVec starts(seeds.size(), noTriangle);
    std::size_t unfound = 0;
    for(std::size_t s = 0; s < seeds.size(); ++s)
    {
        if(!mesh.isFinalized()) starts[s] = walkToLowestContaining(mesh, seeds[s]);
        if(starts[s] == noTriangle) ++unfound;
    }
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

/// The triangles reachable from `start` without crossing a fixed edge; with
/// `stopWhenOpen`, an empty set as soon as the flood meets the super-triangle
/// (the region is not closed), else every triangle reached (the
/// super-triangle's among them, though the flood does not go on from them).
inline TriangleIndexSet floodSeedRegion(const Triangulation<double>& mesh,
                                        const TriangleIndex start,
                                        const bool stopWhenOpen)
{
    TriangleStack stack(1, start);
    TriangleIndexSet visited;
    visited.insert(start);
    while(!stack.empty())
    {
        const Triangle& t = mesh.triangles[stack.back()];
        stack.pop_back();
        if(hasSuperTriangleCorner(t))
        {
            if(stopWhenOpen) return TriangleIndexSet();
            continue;
        }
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
    return visited;
}

/// For each piece of a finished mesh (its triangles connected across edges
/// that are not fixed), in order of the piece's lowest triangle, the centroid
/// of its largest triangle (the lowest on ties): a point strictly inside the
/// piece, far from its boundary, which is how a region of polygon input gets
/// its seed.
inline std::vector<V2d<double>> pieceSeeds(const Triangulation<double>& mesh)
{
    const auto corner = [&mesh](const Triangle& t, const int k) -> const V2d<double>&
    { return mesh.vertices[t.vertices[k]]; };
    const auto twiceArea = [&](const Triangle& t)
    {
        const V2d<double>&a = corner(t, 0), &b = corner(t, 1), &c = corner(t, 2);
        return std::abs((b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y));
    };
    std::vector<char> seen(mesh.triangles.size(), 0);
    std::vector<V2d<double>> seeds;
    for(TriangleIndex first = 0; first < mesh.triangles.size(); ++first)
    {
        if(seen[first]) continue;
        seen[first] = 1;
        TriangleStack stack(1, first);
        TriangleIndex largest = first;
        double largestArea = twiceArea(mesh.triangles[first]);
        while(!stack.empty())
        {
            const TriangleIndex iT = stack.back();
            stack.pop_back();
            const Triangle& t = mesh.triangles[iT];
            const double area = twiceArea(t);
            if(area > largestArea || (area == largestArea && iT < largest))
            {
                largest = iT;
                largestArea = area;
            }
            for(int i = 0; i < 3; ++i)
            {
                const TriangleIndex u = t.neighbors[i];
                if(u == noTriangle || seen[u] ||
                   mesh.fixedEdges.count(Edge(t.vertices[i], t.vertices[ccw(i)])))
                    continue;
                seen[u] = 1;
                stack.push_back(u);
            }
        }
        const Triangle& t = mesh.triangles[largest];
        seeds.push_back(
            V2d<double>::make((corner(t, 0).x + corner(t, 1).x + corner(t, 2).x) / 3,
                              (corner(t, 0).y + corner(t, 1).y + corner(t, 2).y) / 3));
    }
    return seeds;
}

/// Adds to `removed` the region around each hole seed that is closed by fixed
/// edges; a region open to the super-triangle removes nothing.
inline void eraseSeedRegions(const Triangulation<double>& mesh,
                             const std::vector<V2d<double>>& seeds,
                             TriangleFlags& removed)
{
    const TriangleIndexVec starts = findSeedTriangles(mesh, seeds);
    for(const TriangleIndex start : starts)
    {
        // A region is removed whole or not at all, so one whose triangle is
        // already removed (by the erase mode or an earlier seed) is done.
        if(start == noTriangle || removed.count(start)) continue;
        const TriangleIndexSet region = floodSeedRegion(mesh, start, true);
        removed.insert(region.begin(), region.end());
    }
}

/// Per triangle, the region whose seed's region holds it: seed s is region
/// firstSeedRegion + s; a triangle no seed reaches keeps its entry of
/// `regions` (-1 for none; empty: all none). The same flood as hole seeds',
/// but a region open to the outside still counts (without the triangles that
/// will be removed); a seed in a removed triangle or outside the mesh is
/// ignored, and a later seed in an earlier seed's region takes it over.
inline std::vector<std::int32_t>
assignSeedRegions(const Triangulation<double>& mesh,
                  const std::vector<V2d<double>>& seeds, const TriangleFlags& removed,
                  std::vector<std::int32_t> regions = std::vector<std::int32_t>(),
                  const std::int32_t firstSeedRegion = 0)
{
    if(regions.empty()) regions.assign(mesh.triangles.size(), -1);
    const TriangleIndexVec starts = findSeedTriangles(mesh, seeds);
    for(std::size_t s = 0; s < starts.size(); ++s)
    {
        const TriangleIndex start = starts[s];
        if(start == noTriangle || removed.count(start) ||
           hasSuperTriangleCorner(mesh.triangles[start]))
            continue;
        for(const TriangleIndex iT : floodSeedRegion(mesh, start, false))
            if(!removed.count(iT) && !hasSuperTriangleCorner(mesh.triangles[iT]))
                regions[iT] = firstSeedRegion + static_cast<std::int32_t>(s);
    }
    return regions;
}

/// Whether finalisation will keep a triangle: not removed, no super-triangle
/// corner. For passes over every triangle.
class KeptTriangles
{
public:
    KeptTriangles(const Triangulation<double>& mesh, const TriangleFlags& removed)
        : m_triangles(mesh.triangles), m_isRemoved(removed.flags(mesh.triangles.size()))
    {
    }

    bool operator()(const TriangleIndex iT) const
    {
        return !m_isRemoved[iT] && !hasSuperTriangleCorner(m_triangles[iT]);
    }

private:
    const TriangleVec& m_triangles;
    std::vector<char> m_isRemoved;
};

/// How many of the mesh's triangles refinement would still refine for the
/// bounds (none for a bound <= 0): the one test of "too large" and "too
/// sharp". Every triangle counts, so call it on a finished mesh.
inline Shortfall countShortfall(const Triangulation<double>& mesh, const double maxArea,
                                const double minAngle)
{
    Shortfall shortfall;
    const bool byArea = maxArea > 0, byAngle = minAngle > 0;
    if(!byArea && !byAngle) return shortfall;
    const double angle = radiansOf(minAngle);
    for(TriangleIndex iT = 0; iT < mesh.triangles.size(); ++iT)
    {
        prefetchCorners(mesh.triangles, mesh.vertices, iT + cornerPrefetchDistance);
        const Triangle& t = mesh.triangles[iT];
        const bool large =
            byArea && mesh.isRefinementNeeded(t, RefinementCriterion::Area, maxArea);
        const bool sharp =
            byAngle && mesh.isRefinementNeeded(t, RefinementCriterion::Angle, angle);
        shortfall.tooLarge += large;
        shortfall.tooSharp += sharp;
        shortfall.failing += large || sharp;
    }
    return shortfall;
}

/// The same counts with size bounds in place of the area bound, also by
/// region (the mesh's triangleRegions, one per triangle) and for the sizing
/// field. The field is evaluated at every centroid it has no value for, in
/// one batch.
inline Shortfall countShortfall(const Triangulation<double>& mesh,
                                RegionSizeBounds& sizeBounds,
                                const std::size_t nRegions, const double minAngle)
{
    TriangleIndexVec all(mesh.triangles.size());
    for(TriangleIndex iT = 0; iT < all.size(); ++iT)
        all[iT] = iT;
    sizeBounds.forgetTriangles();
    sizeBounds.evaluate(all, mesh.triangles, mesh.vertices);
    Shortfall shortfall;
    shortfall.tooLargeByRegion.assign(nRegions, 0);
    const bool byAngle = minAngle > 0;
    const double angle = radiansOf(minAngle);
    for(TriangleIndex iT = 0; iT < mesh.triangles.size(); ++iT)
    {
        const Triangle& t = mesh.triangles[iT];
        const bool large = mesh.refinementVerdict(iT, t, RefinementCriterion::Size, 0,
                                                  &sizeBounds) > 0;
        const bool sharp =
            byAngle && mesh.isRefinementNeeded(t, RefinementCriterion::Angle, angle);
        shortfall.tooLarge += large;
        shortfall.tooSharp += sharp;
        shortfall.failing += large || sharp;
        if(!large) continue;
        const std::int32_t region =
            iT < mesh.triangleRegions.size() ? mesh.triangleRegions[iT] : -1;
        if(region >= 0 && static_cast<std::size_t>(region) < nRegions)
            ++shortfall.tooLargeByRegion[static_cast<std::size_t>(region)];
        else
            ++shortfall.tooLargeOutsideRegions;
        shortfall.tooLargeByField += sizeBounds.usesField(iT);
    }
    return shortfall;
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
        : input(std::move(in)), mesh(InsertionOrder::Automatic, input.crossing, 0.0)
    {
        mesh.orderingThreads = std::max(1u, input.threads);
    }

    /// Refuses a request the engine cannot honour: too many points for 32-bit
    /// triangle indices, coordinates outside the exact range, edge endpoints
    /// that are not point indices, an angle bound beyond what refinement is
    /// sure to reach without a vertex budget.
    void validate() const
    {
        if(input.points.size() >= (0xFFFFFFFFu - 3) / 2)
            throw InputError("too many points for 32-bit triangle indices");
        checkPointCoordinates(input.points, "vertexX", "vertexY");
        checkPointCoordinates(input.holes, "holeX", "holeY");
        checkPointCoordinates(input.regionSeeds, "regionX", "regionY");
        const auto never = [](long long) { return false; };
        checkEndpoints(
            input.edges.size(), [&](std::size_t i) { return input.edges[i].v1(); },
            input.points.size(), "edgeFrom", never);
        checkEndpoints(
            input.edges.size(), [&](std::size_t i) { return input.edges[i].v2(); },
            input.points.size(), "edgeTo", never);
        checkEdgeFeatures();
        checkAngleTermination();
    }

    /// Duplicates removed, edges remapped, points inserted.
    void triangulatePoints()
    {
        duplicates = FindDuplicates<double>(input.points.begin(), input.points.end(),
                                            getX_V2d<double>, getY_V2d<double>);
        // Only repeats need a second list of points: without them the input's
        // own is the distinct one.
        m_withoutRepeats.clear();
        if(!duplicates.duplicates.empty())
        {
            m_withoutRepeats = input.points;
            RemoveDuplicates(m_withoutRepeats, duplicates.duplicates);
        }
        const std::vector<V2d<double>>& points = distinctPoints();
        edges = input.edges;
        for(Edge& e : edges)
            e = Edge(static_cast<VertexIndex>(duplicates.mapping[e.v1()]),
                     static_cast<VertexIndex>(duplicates.mapping[e.v2()]));
        mesh.insertVertices(points.begin(), points.end(), getX_V2d<double>,
                            getY_V2d<double>,
                            [this]
                            {
                                if(input.releasePoints) releasePoints();
                            });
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
            nCrossingFallback = mesh.crossingFallbacks;
            nCrossingIgnored = mesh.crossingsIgnored;
        }
        if(input.withEdgeSources)
        {
            inputEdgeIndices = detail::buildInputEdgeIndices(edges);
            detail::completePieceOrigins(mesh, inputEdgeIndices);
        }
    }

    /// Depths, the erase mode's triangles (with features: those no feature
    /// covers), the hole seeds' regions, and the regions of features and
    /// seeds.
    void chooseRemovedTriangles()
    {
        withRegionBoundaries(
            [this]
            {
                depths = mesh.calculateTriangleDepths();
                std::vector<std::int32_t> covering;
                if(hasFeatures())
                    covering = detail::lowestCoveringFeatures(mesh, featureFlips());
                if(hasFeatures() && input.eraseMode == EraseMode::OuterAndHoles)
                    removed = uncoveredTriangles(covering);
                else
                    removed =
                        detail::collectRemovedTriangles(mesh, input.eraseMode, depths);
                if(!input.holes.empty())
                    detail::eraseSeedRegions(mesh, input.holes, removed);
                if(hasFeatures())
                {
                    const detail::KeptTriangles isKept = keptTriangles();
                    for(TriangleIndex iT = 0; iT < covering.size(); ++iT)
                        if(!isKept(iT)) covering[iT] = -1;
                }
                if(hasFeatures() || !input.regionSeeds.empty())
                    mesh.triangleRegions =
                        detail::assignSeedRegions(mesh, input.regionSeeds, removed,
                                                  std::move(covering), input.nFeatures);
            });
    }

    /// Whether the input's edges carry features (polygon layers).
    bool hasFeatures() const { return !input.edgeFeature.empty(); }

    /// How many regions the mesh's triangleRegions number: the features, then
    /// the region seeds.
    std::size_t regionCount() const
    {
        return static_cast<std::size_t>(std::max<std::int32_t>(0, input.nFeatures)) +
               input.regionSeeds.size();
    }

    /// Whether the area pass refines against per-triangle size bounds (a
    /// region's own bound, an edge bound or a sizing field) rather than the
    /// one global area bound.
    bool usesSizeBounds() const
    {
        const auto anyPositive = [](const std::vector<double>& bounds)
        {
            for(const double b : bounds)
                if(b > 0) return true;
            return false;
        };
        return input.sizeField || input.maxEdgeLength > 0 ||
               (regionCount() > 0 && (anyPositive(input.regionMaxArea) ||
                                      anyPositive(input.regionMaxEdgeLength)));
    }

    /// The vertices each pass may add: the caller's budget, else the safety
    /// limit when it applies, else no limit.
    std::uint32_t passBudget() const
    {
        if(input.maxNewVertices >= 0)
            return static_cast<std::uint32_t>(input.maxNewVertices);
        if(safetyLimitApplies()) return static_cast<std::uint32_t>(safetyBudget());
        return detail::unlimitedBudget;
    }

    /// Whether each pass stops at the safety limit: refinement was asked for
    /// without a budget, and the caller wants the limit. Area refinement
    /// needs it too: constraint edges that meet at a near-zero angle (borders
    /// of neighbouring features drawn a few ulps apart) make it split towards
    /// their corner without end.
    bool safetyLimitApplies() const
    {
        const bool refines =
            input.minAngle > 0 || input.maxArea > 0 || usesSizeBounds();
        return input.safetyLimit && refines && input.maxNewVertices < 0;
    }

    /// Whether a pass stopped because it reached the safety limit.
    bool safetyLimitReached() const
    {
        if(!safetyLimitApplies()) return false;
        for(const RefinementPass& pass : passes)
            if(pass.budgetSpent) return true;
        return false;
    }

    /// The safety limit for this input: a base, plus some vertices per input
    /// point and per area bound's worth of the points' bounding box, capped at
    /// what a result can hold.
    int safetyBudget() const
    {
        const std::size_t n = pointCount();
        double boxArea = 0;
        if(n > 0)
        {
            const Box2d<double> box = pointBox();
            boxArea = (box.max.x - box.min.x) * (box.max.y - box.min.y);
        }
        const double byArea =
            usesSizeBounds()    ? limits::safetyPerBoxArea * sizeBoundsNeeded
            : input.maxArea > 0 ? limits::safetyPerBoxArea * boxArea / input.maxArea
                                : 0;
        const double limit =
            std::ceil(limits::safetyBase +
                      limits::safetyPerPoint * static_cast<double>(n) + byArea);
        return static_cast<int>(std::min(limits::maxResultRows, limit));
    }

    /// The passes asked for: area then angle, or the other way round.
    std::vector<RefinementPass> plannedPasses() const
    {
        const std::uint32_t budget = passBudget();
        const bool bySize = usesSizeBounds();
        const RefinementPass area = {
            "area", bySize ? RefinementCriterion::Size : RefinementCriterion::Area,
            input.maxArea, budget, Unrefined()};
        const bool withArea = bySize || input.maxArea > 0;
        const RefinementPass angle = {"angle", RefinementCriterion::Angle,
                                      detail::radiansOf(input.minAngle), budget,
                                      Unrefined()};
        std::vector<RefinementPass> order;
        if(!input.angleFirst && withArea) order.push_back(area);
        if(input.minAngle > 0) order.push_back(angle);
        if(input.angleFirst && withArea) order.push_back(area);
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
        mesh.settleSharpCorners = input.settleSharpCorners;
        if(usesSizeBounds())
            sizeBounds.reset(new RegionSizeBounds(
                mesh.triangleRegions, input.maxArea, input.maxEdgeLength,
                input.regionMaxArea, input.regionMaxEdgeLength, input.sizeField));
        checkAreaPassFits();
        passes = plannedPasses();
        const bool depthsInStep = keepsDepthsInStep();
        const std::uint64_t fallbacksBefore = mesh.splitFallbacks;
        if(depthsInStep) mesh.triangleDepths.swap(depths);
        for(RefinementPass& pass : passes)
            runPass(pass);
        for(int round = 0; passes.size() == 2 && round < detail::maxExtraRounds;
            ++round)
        {
            const std::size_t before = mesh.vertices.size();
            for(RefinementPass& pass : passes)
                if(pass.budgetLeft > 0 && anyKeptTriangleFailsNow(pass)) runPass(pass);
            if(mesh.vertices.size() == before) break;
        }
        if(depthsInStep) mesh.triangleDepths.swap(depths);
        LayerDepthVec().swap(mesh.triangleDepths);
        const bool depthsKept = depthsInStep && mesh.splitFallbacks == fallbacksBefore;
        if(!passes.empty() && !depthsKept)
            withRegionBoundaries([this] { depths = mesh.calculateTriangleDepths(); });
    }

    /// Whether refinement can keep the depths in step (each new triangle in
    /// the region it was cut from, each side of a split fixed edge its own
    /// side's) rather than have them flooded anew afterwards: a region's
    /// triangles then share its depth, so that gives the flood's depths
    /// unless a split is routed through a vertex (the flood decides then).
    /// Only for the plain layering: every fixed edge a region boundary and
    /// counted once, every one a mesh edge.
    bool keepsDepthsInStep() const
    {
        return !passes.empty() && !hasBreaklines() && mesh.crossingsIgnored == 0 &&
               mesh.everyFixedEdgeCountsOnce() &&
               depths.size() == mesh.triangles.size();
    }

    /// The survivors' depths (and, if asked for, those with every constraint
    /// counted once) in their final order; then finalisation, the edge
    /// sources if asked for, and how many kept triangles still fail the
    /// bounds.
    void finalize()
    {
        LayerDepthVec distinctDepths;
        if(input.withDistinctDepth)
            withRegionBoundaries(
                [this, &distinctDepths]
                {
                    std::unordered_map<Edge, std::uint16_t> counts;
                    counts.swap(mesh.overlapCounts);
                    distinctDepths = mesh.calculateTriangleDepths();
                    counts.swap(mesh.overlapCounts);
                });
        keptDepths.clear();
        keptDistinctDepths.clear();
        keptRegions.clear();
        reserveLarge(keptDepths, mesh.triangles.size());
        const bool withRegions = !mesh.triangleRegions.empty();
        // The removed triangles' numbers name no triangle once finalisation
        // has renumbered them: it takes their flags.
        const std::vector<char> isRemoved = removed.release(mesh.triangles.size());
        for(TriangleIndex t = 0; t < mesh.triangles.size(); ++t)
        {
            if(isRemoved[t]) continue;
            keptDepths.push_back(depths[t]);
            if(input.withDistinctDepth) keptDistinctDepths.push_back(distinctDepths[t]);
            if(withRegions) keptRegions.push_back(mesh.triangleRegions[t]);
        }
        mesh.finalizeTriangulation(isRemoved);
        if(input.withEdgeSources) collectEdgeSources();
        // Finalisation keeps the survivors in order: their regions follow.
        if(withRegions) mesh.triangleRegions = keptRegions;
        if(sizeBounds)
            shortfall = detail::countShortfall(mesh, *sizeBounds, regionCount(),
                                               input.minAngle);
        else
            shortfall = detail::countShortfall(mesh, input.maxArea, input.minAngle);
    }

    /// Every stage in order.
    void run()
    {
        validate();
        triangulatePoints();
        insertConstraints();
        chooseRemovedTriangles();
        refine();
        finalize();
    }

    /// The input points without repeats (after triangulatePoints), in the
    /// order of their first appearance.
    const std::vector<V2d<double>>& distinctPoints() const
    {
        return duplicates.duplicates.empty() ? input.points : m_withoutRepeats;
    }

    /// How many points the input holds, repeats included; also once released.
    std::size_t pointCount() const
    {
        return m_released ? m_released->count : input.points.size();
    }

    /// How many distinct points (after triangulatePoints); also once
    /// released.
    std::size_t distinctCount() const
    {
        return m_released ? m_released->distinct : distinctPoints().size();
    }

    /// The input points' bounding box; also once released.
    Box2d<double> pointBox() const
    {
        if(m_released) return m_released->box;
        Box2d<double> box = Box2d<double>::empty();
        for(const V2d<double>& p : input.points)
            box.envelopPoint(p.x, p.y);
        return box;
    }

    PipelineInput input;
    EdgeVec edges;             ///< remapped to the de-duplicated points
    DuplicatesInfo duplicates; ///< from FindDuplicates
    Mesh mesh;
    std::size_t nCrossing = 0; ///< vertices the constraint step added
    /// Crossings resolved through an existing vertex: their rounded crossing
    /// point fell outside the two triangles around the crossed edge.
    std::uint64_t nCrossingFallback = 0;
    /// Crossings of a fixed edge that the Ignore policy walked through: the
    /// crossed edge is no longer a mesh edge, so the depths around it (and
    /// what the erase mode keeps) are decided without it.
    std::uint64_t nCrossingIgnored = 0;
    InputEdgeIndices inputEdgeIndices;
    LayerDepthVec depths;
    TriangleFlags removed; ///< emptied by finalize()
    std::vector<RefinementPass> passes;
    std::vector<PassRun> runs;
    std::vector<int> keptDepths;
    std::vector<int> keptDistinctDepths;
    double sizeBoundsNeeded = 0; ///< see checkSizePassFits
    EdgeSources edgeSources;     ///< only with input.withEdgeSources
    Shortfall shortfall;         ///< of the finished mesh
    /// Per kept triangle, the position of its region's seed (-1: none); only
    /// with region seeds.
    std::vector<std::int32_t> keptRegions;
    /// The size bounds of the area pass, when usesSizeBounds().
    std::unique_ptr<RegionSizeBounds> sizeBounds;

private:
    /// What stays known of the points once they are released.
    struct ReleasedPoints
    {
        std::size_t count;
        std::size_t distinct;
        Box2d<double> box;
    };

    /// The distinct points when the input repeats some; empty otherwise.
    std::vector<V2d<double>> m_withoutRepeats;
    std::optional<ReleasedPoints> m_released;

    void releasePoints()
    {
        m_released = ReleasedPoints{pointCount(), distinctCount(), pointBox()};
        std::vector<V2d<double>>().swap(input.points);
        std::vector<V2d<double>>().swap(m_withoutRepeats);
    }

    bool hasBreaklines() const
    {
        return std::find(input.edgeIsBreakline.begin(), input.edgeIsBreakline.end(),
                         true) != input.edgeIsBreakline.end();
    }

    /// Runs `stage` with the mesh's fixed edges and overlap counts narrowed to
    /// the region boundaries (breakline covers taken away), so that depths,
    /// erasing and hole seeds see only those; the full sets are back after.
    template <typename Stage>
    void withRegionBoundaries(Stage stage)
    {
        if(!hasBreaklines())
        {
            stage();
            return;
        }
        detail::RegionBoundaries bounds = regionBoundaries();
        const detail::SwappedFixedEdges swapped(mesh, bounds);
        stage();
    }

    /// Each fixed edge covered as often as it was given as a region boundary:
    /// its covers (1 + overlap count) less those by breaklines, found through
    /// the input edges it is a piece of (or is).
    detail::RegionBoundaries regionBoundaries() const
    {
        std::unordered_map<Edge, std::uint16_t> breaklineCovers;
        for(std::size_t i = 0; i < edges.size(); ++i)
            if(i < input.edgeIsBreakline.size() && input.edgeIsBreakline[i] &&
               edges[i].v1() != edges[i].v2())
                ++breaklineCovers[Edge(edges[i].v1() + nSuperTriangleVertices,
                                       edges[i].v2() + nSuperTriangleVertices)];
        const auto coversOf = [&breaklineCovers](const Edge& e)
        {
            const auto found = breaklineCovers.find(e);
            return found == breaklineCovers.end() ? 0 : int(found->second);
        };
        detail::RegionBoundaries bounds;
        for(const Edge& f : mesh.fixedEdges)
        {
            const auto overlap = mesh.overlapCounts.find(f);
            const int covers =
                1 + (overlap == mesh.overlapCounts.end() ? 0 : int(overlap->second));
            int byBreaklines = 0;
            bool selfListed = false;
            const auto origins = mesh.pieceOrigins.find(f);
            if(origins != mesh.pieceOrigins.end())
                for(const Edge& g : origins->second)
                {
                    byBreaklines += coversOf(g);
                    selfListed = selfListed || g == f;
                }
            if(!selfListed) byBreaklines += coversOf(f);
            const int left = covers - std::min(covers, byBreaklines);
            if(left == 0) continue;
            bounds.fixedEdges.insert(f);
            if(left > 1) bounds.overlapCounts[f] = static_cast<std::uint16_t>(left - 1);
        }
        return bounds;
    }

    static void checkPointCoordinates(const std::vector<V2d<double>>& points,
                                      const char* xName, const char* yName)
    {
        checkCoordinates(
            points.size(), [&](std::size_t i) { return points[i].x; }, xName,
            describeNonFinite);
        checkCoordinates(
            points.size(), [&](std::size_t i) { return points[i].y; }, yName,
            describeNonFinite);
    }

    /// One feature per edge, each -1 (none) or below nFeatures.
    void checkEdgeFeatures() const
    {
        if(!hasFeatures()) return;
        if(input.edgeFeature.size() != input.edges.size())
            throw InputError("'edgeFeature' must have one entry per edge (" +
                             std::to_string(input.edges.size()) + "), not " +
                             std::to_string(input.edgeFeature.size()));
        for(std::size_t i = 0; i < input.edgeFeature.size(); ++i)
        {
            const std::int32_t f = input.edgeFeature[i];
            if(f < -1 || f >= input.nFeatures)
                throw InputError("'edgeFeature' of edge " + std::to_string(i + 1) +
                                 " is " + std::to_string(f) +
                                 ": it must be -1 (none) "
                                 "or a feature from 0 to nFeatures - 1 = " +
                                 std::to_string(input.nFeatures - 1));
        }
    }

    /// Per fixed edge of a feature's rings, the features whose coverage flips
    /// across it: each input edge it is (a piece of) counts once for its
    /// feature, so a border two features share flips both, and an edge one
    /// feature gives twice flips neither.
    std::unordered_map<Edge, detail::FeatureList> featureFlips() const
    {
        const InputEdgeIndices positions = detail::buildInputEdgeIndices(edges);
        const VertexIndex offset = nSuperTriangleVertices;
        std::unordered_map<Edge, detail::FeatureList> flips;
        detail::FeatureList features;
        const auto addFeaturesOf = [&](const Edge& g)
        {
            const auto found = positions.find(Edge(g.v1() - offset, g.v2() - offset));
            if(found == positions.end()) return;
            for(const std::uint32_t k : found->second)
                if(input.edgeFeature[k] >= 0) features.push_back(input.edgeFeature[k]);
        };
        for(const Edge& f : mesh.fixedEdges)
        {
            features.clear();
            bool selfListed = false;
            const auto origins = mesh.pieceOrigins.find(f);
            if(origins != mesh.pieceOrigins.end())
                for(const Edge& g : origins->second)
                {
                    addFeaturesOf(g);
                    selfListed = selfListed || g == f;
                }
            if(!selfListed) addFeaturesOf(f);
            std::sort(features.begin(), features.end());
            detail::FeatureList odd;
            for(std::size_t i = 0; i < features.size();)
            {
                std::size_t j = i;
                while(j < features.size() && features[j] == features[i])
                    ++j;
                if((j - i) % 2 == 1) odd.push_back(features[i]);
                i = j;
            }
            if(!odd.empty()) flips.emplace(f, std::move(odd));
        }
        return flips;
    }

    /// The triangles no feature covers, those of the super-triangle among
    /// them.
    TriangleFlags uncoveredTriangles(const std::vector<std::int32_t>& covering) const
    {
        std::vector<char> uncovered = largeVector<char>(mesh.triangles.size());
        for(TriangleIndex iT = 0; iT < mesh.triangles.size(); ++iT)
            uncovered[iT] =
                covering[iT] < 0 || detail::hasSuperTriangleCorner(mesh.triangles[iT]);
        return TriangleFlags(std::move(uncovered));
    }

    void checkAngleTermination() const
    {
        if(input.minAngle > limits::maxGuaranteedAngle && input.maxNewVertices < 0)
        {
            char angle[32];
            std::snprintf(angle, sizeof angle, "%g", input.minAngle);
            throw TerminationError(
                std::string("'minAngle' = ") + angle +
                " degrees needs a vertex budget: refinement is sure to end only for "
                "smallest angles up to 30 degrees, so give 'maxNewVertices' >= 0");
        }
    }

    /// Which triangles finalisation will keep, as the mesh stands now.
    detail::KeptTriangles keptTriangles() const
    {
        return detail::KeptTriangles(mesh, removed);
    }

    /// Area of the triangles that will be kept, not counting the
    /// super-triangle's.
    double keptArea() const
    {
        const detail::KeptTriangles isKept = keptTriangles();
        double area = 0;
        for(TriangleIndex iT = 0; iT < mesh.triangles.size(); ++iT)
        {
            const Triangle& t = mesh.triangles[iT];
            if(!isKept(iT)) continue;
            area += std::abs(detail::doubleSignedArea(mesh.vertices[t.vertices[0]],
                                                      mesh.vertices[t.vertices[1]],
                                                      mesh.vertices[t.vertices[2]])) /
                    2;
        }
        return area;
    }

    /// Refuses an area bound that no result could meet. Every kept triangle
    /// ends no larger than maxArea, so at least keptArea / maxArea of them are
    /// needed; past the row limit the pass would only run until memory is
    /// gone. A budget that stops the pass early (about two triangles per
    /// vertex) is fine.
    void checkAreaPassFits()
    {
        if(sizeBounds) return checkSizePassFits();
        const double maxArea = input.maxArea;
        if(!(maxArea > 0)) return;
        const double area = keptArea();
        const double needed = area / maxArea;
        const double reachable = mesh.triangles.size() + 2.0 * double(passBudget());
        if(std::min(needed, reachable) <= limits::maxResultRows) return;
        char text[256];
        std::snprintf(
            text, sizeof text,
            "'maxArea' = %g is too small for the domain's area of %g: it needs at "
            "least %.3g triangles, more than a result can hold (%.0f). Use a "
            "larger 'maxArea' or limit the vertices with 'maxNewVertices'",
            maxArea, area, needed, limits::maxResultRows);
        throw AreaBoundError(text);
    }

    /// The field's values for every kept triangle, in one batch.
    void evaluateKeptTriangles() const
    {
        const detail::KeptTriangles isKept = keptTriangles();
        TriangleIndexVec kept;
        for(TriangleIndex iT = 0; iT < mesh.triangles.size(); ++iT)
            if(isKept(iT)) kept.push_back(iT);
        sizeBounds->evaluate(kept, mesh.triangles, mesh.vertices);
    }

    /// The size pass's counterpart of the area bound's refusal: each kept
    /// triangle needs at least its area over its bound triangles (an edge
    /// bound L allows at most an equilateral triangle's area, sqrt(3)/4 L^2);
    /// the sum also sizes the safety limit.
    void checkSizePassFits()
    {
        evaluateKeptTriangles();
        const detail::KeptTriangles isKept = keptTriangles();
        double needed = 0, area = 0;
        for(TriangleIndex iT = 0; iT < mesh.triangles.size(); ++iT)
        {
            const Triangle& t = mesh.triangles[iT];
            if(!isKept(iT)) continue;
            const V2d<double>& p0 = mesh.vertices[t.vertices[0]];
            const V2d<double>& p1 = mesh.vertices[t.vertices[1]];
            const V2d<double>& p2 = mesh.vertices[t.vertices[2]];
            const double a = std::abs(detail::doubleSignedArea(p0, p1, p2)) / 2;
            const double edge = sizeBounds->edgeBound(iT);
            const double bound = std::min(sizeBounds->areaBound(iT, t),
                                          std::sqrt(3.0) / 4 * edge * edge);
            area += a;
            if(bound < std::numeric_limits<double>::infinity()) needed += a / bound;
        }
        sizeBoundsNeeded = needed;
        const double reachable = mesh.triangles.size() + 2.0 * double(passBudget());
        if(std::min(needed, reachable) <= limits::maxResultRows) return;
        char text[512];
        std::snprintf(
            text, sizeof text,
            "the size bounds ('maxArea', 'maxEdgeLength', per region or as a "
            "sizing field) are too small for the domain's area of %g: it needs at "
            "least %.3g triangles, more than a result can hold (%.0f). Use larger "
            "bounds or limit the vertices with 'maxNewVertices'",
            area, needed, limits::maxResultRows);
        throw AreaBoundError(text);
    }

    /// Whether a kept triangle still fails the pass's criterion in a way that
    /// another run could mend (an angle pinned between fixed edges cannot be).
    bool anyKeptTriangleFails(const RefinementPass& pass) const
    {
        if(pass.criterion == RefinementCriterion::Size) evaluateKeptTriangles();
        const detail::KeptTriangles isKept = keptTriangles();
        for(TriangleIndex iT = 0; iT < mesh.triangles.size(); ++iT)
        {
            detail::prefetchCorners(mesh.triangles, mesh.vertices,
                                    iT + detail::cornerPrefetchDistance);
            const Triangle& t = mesh.triangles[iT];
            if(!isKept(iT)) continue;
            if(mesh.refinementVerdict(iT, t, pass.criterion, pass.threshold,
                                      sizeBounds.get()) > 0 &&
               !(pass.criterion == RefinementCriterion::Angle &&
                 mesh.isLeftAngle(iT, t)))
                return true;
        }
        return false;
    }

    /// anyKeptTriangleFails, asked anew only when some run has changed the
    /// mesh since the pass last asked (a round whose other pass finds
    /// nothing to mend leaves it as it was).
    bool anyKeptTriangleFailsNow(RefinementPass& pass) const
    {
        if(pass.runsWhenAsked != runs.size())
        {
            pass.failedWhenAsked = anyKeptTriangleFails(pass);
            pass.runsWhenAsked = runs.size();
        }
        return pass.failedWhenAsked;
    }

    void runPass(RefinementPass& pass)
    {
        PassRun run;
        run.criterion = pass.criterion;
        run.verticesBefore = mesh.vertices.size();
        pass.unrefined =
            mesh.refineTriangles(pass.budgetLeft, pass.criterion, pass.threshold,
                                 &removed, input.minEdgeLength, sizeBounds.get());
        pass.budgetSpent = pass.budgetSpent || mesh.lastPassSpentBudget;
        run.unrefined = pass.unrefined;
        run.verticesAfter = mesh.vertices.size();
        if(pass.budgetLeft != detail::unlimitedBudget)
            pass.budgetLeft -=
                static_cast<std::uint32_t>(run.verticesAfter - run.verticesBefore);
        runs.push_back(run);
    }

    /// The endpoints of input edge k in the direction it was given, as rows of
    /// the finished mesh's vertices.
    std::pair<VertexIndex, VertexIndex> givenEnds(const std::uint32_t k) const
    {
        const Edge& e = input.edges[k];
        const bool reversed =
            k < input.edgeGivenReversed.size() && input.edgeGivenReversed[k];
        const VertexIndex from =
            static_cast<VertexIndex>(duplicates.mapping[reversed ? e.v2() : e.v1()]);
        const VertexIndex to =
            static_cast<VertexIndex>(duplicates.mapping[reversed ? e.v1() : e.v2()]);
        return {from, to};
    }

    /// For every fixed edge, the input edges it stems from and whether it runs
    /// the same way as each of them.
    void collectEdgeSources()
    {
        edgeSources = EdgeSources();
        int row = 1;
        for(const Edge& f : mesh.fixedEdges)
        {
            EdgeVec origins;
            const auto found = mesh.pieceOrigins.find(f);
            if(found != mesh.pieceOrigins.end()) origins = found->second;
            bool listed = false;
            for(const Edge& g : origins)
                listed = listed || g == f;
            if(!listed && inputEdgeIndices.count(f)) origins.push_back(f);
            const V2d<double>& a = mesh.vertices[f.v1()];
            const V2d<double>& b = mesh.vertices[f.v2()];
            const double dx = b.x - a.x, dy = b.y - a.y;
            for(const Edge& g : origins)
            {
                const auto positions = inputEdgeIndices.find(g);
                if(positions == inputEdgeIndices.end()) continue;
                for(const std::uint32_t k : positions->second)
                {
                    const std::pair<VertexIndex, VertexIndex> ends = givenEnds(k);
                    const V2d<double>& p = mesh.vertices[ends.first];
                    const V2d<double>& q = mesh.vertices[ends.second];
                    const double dot = (q.x - p.x) * dx + (q.y - p.y) * dy;
                    edgeSources.edge.push_back(row);
                    edgeSources.segment.push_back(static_cast<int>(k) + 1);
                    edgeSources.forward.push_back(dot > 0);
                }
            }
            ++row;
        }
    }
};

} // namespace Trilace

#endif
