// Refinement splitting an encroached fixed edge whose midpoint rounds outside
// the two triangles around it (a vertex lies within rounding of the edge):
// the edge is routed through that vertex, as a crossing whose rounded point
// falls outside its quadrilateral is, instead of being left encroached.
#include "mesh_check.h"

#include "Trilace/Pipeline.h"

#include <gmpxx.h>
#include <gtest/gtest.h>

#include <vector>

namespace
{

typedef Trilace::V2d<double> P;
using Trilace::Edge;

mpq_class twiceArea(const P& a, const P& b, const P& c)
{
    return (mpq_class(b.x) - a.x) * (mpq_class(c.y) - a.y) -
           (mpq_class(c.x) - a.x) * (mpq_class(b.y) - a.y);
}

// a-b is the domain's side; v lies inside, closer to a-b than the rounded
// midpoint of a-b, which falls just beyond v (outside triangle a, v, b).
const P a = P::make(35464.373881908978, 37002.09890391089);
const P b = P::make(351722.47069140238, 932065.46070219867);
const P v = P::make(193593.4222866557, 484533.77980305481);
const P c = P::make(600000, 100000);

TEST(SplitFallback, TheFixtureRoundsTheMidpointOutsideItsTriangles)
{
    const P m = P::make(0.5 * a.x + 0.5 * b.x, 0.5 * a.y + 0.5 * b.y);
    namespace pr = ::predicates;
    ASSERT_LT(pr::orient2d(a.x, a.y, b.x, b.y, v.x, v.y), 0); // v right of a->b
    // m is beyond v: right of both a->v and v->b seen from inside a, v, b.
    EXPECT_LT(pr::orient2d(a.x, a.y, v.x, v.y, m.x, m.y), 0);
    EXPECT_LT(pr::orient2d(v.x, v.y, b.x, b.y, m.x, m.y), 0);
}

TEST(SplitFallback, AnEncroachedEdgeIsRoutedThroughTheVertexBesideIt)
{
    for(const bool conforming : {false, true})
    {
        Trilace::PipelineInput in;
        in.points = {a, b, c, v};
        in.edges = {Edge(0, 1), Edge(1, 2), Edge(2, 0)};
        in.eraseMode = Trilace::EraseMode::Outer;
        in.maxArea = 1e12; // a pass that only resolves encroachment
        in.conforming = conforming;
        Trilace::Pipeline p(in);
        p.run();
        ASSERT_FALSE(p.runs.empty());
        EXPECT_EQ(p.runs[0].unrefined.splitVertexInvalid, 0u);
        EXPECT_GE(p.mesh.splitFallbacks, 1u);
        EXPECT_EQ(meshcheck::checkTopology(p.mesh), "");
        EXPECT_EQ(meshcheck::checkCounterClockwise(p.mesh), "");
        // The side a-b now bends through v (vertex 3 of the finished mesh):
        // two fixed edges meet there.
        const Trilace::VertexIndex iv = 3;
        int fixedAtV = 0;
        for(const Edge& e : p.mesh.fixedEdges)
            fixedAtV += e.v1() == iv || e.v2() == iv;
        EXPECT_EQ(fixedAtV, 2) << conforming;
        // The domain keeps its area, up to the rounding of later splits.
        mpq_class kept = 0;
        for(const Trilace::Triangle& t : p.mesh.triangles)
            kept += twiceArea(p.mesh.vertices[t.vertices[0]],
                              p.mesh.vertices[t.vertices[1]],
                              p.mesh.vertices[t.vertices[2]]);
        const mpq_class domain = twiceArea(a, c, b);
        EXPECT_LT(abs(kept - domain) / domain, mpq_class(1, 1000000000000))
            << conforming;
    }
}

} // namespace
