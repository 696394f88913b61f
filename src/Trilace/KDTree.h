// Nearest-point locator: a KD-tree over vertex indices whose coordinates live
// in the caller's vertex array. Insertion uses it only to pick a walk start
// close to the new point, so a near (not necessarily unique) answer suffices.
#ifndef TRILACE_KDTREE_H
#define TRILACE_KDTREE_H

#include "Types.h"

#include <cfloat>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace Trilace
{
namespace KDTree
{

typedef std::uint32_t NodeIndex;
typedef std::uint32_t PointIndex;

/// Axis at whose midpoint a node splits its box; alternates with depth.
struct SplitAxis
{
    enum Enum : std::uint32_t
    {
        X = 0,
        Y = 1,
    };
};

inline SplitAxis::Enum otherAxis(const SplitAxis::Enum axis)
{
    return axis == SplitAxis::X ? SplitAxis::Y : SplitAxis::X;
}

/// Tree node. Equal children mean a leaf; only leaves hold points.
struct Node
{
    NodeIndex children[2];
    std::vector<PointIndex> points;

    bool isLeaf() const { return children[0] == children[1]; }
};

/// One entry of the explicit search stack.
template <typename T>
struct NearestTask
{
    NodeIndex node;
    Box2d<T> box;
    SplitAxis::Enum axis;
    T distSq;

    static NearestTask make(const NodeIndex node, const Box2d<T>& box,
                            const SplitAxis::Enum axis, const T distSq)
    {
        NearestTask out = {node, box, axis, distSq};
        return out;
    }
};

namespace detail
{

template <typename T>
T coordinate(const V2d<T>& p, const SplitAxis::Enum axis)
{
    return axis == SplitAxis::X ? p.x : p.y;
}

template <typename T>
T& coordinate(V2d<T>& p, const SplitAxis::Enum axis)
{
    return axis == SplitAxis::X ? p.x : p.y;
}

template <typename T>
T midpoint(const Box2d<T>& box, const SplitAxis::Enum axis)
{
    return (coordinate(box.min, axis) + coordinate(box.max, axis)) / 2;
}

/// Whether halving the box on this axis still yields two smaller boxes.
/// Fails for boxes only a few ulps wide and for non-finite boxes, where
/// splitting further could never separate the points.
template <typename T>
bool canHalve(const Box2d<T>& box, const SplitAxis::Enum axis)
{
    const T mid = midpoint(box, axis);
    return coordinate(box.min, axis) < mid && mid < coordinate(box.max, axis);
}

/// Lower (first child) or upper (second child) half of the box on the axis.
template <typename T>
Box2d<T> halfBox(Box2d<T> box, const SplitAxis::Enum axis, const bool upper)
{
    const T mid = midpoint(box, axis);
    coordinate(upper ? box.min : box.max, axis) = mid;
    return box;
}

template <typename T>
T distanceToInterval(const T q, const T lo, const T hi)
{
    T d = lo - q;
    if(d < 0) d = 0;
    if(q - hi > d) d = q - hi;
    return d;
}

/// Squared distance from q to the box; zero inside.
template <typename T>
T distanceSquaredToBox(const V2d<T>& q, const Box2d<T>& box)
{
    const T dx = distanceToInterval(q.x, box.min.x, box.max.x);
    const T dy = distanceToInterval(q.y, box.min.y, box.max.y);
    return dx * dx + dy * dy;
}

template <typename T>
T distanceSquared(const V2d<T>& a, const V2d<T>& b)
{
    const T dx = a.x - b.x;
    const T dy = a.y - b.y;
    return dx * dx + dy * dy;
}

} // namespace detail

/// KD-tree of point indices. The root box grows by doubling towards points
/// outside it; child boxes are derived during descent, never stored.
template <typename T, std::size_t NumVerticesInLeaf, std::size_t InitialStackDepth,
          std::size_t StackDepthIncrement>
class KDTree
{
public:
    typedef V2d<T> V2;
    typedef Box2d<T> Box;
    typedef NearestTask<T> Task;

    /// Whole-plane tree; its box is fitted to the first full leaf.
    KDTree()
        : m_root(0), m_rootSplitAxis(SplitAxis::X),
          m_boxMin(V2::make(-DBL_MAX, -DBL_MAX)), m_boxMax(V2::make(DBL_MAX, DBL_MAX)),
          m_pointCount(0), m_boxInitialized(false), m_taskStack(InitialStackDepth)
    {
        addNewNode();
    }

    /// Empty tree over the given root box.
    KDTree(const V2& boxMin, const V2& boxMax)
        : m_root(0), m_rootSplitAxis(SplitAxis::X), m_boxMin(boxMin), m_boxMax(boxMax),
          m_pointCount(0), m_boxInitialized(true), m_taskStack(InitialStackDepth)
    {
        addNewNode();
    }

    /// Appends a leaf with room for a full leaf's points.
    NodeIndex addNewNode()
    {
        const NodeIndex iNew = static_cast<NodeIndex>(m_nodes.size());
        m_nodes.push_back(Node());
        Node& node = m_nodes.back();
        node.children[0] = node.children[1] = 0;
        node.points.reserve(NumVerticesInLeaf);
        return iNew;
    }

    void insert(const PointIndex iPoint, const std::vector<V2>& points)
    {
        ++m_pointCount;
        const V2& p = points[iPoint];
        growRootToContain(p);

        NodeIndex iNode = m_root;
        // The current box, indexed by axis (0 = x, 1 = y).
        T lo[2] = {m_boxMin.x, m_boxMin.y};
        T hi[2] = {m_boxMax.x, m_boxMax.y};
        unsigned axis = m_rootSplitAxis;
        const T pAt[2] = {p.x, p.y};
        // The descent would retrace the latest search's path to its leaf;
        // else points added one after another often lie close together, and
        // the descent would pass through the latest insertion's leaf.
        if(startsAtLastSearchLeaf(p))
            m_lastSearch.at.startDescent(iNode, lo, hi, axis);
        else if(startsAtLastInsertLeaf(p))
            m_lastInsert.at.startDescent(iNode, lo, hi, axis);
        while(true)
        {
            if(m_nodes[iNode].isLeaf())
            {
                if(m_nodes[iNode].points.size() >= NumVerticesInLeaf &&
                   !m_boxInitialized && iNode == m_root)
                {
                    fitRootBoxToLeaf(iNode, p, points);
                    lo[0] = m_boxMin.x;
                    lo[1] = m_boxMin.y;
                    hi[0] = m_boxMax.x;
                    hi[1] = m_boxMax.y;
                }
                Box box;
                box.min = V2::make(lo[0], lo[1]);
                box.max = V2::make(hi[0], hi[1]);
                const SplitAxis::Enum splitAxis = static_cast<SplitAxis::Enum>(axis);
                // A leaf whose box no longer halves keeps growing past its
                // capacity: splitting it could never separate its points.
                if(m_nodes[iNode].points.size() < NumVerticesInLeaf ||
                   !detail::canHalve(box, splitAxis))
                {
                    m_nodes[iNode].points.push_back(iPoint);
                    rememberInsertLeaf(iNode, lo, hi, axis);
                    return;
                }
                splitLeaf(iNode, box, splitAxis, points);
            }
            const T mid = (lo[axis] + hi[axis]) / 2;
            const bool upper = pAt[axis] > mid;
            iNode = m_nodes[iNode].children[upper ? 1 : 0];
            (upper ? lo : hi)[axis] = mid;
            axis ^= 1u;
        }
    }

    /// Nearest stored point to q and its index; of equally near points the one
    /// met first wins. An empty tree gives index 0 at (0, 0).
    ///
    /// Depth-first, near side first: the search descends straight to the
    /// leaf on q's side, leaving on the stack each far child that may still
    /// hold a nearer point, and takes those back in last-in-first-out order,
    /// dropping any that the best distance found meanwhile rules out.
    std::pair<V2, PointIndex> nearest(const V2& q, const std::vector<V2>& points)
    {
        PointIndex bestIndex = 0;
        V2 bestPos = V2::make(0, 0);
        T bestDistSq = DBL_MAX;

        const Box root = rootBox();
        m_taskStack[0] = Task::make(m_root, root, m_rootSplitAxis,
                                    detail::distanceSquaredToBox(q, root));
        std::size_t top = 0;
        const T qAt[2] = {q.x, q.y};
        m_lastSearch.valid = false;
        bool firstDescent = true;
        while(true)
        {
            const Task& task = m_taskStack[top];
            if(!(task.distSq > bestDistSq))
            {
                // The current box, indexed by axis (0 = x, 1 = y).
                T lo[2] = {task.box.min.x, task.box.min.y};
                T hi[2] = {task.box.max.x, task.box.max.y};
                unsigned axis = task.axis;
                NodeIndex iNode = task.node;
                while(!m_nodes[iNode].isLeaf())
                {
                    const Node& node = m_nodes[iNode];
                    const unsigned other = axis ^ 1u;
                    const T mid = (lo[axis] + hi[axis]) / 2;
                    const bool nearIsUpper = qAt[axis] > mid;
                    const T dAxis = qAt[axis] - mid;
                    const T dOther =
                        detail::distanceToInterval(qAt[other], lo[other], hi[other]);
                    const T farDistSq = dAxis * dAxis + dOther * dOther;
                    if(!(farDistSq > bestDistSq))
                    {
                        T farLo[2] = {lo[0], lo[1]};
                        T farHi[2] = {hi[0], hi[1]};
                        (nearIsUpper ? farHi : farLo)[axis] = mid;
                        pushFarChild(node.children[nearIsUpper ? 0 : 1], farLo, farHi,
                                     other, farDistSq, top);
                    }
                    iNode = node.children[nearIsUpper ? 1 : 0];
                    (nearIsUpper ? lo : hi)[axis] = mid;
                    axis = other;
                }
                if(firstDescent) rememberSearchLeaf(q, iNode, lo, hi, axis);
                firstDescent = false;
                for(const PointIndex iPoint : m_nodes[iNode].points)
                {
                    const T distSq = detail::distanceSquared(points[iPoint], q);
                    if(distSq < bestDistSq)
                    {
                        bestDistSq = distSq;
                        bestIndex = iPoint;
                        bestPos = points[iPoint];
                    }
                }
            }
            if(top == 0) break;
            --top;
        }
        return std::make_pair(bestPos, bestIndex);
    }

    std::uint32_t size() const { return m_pointCount; }
    NodeIndex root() const { return m_root; }
    const std::vector<Node>& nodes() const { return m_nodes; }
    SplitAxis::Enum rootSplitAxis() const { return m_rootSplitAxis; }
    const V2& boxMin() const { return m_boxMin; }
    const V2& boxMax() const { return m_boxMax; }
    bool isBoxInitialized() const { return m_boxInitialized; }
    std::size_t taskStackSize() const { return m_taskStack.size(); }

private:
    Box rootBox() const
    {
        Box box = {m_boxMin, m_boxMax};
        return box;
    }

    static bool isOutside(const V2& p, const V2& boxMin, const V2& boxMax)
    {
        return p.x < boxMin.x || p.x > boxMax.x || p.y < boxMin.y || p.y > boxMax.y;
    }

    /*
     * Doubles the root box towards p, alternating axes, until p is inside.
     * The old root becomes the half on the box's side:
     *
     *   p below min:  [ new leaf | old root ]    (children: leaf, old root)
     *   otherwise:    [ old root | new leaf ]    (children: old root, leaf)
     */
    void growRootToContain(const V2& p)
    {
        while(isOutside(p, m_boxMin, m_boxMax))
        {
            const NodeIndex iNewRoot = addNewNode();
            const NodeIndex iNewLeaf = addNewNode();
            const SplitAxis::Enum axis = otherAxis(m_rootSplitAxis);
            T& lo = detail::coordinate(m_boxMin, axis);
            T& hi = detail::coordinate(m_boxMax, axis);
            T extent = hi - lo;
            // Callers keep a positive extent; this guards the loop if not.
            if(!(extent > 0)) extent = 1;
            Node& newRoot = m_nodes[iNewRoot];
            if(detail::coordinate(p, axis) < lo)
            {
                lo -= extent;
                newRoot.children[0] = iNewLeaf;
                newRoot.children[1] = m_root;
            }
            else
            {
                hi += extent;
                newRoot.children[0] = m_root;
                newRoot.children[1] = iNewLeaf;
            }
            // Inner nodes keep no points.
            std::vector<PointIndex>().swap(newRoot.points);
            m_root = iNewRoot;
            m_rootSplitAxis = axis;
        }
    }

    /*
     * A tree that started with the whole-plane box takes the bounding box of
     * its first full leaf, which is then the root. The arriving point is
     * enveloped too, so that it lies inside the box it descends through.
     * A flat side is widened by 1 each way so that the box can halve; an
     * axis with no comparable coordinate (all NaN) keeps the whole line.
     */
    void fitRootBoxToLeaf(const NodeIndex iLeaf, const V2& p,
                          const std::vector<V2>& points)
    {
        Box box = Box::empty();
        box.envelopPoint(p.x, p.y);
        for(const PointIndex iPoint : m_nodes[iLeaf].points)
            box.envelopPoint(points[iPoint].x, points[iPoint].y);
        fitAxis(box, SplitAxis::X);
        fitAxis(box, SplitAxis::Y);
        m_boxMin = box.min;
        m_boxMax = box.max;
        m_boxInitialized = true;
    }

    void fitAxis(Box& box, const SplitAxis::Enum axis)
    {
        T& lo = detail::coordinate(box.min, axis);
        T& hi = detail::coordinate(box.max, axis);
        if(hi < lo)
        {
            lo = detail::coordinate(m_boxMin, axis);
            hi = detail::coordinate(m_boxMax, axis);
        }
        else if(hi == lo)
        {
            lo -= 1;
            hi += 1;
        }
    }

    /// Moves a full leaf's points into two new children split at the box's
    /// midpoint; points on the split line go to the first child.
    void splitLeaf(const NodeIndex iNode, const Box& box, const SplitAxis::Enum axis,
                   const std::vector<V2>& points)
    {
        const NodeIndex iFirst = addNewNode();
        const NodeIndex iSecond = addNewNode();
        const T mid = detail::midpoint(box, axis);
        Node& node = m_nodes[iNode];
        for(const PointIndex iPoint : node.points)
        {
            const bool upper = detail::coordinate(points[iPoint], axis) > mid;
            m_nodes[upper ? iSecond : iFirst].points.push_back(iPoint);
        }
        std::vector<PointIndex>().swap(node.points);
        node.children[0] = iFirst;
        node.children[1] = iSecond;
    }

    /// A node reached by a descent, with its box and split axis.
    struct LeafBox
    {
        NodeIndex leaf;
        T lo[2];
        T hi[2];
        unsigned axis;

        LeafBox() = default;
        LeafBox(const NodeIndex node, const T nodeLo[2], const T nodeHi[2],
                const unsigned nodeAxis)
            : leaf(node), lo{nodeLo[0], nodeLo[1]}, hi{nodeHi[0], nodeHi[1]},
              axis(nodeAxis)
        {
        }

        /// Puts a descent at this node as if it had come from the root.
        void startDescent(NodeIndex& node, T nodeLo[2], T nodeHi[2],
                          unsigned& nodeAxis) const
        {
            node = leaf;
            nodeLo[0] = lo[0];
            nodeLo[1] = lo[1];
            nodeHi[0] = hi[0];
            nodeHi[1] = hi[1];
            nodeAxis = axis;
        }
    };

    /// The leaf (with its box and axis) that a search for q reached first,
    /// i.e. the leaf an insertion of q would reach from the root.
    struct SearchLeaf
    {
        bool valid = false;
        V2 query;
        NodeIndex root;
        std::uint32_t pointCount;
        LeafBox at;
    };

    void rememberSearchLeaf(const V2& q, const NodeIndex leaf, const T lo[2],
                            const T hi[2], const unsigned axis)
    {
        m_lastSearch.valid = true;
        m_lastSearch.query = q;
        m_lastSearch.root = m_root;
        m_lastSearch.pointCount = m_pointCount;
        m_lastSearch.at = LeafBox(leaf, lo, hi, axis);
    }

    /// Whether inserting p (the count already raised, the root grown) may
    /// start at the latest search's leaf: p is that search's query, and the
    /// tree has not changed since, so the descent from the root would take
    /// the same turns. A root leaf is left to the normal path, which also
    /// fits the box of a tree that was never initialised.
    bool startsAtLastSearchLeaf(const V2& p) const
    {
        return m_lastSearch.valid && m_lastSearch.pointCount + 1 == m_pointCount &&
               m_lastSearch.root == m_root && m_lastSearch.at.leaf != m_root &&
               p.x == m_lastSearch.query.x && p.y == m_lastSearch.query.y;
    }

    /// Where the latest insertion ended: a leaf, its box and split axis, and
    /// the root it was reached from.
    struct InsertLeaf
    {
        bool valid = false;
        NodeIndex root;
        LeafBox at;
    };

    void rememberInsertLeaf(const NodeIndex leaf, const T lo[2], const T hi[2],
                            const unsigned axis)
    {
        m_lastInsert.valid = m_boxInitialized;
        m_lastInsert.root = m_root;
        m_lastInsert.at = LeafBox(leaf, lo, hi, axis);
    }

    /*
     * Whether inserting p (the root grown) may start at the latest
     * insertion's leaf, which may have been split since. Nodes keep their
     * boxes while the root stays, and a descent turns to the upper child only
     * for a coordinate above the split: p strictly above the box's low sides
     * and at most its high sides takes every turn from the root to that node.
     */
    bool startsAtLastInsertLeaf(const V2& p) const
    {
        const InsertLeaf& last = m_lastInsert;
        const LeafBox& box = last.at;
        return last.valid && last.root == m_root && box.lo[0] < p.x &&
               p.x <= box.hi[0] && box.lo[1] < p.y && p.y <= box.hi[1];
    }

    /*
     * Stores the far child of the node being descended at `top`, below the
     * near child that the search goes on with (kept in registers):
     *
     *   stack: [ ..., far child ]   current: near child (searched first)
     */
    void pushFarChild(const NodeIndex child, const T lo[2], const T hi[2],
                      const unsigned axis, const T distSq, std::size_t& top)
    {
        if(top + 1 >= m_taskStack.size())
            m_taskStack.resize(m_taskStack.size() + StackDepthIncrement);
        Box box;
        box.min = V2::make(lo[0], lo[1]);
        box.max = V2::make(hi[0], hi[1]);
        m_taskStack[top++] =
            Task::make(child, box, static_cast<SplitAxis::Enum>(axis), distSq);
    }

    NodeIndex m_root;
    std::vector<Node> m_nodes;
    SplitAxis::Enum m_rootSplitAxis;
    V2 m_boxMin;
    V2 m_boxMax;
    std::uint32_t m_pointCount;
    bool m_boxInitialized;
    std::vector<Task> m_taskStack;
    SearchLeaf m_lastSearch;
    InsertLeaf m_lastInsert;
};

} // namespace KDTree

/// The triangulation's locator: owns one KD-tree and exposes the three
/// operations vertex insertion needs.
template <typename T, std::size_t NumVerticesInLeaf = 32,
          std::size_t InitialStackDepth = 32, std::size_t StackDepthIncrement = 32>
class LocatorKDTree
{
public:
    typedef KDTree::KDTree<T, NumVerticesInLeaf, InitialStackDepth, StackDepthIncrement>
        Tree;

    /// Rebuilds the tree over all points, in index order, with the points'
    /// bounding box as root box.
    void initialize(const std::vector<V2d<T>>& points)
    {
        if(points.empty())
        {
            m_tree = Tree();
            return;
        }
        V2d<T> boxMin = points.front();
        V2d<T> boxMax = boxMin;
        for(const V2d<T>& p : points)
        {
            boxMin.x = p.x < boxMin.x ? p.x : boxMin.x;
            boxMin.y = p.y < boxMin.y ? p.y : boxMin.y;
            boxMax.x = p.x > boxMax.x ? p.x : boxMax.x;
            boxMax.y = p.y > boxMax.y ? p.y : boxMax.y;
        }
        m_tree = Tree(boxMin, boxMax);
        const VertexIndex n = static_cast<VertexIndex>(points.size());
        for(VertexIndex i = 0; i < n; ++i)
            m_tree.insert(i, points);
    }

    void add(const VertexIndex i, const std::vector<V2d<T>>& points)
    {
        m_tree.insert(i, points);
    }

    /// Index of a stored point nearest to pos (a walk start).
    VertexIndex nearest(const V2d<T>& pos, const std::vector<V2d<T>>& points)
    {
        return m_tree.nearest(pos, points).second;
    }

    std::uint32_t size() const { return m_tree.size(); }

    const Tree& tree() const { return m_tree; }

private:
    Tree m_tree;
};

} // namespace Trilace

#endif
