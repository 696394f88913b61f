// Layered validity checks for meshes in tests: first the combinatorics (links
// symmetric, vertexTriangle consistent), then the geometry (counter-clockwise,
// empty circumcircles except across fixed edges), then the counts; and
// whether a constraint segment is present as a chain of fixed pieces.
//
// Each check returns an empty string when it holds, or a description of the
// first violation, so a test can write EXPECT_EQ(checkX(mesh), "").
#ifndef TRILACE_TESTS_MESH_CHECK_H
#define TRILACE_TESTS_MESH_CHECK_H

#include "Trilace/Triangulation.h"

#include <cmath>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace Trilace
{
/// Lets test failures print edges as (v1, v2).
inline void PrintTo(const Edge& e, std::ostream* os)
{
    *os << "(" << e.v1() << ", " << e.v2() << ")";
}
} // namespace Trilace

namespace meshcheck
{

typedef Trilace::Triangulation<double> Mesh;

/// Neighbour links are symmetric and name the same edge from both sides;
/// corners are valid vertex indices.
inline std::string checkTopology(const Mesh& mesh)
{
    const std::size_t nV = mesh.vertices.size();
    const std::size_t nT = mesh.triangles.size();
    for(Trilace::TriangleIndex iT = 0; iT < nT; ++iT)
    {
        const Trilace::Triangle& t = mesh.triangles[iT];
        for(int i = 0; i < 3; ++i)
        {
            std::ostringstream where;
            where << "triangle " << iT << " slot " << i << ": ";
            if(t.vertices[i] >= nV) return where.str() + "corner out of range";
            const Trilace::TriangleIndex u = t.neighbors[i];
            if(u == Trilace::noTriangle) continue;
            if(u >= nT) return where.str() + "neighbour out of range";
            const Trilace::Triangle& o = mesh.triangles[u];
            const Trilace::VertexIndex a = t.vertices[i];
            const Trilace::VertexIndex b = t.vertices[Trilace::ccw(i)];
            bool linked = false;
            for(int j = 0; j < 3; ++j)
                linked = linked || (o.neighbors[j] == iT && o.vertices[j] == b &&
                                    o.vertices[Trilace::ccw(j)] == a);
            if(!linked)
                return where.str() +
                       "neighbour does not link back across the same edge";
        }
    }
    return "";
}

/// Every inserted vertex names a triangle that has it as a corner (only
/// before finalisation, while vertexTriangle is kept).
inline std::string checkVertexTriangles(const Mesh& mesh)
{
    if(mesh.vertexTriangle.empty()) return ""; // finalised
    if(mesh.vertexTriangle.size() != mesh.vertices.size())
        return "vertexTriangle has a different size than vertices";
    for(Trilace::VertexIndex v = 0; v < mesh.vertices.size(); ++v)
    {
        const Trilace::TriangleIndex t = mesh.vertexTriangle[v];
        if(t == Trilace::noTriangle) continue;
        if(t >= mesh.triangles.size() || !mesh.triangles[t].containsVertex(v))
            return "vertexTriangle of vertex " + std::to_string(v) + " is wrong";
    }
    return "";
}

/// Every triangle is strictly counter-clockwise (exact predicate).
inline std::string checkCounterClockwise(const Mesh& mesh)
{
    for(Trilace::TriangleIndex iT = 0; iT < mesh.triangles.size(); ++iT)
    {
        const Trilace::Triangle& t = mesh.triangles[iT];
        const auto& a = mesh.vertices[t.vertices[0]];
        const auto& b = mesh.vertices[t.vertices[1]];
        const auto& c = mesh.vertices[t.vertices[2]];
        if(!(predicates::orient2d(a.x, a.y, b.x, b.y, c.x, c.y) > 0))
            return "triangle " + std::to_string(iT) + " is not counter-clockwise";
    }
    return "";
}

/// An interior edge b-d seen from the triangle (b, d, a); c is the far corner
/// of the triangle across it.
struct EdgeQuad
{
    Trilace::VertexIndex a, b, c, d;
};

/// The edges across which a vertex lies strictly inside the circumcircle of
/// the neighbouring triangle, except fixed edges unless `acrossFixedToo`.
/// Quadrilaterals touching the super-triangle are skipped: those vertices are
/// treated as infinitely far away by the insertion, not by their coordinates.
inline std::vector<EdgeQuad> nonDelaunayEdges(const Mesh& mesh,
                                              const bool acrossFixedToo = false,
                                              const bool skipSuperTriangle = true)
{
    std::vector<EdgeQuad> failing;
    for(Trilace::TriangleIndex iT = 0; iT < mesh.triangles.size(); ++iT)
    {
        const Trilace::Triangle& t = mesh.triangles[iT];
        for(int i = 0; i < 3; ++i)
        {
            const Trilace::TriangleIndex u = t.neighbors[i];
            if(u == Trilace::noTriangle) continue;
            const Trilace::Triangle& o = mesh.triangles[u];
            const EdgeQuad q = {t.vertices[Trilace::cw(i)], t.vertices[i],
                                o.vertices[Trilace::cw(o.neighborSlot(iT))],
                                t.vertices[Trilace::ccw(i)]};
            if(!acrossFixedToo && mesh.fixedEdges.count(Trilace::Edge(q.b, q.d)))
                continue;
            if(skipSuperTriangle && (Trilace::isSuperTriangleVertex(q.a) ||
                                     Trilace::isSuperTriangleVertex(q.b) ||
                                     Trilace::isSuperTriangleVertex(q.c) ||
                                     Trilace::isSuperTriangleVertex(q.d)))
                continue;
            const auto& pa = mesh.vertices[q.a];
            const auto& pb = mesh.vertices[q.b];
            const auto& pc = mesh.vertices[q.c];
            const auto& pd = mesh.vertices[q.d];
            if(predicates::incircle(pb.x, pb.y, pd.x, pd.y, pa.x, pa.y, pc.x, pc.y) > 0)
                failing.push_back(q);
        }
    }
    return failing;
}

/// The first edge that nonDelaunayEdges finds, or "".
inline std::string checkDelaunay(const Mesh& mesh, const bool acrossFixedToo = false,
                                 const bool skipSuperTriangle = true)
{
    const std::vector<EdgeQuad> failing =
        nonDelaunayEdges(mesh, acrossFixedToo, skipSuperTriangle);
    if(failing.empty()) return "";
    return "edge (" + std::to_string(failing[0].b) + ", " +
           std::to_string(failing[0].d) + ") is not locally Delaunay";
}

/// Euler's formula for a triangulated disk with holes is not needed: an
/// unfinalised mesh always covers the super-triangle, so with V vertices and
/// hull of 3 it has exactly 2V - 5 triangles.
inline std::string checkCounts(const Mesh& mesh)
{
    if(mesh.vertexTriangle.empty()) return "";
    std::size_t inserted = 0;
    for(const Trilace::TriangleIndex t : mesh.vertexTriangle)
        inserted += t != Trilace::noTriangle;
    if(mesh.triangles.size() != 2 * inserted - 5)
        return "triangle count " + std::to_string(mesh.triangles.size()) +
               " is not 2V - 5 for V = " + std::to_string(inserted);
    return "";
}

/// The segment a-b (mesh numbering) is present as a chain of fixed mesh edges
/// whose inner vertices lie exactly on it (exact orientation), walked from a
/// to b. Split points that are only approximately on the segment (crossings
/// resolved in floating point, a positive on-edge tolerance) do not qualify.
inline std::string checkConstraintPresent(const Mesh& mesh,
                                          const Trilace::VertexIndex a,
                                          const Trilace::VertexIndex b)
{
    typedef Trilace::V2d<double> P;
    const P& pa = mesh.vertices[a];
    const P& pb = mesh.vertices[b];
    // Progress along a->b is compared on the axis the segment spans most.
    const bool alongX = std::fabs(pb.x - pa.x) >= std::fabs(pb.y - pa.y);
    const auto param = [&](const P& p)
    { return alongX ? (pb.x > pa.x ? p.x : -p.x) : (pb.y > pa.y ? p.y : -p.y); };
    const std::string name =
        "constraint (" + std::to_string(a) + ", " + std::to_string(b) + ")";
    Trilace::VertexIndex current = a;
    for(std::size_t steps = 0; current != b; ++steps)
    {
        if(steps > mesh.vertices.size()) return name + " chain does not end";
        Trilace::VertexIndex next = Trilace::noVertex;
        for(const Trilace::Triangle& t : mesh.triangles)
        {
            if(!t.containsVertex(current)) continue;
            const Trilace::VertexIndex w =
                t.vertices[Trilace::ccw(t.vertexSlot(current))];
            const P& pw = mesh.vertices[w];
            if(!mesh.fixedEdges.count(Trilace::Edge(current, w)) ||
               predicates::orient2d(pa.x, pa.y, pb.x, pb.y, pw.x, pw.y) != 0 ||
               !(param(pw) > param(mesh.vertices[current])) || param(pw) > param(pb))
                continue;
            if(next == Trilace::noVertex || param(pw) < param(mesh.vertices[next]))
                next = w;
        }
        if(next == Trilace::noVertex)
            return name + " has no fixed piece from vertex " + std::to_string(current);
        current = next;
    }
    return "";
}

/// checkConstraintPresent for every edge of a list (mesh numbering).
inline std::string checkConstraintsPresent(const Mesh& mesh,
                                           const std::vector<Trilace::Edge>& edges)
{
    for(const Trilace::Edge& e : edges)
    {
        const std::string failure = checkConstraintPresent(mesh, e.v1(), e.v2());
        if(!failure.empty()) return failure;
    }
    return "";
}

/// All layers, in order; the first failure is reported.
inline std::string checkMesh(const Mesh& mesh, const bool acrossFixedToo = false)
{
    for(const std::string& failure :
        {checkTopology(mesh), checkVertexTriangles(mesh), checkCounterClockwise(mesh),
         checkCounts(mesh), checkDelaunay(mesh, acrossFixedToo)})
        if(!failure.empty()) return failure;
    return "";
}

} // namespace meshcheck

#endif
