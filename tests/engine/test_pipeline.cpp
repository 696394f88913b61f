// The whole triangulate pipeline without R: what the driver and the fuzz
// harness both run. A square with a square hole, given with a duplicate point,
// an edge given twice and a seed in a region that is already a hole.
#include "mesh_check.h"

#include "Trilace/Pipeline.h"

#include <gmpxx.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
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
    in.eraseMode = Trilace::EraseMode::OuterAndHoles;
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
        EXPECT_EQ(p.distinctPoints().size(), 8u);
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

/// Squares nested three deep (depths 0 to 3), the innermost with a sharp
/// spike, whose splits refinement makes on both sides of its fixed edges.
Trilace::PipelineInput nestedSquares(const Trilace::EraseMode::Enum erase)
{
    Trilace::PipelineInput in;
    const double sides[] = {9, 6, 3};
    for(int k = 0; k < 3; ++k)
    {
        const double lo = (9 - sides[k]) / 2, hi = lo + sides[k];
        const Trilace::VertexIndex first = Trilace::VertexIndex(in.points.size());
        in.points.push_back(P::make(lo, lo));
        in.points.push_back(P::make(hi, lo));
        if(k == 2) in.points.push_back(P::make(lo + 0.2, hi - 0.1)); // the spike
        in.points.push_back(P::make(hi, hi));
        in.points.push_back(P::make(lo, hi));
        const Trilace::VertexIndex n = Trilace::VertexIndex(in.points.size()) - first;
        for(Trilace::VertexIndex i = 0; i < n; ++i)
            in.edges.push_back(Edge(first + i, first + (i + 1) % n));
    }
    in.eraseMode = erase;
    in.maxArea = 0.05;
    in.minAngle = 28;
    in.safetyLimit = true;
    in.settleSharpCorners = true;
    return in;
}

// Refinement keeps the depths found before it in step with the triangles it
// makes instead of flooding them anew: they must be the flood's.
TEST(Pipeline, DepthsKeptThroughRefinementAreTheFloods)
{
    for(const auto erase :
        {Trilace::EraseMode::None, Trilace::EraseMode::OuterAndHoles})
    {
        Trilace::Pipeline p(nestedSquares(erase));
        p.validate();
        p.triangulatePoints();
        p.insertConstraints();
        p.chooseRemovedTriangles();
        const std::size_t before = p.mesh.triangles.size();
        p.refine();
        ASSERT_GT(p.mesh.triangles.size(), 10 * before);
        const Trilace::LayerDepthVec flooded = p.mesh.calculateTriangleDepths();
        EXPECT_EQ(p.depths, flooded);
        EXPECT_EQ(*std::max_element(flooded.begin(), flooded.end()), 3);
    }
}

TEST(Pipeline, InsertsEachDistinctPointOnceInOrderOfFirstAppearance)
{
    struct Case
    {
        std::vector<P> points;
        std::vector<P> distinct;
    };
    const std::vector<Case> cases = {
        {{P::make(0, 0), P::make(1, 0), P::make(0, 1)},
         {P::make(0, 0), P::make(1, 0), P::make(0, 1)}},
        {{P::make(0, 0), P::make(1, 0), P::make(0, 0), P::make(0, 1), P::make(-0.0, 0),
          P::make(1, 0)},
         {P::make(0, 0), P::make(1, 0), P::make(0, 1)}},
    };
    for(const Case& c : cases)
    {
        Trilace::PipelineInput in;
        in.points = c.points;
        Trilace::Pipeline p(in);
        p.run();
        const std::vector<P>& distinct = p.distinctPoints();
        ASSERT_EQ(distinct.size(), c.distinct.size());
        ASSERT_EQ(p.mesh.vertices.size(), c.distinct.size());
        for(std::size_t i = 0; i < distinct.size(); ++i)
        {
            EXPECT_EQ(distinct[i].x, c.distinct[i].x);
            EXPECT_EQ(distinct[i].y, c.distinct[i].y);
            EXPECT_EQ(p.mesh.vertices[i].x, c.distinct[i].x);
            EXPECT_EQ(p.mesh.vertices[i].y, c.distinct[i].y);
        }
        for(std::size_t i = 0; i < c.points.size(); ++i)
        {
            const P& q = distinct[p.duplicates.mapping[i]];
            EXPECT_TRUE(q.x == c.points[i].x && q.y == c.points[i].y) << "point " << i;
        }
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

/// Runs validate() and returns the message it refused with ("" if none).
template <typename Error>
std::string refusal(const Trilace::PipelineInput& in)
{
    try
    {
        Trilace::Pipeline(in).validate();
    }
    catch(const Error& e)
    {
        return e.what();
    }
    return "";
}

TEST(Pipeline, ValidateRefusesWhatTheEngineCannotHonour)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        const char* name;
        std::function<void(Trilace::PipelineInput&)> change;
        const char* message;
    };
    const Case cases[] = {
        {"huge", [](Trilace::PipelineInput& in) { in.points[2].y = 2e75; },
         "'vertexY' element 3 is too large in magnitude to be triangulated exactly "
         "(the limit is 1e75)"},
        {"tiny", [](Trilace::PipelineInput& in) { in.points[1].x = -1e-61; },
         "'vertexX' element 2 is too small in magnitude to be triangulated exactly "
         "(nonzero coordinates must be at least 1e-60)"},
        {"nan seed", [nan](Trilace::PipelineInput& in) { in.holes[0].x = nan; },
         "'holeX' must be finite, but element 1 is NaN"},
        {"endpoint", [](Trilace::PipelineInput& in) { in.edges.push_back(Edge(3, 9)); },
         "'edgeTo' element 11 is 9, outside the 0-based point indices 0 to 8"},
    };
    for(const Case& c : cases)
    {
        Trilace::PipelineInput in = squareWithHole();
        c.change(in);
        EXPECT_EQ(refusal<Trilace::InputError>(in), c.message) << c.name;
    }
    EXPECT_EQ(refusal<Trilace::InputError>(squareWithHole()), "");
}

TEST(Pipeline, AngleBoundsAboveThirtyDegreesNeedABudget)
{
    Trilace::PipelineInput in = squareWithHole();
    in.minAngle = 30;
    EXPECT_EQ(refusal<Trilace::TerminationError>(in), "");
    in.minAngle = 30.5;
    EXPECT_EQ(refusal<Trilace::TerminationError>(in),
              "'minAngle' = 30.5 degrees needs a vertex budget: refinement is sure to "
              "end only for smallest angles up to 30 degrees, so give "
              "'maxNewVertices' >= 0");
    in.safetyLimit = true; // the safety limit is not a budget
    EXPECT_NE(refusal<Trilace::TerminationError>(in), "");
    in.maxNewVertices = 0;
    EXPECT_EQ(refusal<Trilace::TerminationError>(in), "");
}

TEST(Pipeline, UnknownCodesAreRefused)
{
    EXPECT_EQ(Trilace::eraseModeFromCode(2), Trilace::EraseMode::OuterAndHoles);
    EXPECT_EQ(Trilace::crossingPolicyFromCode(1), Trilace::ConstraintCrossing::Resolve);
    for(const int code : {-1, 3, 7})
        EXPECT_THROW(Trilace::eraseModeFromCode(code), Trilace::InputError);
    for(const int code : {-1, 3})
        EXPECT_THROW(Trilace::crossingPolicyFromCode(code), Trilace::InputError);
}

TEST(Pipeline, AnAreaBoundNoResultCouldMeetIsRefusedUnlessABudgetStopsFirst)
{
    Trilace::PipelineInput in = squareWithHole();
    in.maxArea = 1e-300;
    try
    {
        Trilace::Pipeline(in).run();
        ADD_FAILURE() << "not refused";
    }
    catch(const Trilace::AreaBoundError& e)
    {
        EXPECT_EQ(std::string(e.what()).substr(0, 61),
                  "'maxArea' = 1e-300 is too small for the domain's area of 12: ");
    }
    in.maxNewVertices = 50;
    Trilace::Pipeline p(in);
    EXPECT_NO_THROW(p.run());
}

TEST(Pipeline, TheSafetyLimitAppliesOnlyToUnbudgetedRefinement)
{
    Trilace::PipelineInput in = squareWithHole(); // 9 points, box 4 x 4
    in.safetyLimit = true;
    EXPECT_FALSE(Trilace::Pipeline(in).safetyLimitApplies()); // nothing to refine
    in.maxArea = 0.5;
    EXPECT_EQ(Trilace::Pipeline(in).safetyBudget(), 1000000 + 900 + 4 * 16 * 2);
    EXPECT_TRUE(Trilace::Pipeline(in).safetyLimitApplies()); // area alone too
    in.maxArea = 0;
    in.safetyLimit = false;
    in.minAngle = 20;
    EXPECT_FALSE(Trilace::Pipeline(in).safetyLimitApplies());
    in.safetyLimit = true;
    Trilace::Pipeline p(in);
    EXPECT_TRUE(p.safetyLimitApplies());
    EXPECT_EQ(p.safetyBudget(), 1000000 + 900);
    EXPECT_EQ(p.passBudget(), 1000900u);
    in.maxArea = 0.5;
    EXPECT_EQ(Trilace::Pipeline(in).safetyBudget(), 1000000 + 900 + 4 * 16 * 2);
    in.maxArea = 1e-200; // capped at what a result can hold
    EXPECT_EQ(Trilace::Pipeline(in).safetyBudget(), 2147483647);
    in.maxNewVertices = 3;
    EXPECT_FALSE(Trilace::Pipeline(in).safetyLimitApplies());
    EXPECT_EQ(Trilace::Pipeline(in).passBudget(), 3u);
}

/// Twice the area of a triangle, exactly.
mpq_class twiceArea(const P& a, const P& b, const P& c)
{
    const mpq_class d = (mpq_class(b.x) - a.x) * (mpq_class(c.y) - a.y) -
                        (mpq_class(c.x) - a.x) * (mpq_class(b.y) - a.y);
    return abs(d);
}

/// Smallest angle in degrees, in long double.
long double smallestAngle(const P& a, const P& b, const P& c)
{
    const auto at = [](const P& o, const P& p, const P& q)
    {
        const long double ux = (long double)p.x - o.x, uy = (long double)p.y - o.y;
        const long double vx = (long double)q.x - o.x, vy = (long double)q.y - o.y;
        return std::atan2(std::fabs(ux * vy - uy * vx), ux * vx + uy * vy);
    };
    const long double degrees = 180 / 3.14159265358979323846264338327950288L;
    return std::min({at(a, b, c), at(b, c, a), at(c, a, b)}) * degrees;
}

TEST(Pipeline, TheShortfallCountsWhatAStoppedRefinementLeft)
{
    // A long thin outline: its first triangles are sharp and large.
    Trilace::PipelineInput in;
    in.points = {P::make(0, 0), P::make(10, 0), P::make(10, 1), P::make(0, 1)};
    in.edges = {Edge(0, 1), Edge(1, 2), Edge(2, 3), Edge(3, 0)};
    in.eraseMode = Trilace::EraseMode::Outer;
    in.maxArea = 0.2;
    in.minAngle = 34;
    in.maxNewVertices = 4; // far too few for either bound
    Trilace::Pipeline p(in);
    p.run();
    std::uint64_t large = 0, sharp = 0, either = 0, nearBound = 0;
    for(const Trilace::Triangle& t : p.mesh.triangles)
    {
        const P& a = p.mesh.vertices[t.vertices[0]];
        const P& b = p.mesh.vertices[t.vertices[1]];
        const P& c = p.mesh.vertices[t.vertices[2]];
        const bool l = twiceArea(a, b, c) > 2 * mpq_class(in.maxArea);
        const long double angle = smallestAngle(a, b, c);
        const bool s = angle < 34;
        nearBound += std::fabs(angle - 34) < 1e-9;
        large += l;
        sharp += s;
        either += l || s;
    }
    ASSERT_EQ(nearBound, 0u) << "pick a fixture without triangles at the bound";
    EXPECT_GT(large, 0u);
    EXPECT_GT(sharp, 0u);
    EXPECT_EQ(p.shortfall.tooLarge, large);
    EXPECT_EQ(p.shortfall.tooSharp, sharp);
    EXPECT_EQ(p.shortfall.failing, either);

    Trilace::PipelineInput unbounded = squareWithHole();
    Trilace::Pipeline q(unbounded);
    q.run();
    EXPECT_EQ(q.shortfall.failing, 0u);
}

TEST(Pipeline, EdgeSourcesFollowTheDirectionEachEdgeWasGivenIn)
{
    // A square whose bottom side is given twice, once each way, and split by
    // a point on it.
    Trilace::PipelineInput in;
    in.points = {P::make(0, 0), P::make(2, 0), P::make(2, 2), P::make(0, 2),
                 P::make(1, 0)};
    in.edges = {Edge(0, 1), Edge(1, 2), Edge(2, 3), Edge(3, 0), Edge(1, 0)};
    in.edgeGivenReversed = {false, false, false, true, true};
    in.eraseMode = Trilace::EraseMode::Outer;
    in.withEdgeSources = true;
    Trilace::Pipeline p(in);
    p.run();
    const Trilace::EdgeSources& s = p.edgeSources;
    ASSERT_EQ(s.edge.size(), s.segment.size());
    ASSERT_EQ(s.edge.size(), s.forward.size());
    // Every input edge is listed, the bottom one in two pieces each time. A
    // piece runs from its lower vertex row to its higher one: (0, 4) along
    // +x and (1, 4) along -x, so input edge 1 (0 -> 1) is forward on the
    // first only and edge 5 (1 -> 0) on the second only; edge 4 (3 -> 0)
    // runs against the piece (0, 3).
    std::vector<int> pieces(6, 0);
    std::vector<int> forwardOf1(8, -1), forwardOf5(8, -1);
    for(std::size_t i = 0; i < s.segment.size(); ++i)
    {
        ++pieces[s.segment[i]];
        if(s.segment[i] == 1) forwardOf1[s.edge[i]] = s.forward[i];
        if(s.segment[i] == 5) forwardOf5[s.edge[i]] = s.forward[i];
        if(s.segment[i] == 4)
        {
            EXPECT_FALSE(s.forward[i]);
        }
    }
    int bottomPieces = 0;
    for(std::size_t row = 0; row < forwardOf1.size(); ++row)
    {
        if(forwardOf1[row] < 0) continue;
        ++bottomPieces;
        EXPECT_EQ(forwardOf5[row], 1 - forwardOf1[row]);
    }
    EXPECT_EQ(bottomPieces, 2);
    EXPECT_EQ(pieces, (std::vector<int>{0, 2, 1, 1, 1, 2}));
}

} // namespace

/// squareWithHole() with breaklines: two cuts across the ring between the
/// squares (which would split it into two regions) and a closed loop inside
/// it (which would enclose one).
Trilace::PipelineInput squareWithHoleAndBreaklines(const bool flagged)
{
    Trilace::PipelineInput in = squareWithHole();
    const Trilace::VertexIndex n = static_cast<Trilace::VertexIndex>(in.points.size());
    in.points.insert(in.points.end(),
                     {P::make(0, 2), P::make(1, 2), P::make(3, 2), P::make(4, 2),
                      P::make(0.25, 0.25), P::make(0.75, 0.25), P::make(0.75, 0.75),
                      P::make(0.25, 0.75)});
    const std::vector<Edge> lines = {Edge(n, n + 1),     Edge(n + 2, n + 3),
                                     Edge(n + 4, n + 5), Edge(n + 5, n + 6),
                                     Edge(n + 6, n + 7), Edge(n + 7, n + 4),
                                     Edge(4, 5)}; // and one along a ring edge
    in.edgeIsBreakline.assign(in.edges.size(), false);
    in.edges.insert(in.edges.end(), lines.begin(), lines.end());
    in.edgeIsBreakline.resize(in.edges.size(), flagged);
    return in;
}

TEST(Pipeline, BreaklinesAreKeptButBoundNoRegion)
{
    for(const bool conforming : {false, true})
        for(const double maxArea : {0.0, 0.1})
        {
            Trilace::PipelineInput in = squareWithHoleAndBreaklines(true);
            in.conforming = conforming;
            in.maxArea = maxArea;
            in.withDistinctDepth = true;
            Trilace::Pipeline p(in);
            p.run();
            const std::string what = "conforming " + std::to_string(conforming) +
                                     ", maxArea " + std::to_string(maxArea);
            EXPECT_EQ(keptArea(p.mesh), 12) << what;
            EXPECT_EQ(meshcheck::checkTopology(p.mesh), "") << what;
            for(std::size_t i = 0; i < p.keptDepths.size(); ++i)
            {
                EXPECT_EQ(p.keptDepths[i], 1) << what;
                EXPECT_EQ(p.keptDistinctDepths[i], 1) << what;
            }
            // The ring edges (split where the cuts end) and every breakline.
            EXPECT_GE(p.mesh.fixedEdges.size(), 8u + 2u + 2u + 4u) << what;
            // Unsplit, the loop's edges are edges of the mesh.
            if(!conforming && maxArea == 0)
            {
                for(const Edge& e : {Edge(12, 13), Edge(13, 14)})
                    EXPECT_EQ(p.mesh.fixedEdges.count(e), 1u) << what;
            }
        }
}

TEST(Pipeline, UnflaggedLinesWouldEncloseRegions)
{
    // The same edges as plain constraints: the loop encloses a hole, so the
    // flags are what keep its inside.
    Trilace::Pipeline p(squareWithHoleAndBreaklines(false));
    p.run();
    EXPECT_EQ(keptArea(p.mesh), 12 - mpq_class(1, 4));
}

namespace
{

TEST(Pipeline, PieceSeedsLieInsideEachConnectedPiece)
{
    // A square ring (the square with its hole) and a second square apart
    // from it: two pieces, one seed each, strictly inside.
    Trilace::PipelineInput in = squareWithHole();
    const std::vector<P> far = {P::make(10, 0), P::make(12, 0), P::make(12, 2),
                                P::make(10, 2)};
    in.points.insert(in.points.end(), far.begin(), far.end());
    for(Trilace::VertexIndex k = 0; k < 4; ++k)
        in.edges.push_back(Edge(9 + k, 9 + (k + 1) % 4));
    in.holes.clear();
    Trilace::Pipeline p(in);
    p.run();
    const std::vector<P> seeds = Trilace::detail::pieceSeeds(p.mesh);
    ASSERT_EQ(seeds.size(), 2u);
    const auto inRing = [](const P& s)
    {
        const bool inOuter = s.x > 0 && s.x < 4 && s.y > 0 && s.y < 4;
        const bool inHole = s.x >= 1 && s.x <= 3 && s.y >= 1 && s.y <= 3;
        return inOuter && !inHole;
    };
    EXPECT_TRUE(inRing(seeds[0]));
    EXPECT_TRUE(seeds[1].x > 10 && seeds[1].x < 12 && seeds[1].y > 0 && seeds[1].y < 2);
}

TEST(Pipeline, SeedsFoundByWalkingAreTheLowestTrianglesHoldingThem)
{
    // A grid with its diagonals fixed: seeds on vertices (fans of six
    // triangles), on edges, inside triangles, beyond the hull and beyond the
    // super-triangle, each against a scan of every triangle.
    Trilace::PipelineInput in;
    for(int y = 0; y < 6; ++y)
        for(int x = 0; x < 6; ++x)
            in.points.push_back(P::make(x, y));
    for(Trilace::VertexIndex y = 0; y + 1 < 6; ++y)
        for(Trilace::VertexIndex x = 0; x + 1 < 6; ++x)
            in.edges.push_back(Edge(y * 6 + x, (y + 1) * 6 + x + 1));
    Trilace::Pipeline p(in);
    p.triangulatePoints();
    p.insertConstraints();
    std::vector<P> seeds;
    for(int k = 0; k <= 12; ++k)
        for(int j = 0; j <= 12; ++j)
            seeds.push_back(P::make(0.5 * k - 0.5, 0.5 * j - 0.5));
    seeds.push_back(P::make(2.25, 1.75));
    seeds.push_back(P::make(1e300, 0));
    const Trilace::TriangleIndexVec found =
        Trilace::detail::findSeedTriangles(p.mesh, seeds);
    ASSERT_EQ(found.size(), seeds.size());
    for(std::size_t s = 0; s < seeds.size(); ++s)
    {
        Trilace::TriangleIndex lowest = Trilace::noTriangle;
        for(Trilace::TriangleIndex t = 0; t < p.mesh.triangles.size(); ++t)
            if(Trilace::detail::triangleContains(p.mesh, p.mesh.triangles[t], seeds[s]))
            {
                lowest = t;
                break;
            }
        EXPECT_EQ(found[s], lowest)
            << "seed (" << seeds[s].x << ", " << seeds[s].y << ")";
    }
    EXPECT_EQ(found.back(), Trilace::noTriangle);
}

} // namespace
