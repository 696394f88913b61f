// Incremental Delaunay insertion: the super-triangle, the walk to the triangle
// holding a point, triangle and edge splits, Delaunay edge flips, and batch
// insertion orders.
#ifndef TRILACE_INSERTION_H
#define TRILACE_INSERTION_H

#include "HugePages.h"
#include "NthElement.h"
#include "Prefetch.h"
#include "Triangulation.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

namespace Trilace
{

template <typename T, typename L>
Triangulation<T, L>::Triangulation()
    : Triangulation(InsertionOrder::Automatic, ConstraintCrossing::Reject, T(0))
{
}

template <typename T, typename L>
Triangulation<T, L>::Triangulation(const InsertionOrder::Enum order,
                                   const ConstraintCrossing::Enum crossing,
                                   const T edgeTolerance)
    : insertionOrder(order), crossingPolicy(crossing), onEdgeTolerance(edgeTolerance)
{
}

// ---- batch insertion -------------------------------------------------------

template <typename T, typename L>
template <typename TIt, typename TGetX, typename TGetY>
void Triangulation<T, L>::insertVertices(TIt first, TIt last, TGetX getX, TGetY getY)
{
    insertVertices(first, last, getX, getY, [] {});
}

template <typename T, typename L>
template <typename TIt, typename TGetX, typename TGetY, typename TSourceRead>
void Triangulation<T, L>::insertVertices(TIt first, TIt last, TGetX getX, TGetY getY,
                                         TSourceRead sourceRead)
{
    if(isFinalized()) handleException(FinalizedError(raisedAt("insertVertices", 1297)));

    const bool wasEmpty = vertices.empty();
    std::size_t n = static_cast<std::size_t>(std::distance(first, last));
    std::size_t extraTriangles = 2 * n + (wasEmpty ? 1 : 0);
    std::size_t extraVertices = n + (wasEmpty ? 3 : 0);
    // Resolved crossings add vertices (and triangles) after this batch; for
    // batches of a thousand points or more, room for a tenth more.
    const std::size_t batchWorthExtraRoom = 1000;
    if(crossingPolicy == ConstraintCrossing::Resolve && n >= batchWorthExtraRoom)
    {
        extraTriangles += extraTriangles / 10;
        extraVertices += extraVertices / 10;
    }
    reserveLarge(triangles, triangles.size() + extraTriangles);
    reserveLarge(vertices, vertices.size() + extraVertices);
    reserveLarge(vertexTriangle, vertexTriangle.size() + extraVertices);

    Box2d<T> box;
    if(wasEmpty)
    {
        box = envelopBox<T>(first, last, getX, getY);
        addSuperTriangle(box);
    }
    if(!vertices.empty() && isLocatorEmpty()) initializeLocator();

    const VertexIndex firstNew = static_cast<VertexIndex>(vertices.size());
    for(TIt it = first; it != last; ++it)
    {
        vertices.push_back(V2::make(getX(*it), getY(*it)));
        vertexTriangle.push_back(noTriangle);
    }
    sourceRead();

    switch(insertionOrder)
    {
    case InsertionOrder::Automatic:
        if(wasEmpty)
            insertVertices_KDTreeBFS(firstNew, box);
        else
            insertVertices_Randomized(firstNew);
        break;
    case InsertionOrder::InputOrder:
        for(VertexIndex iV = firstNew; iV < vertices.size(); ++iV)
            insertVertex(iV);
        break;
    }
}

template <typename T, typename L>
void Triangulation<T, L>::insertVertices_Randomized(const VertexIndex firstNew)
{
    VertexIndexVec order;
    order.reserve(vertices.size() - firstNew);
    for(VertexIndex iV = firstNew; iV < vertices.size(); ++iV)
        order.push_back(iV);
    detail::SplitMix64 random;
    for(std::size_t m = order.size(); m >= 2; --m)
    {
        const std::size_t j = static_cast<std::size_t>(random() % m);
        std::swap(order[m - 1], order[j]);
    }
    for(const VertexIndex iV : order)
        insertVertex(iV);
}

namespace detail
{

/// A pending range of the breadth-first median insertion. Its box is queued
/// apart, and only for a range of two or more points: the last levels are
/// nearly all single points, which need none, and a third of the size.
struct BfsTask
{
    VertexIndex parent;
    std::uint32_t begin;
    std::uint32_t end;
};

/// Which records the breadth-first insertion still needs. Its queue holds
/// the rest of one level in ascending order and then the start of the next,
/// also ascending, whose ranges lie left of the rest: the lowest queued range
/// starts the next level if that has begun, else it is the front.
class BfsLevels
{
public:
    void pushed(const std::uint32_t begin)
    {
        if(m_pushedThisLevel == 0) m_nextLevelBegin = begin;
        ++m_pushedThisLevel;
    }
    void popped()
    {
        if(m_leftInLevel == 0)
        {
            m_leftInLevel = m_pushedThisLevel;
            m_pushedThisLevel = 0;
        }
        --m_leftInLevel;
    }
    /// The lowest begin of the queued ranges, given the front's (before the
    /// front is popped).
    std::uint32_t firstQueuedBegin(const std::uint32_t frontBegin) const
    {
        const bool frontStartsLevel = m_leftInLevel == 0;
        return !frontStartsLevel && m_pushedThisLevel > 0 ? m_nextLevelBegin
                                                          : frontBegin;
    }

private:
    std::size_t m_leftInLevel = 0;
    std::size_t m_pushedThisLevel = 0;
    std::uint32_t m_nextLevelBegin = 0;
};

/// First-in-first-out queue in one buffer with room for every value the
/// caller will push in all, so that it is never moved; the pages of popped
/// values go back to the system as the front advances. The breadth-first
/// order queues up to half the points at once at its last level, whose
/// insertions then grow the triangles by as much as the queue drains: a ring
/// buffer sized for that level held its whole size until the end, on top of
/// the grown triangles.
template <typename TValue>
class DrainingQueue
{
public:
    explicit DrainingQueue(const std::size_t total)
        : m_items(withRoomFor(total)), m_release(m_items.data(), sizeof(TValue))
    {
    }
    bool empty() const { return m_head == m_items.size(); }
    const TValue& front() const { return m_items[m_head]; }
    /// The value `ahead` places behind the front, if queued.
    const TValue* behindFront(const std::size_t ahead) const
    {
        return m_head + ahead < m_items.size() ? &m_items[m_head + ahead] : nullptr;
    }
    void push(const TValue& v)
    {
        if(m_items.size() == m_items.capacity()) regrow();
        m_items.push_back(v);
    }
    TValue pop()
    {
        const TValue v = m_items[m_head];
        ++m_head;
        m_release.consumedUpTo(m_head);
        return v;
    }

private:
    static std::vector<TValue> withRoomFor(const std::size_t total)
    {
        std::vector<TValue> items;
        reserveLarge(items, std::max<std::size_t>(1, total));
        return items;
    }

    /// Only for a caller that pushes more than it said: the queued values
    /// move to the front of a larger buffer.
    void regrow()
    {
        std::vector<TValue> items = withRoomFor(2 * m_items.capacity());
        items.assign(m_items.begin() + static_cast<std::ptrdiff_t>(m_head),
                     m_items.end());
        m_items.swap(items);
        m_head = 0;
        m_release = FrontRelease(m_items.data(), sizeof(TValue));
    }

    std::vector<TValue> m_items;
    std::size_t m_head = 0;
    FrontRelease m_release;
};

} // namespace detail

/*
 * While the breadth-first insertion runs, a vertex is numbered by the place
 * its record ends up in (firstNew + position), not by its input number. The
 * records' final order is the kd-tree's, so the vertices that one insertion's
 * walk and in-circle tests read lie near each other in memory, as the
 * triangles do; numbered by input, they are scattered over the whole array,
 * and at ten million points nearly every read misses the caches. Nothing the
 * insertion decides depends on a vertex's number, so once it is done the
 * corners, vertices and vertex triangles go back to input numbers and the
 * mesh is the one input numbering would have built.
 */
template <typename T, typename L>
void Triangulation<T, L>::insertVertices_KDTreeBFS(const VertexIndex firstNew,
                                                   const Box2d<T>& box)
{
    const std::size_t n = vertices.size() - firstNew;
    if(n == 0) return;
    typedef std::vector<detail::PointRecord<T>> Records;
    Records records;
    reserveLarge(records, n);
    for(std::size_t i = 0; i < n; ++i)
    {
        const V2& p = vertices[firstNew + i];
        records.push_back(
            detail::PointRecord<T>{p.x, p.y, static_cast<VertexIndex>(firstNew + i)});
    }
    std::vector<VertexIndex> inputIndex = largeVector<VertexIndex>(n, noVertex);
    // An error or an interrupt also leaves the vertices numbered by input, as
    // the reports of the vertices involved read them.
    const auto backToInputAfterStop = [&]
    {
        placeUninserted(firstNew, records, inputIndex);
        backToInputNumbering(firstNew, inputIndex);
    };
    try
    {
        insertInKDTreeOrder(firstNew, box, records, inputIndex);
    }
    catch(const DuplicateVertexError& e)
    {
        const auto inputNumber = [&](const VertexIndex iV)
        {
            const VertexIndex inMesh = iV + nSuperTriangleVertices;
            return inMesh < firstNew
                       ? iV
                       : inputIndex[inMesh - firstNew] - nSuperTriangleVertices;
        };
        const VertexIndex duplicate = inputNumber(e.duplicate());
        const VertexIndex existing = inputNumber(e.existing());
        backToInputAfterStop();
        throw DuplicateVertexError(duplicate, existing, e.location());
    }
    catch(...)
    {
        backToInputAfterStop();
        throw;
    }
    backToInputNumbering(firstNew, inputIndex);
}

/// Gives the records not inserted their places, after an insertion stopped
/// early: they are the ones still queued, whose records are all kept.
template <typename T, typename L>
void Triangulation<T, L>::placeUninserted(
    const VertexIndex firstNew, const std::vector<detail::PointRecord<T>>& records,
    std::vector<VertexIndex>& inputIndex)
{
    for(std::size_t p = 0; p < records.size(); ++p)
    {
        if(inputIndex[p] != noVertex) continue;
        vertices[firstNew + p] = V2::make(records[p].x, records[p].y);
        inputIndex[p] = records[p].index;
    }
}

template <typename T, typename L>
void Triangulation<T, L>::insertInKDTreeOrder(
    const VertexIndex firstNew, const Box2d<T>& box,
    std::vector<detail::PointRecord<T>>& records, std::vector<VertexIndex>& inputIndex)
{
    detail::arrangeAsKDTree(records, box, orderingThreads);
    const std::size_t n = records.size();
    // Gives the record at `pos` its place in the vertices and its number.
    const auto place = [&](const std::uint32_t pos)
    {
        const detail::PointRecord<T>& r = records[pos];
        vertices[firstNew + pos] = V2::make(r.x, r.y);
        inputIndex[pos] = r.index;
        return static_cast<VertexIndex>(firstNew + pos);
    };

    // Each task is a range of at least one point whose median it inserts, so
    // n tasks are pushed in all.
    detail::DrainingQueue<detail::BfsTask> queue(n);
    detail::BfsLevels levels;
    const auto push = [&](const VertexIndex parent, const std::uint32_t first,
                          const std::uint32_t last)
    {
        queue.push(detail::BfsTask{parent, first, last});
        levels.pushed(first);
    };
    push(0, 0, static_cast<std::uint32_t>(n));
    // The records left of every queued range are read no more; on the last
    // level that is all of them up to the one being inserted.
    FrontRelease releasedRecords(records.data(), sizeof(detail::PointRecord<T>));

    while(!queue.empty())
    {
        releasedRecords.consumedUpTo(levels.firstQueuedBegin(queue.front().begin));
        levels.popped();
        const detail::BfsTask task = queue.pop();
        prefetchInsertions(queue, records);
        const std::uint32_t midPos = task.begin + (task.end - task.begin) / 2;
        const VertexIndex median = place(midPos);
        insertVertex(median, task.parent);
        if(midPos > task.begin) push(median, task.begin, midPos);
        if(midPos + 1 < task.end) push(median, midPos + 1, task.end);
    }
}

template <typename T, typename L>
void Triangulation<T, L>::backToInputNumbering(
    const VertexIndex firstNew, const std::vector<VertexIndex>& inputIndex)
{
    for(Triangle& t : triangles)
        for(VertexIndex& v : t.vertices)
            if(v >= firstNew) v = inputIndex[v - firstNew];
    // The insertion ends with the triangles at their largest, and a second
    // array of vertices would raise the call's peak memory; so the x
    // coordinates go to their places in a scratch array, the y coordinates to
    // the x fields of theirs, and one sequential pass puts both where they
    // belong. Scattered writes, unlike moving the vertices cycle by cycle, do
    // not wait on one another.
    const std::size_t n = inputIndex.size();
    {
        std::vector<T> x = largeVector<T>(n);
        for(std::size_t p = 0; p < n; ++p)
            x[inputIndex[p] - firstNew] = vertices[firstNew + p].x;
        for(std::size_t p = 0; p < n; ++p)
            vertices[inputIndex[p]].x = vertices[firstNew + p].y;
        for(std::size_t q = 0; q < n; ++q)
        {
            V2& v = vertices[firstNew + q];
            v.y = v.x;
            v.x = x[q];
        }
    }
    std::vector<TriangleIndex> scattered = largeVector<TriangleIndex>(n);
    for(std::size_t p = 0; p < n; ++p)
        scattered[inputIndex[p] - firstNew] = vertexTriangle[firstNew + p];
    std::copy(scattered.begin(), scattered.end(),
              vertexTriangle.begin() + static_cast<std::ptrdiff_t>(firstNew));
}

/// Consecutive insertions of the breadth-first order lie far apart in the
/// triangles and vertices, so what the next ones start from is asked for
/// while this one is inserted: the parent's triangle of the one after next,
/// then, once that has arrived, the triangle itself and the next point.
template <typename T, typename L>
void Triangulation<T, L>::prefetchInsertions(
    const detail::DrainingQueue<detail::BfsTask>& queue,
    const std::vector<detail::PointRecord<T>>& records) const
{
    const detail::BfsTask* afterNext = queue.behindFront(1);
    prefetch(vertexTriangle.data() + (afterNext ? afterNext->parent : 0));
    if(queue.empty()) return;
    const detail::BfsTask& next = queue.front();
    const TriangleIndex start = vertexTriangle[next.parent];
    prefetch(triangles.data() + (start == noTriangle ? 0 : start));
    prefetch(&records[next.begin + (next.end - next.begin) / 2]);
}

// ---- single-vertex insertion -----------------------------------------------

template <typename T, typename L>
void Triangulation<T, L>::addSuperTriangle(const Box2d<T>& box)
{
    const T cx = (box.min.x + box.max.x) * T(0.5);
    const T cy = (box.min.y + box.max.y) * T(0.5);
    const T w = box.max.x - box.min.x;
    const T h = box.max.y - box.min.y;
    T r = std::max(T(1), T(2) * std::max(h, w));
    // Far from the origin a small r would vanish in cy - r; grow it until not.
    while(cy - r >= cy)
        r *= 2;
    const T R = 2 * r;
    const T s = R * T(0.8660254037844386);
    vertices.push_back(V2::make(cx - s, cy - r));
    vertices.push_back(V2::make(cx + s, cy - r));
    vertices.push_back(V2::make(cx, cy + R));
    for(int i = 0; i < 3; ++i)
        vertexTriangle.push_back(0);
    triangles.push_back(Triangle::make(0, 1, 2, noTriangle, noTriangle, noTriangle));
    if(insertionOrder != InsertionOrder::Automatic) initializeLocator();
}

template <typename T, typename L>
void Triangulation<T, L>::insertVertex(const VertexIndex iV)
{
    const VertexIndex walkStart = nearestVertex(vertices[iV]);
    insertVertex(iV, walkStart);
    addToLocator(iV);
}

template <typename T, typename L>
void Triangulation<T, L>::insertVertex(const VertexIndex iV,
                                       const VertexIndex walkStart)
{
    const std::pair<TriangleIndex, TriangleIndex> found =
        walkingSearchTrianglesAt(iV, walkStart);
    TriangleStack& stack = m_flipStack;
    stack.clear();
    if(found.second == noTriangle)
        insertVertexInsideTriangle(iV, found.first, stack);
    else
        insertVertexOnEdge(iV, found.first, found.second, true, stack);
    ensureDelaunayByEdgeFlips(iV, stack);
}

/// Walks from triangle `start` towards pos; says where pos lies in the
/// triangle the walk ends in, from the orientations against its three sides
/// that its last step tested (side i from corner i to corner ccw(i)).
template <typename T, typename L>
WalkEnd Triangulation<T, L>::walkTo(const TriangleIndex start, const V2& pos) const
{
    T orientations[3];
    TriangleIndex iT = start;
    TriangleIndex cameFrom = noTriangle;
    detail::SplitMix64 random;
    for(;;)
    {
        const Triangle& t = triangles[iT];
        const int first = static_cast<int>(random() % 3);
        // The point lies strictly beyond the side just crossed, seen from the
        // triangle left, so strictly on this triangle's side of it: exact
        // predicates make that certain without a test.
        const int entered = cameFrom == noTriangle ? -1 : t.neighborSlot(cameFrom);
        bool beyondHull = false;
        bool moved = false;
        for(int k = 0; k < 3; ++k)
        {
            const int i = (first + k) % 3;
            if(i == entered)
            {
                orientations[i] = T(1);
                continue;
            }
            const V2& a = vertices[t.vertices[i]];
            const V2& b = vertices[t.vertices[ccw(i)]];
            orientations[i] = predicates::orient2d(a.x, a.y, b.x, b.y, pos.x, pos.y);
            if(orientations[i] < 0)
            {
                if(t.neighbors[i] == noTriangle)
                {
                    beyondHull = true;
                    continue;
                }
                cameFrom = iT;
                iT = t.neighbors[i];
                moved = true;
                break;
            }
        }
        if(!moved)
        {
            if(beyondHull) return WalkEnd{noTriangle, PtTriLocation::Outside};
            return WalkEnd{iT, locationFromOrientations(
                                   orientations[0], orientations[1], orientations[2])};
        }
    }
}

template <typename T, typename L>
std::pair<TriangleIndex, TriangleIndex>
Triangulation<T, L>::walkingSearchTrianglesAt(const VertexIndex iV,
                                              const VertexIndex startVertex) const
{
    const V2& pos = vertices[iV];
    const WalkEnd end = walkTo(vertexTriangle[startVertex], pos);
    const TriangleIndex iT = end.triangle;
    if(iT == noTriangle)
        handleException(Error("No triangle was found at position",
                              raisedAt("walkingSearchTrianglesAt", 1995)));
    const Triangle& t = triangles[iT];
    const PtTriLocation::Enum loc = end.location;
    if(loc == PtTriLocation::Outside)
        handleException(Error("No triangle was found at position",
                              raisedAt("walkingSearchTrianglesAt", 2008)));
    if(loc == PtTriLocation::OnVertex)
    {
        const V2& v0 = vertices[t.vertices[0]];
        const V2& v1 = vertices[t.vertices[1]];
        const auto same = [&pos](const V2& v) { return v.x == pos.x && v.y == pos.y; };
        const VertexIndex duplicate =
            same(v0) ? t.vertices[0] : (same(v1) ? t.vertices[1] : t.vertices[2]);
        throw DuplicateVertexError(iV - nSuperTriangleVertices,
                                   duplicate - nSuperTriangleVertices,
                                   raisedAt("walkingSearchTrianglesAt", 2018));
    }
    if(isOnEdge(loc)) return std::make_pair(iT, t.neighbors[edgeNeighborIndex(loc)]);
    return std::make_pair(iT, noTriangle);
}

/*
                      v3
                     /|\
                 n3 / | \ n2
                   /  |  \
                  / B |  A\
                 /   iV    \
                /  /  iT \  \
               v1 --------- v2
                     n1
*/
template <typename T, typename L>
void Triangulation<T, L>::insertVertexInsideTriangle(const VertexIndex iV,
                                                     const TriangleIndex iT,
                                                     TriangleStack& stack)
{
    const TriangleIndex iA = static_cast<TriangleIndex>(triangles.size());
    const TriangleIndex iB = iA + 1;
    const Triangle t = triangles[iT];
    const VertexIndex v1 = t.vertices[0], v2 = t.vertices[1], v3 = t.vertices[2];
    const TriangleIndex n1 = t.neighbors[0], n2 = t.neighbors[1], n3 = t.neighbors[2];
    triangles.push_back(Triangle::make(v2, v3, iV, n2, iB, iT));
    triangles.push_back(Triangle::make(v3, v1, iV, n3, iT, iA));
    triangles[iT] = Triangle::make(v1, v2, iV, n1, iA, iB);
    vertexTriangle[iV] = iT;
    vertexTriangle[v3] = iA;
    if(n2 != noTriangle) triangles[n2].replaceNeighbor(iT, iA);
    if(n3 != noTriangle) triangles[n3].replaceNeighbor(iT, iB);
    stack.push_back(iT);
    stack.push_back(iA);
    stack.push_back(iB);
}

/*
               o1                           o1
              /  \                        / |  \
      No1e1  / iT1 \ Ne2o1               / iT1|  A \
            /       \                   /     |     \
          e1 -------- e2     ==>      e1 ---- iV ---- e2
            \       /                   \     |     /
      Ne1o2  \ iT2 / No2e2               \ iT2|  B /
              \  /                        \   |  /
               o2                           o2
*/
template <typename T, typename L>
void Triangulation<T, L>::insertVertexOnEdge(const VertexIndex iV,
                                             const TriangleIndex iT1,
                                             const TriangleIndex iT2,
                                             const bool splitFixed,
                                             TriangleStack& stack)
{
    const TriangleIndex iA = static_cast<TriangleIndex>(triangles.size());
    const TriangleIndex iB = iA + 1;
    const Triangle t1 = triangles[iT1];
    const Triangle t2 = triangles[iT2];
    const int i = t1.neighborSlot(iT2);
    const VertexIndex e1 = t1.vertices[i];
    const VertexIndex e2 = t1.vertices[ccw(i)];
    const VertexIndex o1 = t1.vertices[cw(i)];
    const TriangleIndex Ne2o1 = t1.neighbors[ccw(i)];
    const TriangleIndex No1e1 = t1.neighbors[cw(i)];
    const int j = t2.neighborSlot(iT1);
    const VertexIndex o2 = t2.vertices[cw(j)];
    const TriangleIndex Ne1o2 = t2.neighbors[ccw(j)];
    const TriangleIndex No2e2 = t2.neighbors[cw(j)];

    triangles[iT1] = Triangle::make(iV, o1, e1, iA, No1e1, iT2);
    triangles[iT2] = Triangle::make(iV, e1, o2, iT1, Ne1o2, iB);
    triangles.push_back(Triangle::make(iV, e2, o1, iB, Ne2o1, iT1));
    triangles.push_back(Triangle::make(iV, o2, e2, iT2, No2e2, iA));
    vertexTriangle[iV] = iT1;
    vertexTriangle[e2] = iA;
    if(Ne2o1 != noTriangle) triangles[Ne2o1].replaceNeighbor(iT1, iA);
    if(No2e2 != noTriangle) triangles[No2e2].replaceNeighbor(iT2, iB);
    if(splitFixed)
    {
        const Edge split(e1, e2);
        if(fixedEdges.count(split)) splitFixedEdge(split, iV);
    }
    stack.push_back(iT1);
    stack.push_back(iB);
    stack.push_back(iT2);
    stack.push_back(iA);
}

template <typename T, typename L>
void Triangulation<T, L>::ensureDelaunayByEdgeFlips(const VertexIndex iV,
                                                    TriangleStack& stack)
{
    TriangleIndex iTopo, n1, n2, n3, n4;
    VertexIndex iV2, iV3, iV4;
    while(!stack.empty())
    {
        const TriangleIndex iT = stack.back();
        stack.pop_back();
        edgeFlipInfo(iT, iV, iTopo, iV2, iV3, iV4, n1, n2, n3, n4);
        if(iTopo != noTriangle &&
           isFlipNeeded(iV, iV2, iV3, iV4, false, cavityVerdictOf(iTopo, iV)))
        {
            flipEdge(iT, iTopo, iV, iV2, iV3, iV4, n1, n2, n3, n4);
            stack.push_back(iT);
            stack.push_back(iTopo);
        }
    }
}

/*
              iV3                          iV3
             /   \                        / | \
          n2/iTopo\n4                  n2/  |  \n4
           /       \                    /   |   \
        iV2 ------- iV4    ==>       iV2 iTopo|iT iV4
           \       /                    \   |   /
          n1\ iT  /n3                  n1\  |  /n3
             \   /                        \ | /
              iV1                          iV1
*/
template <typename T, typename L>
void Triangulation<T, L>::edgeFlipInfo(const TriangleIndex iT, const VertexIndex iV1,
                                       TriangleIndex& iTopo, VertexIndex& iV2,
                                       VertexIndex& iV3, VertexIndex& iV4,
                                       TriangleIndex& n1, TriangleIndex& n2,
                                       TriangleIndex& n3, TriangleIndex& n4) const
{
    const Triangle& t = triangles[iT];
    const int i = t.vertexSlot(iV1);
    iV2 = t.vertices[ccw(i)];
    iV4 = t.vertices[cw(i)];
    n1 = t.neighbors[i];
    n3 = t.neighbors[cw(i)];
    iTopo = t.neighbors[ccw(i)];
    if(iTopo == noTriangle) return;
    const Triangle& o = triangles[iTopo];
    const int j = o.neighborSlot(iT);
    iV3 = o.vertices[cw(j)];
    n2 = o.neighbors[ccw(j)];
    n4 = o.neighbors[cw(j)];
}

namespace detail
{

/// Whether p and q fall in the same orientation class against a->b.
template <typename T>
bool sameSide(const V2d<T>& p, const V2d<T>& q, const V2d<T>& a, const V2d<T>& b)
{
    return signClass(pointLineOrientation(p, a, b)) ==
           signClass(pointLineOrientation(q, a, b));
}

} // namespace detail

template <typename T, typename L>
bool Triangulation<T, L>::isFlipNeeded(const VertexIndex iV1, const VertexIndex iV2,
                                       const VertexIndex iV3, const VertexIndex iV4,
                                       const bool flipFixed,
                                       const std::uint8_t cavityVerdict) const
{
    if(!fixedEdges.empty())
    {
        // Each test below needs a fixed edge at iV2 or at iV4 (the two pairs
        // of edges meet there), which most flips around a new vertex lack.
        const bool fixedAt2 = fixedEdges.mayTouch(iV2);
        const bool fixedAt4 = fixedEdges.mayTouch(iV4);
        if(!flipFixed && fixedAt2 && fixedAt4 && fixedEdges.count(Edge(iV2, iV4)))
            return false;
        if((fixedAt2 && isSameOriginalEdge(Edge(iV1, iV2), Edge(iV2, iV3))) ||
           (fixedAt4 && isSameOriginalEdge(Edge(iV3, iV4), Edge(iV4, iV1))))
            return false;
    }
    const bool s1 = isSuperTriangleVertex(iV1), s2 = isSuperTriangleVertex(iV2);
    const bool s3 = isSuperTriangleVertex(iV3), s4 = isSuperTriangleVertex(iV4);
    // The in-circle test below, already made by the cavity flood.
    const bool regular = !s1 && !s2 && !s3 && !s4;
    if(regular && cavityVerdict == detail::cavityInside) return true;
    if(regular && cavityVerdict == detail::cavityOutside) return false;
    const V2& p1 = vertices[iV1];
    const V2& p2 = vertices[iV2];
    const V2& p3 = vertices[iV3];
    const V2& p4 = vertices[iV4];
    // Quadrilaterals touching the super-triangle are decided by orientation
    // only, as if its vertices were infinitely far away.
    if(!s1)
    {
        if(!s2 && !s3 && !s4)
            return predicates::incircle(p2.x, p2.y, p3.x, p3.y, p4.x, p4.y, p1.x,
                                        p1.y) > 0;
        if(s2 && !s3) return detail::sameSide(p1, p2, p3, p4);
        if(!s2 && !s3 && s4) return detail::sameSide(p1, p4, p2, p3);
        if(s2 && s3) return detail::sameSide(p2, p3, p1, p4);
        if(!s2 && s3 && s4) return detail::sameSide(p3, p4, p2, p1);
        return false; // regular, regular, super, regular
    }
    if(s2) return detail::sameSide(p1, p2, p3, p4);
    if(s4) return detail::sameSide(p1, p4, p2, p3);
    return false;
}

template <typename T, typename L>
void Triangulation<T, L>::flipEdge(const TriangleIndex iT, const TriangleIndex iTopo,
                                   const VertexIndex iV1, const VertexIndex iV2,
                                   const VertexIndex iV3, const VertexIndex iV4,
                                   const TriangleIndex n1, const TriangleIndex n2,
                                   const TriangleIndex n3, const TriangleIndex n4)
{
    triangles[iT] = Triangle::make(iV4, iV1, iV3, n3, iTopo, n4);
    triangles[iTopo] = Triangle::make(iV2, iV3, iV1, n2, iT, n1);
    if(n1 != noTriangle) triangles[n1].replaceNeighbor(iT, iTopo);
    if(n4 != noTriangle) triangles[n4].replaceNeighbor(iTopo, iT);
    if(!isFinalized())
    {
        vertexTriangle[iV4] = iT;
        vertexTriangle[iV2] = iTopo;
    }
}

// ---- adjacency queries ------------------------------------------------------

template <typename T, typename L>
std::pair<TriangleIndex, TriangleIndex>
Triangulation<T, L>::edgeTriangles(const VertexIndex a, const VertexIndex b) const
{
    const TriangleIndex start = vertexTriangle[a];
    TriangleIndex iT = start;
    do
    {
        const Triangle& t = triangles[iT];
        const int k = t.vertexSlot(a);
        if(t.vertices[ccw(k)] == b) return std::make_pair(iT, t.neighbors[k]);
        iT = t.neighbors[k];
    } while(iT != start && iT != noTriangle);
    return std::make_pair(noTriangle, noTriangle);
}

template <typename T, typename L>
void Triangulation<T, L>::pivotVertexTriangleCW(const VertexIndex v)
{
    const Triangle& t = triangles[vertexTriangle[v]];
    vertexTriangle[v] = t.neighbors[t.vertexSlot(v)];
}

template <typename T, typename L>
const Triangle& Triangulation<T, L>::triangleAt(const TriangleIndex iT) const
{
    if(iT < triangles.size()) return triangles[iT];
    if(iT == noTriangle)
        handleException(Error("Attempted reading no-neighbor sentinel value triangle",
                              raisedAt("triangleAt", 515)));
    handleException(Error("Triangle index " + std::to_string(iT) + " out of range " +
                              std::to_string(std::uint64_t(triangles.size())),
                          raisedAt("triangleAt", 515)));
}

} // namespace Trilace

#endif
