// The vertex nearest to a point, for the query points that no triangle holds.
// The rule: the smallest dx * dx + dy * dy computed in doubles, the lowest
// row on ties, row 0 when no distance is finite. A static KD-tree answers it
// exactly in O(log n) per query for points spread over the plane.
#ifndef MESHKIT_NEAREST_VERTEX_H
#define MESHKIT_NEAREST_VERTEX_H

#include "MeshKit/Mesh.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace MeshKit
{

/// Vertices are split at the median of the wider side of their box until a
/// leaf holds a few; every node keeps the tight box of its vertices. A
/// subtree is skipped only when the distance to its box, rounded the same
/// way, already exceeds the best distance: rounding is monotone, so no
/// vertex inside can be nearer, and a vertex at an equal distance (which may
/// have a lower row) is never skipped.
class NearestVertex
{
public:
    /// Copies the coordinates: the mesh need not outlive the search.
    explicit NearestVertex(const MeshView& mesh)
    {
        // A vertex with a non-finite coordinate is at an infinite or NaN
        // distance from every point, so the rule never picks it.
        for(std::int32_t v = 0; v < mesh.vertexCount(); ++v)
            if(std::isfinite(mesh.x(v)) && std::isfinite(mesh.y(v)))
                m_points.push_back({mesh.x(v), mesh.y(v), v});
        if(!m_points.empty()) build();
    }

    struct Pending
    {
        std::int32_t node;
        double distance;
    };
    /// The nodes a search has still to visit; one per thread searching.
    typedef std::vector<Pending> Stack;

    /// Row (0-based) of the vertex nearest to (x, y) under the rule above.
    /// Uses the search's own stack: one thread at a time.
    std::int32_t of(const double x, const double y) const { return of(x, y, m_stack); }

    /// The same, with the caller's stack: threads that each pass their own
    /// may search at once.
    std::int32_t of(const double x, const double y, Stack& stack) const
    {
        Best best = {HUGE_VAL, 0};
        if(m_nodes.empty()) return best.row;
        stack.clear();
        stack.push_back({0, boxDistance(m_nodes[0], x, y)});
        while(!stack.empty())
        {
            const Pending p = stack.back();
            stack.pop_back();
            if(!mayHoldBetter(p.distance, best)) continue;
            const Node& node = m_nodes[p.node];
            if(node.isLeaf())
            {
                scanLeaf(node, x, y, best);
                continue;
            }
            const double d0 = boxDistance(m_nodes[node.first], x, y);
            const double d1 = boxDistance(m_nodes[node.first + 1], x, y);
            // The nearer child goes on top, to be searched first.
            if(d0 <= d1)
            {
                stack.push_back({node.first + 1, d1});
                stack.push_back({node.first, d0});
            }
            else
            {
                stack.push_back({node.first, d0});
                stack.push_back({node.first + 1, d1});
            }
        }
        return best.row;
    }

private:
    static const std::int32_t leafSize = 8;

    struct Point
    {
        double x, y;
        std::int32_t row;
    };

    /// Points [begin, end) of m_points; an inner node's children are the
    /// nodes `first` and `first + 1`, a leaf has first == 0 (the root is
    /// nobody's child).
    struct Node
    {
        double minX, minY, maxX, maxY;
        std::int32_t begin, end;
        std::int32_t first;

        bool isLeaf() const { return first == 0; }
    };

    struct Best
    {
        double distance;
        std::int32_t row;
    };

    static double squaredDistance(const double x0, const double y0, const double x1,
                                  const double y1)
    {
        const double dx = x0 - x1, dy = y0 - y1;
        return dx * dx + dy * dy;
    }

    /// Every vertex the rule may pick has a finite distance below the best
    /// one, or equal to it with a lower row.
    static bool mayHoldBetter(const double boxDistance, const Best& best)
    {
        return boxDistance < HUGE_VAL && !(boxDistance > best.distance);
    }

    static double boxDistance(const Node& node, const double x, const double y)
    {
        // The box point nearest to (x, y), so that its rounded distance is at
        // most that of any vertex in the box.
        const double cx = x < node.minX ? node.minX : (x > node.maxX ? node.maxX : x);
        const double cy = y < node.minY ? node.minY : (y > node.maxY ? node.maxY : y);
        return squaredDistance(cx, cy, x, y);
    }

    void scanLeaf(const Node& node, const double x, const double y, Best& best) const
    {
        for(std::int32_t i = node.begin; i < node.end; ++i)
        {
            const Point& p = m_points[i];
            const double distance = squaredDistance(p.x, p.y, x, y);
            if(distance < best.distance ||
               (distance == best.distance && p.row < best.row))
                best = {distance, p.row};
        }
    }

    void fitBox(Node& node) const
    {
        node.minX = node.minY = HUGE_VAL;
        node.maxX = node.maxY = -HUGE_VAL;
        for(std::int32_t i = node.begin; i < node.end; ++i)
        {
            node.minX = std::min(node.minX, m_points[i].x);
            node.minY = std::min(node.minY, m_points[i].y);
            node.maxX = std::max(node.maxX, m_points[i].x);
            node.maxY = std::max(node.maxY, m_points[i].y);
        }
    }

    /// Top-down with an explicit stack of nodes still to split.
    void build()
    {
        m_nodes.push_back(
            {0, 0, 0, 0, 0, static_cast<std::int32_t>(m_points.size()), 0});
        std::vector<std::int32_t> toSplit(1, 0);
        while(!toSplit.empty())
        {
            const std::int32_t k = toSplit.back();
            toSplit.pop_back();
            fitBox(m_nodes[k]);
            const Node node = m_nodes[k];
            if(node.end - node.begin <= leafSize) continue;
            const std::int32_t middle = splitAtMedian(node);
            const auto first = static_cast<std::int32_t>(m_nodes.size());
            m_nodes[k].first = first;
            m_nodes.push_back({0, 0, 0, 0, node.begin, middle, 0});
            m_nodes.push_back({0, 0, 0, 0, middle, node.end, 0});
            toSplit.push_back(first);
            toSplit.push_back(first + 1);
        }
    }

    std::int32_t splitAtMedian(const Node& node)
    {
        const bool alongX = node.maxX - node.minX >= node.maxY - node.minY;
        const std::int32_t middle = node.begin + (node.end - node.begin) / 2;
        std::nth_element(m_points.begin() + node.begin, m_points.begin() + middle,
                         m_points.begin() + node.end,
                         [alongX](const Point& a, const Point& b)
                         { return alongX ? a.x < b.x : a.y < b.y; });
        return middle;
    }

    std::vector<Point> m_points;
    std::vector<Node> m_nodes;
    /// Reused by every query of of(x, y).
    mutable Stack m_stack;
};

} // namespace MeshKit

#endif
