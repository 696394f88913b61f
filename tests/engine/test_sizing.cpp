// Size control: per-region area and edge bounds, the sizing field, and the
// global area bound as the simplest case of the size criterion. Fixture: a
// 10 x 10 square with a 4 x 4 study area in its middle (fmesher's inner and
// outer domain), optionally with a hole in the study area.
#include "mesh_check.h"

#include "Trilace/Pipeline.h"

#include <gmpxx.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace
{

typedef Trilace::V2d<double> P;
using Trilace::Edge;

void addSquare(Trilace::PipelineInput& in, const double x0, const double y0,
               const double s)
{
    const Trilace::VertexIndex k = Trilace::VertexIndex(in.points.size());
    in.points.push_back(P::make(x0, y0));
    in.points.push_back(P::make(x0 + s, y0));
    in.points.push_back(P::make(x0 + s, y0 + s));
    in.points.push_back(P::make(x0, y0 + s));
    for(Trilace::VertexIndex i = 0; i < 4; ++i)
        in.edges.push_back(Edge(k + i, k + (i + 1) % 4));
}

/// Outer square [0, 10]^2 around the study area [3, 7]^2, everything kept
/// inside the outer square (erase = outer).
Trilace::PipelineInput studyAreaInBuffer()
{
    Trilace::PipelineInput in;
    addSquare(in, 0, 0, 10);
    addSquare(in, 3, 3, 4);
    in.eraseMode = Trilace::EraseMode::Outer;
    return in;
}

double areaOf(const Trilace::Triangulation<double>& mesh, const Trilace::Triangle& t)
{
    return std::abs(Trilace::detail::doubleSignedArea(mesh.vertices[t.vertices[0]],
                                                      mesh.vertices[t.vertices[1]],
                                                      mesh.vertices[t.vertices[2]])) /
           2;
}

P centroidOf(const Trilace::Triangulation<double>& mesh, const Trilace::Triangle& t)
{
    return Trilace::RegionSizeBounds::centroidOf(mesh.vertices[t.vertices[0]],
                                                 mesh.vertices[t.vertices[1]],
                                                 mesh.vertices[t.vertices[2]]);
}

double longestEdge(const Trilace::Triangulation<double>& mesh,
                   const Trilace::Triangle& t)
{
    double longest = 0;
    for(int i = 0; i < 3; ++i)
        longest = std::max(longest, Trilace::detail::pointDistance(
                                        mesh.vertices[t.vertices[i]],
                                        mesh.vertices[t.vertices[(i + 1) % 3]]));
    return longest;
}

bool inStudyArea(const P& p)
{
    return p.x > 3 && p.x < 7 && p.y > 3 && p.y < 7;
}

mpq_class exactArea(const Trilace::Triangulation<double>& mesh,
                    const Trilace::Triangle& t)
{
    const P& a = mesh.vertices[t.vertices[0]];
    const P& b = mesh.vertices[t.vertices[1]];
    const P& c = mesh.vertices[t.vertices[2]];
    const mpq_class twice = (mpq_class(b.x) - a.x) * (mpq_class(c.y) - a.y) -
                            (mpq_class(c.x) - a.x) * (mpq_class(b.y) - a.y);
    return abs(twice) / 2;
}

/// A field that counts its calls and the points it was asked about.
class CountingField : public Trilace::SizeField
{
public:
    explicit CountingField(std::function<double(double, double)> f) : m_f(std::move(f))
    {
    }
    void evaluate(const std::vector<double>& x, const std::vector<double>& y,
                  std::vector<double>& values) override
    {
        ++calls;
        points += x.size();
        for(std::size_t i = 0; i < x.size(); ++i)
            values[i] = m_f(x[i], y[i]);
    }
    std::size_t calls = 0;
    std::size_t points = 0;

private:
    std::function<double(double, double)> m_f;
};

} // namespace

TEST(Sizing, EachRegionWithinItsOwnBoundsAndAreasExact)
{
    // Area bounds, edge bounds and both, with and without the angle pass
    // (whose new vertices must keep the regions in step too).
    struct Case
    {
        double innerArea, outerArea, innerEdge, outerEdge, minAngle;
    };
    const Case cases[] = {{0.02, 1.0, 0, 0, 0},
                          {0, 0, 0.2, 1.5, 0},
                          {0.05, 0, 0, 2.0, 28},
                          {0.01, 0.5, 0.3, 0, 20}};
    for(const Case& c : cases)
    {
        Trilace::PipelineInput in = studyAreaInBuffer();
        in.regionSeeds = {P::make(5, 5), P::make(1, 1)};
        in.regionMaxArea = {c.innerArea, c.outerArea};
        in.regionMaxEdgeLength = {c.innerEdge, c.outerEdge};
        in.minAngle = c.minAngle;
        Trilace::Pipeline p(in);
        p.run();
        EXPECT_EQ(meshcheck::checkMesh(p.mesh), "");
        ASSERT_EQ(p.keptRegions.size(), p.mesh.triangles.size());
        mpq_class inner = 0, outer = 0;
        std::size_t nInner = 0;
        for(std::size_t i = 0; i < p.mesh.triangles.size(); ++i)
        {
            const Trilace::Triangle& t = p.mesh.triangles[i];
            const bool isInner = inStudyArea(centroidOf(p.mesh, t));
            ASSERT_EQ(p.keptRegions[i], isInner ? 0 : 1);
            const double maxArea = isInner ? c.innerArea : c.outerArea;
            const double maxEdge = isInner ? c.innerEdge : c.outerEdge;
            if(maxArea > 0)
            {
                EXPECT_LE(areaOf(p.mesh, t), maxArea);
            }
            if(maxEdge > 0)
            {
                EXPECT_LE(longestEdge(p.mesh, t), maxEdge);
            }
            (isInner ? inner : outer) += exactArea(p.mesh, t);
            nInner += isInner;
        }
        EXPECT_EQ(inner, 16);
        EXPECT_EQ(outer, 84);
        EXPECT_EQ(p.shortfall.failing, 0u);
        // The study area is finer than the buffer.
        EXPECT_GT(nInner * 2, p.mesh.triangles.size() - nInner);
    }
}

TEST(Sizing, GlobalAreaBoundIsTheSimplestCaseOfTheSizeCriterion)
{
    // The size criterion with one global area bound refines exactly as the
    // area criterion does: the same vertices in the same order.
    for(const double maxArea : {0.5, 0.03})
    {
        Trilace::PipelineInput in = studyAreaInBuffer();
        in.maxArea = maxArea;
        in.minAngle = 25;
        Trilace::Pipeline byArea(in);
        byArea.run();

        Trilace::Pipeline bySize(in);
        bySize.validate();
        bySize.triangulatePoints();
        bySize.insertConstraints();
        bySize.chooseRemovedTriangles();
        Trilace::RegionSizeBounds bounds(bySize.mesh.triangleRegions, maxArea, 0, {},
                                         {}, nullptr);
        for(int round = 0; round < 2; ++round)
        {
            bySize.mesh.refineTriangles(0xFFFFFFFFu, Trilace::RefinementCriterion::Size,
                                        0, &bySize.removed, 0, &bounds);
            bySize.mesh.refineTriangles(
                0xFFFFFFFFu, Trilace::RefinementCriterion::Angle,
                Trilace::detail::radiansOf(25), &bySize.removed, 0);
        }
        Trilace::Pipeline twice(in);
        twice.validate();
        twice.triangulatePoints();
        twice.insertConstraints();
        twice.chooseRemovedTriangles();
        for(int round = 0; round < 2; ++round)
        {
            twice.mesh.refineTriangles(0xFFFFFFFFu, Trilace::RefinementCriterion::Area,
                                       maxArea, &twice.removed, 0);
            twice.mesh.refineTriangles(0xFFFFFFFFu, Trilace::RefinementCriterion::Angle,
                                       Trilace::detail::radiansOf(25), &twice.removed,
                                       0);
        }
        ASSERT_EQ(bySize.mesh.vertices.size(), twice.mesh.vertices.size());
        for(std::size_t i = 0; i < twice.mesh.vertices.size(); ++i)
        {
            EXPECT_EQ(bySize.mesh.vertices[i].x, twice.mesh.vertices[i].x);
            EXPECT_EQ(bySize.mesh.vertices[i].y, twice.mesh.vertices[i].y);
        }
        EXPECT_GT(byArea.mesh.vertices.size(), 8u);
    }
}

TEST(Sizing, FieldVaryingHundredfoldIsMetEverywhereInFewBatches)
{
    // From 0.002 at x = 0 to 0.2 at x = 10.
    const auto f = [](double x, double) { return 0.002 * std::pow(100.0, x / 10); };
    std::vector<std::size_t> sizes;
    for(int run = 0; run < 2; ++run)
    {
        Trilace::PipelineInput in = studyAreaInBuffer();
        auto field = std::make_shared<CountingField>(f);
        in.sizeField = field;
        in.minAngle = 25;
        Trilace::Pipeline p(in);
        p.run();
        EXPECT_EQ(meshcheck::checkMesh(p.mesh), "");
        for(const Trilace::Triangle& t : p.mesh.triangles)
        {
            const P c = centroidOf(p.mesh, t);
            EXPECT_LE(areaOf(p.mesh, t), f(c.x, c.y));
        }
        EXPECT_EQ(p.shortfall.failing, 0u);
        // Batches, not a call per triangle or per vertex.
        EXPECT_LT(field->calls * 50, p.mesh.triangles.size());
        EXPECT_EQ(field->calls, p.sizeBounds->batches());
        sizes.push_back(p.mesh.vertices.size());
    }
    EXPECT_EQ(sizes[0], sizes[1]);
}

TEST(Sizing, FieldValueThatIsNoAreaIsRefusedNamingThePoint)
{
    for(const double bad : {0.0, -1.0, std::nan(""), HUGE_VAL})
    {
        Trilace::PipelineInput in = studyAreaInBuffer();
        in.sizeField = std::make_shared<CountingField>([bad](double x, double)
                                                       { return x > 8 ? bad : 0.5; });
        Trilace::Pipeline p(in);
        try
        {
            p.run();
            FAIL() << "accepted " << bad;
        }
        catch(const Trilace::SizeFieldError& e)
        {
            EXPECT_NE(std::string(e.what()).find("at the point ("), std::string::npos);
        }
    }
}

TEST(Sizing, SeedsOutsideInHolesAndLaterSeedsInTheSameRegion)
{
    Trilace::PipelineInput in = studyAreaInBuffer();
    addSquare(in, 4, 4, 1); // a hole in the study area
    in.holes = {P::make(4.5, 4.5)};
    // Outside the mesh, in the hole, on the study area's edge, the study
    // area twice (the later one wins).
    in.regionSeeds = {P::make(20, 20), P::make(4.5, 4.5), P::make(3, 5), P::make(6, 6),
                      P::make(6.5, 3.5)};
    in.regionMaxArea = {0.001, 0.001, 0, 0.2, 0.1};
    Trilace::Pipeline p(in);
    p.run();
    EXPECT_EQ(meshcheck::checkMesh(p.mesh), "");
    std::size_t inner = 0;
    for(std::size_t i = 0; i < p.mesh.triangles.size(); ++i)
    {
        const Trilace::Triangle& t = p.mesh.triangles[i];
        const P c = centroidOf(p.mesh, t);
        ASSERT_FALSE(c.x > 4 && c.x < 5 && c.y > 4 && c.y < 5);
        if(!inStudyArea(c))
        {
            // The seed on the edge lies in the buffer's lowest triangle
            // containing it, or in the study area; either way the study area
            // is taken over by the last seed.
            EXPECT_NE(p.keptRegions[i], 3);
            EXPECT_NE(p.keptRegions[i], 4);
            continue;
        }
        EXPECT_EQ(p.keptRegions[i], 4);
        EXPECT_LE(areaOf(p.mesh, t), 0.1);
        ++inner;
    }
    EXPECT_GT(inner, 150u);
}

TEST(Sizing, ShortfallIsCountedPerRegionAndForTheField)
{
    Trilace::PipelineInput in = studyAreaInBuffer();
    in.regionSeeds = {P::make(5, 5), P::make(1, 1)};
    in.regionMaxArea = {0.001, 0};
    in.sizeField = std::make_shared<CountingField>([](double, double) { return 0.05; });
    in.maxNewVertices = 50;
    Trilace::Pipeline p(in);
    p.run();
    ASSERT_EQ(p.shortfall.tooLargeByRegion.size(), 2u);
    EXPECT_GT(p.shortfall.tooLargeByRegion[0], 0u);
    EXPECT_GT(p.shortfall.tooLargeByRegion[1], 0u);
    // Only the buffer's bound comes from the field.
    EXPECT_EQ(p.shortfall.tooLargeByField, p.shortfall.tooLargeByRegion[1]);
    EXPECT_EQ(p.shortfall.tooLarge,
              p.shortfall.tooLargeByRegion[0] + p.shortfall.tooLargeByRegion[1]);
}
