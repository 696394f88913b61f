// The whole triangulate pipeline without R: what the driver and the fuzz
// harness both run. A square with a square hole, given with a duplicate point,
// an edge given twice and a seed in a region that is already a hole.
#include "mesh_check.h"

#include "Trilace/Pipeline.h"

#include <gmpxx.h>
#include <gtest/gtest.h>

#include <vector>

namespace
{

typedef Trilace::V2d<double> P;
using Trilace::Edge;

Trilace::PipelineInput squareWithHole()
{
    Trilace::PipelineInput in;
    in.points = {P::make(0, 0), P::make(4, 0), P::make(4, 4), P::make(0, 4),
                 P::make(1, 1), P::make(3, 1), P::make(3, 3), P::make(1, 3),
                 P::make(4, 0)}; // the last repeats point 1
    in.edges = {Edge(0, 1), Edge(1, 2), Edge(2, 3), Edge(3, 0), Edge(4, 5),
                Edge(5, 6), Edge(6, 7), Edge(7, 4), Edge(4, 5), Edge(8, 2)};
    in.holes = {P::make(2, 2)};
    in.eraseMode = 2;
    return in;
}

mpq_class keptArea(const Trilace::Triangulation<double>& mesh)
{
    mpq_class twice = 0;
    for(const Trilace::Triangle& t : mesh.triangles)
    {
        const P& a = mesh.vertices[t.vertices[0]];
        const P& b = mesh.vertices[t.vertices[1]];
        const P& c = mesh.vertices[t.vertices[2]];
        twice += (mpq_class(b.x) - a.x) * (mpq_class(c.y) - a.y) -
                 (mpq_class(c.x) - a.x) * (mpq_class(b.y) - a.y);
    }
    return twice / 2;
}

TEST(Pipeline, KeepsTheDomainAndItsDepths)
{
    for(const bool conforming : {false, true})
    {
        Trilace::PipelineInput in = squareWithHole();
        in.conforming = conforming;
        in.maxArea = 0.25;
        in.minAngle = 25;
        in.withDistinctDepth = true;
        Trilace::Pipeline p(in);
        p.run();
        EXPECT_EQ(p.points.size(), 8u);
        EXPECT_EQ(p.duplicates.mapping[8], 1u);
        EXPECT_EQ(keptArea(p.mesh), 12) << "conforming " << conforming;
        EXPECT_EQ(meshcheck::checkTopology(p.mesh), "");
        EXPECT_EQ(meshcheck::checkCounterClockwise(p.mesh), "");
        ASSERT_EQ(p.keptDepths.size(), p.mesh.triangles.size());
        // Only the ring between the squares is left, at depth 1 either way.
        for(std::size_t i = 0; i < p.keptDepths.size(); ++i)
        {
            EXPECT_EQ(p.keptDepths[i], 1);
            EXPECT_EQ(p.keptDistinctDepths[i], 1);
        }
        ASSERT_EQ(p.passes.size(), 2u);
        EXPECT_STREQ(p.passes[0].name, "area");
        EXPECT_STREQ(p.passes[1].name, "angle");
        EXPECT_GE(p.runs.size(), 2u);
    }
}

TEST(Pipeline, PassOrderAndBudgetFollowTheInput)
{
    Trilace::PipelineInput in = squareWithHole();
    in.maxArea = 0.01;
    in.minAngle = 20;
    in.angleFirst = true;
    in.maxNewVertices = 7;
    Trilace::Pipeline p(in);
    p.run();
    ASSERT_EQ(p.passes.size(), 2u);
    EXPECT_STREQ(p.passes[0].name, "angle");
    EXPECT_STREQ(p.passes[1].name, "area");
    std::size_t added[2] = {0, 0};
    for(const Trilace::PassRun& run : p.runs)
        added[run.criterion == Trilace::RefinementCriterion::Area] +=
            run.verticesAfter - run.verticesBefore;
    EXPECT_LE(added[0], 7u);
    EXPECT_EQ(added[1], 7u); // 0.01 needs far more than 7
    EXPECT_EQ(p.mesh.vertices.size(), 8u + added[0] + added[1]);
}

} // namespace
