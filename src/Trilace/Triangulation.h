// The Triangulation class: the mesh, its settings and the declarations of
// every algorithm group. The member definitions live in one header per group
// (Insertion, Constraints, Conforming, Regions, Refinement), included below.
#ifndef TRILACE_TRIANGULATION_H
#define TRILACE_TRIANGULATION_H

#include "Errors.h"
#include "KDTree.h"
#include "Predicates.h"
#include "Prefetch.h"
#include "Types.h"

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <stdexcept>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

namespace Trilace
{

struct InsertionOrder
{
    enum Enum
    {
        Automatic = 0,  ///< first batch in KD-tree BFS order, later ones shuffled
        InputOrder = 1, ///< one by one in the order given
    };
};

struct ConstraintCrossing
{
    enum Enum
    {
        Reject = 0,  ///< a crossing raises IntersectingConstraintsError
        Resolve = 1, ///< a crossing adds a vertex at the intersection
        Ignore = 2,  ///< crossings are not checked
    };
};

struct RefinementCriterion
{
    enum Enum
    {
        Angle = 0, ///< smallest angle below the threshold (radians)
        Area = 1,  ///< area above the threshold
        Size = 2,  ///< beyond the triangle's own bounds (a SizeBounds object)
    };
};

template <typename T>
class SizeBounds;

/// What one refinement pass had to leave alone, by reason.
struct Unrefined
{
    std::uint64_t shortEdgeTriangles = 0;
    std::uint64_t circumcenterOutside = 0;
    std::uint64_t circumcenterOnVertex = 0;
    std::uint64_t sharpFixedCorner = 0;
    std::uint64_t shortEdges = 0;
    std::uint64_t splitVertexInvalid = 0;
};

/// Layer depth of a triangle: fixed edges crossed from the outside.
typedef std::uint16_t LayerDepth;
typedef std::vector<LayerDepth> LayerDepthVec;

/// Last-in-first-out stack of triangles (only its back is used).
typedef std::vector<TriangleIndex> TriangleStack;

/// One piece of a pseudo-polygon still to triangulate.
struct PolygonTask
{
    std::uint32_t firstIndex;
    std::uint32_t lastIndex;
    TriangleIndex triangle;
    TriangleIndex parent;
    std::uint8_t parentSlot;
};

/// One piece of a constraint edge still to conform.
struct ConformPiece
{
    Edge edge;
    EdgeVec origins;
    std::uint16_t overlapCount;

    ConformPiece(const Edge& e, const EdgeVec& o, const std::uint16_t count)
        : edge(e), origins(o), overlapCount(count)
    {
    }
};

namespace detail
{

/// Append e unless it is already listed (lists are short: linear search).
inline void insert_unique(EdgeVec& list, const Edge& e)
{
    for(const Edge& x : list)
        if(x == e) return;
    list.push_back(e);
}

inline void insert_unique(EdgeVec& list, const EdgeVec& others)
{
    list.reserve(list.size() + others.size());
    for(const Edge& e : others)
        insert_unique(list, e);
}

/// A cavity flood's verdict on a triangle: not judged, a start (taken
/// without a test), its circumcircle holds the point, or not.
const std::uint8_t cavityUnknown = 0;
const std::uint8_t cavityStart = 1;
const std::uint8_t cavityInside = 2;
const std::uint8_t cavityOutside = 3;

/*
 * The triangles a refinement pass leaves alone (outside the domain): the
 * caller's flags, which the pass keeps up to date as it splits boundary
 * edges. The pass asks about nearly every triangle it touches, and a flag is
 * one load where a hash set is a probe.
 */
class DiscardedTriangles
{
public:
    /// Follows `removed` (none: nothing is discarded).
    void track(TriangleFlags* removed) { m_removed = removed; }

    bool isTracking() const { return m_removed != nullptr; }

    bool contains(const TriangleIndex iT) const
    {
        return m_removed && m_removed->count(iT);
    }

    void insert(const TriangleIndex iT) { m_removed->insert(iT); }

    void erase(const TriangleIndex iT) { m_removed->erase(iT); }

private:
    TriangleFlags* m_removed = nullptr;
};

template <typename T>
class SmallAngleTest; // Refinement.h
struct BfsTask;       // Insertion.h
template <typename TValue>
class DrainingQueue; // Insertion.h
template <typename T>
struct PointRecord; // NthElement.h

} // namespace detail

template <typename T, typename TNearPointLocator = LocatorKDTree<T>>
class Triangulation
{
public:
    typedef V2d<T> V2;
    typedef std::vector<V2> V2dVec;

    /// Vertex coordinates. While the super-triangle exists it is vertices 0-2,
    /// so the caller's vertex k is vertex k + 3.
    V2dVec vertices;
    /// Invariants while not finalised: every triangle counter-clockwise; if
    /// triangles[t].neighbors[i] == u then u lists t across the same edge.
    TriangleVec triangles;
    /// Fixed (constraint) edges present in the mesh, or their pieces.
    EdgeUSet fixedEdges;
    /// Extra covers of a fixed edge given more than once (absent means 0).
    std::unordered_map<Edge, std::uint16_t> overlapCounts;
    /// The input edges a fixed piece lies on, in the order they were recorded.
    std::unordered_map<Edge, EdgeVec> pieceOrigins;
    /// Crossings of constraint edges resolved through an existing vertex
    /// because their rounded crossing point fell outside its quadrilateral.
    std::uint64_t crossingFallbacks = 0;
    /// Crossings of a fixed edge walked through under the Ignore policy.
    std::uint64_t crossingsIgnored = 0;
    /// Encroached fixed edges that refinement routed through an existing
    /// vertex because their split point rounded outside its quadrilateral.
    std::uint64_t splitFallbacks = 0;
    /// Whether the last refinement pass stopped because its vertex budget
    /// ran out (its attempts count, not only the vertices it added).
    bool lastPassSpentBudget = false;
    TNearPointLocator locator;
    InsertionOrder::Enum insertionOrder;
    /// How many threads may arrange a first batch for its breadth-first
    /// insertion (the arrangement, and so the mesh, is the same for any).
    unsigned orderingThreads = 1;
    ConstraintCrossing::Enum crossingPolicy;
    T onEdgeTolerance;
    /// One triangle per vertex having it as a corner (noTriangle until the
    /// vertex is inserted). Empty after finalisation, which is how that state
    /// is recognised.
    TriangleIndexVec vertexTriangle;
    /// Optional hook called by refineTriangles after every 4096 vertices a pass
    /// adds, at a point where the mesh is consistent. It may throw (e.g. to
    /// abandon the call on a user interrupt); the exception propagates and the
    /// triangulation is then only fit to be discarded.
    std::function<void()> progressCallback;
    /// Per triangle, the region it belongs to (any number, -1 for none), or
    /// empty when regions are not tracked. Refinement keeps it in step: new
    /// triangles take the region of the triangle they were cut from, the two
    /// sides of a split fixed edge each their own side's.
    std::vector<std::int32_t> triangleRegions;
    /// Per triangle, its layer depth, or empty when not tracked; refinement
    /// keeps it in step as it keeps triangleRegions.
    LayerDepthVec triangleDepths;

    Triangulation();
    Triangulation(InsertionOrder::Enum order, ConstraintCrossing::Enum crossing,
                  T edgeTolerance);

    // ---- vertex insertion (Insertion.h) --------------------------------
    template <typename TIt, typename TGetX, typename TGetY>
    void insertVertices(TIt first, TIt last, TGetX getX, TGetY getY);
    /// The same, calling `sourceRead()` once the points are copied and before
    /// the insertion order makes its buffers: a caller whose copy of the
    /// points is needed no more can free it there.
    template <typename TIt, typename TGetX, typename TGetY, typename TSourceRead>
    void insertVertices(TIt first, TIt last, TGetX getX, TGetY getY,
                        TSourceRead sourceRead);
    void insertVertices_Randomized(VertexIndex firstNew);
    void insertVertices_KDTreeBFS(VertexIndex firstNew, const Box2d<T>& box);
    void insertInKDTreeOrder(VertexIndex firstNew, const Box2d<T>& box,
                             std::vector<detail::PointRecord<T>>& records,
                             std::vector<VertexIndex>& inputIndex);
    void backToInputNumbering(VertexIndex firstNew,
                              const std::vector<VertexIndex>& inputIndex);
    void placeUninserted(VertexIndex firstNew,
                         const std::vector<detail::PointRecord<T>>& records,
                         std::vector<VertexIndex>& inputIndex);
    TRILACE_PREFETCHING void
    prefetchInsertions(const detail::DrainingQueue<detail::BfsTask>& queue,
                       const std::vector<detail::PointRecord<T>>& records) const;
    void addSuperTriangle(const Box2d<T>& box);
    void insertVertex(VertexIndex iV);
    void insertVertex(VertexIndex iV, VertexIndex walkStart);
    WalkEnd walkTo(TriangleIndex start, const V2& pos) const;
    std::pair<TriangleIndex, TriangleIndex>
    walkingSearchTrianglesAt(VertexIndex iV, VertexIndex startVertex) const;
    void insertVertexInsideTriangle(VertexIndex iV, TriangleIndex iT,
                                    TriangleStack& stack);
    void insertVertexOnEdge(VertexIndex iV, TriangleIndex iT1, TriangleIndex iT2,
                            bool splitFixed, TriangleStack& stack);
    void ensureDelaunayByEdgeFlips(VertexIndex iV, TriangleStack& stack);
    void edgeFlipInfo(TriangleIndex iT, VertexIndex iV1, TriangleIndex& iTopo,
                      VertexIndex& iV2, VertexIndex& iV3, VertexIndex& iV4,
                      TriangleIndex& n1, TriangleIndex& n2, TriangleIndex& n3,
                      TriangleIndex& n4) const;
    bool isFlipNeeded(VertexIndex iV1, VertexIndex iV2, VertexIndex iV3,
                      VertexIndex iV4, bool flipFixed,
                      std::uint8_t cavityVerdict = detail::cavityUnknown) const;
    void flipEdge(TriangleIndex iT, TriangleIndex iTopo, VertexIndex iV1,
                  VertexIndex iV2, VertexIndex iV3, VertexIndex iV4, TriangleIndex n1,
                  TriangleIndex n2, TriangleIndex n3, TriangleIndex n4);
    std::pair<TriangleIndex, TriangleIndex> edgeTriangles(VertexIndex a,
                                                          VertexIndex b) const;
    void pivotVertexTriangleCW(VertexIndex v);
    const Triangle& triangleAt(TriangleIndex iT) const;
    bool isFinalized() const { return vertexTriangle.empty() && !vertices.empty(); }

    // ---- constraint edges (Constraints.h) ------------------------------
    template <typename TIt, typename TGetStart, typename TGetEnd>
    void insertEdges(TIt first, TIt last, TGetStart getStart, TGetEnd getEnd);
    template <typename TIt, typename TGetStart, typename TGetEnd>
    void prefetchEdgeAhead(TIt current, TIt last, TGetStart getStart,
                           TGetEnd getEnd) const;
    void insertEdgeIteration(Edge edge, Edge inputEdge, EdgeVec& pendingPieces,
                             std::vector<PolygonTask>& polygonTasks);
    /// (triangle, left vertex, right vertex); triangle is noTriangle when a
    /// vertex next to `a` lies on the segment (then left == right == it).
    std::tuple<TriangleIndex, VertexIndex, VertexIndex>
    intersectedTriangle(VertexIndex startVertex, const V2& a, const V2& b,
                        T tolerance) const;
    void
    triangulatePseudoPolygon(const VertexIndexVec& chain,
                             std::unordered_map<Edge, TriangleIndex>& outerNeighbors,
                             TriangleIndex firstTriangle, TriangleIndex otherTriangle,
                             TriangleIndexVec& reusable,
                             std::vector<PolygonTask>& polygonTasks);
    void triangulatePseudoPolygonIteration(
        const VertexIndexVec& chain,
        std::unordered_map<Edge, TriangleIndex>& outerNeighbors,
        TriangleIndexVec& reusable, std::vector<PolygonTask>& polygonTasks);
    void fixEdge(const Edge& edge);
    VertexIndex splitFixedEdgeAtPosition(const Edge& edge, const V2& position,
                                         TriangleIndex edgeTriangle,
                                         TriangleIndex oppositeTriangle);
    bool isEdgeSplitVertexValid(const V2& p, TriangleIndex t1, TriangleIndex t2) const;
    VertexIndex quadVertexNearest(const V2& p, TriangleIndex t1,
                                  TriangleIndex t2) const;
    VertexIndex routeFixedEdgeThroughNearestVertex(const Edge& edge, const V2& position,
                                                   TriangleIndex edgeTriangle,
                                                   TriangleIndex oppositeTriangle);
    void splitFixedEdge(const Edge& edge, VertexIndex splitVertex);
    Edge originalInputEdge(const Edge& edge) const;
    bool isSameOriginalEdge(const Edge& a, const Edge& b) const;

    // ---- conforming edges (Conforming.h) -------------------------------
    template <typename TIt, typename TGetStart, typename TGetEnd>
    void conformToEdges(TIt first, TIt last, TGetStart getStart, TGetEnd getEnd);
    void conformToEdgeIteration(Edge edge, const EdgeVec& origins,
                                std::uint16_t overlapCount,
                                std::vector<ConformPiece>& conformStack);
    EdgeVec insertVertex_FlipFixedEdges(VertexIndex v);

    // ---- finalisation and regions (Regions.h) --------------------------
    TriangleIndexSet collectSuperTriangle() const;
    void finalizeTriangulation(const TriangleIndexSet& removedTriangles);
    /// The same with the removed triangles as a flag per triangle, for a
    /// caller that holds them so already.
    void finalizeTriangulation(const std::vector<char>& isRemoved);
    void removeTriangles(const TriangleIndexSet& removedTriangles);
    void removeTriangles(const std::vector<char>& isRemoved);
    LayerDepthVec calculateTriangleDepths() const;
    bool everyFixedEdgeCountsOnce() const;
    LayerDepthVec floodTriangleDepths() const;
    LayerDepthVec peelTriangleDepths() const;
    std::unordered_map<TriangleIndex, LayerDepth>
    peelLayer(std::deque<TriangleIndex> seeds, LayerDepth layer,
              LayerDepthVec& depths) const;
    TriangleIndexSet growToBoundary(std::deque<TriangleIndex> seeds) const;
    TriangleIndexSet collectOuterTriangles() const;
    TriangleIndexSet collectOuterTrianglesAndHoles() const;

    // ---- refinement at sharp input corners (Refinement.h) ---------------
    /// Refinement settles at sharp input corners instead of splitting on.
    bool settleSharpCorners = false;
    /// Under that rule, per vertex that refinement put on a fixed edge, the
    /// input edge it lies on (noVertex ends for the other vertices).
    EdgeVec inputEdgeOfVertex;
    /// Under that rule, per triangle index, the corners of a bad triangle
    /// left alone at a sharp corner (it counts while it keeps them).
    std::vector<std::array<VertexIndex, 3>> leftAtSharpCorner;
    Edge inputEdgeOf(const Edge& piece) const;
    bool isSharpCornerPair(const Edge& s1, const Edge& s2) const;
    template <typename Visit>
    bool anyInputEdgeAt(VertexIndex v, Visit visit) const;
    template <typename Visit>
    bool anyInputEdgeThrough(VertexIndex v, Visit visit) const;
    bool touchesSharpCorner(const Edge& inputEdge) const;
    bool liesAcrossSharpWedge(VertexIndex v, const Edge& inputEdge) const;
    bool isEncroachedForRefinement(VertexIndex a, VertexIndex b) const;
    bool isLeftAtSharpCorner(TriangleIndex iT, const Triangle& t) const;
    bool declinesSplitNearSharpCorner(const Edge& e, const V2& splitPoint);
    T keptNeighbourDistance(const Edge& e, const V2& splitPoint) const;
    bool isOnInputEdge(VertexIndex v) const;
    bool isDiscarded(TriangleIndex iT) const;
    bool closesCornerCell(const Edge& e) const;
    bool isLeftAngle(TriangleIndex iT, const Triangle& t) const;
    void leaveAtSharpCorner(TriangleIndex iT, const Triangle& t);
    void leaveOutsideCircumcentre(TriangleIndex iT, const Triangle& t,
                                  Unrefined& unrefined);
    bool hasCornerAcrossSharpWedge(const Triangle& t) const;
    bool isRungFacingItsCorner(const Triangle& t) const;
    bool hasCornerOnSharpCornerEdge(const Triangle& t) const;
    void queueSecondTries(const TriangleIndexVec& left, std::deque<TriangleIndex>& bad);
    bool isSecondTry(TriangleIndex iT, const Triangle& t) const;
    T largestCosineAt(VertexIndex v, const Edge& e) const;
    bool hasKeptSharpWedgeAt(VertexIndex v, const Edge& e) const;
    VertexIndex sharpCornerOfPiece(const Edge& e, VertexIndex passStartCount) const;

    // ---- refinement (Refinement.h) -------------------------------------
    bool isRefinementNeeded(const Triangle& t, RefinementCriterion::Enum criterion,
                            T threshold) const;
    bool isSmallestAngleFixed(const Triangle& t) const;
    int smallestAngleCorner(const Triangle& t) const;
    template <typename Visit>
    bool anyOtherFixedEdgeAt(VertexIndex v, const Edge& e, Visit visit) const;
    bool hasAnotherFixedEdgeAtSmallAngle(VertexIndex v, const Edge& e) const;
    bool isEdgeEncroached(VertexIndex a, VertexIndex b) const;
    EdgeVec findEncroachedFixedEdges() const;
    EdgeVec edgesEncroachedBy(const V2& p, TriangleIndex start) const;
    template <typename TVisit, typename TAtFixedEdge>
    void floodCavity(const TriangleIndex* startsBegin, const TriangleIndex* startsEnd,
                     const V2& p, TVisit visit, TAtFixedEdge atFixedEdge) const;
    std::uint8_t cavityVerdictOf(TriangleIndex iTopo, VertexIndex iV) const;
    WalkEnd triangleHoldingCircumcentre(TriangleIndex iT, const V2& c);
    Unrefined refineTriangles(std::uint32_t maxVerticesToInsert,
                              RefinementCriterion::Enum criterion, T threshold,
                              TriangleFlags* removedTriangles, T minEdgeLength,
                              SizeBounds<T>* sizeBounds = nullptr);
    /// The same for discarded triangles held in a hash set, updated as the
    /// pass changes them (an exception included).
    Unrefined refineTriangles(std::uint32_t maxVerticesToInsert,
                              RefinementCriterion::Enum criterion, T threshold,
                              TriangleIndexSet* removedTriangles, T minEdgeLength,
                              SizeBounds<T>* sizeBounds = nullptr);
    /// 1: refine triangle iT, 0: leave it, -1: its size bound is not known
    /// yet (a sizing field to evaluate in the next batch).
    int refinementVerdict(TriangleIndex iT, const Triangle& t,
                          RefinementCriterion::Enum criterion, T threshold,
                          const SizeBounds<T>* sizeBounds) const;
    TriangleIndexVec
    resolveEncroachedEdges(std::deque<Edge> encroached, std::uint32_t& budget,
                           VertexIndex passStartCount, const V2* circumcentre,
                           RefinementCriterion::Enum criterion, T threshold,
                           T minEdgeLength, Unrefined& unrefined,
                           const SizeBounds<T>* sizeBounds = nullptr);
    void evaluatePendingSizes(const TriangleIndexVec& pending,
                              SizeBounds<T>& sizeBounds) const;
    /// Room for one more vertex and the triangles it brings, grown into
    /// memory advised for huge pages (the arrays would otherwise double into
    /// fresh 4 kB pages, each costly to touch).
    template <typename TLabel>
    void forEachTriangleLabel(TLabel label);
    void makeRoomForVertex();
    void reserveForAreaPass(RefinementCriterion::Enum criterion, T threshold,
                            const std::deque<TriangleIndex>& bad, std::uint32_t budget,
                            const SizeBounds<T>* sizeBounds = nullptr);
    VertexIndex splitEncroachedEdge(Edge e, VertexIndex passStartCount,
                                    const V2* circumcentre, Unrefined& unrefined);
    VertexIndex routeEncroachedEdge(const Edge& e, const V2& splitPoint,
                                    std::pair<TriangleIndex, TriangleIndex> sides,
                                    Unrefined& unrefined);

private:
    /// Adds a vertex to the locator unless the locator is still empty. The
    /// locator takes the vertices queued here, in the order they came, just
    /// before it is next searched: the same tree as adding each at once, but
    /// refinement adds a vertex at every step and seldom searches.
    void addToLocator(VertexIndex iV)
    {
        if(!isLocatorEmpty()) m_locatorQueue.push_back(iV);
    }

    /// The vertex nearest to pos among those the locator holds or has queued.
    VertexIndex nearestVertex(const V2& pos)
    {
        for(const VertexIndex v : m_locatorQueue)
            locator.add(v, vertices);
        m_locatorQueue.clear();
        return locator.nearest(pos, vertices);
    }

    /// Fills the locator with every vertex.
    void initializeLocator()
    {
        m_locatorQueue.clear();
        locator.initialize(vertices);
    }

    /// Whether the locator holds or has queued no vertex.
    bool isLocatorEmpty() const
    {
        return locator.size() == 0 && m_locatorQueue.empty();
    }

    VertexIndexVec m_locatorQueue;

    /// Reused by every insertion so that inserting allocates nothing.
    TriangleStack m_flipStack;
    /// Fixed edges that a constraint being conformed under the Ignore policy
    /// crossed (one conformToEdges call).
    EdgeUSet m_crossedWhileIgnored;
    /// The angle criterion for the latest threshold asked about (a pass asks
    /// with one threshold throughout).
    mutable detail::SmallAngleTest<T> m_angleTest;
    /// Scratch of peelLayer, kept so that it allocates nothing: a mark per
    /// triangle (all clear between calls) and the triangles marked.
    mutable std::vector<std::uint8_t> m_triangleMarks;
    mutable TriangleIndexVec m_markedTriangles;
    /// The latest cavity flood's in-circle verdict per triangle (a
    /// detail::cavity* value; cleared by the next flood), the triangles it
    /// judged, and its search stack.
    mutable std::vector<std::uint8_t> m_cavityVerdicts;
    mutable TriangleIndexVec m_cavityJudged;
    mutable TriangleStack m_searchStack;
    /// The vertex being inserted at the point of the latest cavity flood,
    /// whose flips may reuse its verdicts; noVertex otherwise.
    VertexIndex m_cavityVertex = noVertex;
    /// Under the sharp-corner rule, while an angle pass resolves a rejected
    /// circumcentre: the bad triangle's shortest edge, and whether a split
    /// was declined for it.
    T m_splitClearance = 0;
    bool m_splitDeclined = false;
    /// ... and whether it was declined for lack of clearance (rather than to
    /// keep a corner's cell whole).
    bool m_clearanceDeclined = false;
    /// An angle pass under the sharp-corner rule is running.
    bool m_settlingAngles = false;
    /// Vertices across a sharp wedge encroach upon nothing in the running
    /// pass: an angle pass, or an area pass after the first, under that rule.
    bool m_ignoringWedges = false;
    /// The area (or size) passes run so far.
    std::uint32_t m_areaPassesRun = 0;
    /// The first vertex that refinement added (noVertex before it ran).
    VertexIndex m_firstRefinementVertex = noVertex;
    /// The running angle pass gives its triangles left for lack of clearance
    /// a second try; per triangle index, the corners of one that has it.
    bool m_retrying = false;
    std::unordered_map<TriangleIndex, std::array<VertexIndex, 3>> m_secondTry;
    /// The discarded triangles of the running pass (they encroach upon
    /// nothing under that rule, and are never refined).
    detail::DiscardedTriangles m_discarded;
};

/// Number of super-triangle vertices, which precede the caller's vertices.
const VertexIndex nSuperTriangleVertices = 3;

inline bool isSuperTriangleVertex(const VertexIndex v)
{
    return v < nSuperTriangleVertices;
}

} // namespace Trilace

#include "Conforming.h"
#include "Constraints.h"
#include "Finalization.h"
#include "Insertion.h"
#include "Refinement.h"
#include "Regions.h"

#endif
