// Polygon layers in the pipeline: with per-edge features, a triangle is kept
// when some feature covers it by the parity of its own edges, and its region
// is the lowest such feature. Areas are summed exactly.
#include "mesh_check.h"

#include "Trilace/Pipeline.h"

#include <gmpxx.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <vector>

namespace
{

typedef Trilace::V2d<double> P;
using Trilace::Edge;

/// A layer under construction: each ring appended with its feature.
struct Layer
{
    Trilace::PipelineInput in;

    void addSquare(const double x0, const double y0, const double s,
                   const std::int32_t feature)
    {
        addRing({P::make(x0, y0), P::make(x0 + s, y0), P::make(x0 + s, y0 + s),
                 P::make(x0, y0 + s)},
                feature);
    }

    void addRing(const std::vector<P>& ring, const std::int32_t feature)
    {
        const auto first = static_cast<Trilace::VertexIndex>(in.points.size());
        const auto n = static_cast<Trilace::VertexIndex>(ring.size());
        in.points.insert(in.points.end(), ring.begin(), ring.end());
        for(Trilace::VertexIndex i = 0; i < n; ++i)
        {
            in.edges.push_back(Edge(first + i, first + (i + 1) % n));
            in.edgeFeature.push_back(feature);
        }
        in.nFeatures = std::max(in.nFeatures, feature + 1);
    }
};

mpq_class twiceArea(const Trilace::Triangulation<double>& mesh,
                    const Trilace::Triangle& t)
{
    const P& a = mesh.vertices[t.vertices[0]];
    const P& b = mesh.vertices[t.vertices[1]];
    const P& c = mesh.vertices[t.vertices[2]];
    return (mpq_class(b.x) - a.x) * (mpq_class(c.y) - a.y) -
           (mpq_class(c.x) - a.x) * (mpq_class(b.y) - a.y);
}

/// Exact area per region of a finished pipeline (-1: none).
std::map<std::int32_t, mpq_class> areaByRegion(const Trilace::Pipeline& p)
{
    std::map<std::int32_t, mpq_class> areas;
    for(std::size_t i = 0; i < p.mesh.triangles.size(); ++i)
        areas[p.keptRegions.at(i)] += twiceArea(p.mesh, p.mesh.triangles[i]) / 2;
    return areas;
}

Trilace::Pipeline run(Layer layer)
{
    layer.in.eraseMode = Trilace::EraseMode::OuterAndHoles;
    layer.in.crossing = Trilace::ConstraintCrossing::Resolve;
    Trilace::Pipeline p(layer.in);
    p.run();
    return p;
}

TEST(Layers, OverlapsStayGapsAndUnfilledHolesGo)
{
    // Feature 0: a 3 x 3 square with a 1 x 1 hole; feature 1 fills part of
    // the hole and overlaps feature 0; feature 2 lies apart (a gap between).
    Layer layer;
    layer.addSquare(0, 0, 3, 0);
    layer.addSquare(1, 1, 1, 0);
    layer.addSquare(1.5, 1.5, 2, 1);
    layer.addSquare(5, 0, 1, 2);
    const Trilace::Pipeline p = run(layer);
    const std::map<std::int32_t, mpq_class> areas = areaByRegion(p);
    EXPECT_EQ(areas.count(-1), 0u);
    EXPECT_EQ(areas.at(0), 8);
    EXPECT_EQ(areas.at(1), 2); // its 0.25 in the hole and 1.75 outside feature 0
    EXPECT_EQ(areas.at(2), 1);
}

TEST(Layers, AHoleFilledExactlyByAnotherFeatureStays)
{
    for(const bool fillerFirst : {false, true})
    {
        Layer layer;
        const std::int32_t outer = fillerFirst ? 1 : 0, filler = fillerFirst ? 0 : 1;
        layer.addSquare(0, 0, 3, outer);
        layer.addSquare(1, 1, 1, outer);
        layer.addSquare(1, 1, 1, filler);
        const std::map<std::int32_t, mpq_class> areas = areaByRegion(run(layer));
        EXPECT_EQ(areas.at(outer), 8);
        EXPECT_EQ(areas.at(filler), 1);
    }
}

TEST(Layers, BreaklinesAndRefinementKeepTheFeatures)
{
    // Two overlapping squares, a breakline across both (feature -1), refined
    // with a bound per feature: the union stays exact, each region's
    // triangles meet its own bound.
    Layer layer;
    layer.addSquare(0, 0, 2, 0);
    layer.addSquare(1, 1, 2, 1);
    const auto first = static_cast<Trilace::VertexIndex>(layer.in.points.size());
    layer.in.points.push_back(P::make(0.5, 0.5));
    layer.in.points.push_back(P::make(2.5, 2.5));
    layer.in.edges.push_back(Edge(first, first + 1));
    layer.in.edgeFeature.push_back(-1);
    layer.in.edgeIsBreakline.assign(layer.in.edges.size(), false);
    layer.in.edgeIsBreakline.back() = true;
    layer.in.regionMaxArea = {0.05, 0.2};
    layer.in.minAngle = 20;
    const Trilace::Pipeline p = run(layer);
    const std::map<std::int32_t, mpq_class> areas = areaByRegion(p);
    EXPECT_EQ(areas.at(0), 4);
    EXPECT_EQ(areas.at(1), 3);
    for(std::size_t i = 0; i < p.mesh.triangles.size(); ++i)
        EXPECT_LE(twiceArea(p.mesh, p.mesh.triangles[i]) / 2,
                  layer.in.regionMaxArea[static_cast<std::size_t>(p.keptRegions[i])]);
}

TEST(Layers, EdgeFeaturesAreChecked)
{
    Layer layer;
    layer.addSquare(0, 0, 1, 0);
    Layer tooFew = layer;
    tooFew.in.edgeFeature.pop_back();
    Layer outOfRange = layer;
    outOfRange.in.edgeFeature[2] = 1;
    for(const Layer& bad : {tooFew, outOfRange})
    {
        Trilace::Pipeline p(bad.in);
        EXPECT_THROW(p.validate(), Trilace::InputError);
    }
}

} // namespace
