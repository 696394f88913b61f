// Regression cases found by the fuzz harnesses (tests/fuzz): each is the
// smallest input seen to break an invariant, with the property it broke.
#include "mesh_check.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

typedef Trilace::Triangulation<double> Mesh;
typedef Trilace::V2d<double> P;

std::vector<P> nearlyCollinearRun()
{
    // Far from the origin: 5..8 (mesh numbering) are exactly collinear, 3 and
    // 4 are not, and the rounded midpoint of 3-8 is exactly that of 5-6
    // although the segment 3-8 only meets the line of 5-6 at 8.
    return {P::make(-4e+20, 2.0001e+20),
            P::make(-7e+20, 4.0001e+20),
            P::make(-1e+21, 6.0000999999999993e+20),
            P::make(-1.3e+21, 8.0000999999999993e+20),
            P::make(-1.6e+21, 1.0000099999999999e+21),
            P::make(-1.9e+21, 1.2000099999999999e+21)};
}

TEST(FuzzRegressions, ConformingMidpointOnAFixedEdgeSplitsItsBookkeeping)
{
    const std::vector<P> points = nearlyCollinearRun();
    Mesh mesh;
    mesh.insertVertices(points.begin(), points.end(), Trilace::getX_V2d<double>,
                        Trilace::getY_V2d<double>);
    const Trilace::EdgeVec edges = {Trilace::Edge(1, 5), Trilace::Edge(2, 3),
                                    Trilace::Edge(0, 5)};
    mesh.conformToEdges(edges.begin(), edges.end(), Trilace::edge_get_v1,
                        Trilace::edge_get_v2);

    EXPECT_EQ(meshcheck::checkMesh(mesh, true), "");
    // The midpoint of 3-8 went in on the fixed edge 5-6: that edge must have
    // become two fixed pieces, not stay listed while no longer in the mesh.
    for(const Trilace::Edge& e : mesh.fixedEdges)
        EXPECT_NE(mesh.edgeTriangles(e.v1(), e.v2()).first, Trilace::noTriangle)
            << "fixed edge (" << e.v1() << ", " << e.v2() << ") is not a mesh edge";
    EXPECT_EQ(mesh.fixedEdges.count(Trilace::Edge(5, 6)), 0u);
    const Trilace::VertexIndex mid = 9; // the first midpoint added
    ASSERT_EQ(mesh.vertices[mid].x, -1.15e21);
    for(const Trilace::VertexIndex end : {5u, 6u})
    {
        const Trilace::Edge half(end, mid);
        ASSERT_EQ(mesh.fixedEdges.count(half), 1u);
        const Trilace::EdgeVec& origins = mesh.pieceOrigins.at(half);
        EXPECT_EQ(origins.front(), Trilace::Edge(5, 6));
    }
}

} // namespace
