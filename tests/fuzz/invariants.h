// What must hold after each stage of the pipeline, whatever the input: the
// layered checks of tests/engine/mesh_check.h plus the ones only a whole run
// can state (fixed edges present, vertex budgets kept, areas adding up to the
// convex hull's, a clean finalisation). Each returns "" or the first failure.
#ifndef TRILACE_FUZZ_INVARIANTS_H
#define TRILACE_FUZZ_INVARIANTS_H

#include "mesh_check.h"
#include "pipeline.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace trilacefuzz
{

/// Every fixed edge is an edge of the mesh. (Under the Ignore policy a later
/// constraint may cut an earlier one, which then stays listed but is gone.)
inline std::string checkFixedEdgesInMesh(const Mesh& mesh)
{
    if(mesh.crossingPolicy == Trilace::ConstraintCrossing::Ignore) return "";
    for(const Trilace::Edge& e : mesh.fixedEdges)
        if(mesh.edgeTriangles(e.v1(), e.v2()).first == Trilace::noTriangle)
            return "fixed edge " + Trilace::edgeText(e) + " is not a mesh edge";
    return "";
}

/// Twice the area of the convex hull of `points` (monotone chain with the
/// exact orientation test; collinear points are dropped from the hull).
inline double doubleHullArea(std::vector<Point> points)
{
    if(points.size() < 3) return 0;
    std::sort(points.begin(), points.end(),
              [](const Point& a, const Point& b)
              { return a.x != b.x ? a.x < b.x : a.y < b.y; });
    const auto turnsLeft = [](const Point& a, const Point& b, const Point& c)
    { return predicates::orient2d(a.x, a.y, b.x, b.y, c.x, c.y) > 0; };
    std::vector<Point> hull(2 * points.size());
    std::size_t k = 0;
    for(std::size_t i = 0; i < points.size(); ++i)
    {
        while(k >= 2 && !turnsLeft(hull[k - 2], hull[k - 1], points[i]))
            --k;
        hull[k++] = points[i];
    }
    for(std::size_t i = points.size() - 1, lower = k + 1; i-- > 0;)
    {
        while(k >= lower && !turnsLeft(hull[k - 2], hull[k - 1], points[i]))
            --k;
        hull[k++] = points[i];
    }
    hull.resize(k - 1);
    // A fan of orientation values from the first corner: each is the exact
    // area rounded once, where a shoelace sum far from the origin would lose
    // everything to cancellation.
    double twice = 0;
    const Point& o = hull[0];
    for(std::size_t i = 1; i + 1 < hull.size(); ++i)
        twice += predicates::orient2d(o.x, o.y, hull[i].x, hull[i].y, hull[i + 1].x,
                                      hull[i + 1].y);
    return twice;
}

inline double doubleTriangleArea(const Mesh& mesh, const Trilace::Triangle& t)
{
    const Point& a = mesh.vertices[t.vertices[0]];
    const Point& b = mesh.vertices[t.vertices[1]];
    const Point& c = mesh.vertices[t.vertices[2]];
    return predicates::orient2d(a.x, a.y, b.x, b.y, c.x, c.y);
}

/// Areas in an unfinalised mesh, split by fate.
struct AreaSplit
{
    double kept = 0;    ///< twice the area of triangles that survive
    double removed = 0; ///< twice the area of discarded ones off the super-triangle
    double hull = 0;    ///< twice the area of the real vertices' convex hull
    double slack = 0;   ///< how far the sums may differ (see splitAreas)
};

/// Relative slack for sums of areas, each exact up to one rounding.
const double areaTolerance = 1e-9;

/// `removed` answers count(triangle index): a hash set or flags.
template <typename TRemoved>
AreaSplit splitAreas(const Mesh& mesh, const TRemoved& removed)
{
    AreaSplit out;
    for(Trilace::TriangleIndex iT = 0; iT < mesh.triangles.size(); ++iT)
    {
        const Trilace::Triangle& t = mesh.triangles[iT];
        if(Trilace::detail::hasSuperTriangleCorner(t)) continue;
        (removed.count(iT) ? out.removed : out.kept) += doubleTriangleArea(mesh, t);
    }
    const std::vector<Point> real(
        mesh.vertices.begin() + Trilace::nSuperTriangleVertices, mesh.vertices.end());
    out.hull = doubleHullArea(real);
    if(real.empty()) return out;
    Trilace::Box2d<double> box = Trilace::Box2d<double>::empty();
    for(const Point& p : real)
        box.envelopPoint(p.x, p.y);
    // Split points on fixed edges (constraint pieces, encroached edges,
    // crossings) are rounded: each may sit half a unit in the last place off
    // its edge, and on the hull that cuts a sliver of up to the edge's length
    // times that distance off the triangles that stay. Far from the origin,
    // with features a few units in the last place across, that is not
    // negligible; pieces of pieces add up, hence the generous factor.
    double slivers = 0;
    for(const Trilace::Edge& e : mesh.fixedEdges)
    {
        const Point& a = mesh.vertices[e.v1()];
        const Point& b = mesh.vertices[e.v2()];
        const double magnitude = std::max(std::max(std::fabs(a.x), std::fabs(a.y)),
                                          std::max(std::fabs(b.x), std::fabs(b.y)));
        slivers += std::hypot(b.x - a.x, b.y - a.y) * magnitude * std::ldexp(1.0, -52);
    }
    out.slack = areaTolerance * 2 * (box.max.x - box.min.x) * (box.max.y - box.min.y) +
                64 * slivers;
    return out;
}

inline bool nearlyEqual(const double a, const double b, const double slack)
{
    return std::fabs(a - b) <= std::max(slack, areaTolerance * std::fabs(b));
}

/// The triangles off the super-triangle tile the convex hull of the vertices.
inline std::string checkHullCovered(const AreaSplit& areas)
{
    if(!nearlyEqual(areas.kept + areas.removed, areas.hull, areas.slack))
        return "triangle areas " + std::to_string(areas.kept + areas.removed) +
               " do not add up to the convex hull's " + std::to_string(areas.hull);
    return "";
}

/// Every corner of a finalised mesh is a vertex; links are symmetric; all
/// triangles counter-clockwise; the kept area is what was planned.
inline std::string checkFinalized(const Mesh& mesh, const std::size_t expectedTriangles,
                                  const AreaSplit& planned)
{
    if(mesh.triangles.size() != expectedTriangles)
        return "finalisation kept " + std::to_string(mesh.triangles.size()) +
               " triangles instead of " + std::to_string(expectedTriangles);
    for(const std::string& failure :
        {meshcheck::checkTopology(mesh), meshcheck::checkCounterClockwise(mesh)})
        if(!failure.empty()) return "after finalisation: " + failure;
    double kept = 0;
    for(const Trilace::Triangle& t : mesh.triangles)
        kept += doubleTriangleArea(mesh, t);
    if(!nearlyEqual(kept + planned.removed, planned.hull, planned.slack))
        return "after finalisation the kept area " + std::to_string(kept) +
               " and the removed area " + std::to_string(planned.removed) +
               " do not add up to the hull's " + std::to_string(planned.hull);
    for(const Trilace::Edge& e : mesh.fixedEdges)
        if(e.v2() >= mesh.vertices.size())
            return "fixed edge " + Trilace::edgeText(e) + " names a missing vertex";
    return "";
}

/// Whether the flip of the diagonal b-d of the quadrilateral a, b, c, d (a
/// and c on either side) is barred by the insertion's rule for pieces of one
/// straight constraint: the two sides at b, or the two at d, are fixed pieces
/// of the same input edge. With rounded split points such pieces are only
/// nearly collinear, and the diagonal they keep can fail the in-circle test.
inline bool isFlipBarred(const Mesh& mesh, const Trilace::VertexIndex a,
                         const Trilace::VertexIndex b, const Trilace::VertexIndex c,
                         const Trilace::VertexIndex d)
{
    using Trilace::Edge;
    return mesh.isSameOriginalEdge(Edge(a, b), Edge(b, c)) ||
           mesh.isSameOriginalEdge(Edge(c, d), Edge(d, a));
}

/// Every edge off the super-triangle is locally Delaunay, except fixed edges
/// (unless `acrossFixedToo`). An edge whose flip isFlipBarred is excused,
/// and once such an edge exists the rest is not checked: the flips that the
/// barred one would have set off never ran, so edges next to it (those at
/// the vertex whose insertion it stopped) can fail the test too.
inline std::string checkDelaunay(const Mesh& mesh, const bool acrossFixedToo)
{
    const std::vector<meshcheck::EdgeQuad> failing =
        meshcheck::nonDelaunayEdges(mesh, acrossFixedToo);
    for(const meshcheck::EdgeQuad& q : failing)
        if(isFlipBarred(mesh, q.a, q.b, q.c, q.d)) return "";
    if(failing.empty()) return "";
    return "edge " + Trilace::edgeText(Trilace::Edge(failing[0].b, failing[0].d)) +
           " is not locally Delaunay";
}

/// Whether a crossing was ignored: a listed fixed edge that another
/// constraint cut out of the mesh. Around it the mesh is Delaunay with
/// respect to no set of constraints (the triangles next to the cut edge were
/// only Delaunay while it stood), so the in-circle test has no claim there.
inline bool hasIgnoredCrossing(const Mesh& mesh)
{
    if(mesh.crossingPolicy != Trilace::ConstraintCrossing::Ignore) return false;
    for(const Trilace::Edge& e : mesh.fixedEdges)
        if(mesh.edgeTriangles(e.v1(), e.v2()).first == Trilace::noTriangle) return true;
    return false;
}

/// Whether a crossing was resolved through an existing vertex. Both edges
/// then bend there by a rounding-level amount, and the flips refuse to cross
/// two pieces of one input edge (taken to be straight), so a free edge beside
/// such a bend can stay non-Delaunay.
inline bool hasCrossingFallback(const Mesh& mesh)
{
    return mesh.crossingFallbacks > 0 || mesh.splitFallbacks > 0;
}

/// The mesh after constraints or refinement: valid, constrained Delaunay
/// (fully Delaunay when conforming) and holding its fixed edges.
inline std::string checkBuiltMesh(const Mesh& mesh, const bool conforming)
{
    const bool delaunayClaimed =
        !hasIgnoredCrossing(mesh) && !hasCrossingFallback(mesh);
    for(const std::string& failure :
        {meshcheck::checkTopology(mesh), meshcheck::checkVertexTriangles(mesh),
         meshcheck::checkCounterClockwise(mesh), meshcheck::checkCounts(mesh),
         delaunayClaimed ? checkDelaunay(mesh, conforming) : "",
         checkFixedEdgesInMesh(mesh)})
        if(!failure.empty()) return failure;
    return "";
}

/// Inserted (not conformed) constraints under Reject add no vertex, so each
/// input edge is an exact chain of fixed edges through the vertices on it.
inline std::string checkInputEdgesPresent(const Pipeline& p)
{
    if(p.input.conforming ||
       p.mesh.crossingPolicy != Trilace::ConstraintCrossing::Reject)
        return "";
    Trilace::EdgeVec meshEdges;
    for(const Trilace::Edge& e : p.edges)
        if(e.v1() != e.v2())
            meshEdges.push_back(
                Trilace::Edge(e.v1() + Trilace::nSuperTriangleVertices,
                              e.v2() + Trilace::nSuperTriangleVertices));
    return meshcheck::checkConstraintsPresent(p.mesh, meshEdges);
}

/// No criterion added more vertices, over all its runs, than its budget.
inline std::string checkBudgets(const Pipeline& p)
{
    if(p.input.maxNewVertices < 0) return "";
    for(const auto criterion :
        {Trilace::RefinementCriterion::Area, Trilace::RefinementCriterion::Angle})
    {
        std::size_t added = 0;
        for(const Trilace::PassRun& run : p.runs)
            if(run.criterion == criterion)
                added += run.verticesAfter - run.verticesBefore;
        if(added > static_cast<std::size_t>(p.input.maxNewVertices))
            return "a refinement pass added " + std::to_string(added) +
                   " vertices with a budget of " +
                   std::to_string(p.input.maxNewVertices);
    }
    return "";
}

} // namespace trilacefuzz

#endif
