// libFuzzer harness: bytes -> points, constraint edges, hole seeds and the
// driver's options; the whole pipeline runs as the triangulate driver runs it,
// and after each stage the mesh must pass the invariants. The only accepted
// failure is one of the engine's own errors (Trilace::Error and subclasses);
// anything else, or a broken invariant, aborts with a description.
//
// Inputs are kept within what the driver accepts: finite coordinates that are
// 0 or between 1e-60 and 1e75 in magnitude, edge endpoints among the points,
// refinement with a vertex budget of at most a few hundred per pass.
#include "invariants.h"
#include "pipeline.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{

using trilacefuzz::Point;

const double maxCoordinate = Trilace::limits::maxCoordinateMagnitude;
const double minCoordinate = Trilace::limits::minCoordinateMagnitude;
const std::size_t maxPoints = 48;
const int maxEdges = 24;
const int maxBudget = 300;

/// Grid spacings and offsets that make exact and nearly degenerate
/// configurations at every magnitude the driver accepts.
const double scales[] = {1, 0.5, 3, 0.1, 1e-3, 1e-30, 1e-60, 1.5e-60, 1e20, 1e74};
const double offsets[] = {0, 0.5, -7, 1e3, 1e8, 1e16, -1e16, 1e60, 1e-60};

double clampCoordinate(const double v)
{
    if(std::isnan(v)) return 0;
    if(std::fabs(v) > maxCoordinate) return std::copysign(maxCoordinate, v);
    if(v != 0 && std::fabs(v) < minCoordinate) return std::copysign(minCoordinate, v);
    return v;
}

double rawDouble(FuzzedDataProvider& in)
{
    const std::uint64_t bits = in.ConsumeIntegral<std::uint64_t>();
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return clampCoordinate(v);
}

struct Lattice
{
    double scale;
    double offsetX;
    double offsetY;

    Point at(const int i, const int j) const
    {
        return Point::make(clampCoordinate(offsetX + i * scale),
                           clampCoordinate(offsetY + j * scale));
    }
};

Point latticePoint(FuzzedDataProvider& in, const Lattice& lattice)
{
    const int i = in.ConsumeIntegralInRange(-4, 4);
    const int j = in.ConsumeIntegralInRange(-4, 4);
    return lattice.at(i, j);
}

/// One drawing step: adds one or a few points by a degenerate-prone pattern.
void addPoints(FuzzedDataProvider& in, const Lattice& lattice,
               std::vector<Point>& points)
{
    switch(in.ConsumeIntegralInRange(0, 5))
    {
    case 0: // small integer grid
        points.push_back(latticePoint(in, lattice));
        break;
    case 1: // any double within range: denormals, huge, odd bit patterns
    {
        const double x = rawDouble(in);
        points.push_back(Point::make(x, rawDouble(in)));
        break;
    }
    case 2: // a collinear run from a lattice point
    {
        const int i = in.ConsumeIntegralInRange(-4, 4);
        const int j = in.ConsumeIntegralInRange(-4, 4);
        const int di = in.ConsumeIntegralInRange(-3, 3);
        const int dj = in.ConsumeIntegralInRange(-3, 3);
        const int count = in.ConsumeIntegralInRange(2, 6);
        for(int k = 0; k < count; ++k)
            points.push_back(lattice.at(i + k * di, j + k * dj));
        break;
    }
    case 3: // a repeat of an earlier point
        if(!points.empty())
            points.push_back(
                points[in.ConsumeIntegralInRange<std::size_t>(0, points.size() - 1)]);
        break;
    case 4: // the rounded midpoint of two earlier points: nearly collinear
        if(points.size() >= 2)
        {
            const Point& a =
                points[in.ConsumeIntegralInRange<std::size_t>(0, points.size() - 1)];
            const Point& b =
                points[in.ConsumeIntegralInRange<std::size_t>(0, points.size() - 1)];
            points.push_back(Point::make(clampCoordinate(0.5 * a.x + 0.5 * b.x),
                                         clampCoordinate(0.5 * a.y + 0.5 * b.y)));
        }
        break;
    default: // a lattice point nudged by a few units in the last place
    {
        Point p = latticePoint(in, lattice);
        const int ulps = in.ConsumeIntegralInRange(-3, 3);
        double& v = in.ConsumeBool() ? p.x : p.y;
        for(int k = 0; k < std::abs(ulps); ++k)
            v = std::nextafter(v, ulps > 0 ? HUGE_VAL : -HUGE_VAL);
        v = clampCoordinate(v);
        points.push_back(p);
        break;
    }
    }
}

void addEdges(FuzzedDataProvider& in, const std::size_t n, Trilace::EdgeVec& edges)
{
    if(n == 0) return;
    const int count = in.ConsumeIntegralInRange(0, maxEdges);
    const bool loops = in.ConsumeBool();
    for(int k = 0; k < count && in.remaining_bytes() > 0; ++k)
    {
        const auto a = in.ConsumeIntegralInRange<Trilace::VertexIndex>(
            0, static_cast<Trilace::VertexIndex>(n - 1));
        // Loops join consecutive points (closed outlines); otherwise any pair,
        // self-loops included (the native routine accepts and skips them).
        const Trilace::VertexIndex b =
            loops ? static_cast<Trilace::VertexIndex>((a + 1) % n)
                  : in.ConsumeIntegralInRange<Trilace::VertexIndex>(
                        0, static_cast<Trilace::VertexIndex>(n - 1));
        edges.push_back(Trilace::Edge(a, b));
    }
}

double boxArea(const std::vector<Point>& points)
{
    Trilace::Box2d<double> box = Trilace::Box2d<double>::empty();
    for(const Point& p : points)
        box.envelopPoint(p.x, p.y);
    return points.empty() ? 1 : (box.max.x - box.min.x) * (box.max.y - box.min.y);
}

void chooseThresholds(FuzzedDataProvider& in, trilacefuzz::PipelineInput& p)
{
    const double area = boxArea(p.points);
    switch(in.ConsumeIntegralInRange(0, 3))
    {
    case 0:
        p.maxArea = 0;
        break;
    case 1: // a fraction of the box
        p.maxArea = area / std::ldexp(1.0, in.ConsumeIntegralInRange(1, 14));
        break;
    case 2: // negative, NaN or infinite: no area pass
    {
        const double odd[] = {-1, NAN, HUGE_VAL, -HUGE_VAL, 5e-324};
        p.maxArea = odd[in.ConsumeIntegralInRange(0, 4)];
        break;
    }
    default:
        p.maxArea = std::fabs(rawDouble(in));
    }
    const double angles[] = {0, 0, 10, 20.7, 25, 30, 33, 45, 59.9, 60, 90, -5};
    p.minAngle = angles[in.ConsumeIntegralInRange(0, 11)];
    p.maxNewVertices = in.ConsumeIntegralInRange(0, maxBudget);
    switch(in.ConsumeIntegralInRange(0, 3))
    {
    case 0:
    case 1:
        p.minEdgeLength = 0;
        break;
    case 2:
        p.minEdgeLength =
            std::sqrt(area) / std::ldexp(1.0, in.ConsumeIntegralInRange(1, 20));
        break;
    default:
        p.minEdgeLength = -1;
    }
}

/// Which edges are breaklines: none, all, or each by a bit. Read last, so
/// that inputs from before keep their meaning (and have none).
void chooseBreaklines(FuzzedDataProvider& in, trilacefuzz::PipelineInput& p)
{
    switch(in.ConsumeIntegralInRange(0, 2))
    {
    case 0:
        return;
    case 1:
        p.edgeIsBreakline.assign(p.edges.size(), true);
        return;
    default:
        for(std::size_t i = 0; i < p.edges.size(); ++i)
            p.edgeIsBreakline.push_back(in.ConsumeBool());
    }
}

/// Which feature of a polygon layer each edge belongs to (-1: none), or no
/// features. Read after the breaklines, so that inputs from before keep their
/// meaning (and have none).
void chooseFeatures(FuzzedDataProvider& in, trilacefuzz::PipelineInput& p)
{
    const int features = in.ConsumeIntegralInRange(0, 4);
    if(features == 0) return;
    p.nFeatures = features;
    for(std::size_t i = 0; i < p.edges.size(); ++i)
        p.edgeFeature.push_back(in.ConsumeIntegralInRange(-1, features - 1));
}

trilacefuzz::PipelineInput decode(FuzzedDataProvider& in)
{
    trilacefuzz::PipelineInput p;
    p.conforming = in.ConsumeBool();
    // Code 3 is no erase mode; it stands for "none" here so that the inputs
    // keep their meaning (the codes are checked by the engine tests).
    const int erase = in.ConsumeIntegralInRange(0, 3);
    p.eraseMode = Trilace::eraseModeFromCode(erase == 3 ? 0 : erase);
    p.crossing = Trilace::crossingPolicyFromCode(in.ConsumeIntegralInRange(0, 2));
    p.angleFirst = in.ConsumeBool();
    const Lattice lattice = {
        scales[in.ConsumeIntegralInRange<std::size_t>(0, std::size(scales) - 1)],
        offsets[in.ConsumeIntegralInRange<std::size_t>(0, std::size(offsets) - 1)],
        offsets[in.ConsumeIntegralInRange<std::size_t>(0, std::size(offsets) - 1)]};
    const std::size_t steps = in.ConsumeIntegralInRange<std::size_t>(0, maxPoints);
    for(std::size_t k = 0; k < steps && p.points.size() < maxPoints; ++k)
        addPoints(in, lattice, p.points);
    addEdges(in, p.points.size(), p.edges);
    const int holes = in.ConsumeIntegralInRange(0, 2);
    for(int k = 0; k < holes; ++k)
        p.holes.push_back(latticePoint(in, lattice));
    chooseThresholds(in, p);
    chooseBreaklines(in, p);
    chooseFeatures(in, p);
    // Last, so that the inputs from before keep the rest of their meaning.
    p.settleSharpCorners = in.ConsumeBool();
    return p;
}

/// With TRILACE_FUZZ_PRINT set, each input is printed before it runs: the
/// way to turn a crash file into a regression test.
void print(const trilacefuzz::PipelineInput& p)
{
    std::printf("points (%zu):\n", p.points.size());
    for(const Point& q : p.points)
        std::printf("  {%.17g, %.17g},\n", q.x, q.y);
    std::printf("edges (%zu):", p.edges.size());
    for(const Trilace::Edge& e : p.edges)
        std::printf(" {%u, %u}", e.v1(), e.v2());
    std::printf("\nholes (%zu):", p.holes.size());
    for(const Point& q : p.holes)
        std::printf(" {%.17g, %.17g}", q.x, q.y);
    std::printf("\nconforming %d erase %d crossing %d angleFirst %d settle %d\n",
                p.conforming, int(p.eraseMode), int(p.crossing), p.angleFirst,
                p.settleSharpCorners);
    std::printf("maxArea %.17g minAngle %.17g budget %d minEdgeLength %.17g\n",
                p.maxArea, p.minAngle, p.maxNewVertices, p.minEdgeLength);
    std::printf("breaklines (%zu):", p.edgeIsBreakline.size());
    for(const bool b : p.edgeIsBreakline)
        std::printf(" %d", int(b));
    std::printf("\nfeatures (%d; %zu):", p.nFeatures, p.edgeFeature.size());
    for(const std::int32_t f : p.edgeFeature)
        std::printf(" %d", int(f));
    std::printf("\n");
}

[[noreturn]] void fail(const char* stage, const std::string& what)
{
    std::fflush(stdout);
    std::fprintf(stderr, "invariant broken %s: %s\n", stage, what.c_str());
    std::abort();
}

void check(const char* stage, const std::string& failure)
{
    if(!failure.empty()) fail(stage, failure);
}

void runChecked(trilacefuzz::Pipeline& p)
{
    p.validate();
    p.triangulatePoints();
    check("after inserting the points", trilacefuzz::checkBuiltMesh(p.mesh, false));

    p.insertConstraints();
    // Conforming gives a fully Delaunay mesh, except that a crossing resolved
    // with a new vertex is inserted with the ordinary flips, which keep fixed
    // edges whether Delaunay or not.
    const bool fullyDelaunay =
        p.input.conforming &&
        p.mesh.crossingPolicy != Trilace::ConstraintCrossing::Resolve;
    check("after the constraint edges",
          trilacefuzz::checkBuiltMesh(p.mesh, fullyDelaunay));
    check("after the constraint edges", trilacefuzz::checkInputEdgesPresent(p));

    const std::size_t fixedBefore = p.mesh.fixedEdges.size();
    p.chooseRemovedTriangles();
    if(p.depths.size() != p.mesh.triangles.size())
        fail("after the depths", "one depth per triangle expected");
    // Breaklines are left out only while the depths are taken.
    if(p.mesh.fixedEdges.size() != fixedBefore)
        fail("after the depths", "the fixed edges changed");
    const bool allBreaklines =
        !p.input.edgeIsBreakline.empty() &&
        std::find(p.input.edgeIsBreakline.begin(), p.input.edgeIsBreakline.end(),
                  false) == p.input.edgeIsBreakline.end();
    if(allBreaklines)
        for(const Trilace::LayerDepth d : p.depths)
            if(d != 0)
                fail("after the depths", "breaklines alone gave a depth above 0");

    // With features, every kept triangle lies in a feature's region or a
    // seed's, and erasing outer and holes keeps only covered triangles.
    if(!p.input.edgeFeature.empty())
    {
        if(p.mesh.triangleRegions.size() != p.mesh.triangles.size())
            fail("after the depths", "one region per triangle expected with features");
        for(Trilace::TriangleIndex iT = 0; iT < p.mesh.triangles.size(); ++iT)
        {
            const std::int32_t r = p.mesh.triangleRegions[iT];
            const bool kept =
                !p.removed.count(iT) &&
                !Trilace::detail::hasSuperTriangleCorner(p.mesh.triangles[iT]);
            if(r >= p.input.nFeatures || (!kept && r >= 0))
                fail("after the depths",
                     "a region out of range or on a removed triangle");
            if(kept && r < 0 && p.input.eraseMode == Trilace::EraseMode::OuterAndHoles)
                fail("after the depths", "a kept triangle no feature covers");
        }
    }

    p.refine();
    check("after refinement", trilacefuzz::checkBuiltMesh(p.mesh, false));
    check("after refinement", trilacefuzz::checkBudgets(p));
    const trilacefuzz::AreaSplit areas = trilacefuzz::splitAreas(p.mesh, p.removed);
    check("after refinement", trilacefuzz::checkHullCovered(areas));
    p.removed.forEach(
        [&](const Trilace::TriangleIndex t)
        {
            if(t >= p.mesh.triangles.size())
                fail("after refinement", "a removed triangle index is out of range");
        });
    std::size_t superTouching = 0;
    for(Trilace::TriangleIndex iT = 0; iT < p.mesh.triangles.size(); ++iT)
        if(Trilace::detail::hasSuperTriangleCorner(p.mesh.triangles[iT]) &&
           !p.removed.count(iT))
            ++superTouching;
    if(superTouching > 0)
        fail("before finalisation",
             "a triangle touching the super-triangle would be kept");

    const std::size_t expected = p.mesh.triangles.size() - p.removed.size();
    p.finalize();
    check("after finalisation", trilacefuzz::checkFinalized(p.mesh, expected, areas));
    if(p.keptDepths.size() != p.mesh.triangles.size())
        fail("after finalisation", "one kept depth per triangle expected");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, const std::size_t size)
{
    static const bool printing = std::getenv("TRILACE_FUZZ_PRINT") != nullptr;
    FuzzedDataProvider in(data, size);
    trilacefuzz::Pipeline pipeline(decode(in));
    if(printing) print(pipeline.input);
    try
    {
        runChecked(pipeline);
    }
    catch(const Trilace::Error& e)
    {
        if(printing) std::printf("engine error: %s\n", e.what());
        // The engine refused the input in its own terms: an accepted outcome.
    }
    catch(const Trilace::RefinementRequestError& e)
    {
        // An area bound too small for the domain, refused before refining.
        if(printing) std::printf("refused: %s\n", e.what());
    }
    return 0;
}
