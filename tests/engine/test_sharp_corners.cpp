// Refinement at sharp input corners: under settleSharpCorners it ends with
// far fewer vertices where splitting on runs towards the corners, every
// triangle it leaves under the angle bound sits at a sharp input corner, the
// mesh stays valid, and without the rule nothing changes.
#include "mesh_check.h"

#include "Trilace/Pipeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace
{

typedef Trilace::V2d<double> P;
using Trilace::Edge;
using Trilace::TriangleIndex;
using Trilace::VertexIndex;

const double pi = 3.141592653589793;

/// A slice of a noisy ring (radii 0.8 to 1, 0.12 degrees apart) closed at the
/// origin: its tips meet at one to four degrees, and refinement to 30 degrees
/// that splits on there adds hundreds of vertices.
std::vector<P> noisySlice()
{
    return {P::make(0.85309986156763395, 0.0017867307844130699),
            P::make(0.87441710862599098, 0.0036627712418186098),
            P::make(0.91455261982829905, 0.0057463792030660798),
            P::make(0.98160711050676996, 0.0082236848897442698),
            P::make(0.84029031003025201, 0.0087998212213910004),
            P::make(0.97960058574202002, 0.0123106720291014),
            P::make(0.988828775737985, 0.0144980257557638),
            P::make(0.93202871645859198, 0.015617752545088201),
            P::make(0.92565833856200397, 0.017450315398435501),
            P::make(0.81217909072336103, 0.017012726710517199),
            P::make(0, 0)};
}

/// A star of seven spikes of unequal lengths whose tips meet at five degrees,
/// on a heptagon of radius 0.3.
std::vector<P> spikyStar()
{
    std::vector<P> points;
    const int spikes = 7;
    const double base = 0.3, halfTip = 2.5 * pi / 180;
    for(int i = 0; i < spikes; ++i)
    {
        const double a = 2 * pi * i / spikes;
        const double r = 1 + 0.37 * ((i * 5) % 7) / 7.0;
        // The base corners at a -+ d with base * sin(d) / (r - base * cos(d))
        // = tan(halfTip), solved for d by a few fixed-point steps.
        double d = 0.1;
        for(int k = 0; k < 50; ++k)
            d = std::asin(std::tan(halfTip) * (r - base * std::cos(d)) / base);
        points.push_back(P::make(base * std::cos(a - d), base * std::sin(a - d)));
        points.push_back(P::make(r * std::cos(a), r * std::sin(a)));
        points.push_back(P::make(base * std::cos(a + d), base * std::sin(a + d)));
    }
    return points;
}

/// A noisy arc closed at the origin: `n` points at radii 0.8 to 1 (from a
/// fixed linear congruential sequence) over `degrees`, as the noisy bench
/// outline has them: its spikes are narrower than the triangles that the
/// bench's area bound allows, so the ladders in them are the whole mesh there.
std::vector<P> noisyArc(const int n = 100, const double degrees = 6)
{
    std::vector<P> points;
    std::uint32_t x = 12345u;
    for(int i = 0; i < n; ++i)
    {
        x = x * 1664525u + 1013904223u;
        const double r = 0.8 + 0.2 * (x >> 8) / 16777216.0;
        const double a = degrees * pi / 180 * i / (n - 1);
        points.push_back(P::make(r * std::cos(a), r * std::sin(a)));
    }
    points.push_back(P::make(0, 0));
    return points;
}

Trilace::PipelineInput ring(const std::vector<P>& points, const double maxArea,
                            const bool settle)
{
    Trilace::PipelineInput in;
    in.points = points;
    const VertexIndex n = VertexIndex(points.size());
    for(VertexIndex i = 0; i < n; ++i)
        in.edges.push_back(Edge(i, (i + 1) % n));
    in.maxArea = maxArea;
    in.minAngle = 30;
    in.safetyLimit = true;
    in.eraseMode = Trilace::EraseMode::OuterAndHoles;
    in.settleSharpCorners = settle;
    return in;
}

/// The pipeline up to (not including) finalisation, so that triangles can
/// still be asked about by their index.
void runUpToFinalisation(Trilace::Pipeline& p)
{
    p.validate();
    p.triangulatePoints();
    p.insertConstraints();
    p.chooseRemovedTriangles();
    p.refine();
}

/// The kept triangles with an angle under 30 degrees, by the engine's test.
std::vector<TriangleIndex> keptUnder30Degrees(const Trilace::Pipeline& p)
{
    std::vector<TriangleIndex> under;
    for(TriangleIndex iT = 0; iT < p.mesh.triangles.size(); ++iT)
    {
        const Trilace::Triangle& t = p.mesh.triangles[iT];
        if(Trilace::detail::hasSuperTriangleCorner(t) || p.removed.count(iT)) continue;
        if(p.mesh.isRefinementNeeded(t, Trilace::RefinementCriterion::Angle,
                                     Trilace::detail::radiansOf(30)))
            under.push_back(iT);
    }
    return under;
}

double smallestAngle(const Trilace::Triangulation<double>& mesh, const TriangleIndex iT)
{
    const Trilace::Triangle& t = mesh.triangles[iT];
    double smallest = pi;
    for(int i = 0; i < 3; ++i)
    {
        const P& o = mesh.vertices[t.vertices[i]];
        const P& a = mesh.vertices[t.vertices[Trilace::ccw(i)]];
        const P& b = mesh.vertices[t.vertices[Trilace::cw(i)]];
        const double ax = a.x - o.x, ay = a.y - o.y, bx = b.x - o.x, by = b.y - o.y;
        smallest = std::min(smallest,
                            std::atan2(std::abs(ax * by - ay * bx), ax * bx + ay * by));
    }
    return smallest;
}

/// Whether point q lies on input edge a-b (to rounding).
bool liesOn(const P& q, const P& a, const P& b)
{
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double length2 = dx * dx + dy * dy;
    const double cross = (q.x - a.x) * dy - (q.y - a.y) * dx;
    const double along = ((q.x - a.x) * dx + (q.y - a.y) * dy) / length2;
    return std::abs(cross) <= 1e-12 * length2 && along >= -1e-12 && along <= 1 + 1e-12;
}

/// The angle inside a counterclockwise ring at its vertex i, in [0, 2 pi).
double insideAngle(const std::vector<P>& ring, const std::size_t i)
{
    const std::size_t n = ring.size();
    const P& o = ring[i];
    const P& a = ring[(i + n - 1) % n];
    const P& b = ring[(i + 1) % n];
    const double bx = b.x - o.x, by = b.y - o.y, ax = a.x - o.x, ay = a.y - o.y;
    const double inside = std::atan2(bx * ay - by * ax, bx * ax + by * ay);
    return inside < 0 ? inside + 2 * pi : inside;
}

/// The input corners (given as the input vertex numbers) where the two input
/// edges meet at under 60 degrees, on either side.
std::vector<VertexIndex> sharpInputCorners(const std::vector<P>& points)
{
    std::vector<VertexIndex> corners;
    for(std::size_t i = 0; i < points.size(); ++i)
    {
        const double inside = insideAngle(points, i);
        if(std::min(inside, 2 * pi - inside) < pi / 3)
            corners.push_back(VertexIndex(i));
    }
    return corners;
}

/// Whether a triangle lies in the wedge of a sharp input corner: its centroid
/// between the corner's two edges, no farther from the apex than the longer.
bool liesInASharpWedge(const Trilace::Triangulation<double>& mesh,
                       const Trilace::Triangle& t, const std::vector<P>& points)
{
    const std::size_t n = points.size();
    const P& p0 = mesh.vertices[t.vertices[0]];
    const P& p1 = mesh.vertices[t.vertices[1]];
    const P& p2 = mesh.vertices[t.vertices[2]];
    const P q = P::make((p0.x + p1.x + p2.x) / 3, (p0.y + p1.y + p2.y) / 3);
    for(const VertexIndex c : sharpInputCorners(points))
    {
        const P& apex = points[c];
        const P& a = points[(c + n - 1) % n];
        const P& b = points[(c + 1) % n];
        const auto cross = [&apex](const P& u, const P& v)
        { return (u.x - apex.x) * (v.y - apex.y) - (u.y - apex.y) * (v.x - apex.x); };
        const double reach = std::max(std::hypot(a.x - apex.x, a.y - apex.y),
                                      std::hypot(b.x - apex.x, b.y - apex.y));
        const bool between = cross(a, b) > 0 ? cross(a, q) >= 0 && cross(q, b) >= 0
                                             : cross(b, q) >= 0 && cross(q, a) >= 0;
        if(between && std::hypot(q.x - apex.x, q.y - apex.y) <= reach) return true;
    }
    return false;
}

/// A wedge of the given apex angle at the origin with unequal edges (1 and
/// 0.8), so that midpoint splits on its two edges would not line up.
std::vector<P> thinWedge(const double degrees)
{
    const double a = degrees * pi / 180;
    return {P::make(0, 0), P::make(1, 0),
            P::make(0.8 * std::cos(a), 0.8 * std::sin(a))};
}

/// The unit square with a slit notch of one degree cut in from its top side
/// nearly to the bottom: the notch's far side lies outside the domain.
std::vector<P> notchedSquare()
{
    const double half = 0.85 * std::tan(0.5 * pi / 180);
    return {P::make(0, 0),          P::make(1, 0),      P::make(1, 1),
            P::make(0.5 + half, 1), P::make(0.5, 0.15), P::make(0.5 - half, 1),
            P::make(0, 1)};
}

struct Fixture
{
    const char* name;
    std::vector<P> points;
    double maxArea;
};

class SharpCorners : public ::testing::TestWithParam<int>
{
};

std::vector<Fixture> fixtures()
{
    return {{"noisy slice", noisySlice(), 0},
            {"noisy slice with an area bound", noisySlice(), 3.4e-5},
            {"spiky star", spikyStar(), 1e-3},
            {"half-degree wedge", thinWedge(0.5), 1e-4},
            {"notched square", notchedSquare(), 1e-3},
            {"noisy arc", noisyArc(), 3.4e-5}};
}

} // namespace

// Every triangle left under the bound lies in the wedge of a sharp input
// corner, and is counted as left there or as having its circumcentre outside
// the mesh; the mesh
// stays a valid constrained Delaunay triangulation.
TEST_P(SharpCorners, WhatIsLeftUnderTheBoundSitsAtASharpInputCorner)
{
    const Fixture f = fixtures()[static_cast<std::size_t>(GetParam())];
    SCOPED_TRACE(f.name);
    Trilace::Pipeline p(ring(f.points, f.maxArea, true));
    runUpToFinalisation(p);
    const Trilace::Triangulation<double>& mesh = p.mesh;
    EXPECT_EQ(meshcheck::checkMesh(mesh), "");
    std::uint64_t left = 0, atCorner = 0;
    for(const TriangleIndex iT : keptUnder30Degrees(p))
    {
        const Trilace::Triangle& t = mesh.triangles[iT];
        ++left;
        atCorner += mesh.isLeftAngle(iT, t);
        EXPECT_TRUE(liesInASharpWedge(mesh, t, f.points))
            << "triangle " << iT << " at " << smallestAngle(mesh, iT) * 180 / pi
            << " degrees " << mesh.vertices[t.vertices[0]].x << ","
            << mesh.vertices[t.vertices[0]].y << " " << mesh.vertices[t.vertices[1]].x
            << "," << mesh.vertices[t.vertices[1]].y << " "
            << mesh.vertices[t.vertices[2]].x << "," << mesh.vertices[t.vertices[2]].y;
    }
    // Those not counted at a corner had their circumcentre outside the mesh,
    // beyond an edge left encroached across a sharp wedge.
    ASSERT_FALSE(p.runs.empty());
    EXPECT_EQ(p.runs.back().unrefined.sharpFixedCorner, atCorner);
    EXPECT_GE(atCorner + p.runs.back().unrefined.circumcenterOutside, left);
    // (Beside a notch, whose wedge lies outside the domain, none may be left.)
    EXPECT_TRUE(left == 0 || atCorner > left / 2) << atCorner << " of " << left;
    // It settled on its own, far below the safety limit.
    for(const Trilace::RefinementPass& pass : p.passes)
        EXPECT_FALSE(pass.budgetSpent) << pass.name;
    EXPECT_LT(mesh.vertices.size(), p.passBudget() / 100);
    p.finalize();
    EXPECT_EQ(p.shortfall.tooSharp, left);
    EXPECT_EQ(p.shortfall.tooLarge, 0u);
}

// A triangle in a sharp wedge (its corners on the wedge's two edges) whose
// shortest edge joins the two edges at one distance from the apex (a rung
// between two vertices of one shell) is left as it is.
TEST(SharpCorners, ARungOnOneShellIsLeft)
{
    const std::vector<P> wedge = thinWedge(2);
    Trilace::Pipeline p(ring(wedge, 1e-4, true));
    runUpToFinalisation(p);
    const Trilace::Triangulation<double>& mesh = p.mesh;
    const auto onA = [&](const P& q) { return liesOn(q, wedge[0], wedge[1]); };
    const auto onB = [&](const P& q) { return liesOn(q, wedge[0], wedge[2]); };
    std::uint64_t rungs = 0;
    for(const TriangleIndex iT : keptUnder30Degrees(p))
    {
        const Trilace::Triangle& t = mesh.triangles[iT];
        // The shortest edge, found independently of the engine.
        int shortest = 0;
        double length = 1e300;
        for(int i = 0; i < 3; ++i)
        {
            const P& a = mesh.vertices[t.vertices[Trilace::ccw(i)]];
            const P& b = mesh.vertices[t.vertices[Trilace::cw(i)]];
            if(std::hypot(a.x - b.x, a.y - b.y) < length)
            {
                length = std::hypot(a.x - b.x, a.y - b.y);
                shortest = i;
            }
        }
        const P& u = mesh.vertices[t.vertices[Trilace::ccw(shortest)]];
        const P& v = mesh.vertices[t.vertices[Trilace::cw(shortest)]];
        const P& w = mesh.vertices[t.vertices[shortest]];
        const double du = std::hypot(u.x, u.y), dv = std::hypot(v.x, v.y);
        const bool rung = ((onA(u) && onB(v)) || (onB(u) && onA(v))) &&
                          (onA(w) || onB(w)) && du > 0 && dv > 0 &&
                          std::abs(du - dv) <= 1e-9 * std::max(du, dv);
        if(!rung) continue;
        ++rungs;
        EXPECT_TRUE(mesh.isLeftAngle(iT, t))
            << "triangle " << iT << " at " << smallestAngle(mesh, iT) * 180 / pi
            << " degrees, its rung " << du << " from the apex";
    }
    EXPECT_GT(rungs, 0u);
}

// The first split of an input edge at a sharp corner already lies on a shell
// around it, not at the edge's midpoint, which would not line up with the
// other edge's vertices.
TEST(SharpCorners, TheFirstSplitOfAnEdgeLiesOnAShell)
{
    Trilace::Pipeline p(ring(thinWedge(5), 1e-3, true));
    runUpToFinalisation(p);
    const Trilace::Triangulation<double>& mesh = p.mesh;
    // The vertices come in the order they were put in: the first on each
    // edge split it whole.
    std::vector<double> first;
    for(const Edge e : {Edge(3, 4), Edge(3, 5)})
        for(VertexIndex v = 6; v < mesh.inputEdgeOfVertex.size(); ++v)
            if(mesh.inputEdgeOfVertex[v] == e)
            {
                first.push_back(std::hypot(mesh.vertices[v].x, mesh.vertices[v].y));
                break;
            }
    // Edges 1 and 0.8 long: midpoint splits would put them at 0.5 and 0.4;
    // the shell within the middle third of each is 0.5 from the apex.
    ASSERT_EQ(first.size(), 2u);
    EXPECT_NEAR(first[0], 0.5, 1e-12);
    EXPECT_NEAR(first[1], 0.5, 1e-12);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, SharpCorners, ::testing::Range(0, 6));

namespace
{

/// How many corners of a ring given counterclockwise are under `degrees`
/// inside it.
std::size_t cornersUnder(const std::vector<P>& ring, const double degrees)
{
    std::size_t count = 0;
    for(std::size_t i = 0; i < ring.size(); ++i)
        count += insideAngle(ring, i) < degrees * pi / 180;
    return count;
}

} // namespace

// In the spikes of a noisy outline, narrower than the area bound's triangles,
// the triangles left under the bound are hardly more than the input's own
// corners under it (each of which leaves one), at few vertices: the splits a
// triangle's clearance declined get a second try once the pass has settled,
// where made at once they would cost several vertices each. (Without the
// second tries, the later area passes' and the off-centres, about 40 more are
// left.)
TEST(SharpCorners, ANoisyArcLeavesFewThinTrianglesBeyondItsCorners)
{
    const std::vector<P> arc = noisyArc();
    Trilace::Pipeline p(ring(arc, 3.4e-5, true));
    p.run();
    const std::size_t corners = cornersUnder(arc, 30);
    EXPECT_EQ(corners, 31u);
    EXPECT_GE(p.shortfall.tooSharp, corners);
    EXPECT_LE(p.shortfall.tooSharp, corners + 10);
    EXPECT_EQ(p.shortfall.tooLarge, 0u);
    EXPECT_LT(p.mesh.vertices.size(), 3400u);
}

// The off-centre of a thin triangle lies on the bisector of its shortest
// edge, on the circumcentre's side, sees that edge at just over the bound,
// and lies at least that edge's length from the three corners; for a
// triangle no thinner than the bound it is the circumcentre.
TEST(SharpCorners, TheOffCentreSeesTheShortestEdgeJustOverTheBound)
{
    const double bound = Trilace::detail::radiansOf(30);
    const std::vector<std::vector<P>> thin = {
        {P::make(0, 0), P::make(1, 0), P::make(0.5, 5)},
        {P::make(0, 0), P::make(0.1, 0), P::make(3, 0.2)},
        {P::make(2, 1), P::make(-4, 3.5), P::make(2.3, 1.4)},
        {P::make(1e-3, 0), P::make(0, 2e-3), P::make(-0.02, -0.01)}};
    for(const std::vector<P>& t : thin)
    {
        const P c = Trilace::detail::circumcentre(t[0], t[1], t[2]);
        const P o = Trilace::detail::offCentre(t[0], t[1], t[2], c, bound);
        int s = 0; // the shortest edge runs from t[s] to t[s + 1]
        double shortest = 1e300;
        for(int i = 0; i < 3; ++i)
        {
            const double d =
                std::hypot(t[i].x - t[(i + 1) % 3].x, t[i].y - t[(i + 1) % 3].y);
            if(d < shortest) shortest = d, s = i;
        }
        const P& a = t[s];
        const P& b = t[(s + 1) % 3];
        const double oa = std::hypot(o.x - a.x, o.y - a.y);
        const double ob = std::hypot(o.x - b.x, o.y - b.y);
        EXPECT_NEAR(oa, ob, 1e-12 * oa);
        const double seen = std::acos(
            ((a.x - o.x) * (b.x - o.x) + (a.y - o.y) * (b.y - o.y)) / (oa * ob));
        EXPECT_GT(seen, bound);
        EXPECT_LT(seen, bound + pi / 180);
        const auto side = [&](const P& q)
        { return (b.x - a.x) * (q.y - a.y) - (b.y - a.y) * (q.x - a.x) > 0; };
        EXPECT_EQ(side(o), side(c));
        for(const P& q : t)
            EXPECT_GE(std::hypot(o.x - q.x, o.y - q.y), shortest);
    }
    const std::vector<P> fat = {P::make(0, 0), P::make(1, 0), P::make(0.4, 0.9)};
    const P c = Trilace::detail::circumcentre(fat[0], fat[1], fat[2]);
    const P o = Trilace::detail::offCentre(fat[0], fat[1], fat[2], c, bound);
    EXPECT_EQ(o.x, c.x);
    EXPECT_EQ(o.y, c.y);
}

// The rule ends with a fraction of the vertices that splitting on adds at
// the same corners.
TEST(SharpCorners, SettleWithFarFewerVerticesThanSplittingOn)
{
    Trilace::Pipeline split(ring(noisySlice(), 0, false));
    split.run();
    Trilace::Pipeline settle(ring(noisySlice(), 0, true));
    settle.run();
    EXPECT_GT(split.mesh.vertices.size(), 200u);
    EXPECT_LT(settle.mesh.vertices.size(), 60u);
}

// A vertex the rule puts on a fixed edge remembers the input edge; pieces at
// a sharp corner are split on power-of-two shells around it, so the vertices
// on the corner's two edges lie at the same distances from it.
TEST(SharpCorners, SplitsRememberTheirInputEdgeAndLineUpOnShells)
{
    const std::vector<P> wedge = {
        P::make(0, 0), P::make(1, 0),
        P::make(0.7 * std::cos(5 * pi / 180), 0.7 * std::sin(5 * pi / 180))};
    Trilace::Pipeline p(ring(wedge, 1e-4, true));
    runUpToFinalisation(p);
    const Trilace::Triangulation<double>& mesh = p.mesh;
    const VertexIndex apex = 3, far1 = 4, far2 = 5; // after the super-triangle
    std::vector<double> along1, along2;
    for(VertexIndex v = 6; v < mesh.vertices.size(); ++v)
    {
        if(v >= mesh.inputEdgeOfVertex.size() ||
           mesh.inputEdgeOfVertex[v].v1() == Trilace::noVertex)
            continue;
        const Edge e = mesh.inputEdgeOfVertex[v];
        const P& q = mesh.vertices[v];
        EXPECT_TRUE(liesOn(q, mesh.vertices[e.v1()], mesh.vertices[e.v2()]));
        const double d = std::hypot(q.x, q.y);
        if(e == Edge(apex, far1)) along1.push_back(d);
        if(e == Edge(apex, far2)) along2.push_back(d);
    }
    ASSERT_FALSE(along1.empty());
    ASSERT_FALSE(along2.empty());
    // The split nearest the apex on each edge: the same power of two.
    const double nearest1 = *std::min_element(along1.begin(), along1.end());
    const double nearest2 = *std::min_element(along2.begin(), along2.end());
    EXPECT_NEAR(nearest1, nearest2, 1e-12);
    EXPECT_NEAR(nearest1, std::exp2(std::round(std::log2(nearest1))), 1e-12);
}

// Without the rule the engine neither records input edges nor leaves
// triangles beyond those pinned between two fixed edges.
TEST(SharpCorners, WithoutTheRuleNothingIsRecorded)
{
    Trilace::Pipeline p(ring(spikyStar(), 1e-3, false));
    runUpToFinalisation(p);
    EXPECT_TRUE(p.mesh.inputEdgeOfVertex.empty());
    EXPECT_TRUE(p.mesh.leftAtSharpCorner.empty());
}

namespace
{

/// The kept triangles as sorted triples of corner coordinates, so that two
/// meshes of one domain compare whatever their vertex numbering.
std::vector<std::vector<double>> keptTriangleCorners(const Trilace::Pipeline& p)
{
    std::vector<std::vector<double>> out;
    for(const Trilace::Triangle& t : p.mesh.triangles)
    {
        std::vector<std::pair<double, double>> corners;
        for(const VertexIndex v : t.vertices)
            corners.emplace_back(p.mesh.vertices[v].x, p.mesh.vertices[v].y);
        std::sort(corners.begin(), corners.end());
        std::vector<double> flat;
        for(const auto& c : corners)
        {
            flat.push_back(c.first);
            flat.push_back(c.second);
        }
        out.push_back(flat);
    }
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace

// A vertex outside the domain (beyond a notch, or a neighbouring spike's tip)
// lies in the diametral circles of the pieces next to a sharp corner but has
// no edge into the domain: the mesh inside is the same with or without it.
TEST(SharpCorners, AVertexOutsideTheDomainSplitsNothingAtASharpCorner)
{
    const std::vector<P> wedge = thinWedge(2);
    Trilace::Pipeline alone(ring(wedge, 1e-4, true));
    alone.run();
    // Below the long edge near the apex, farther out, and above the short one.
    for(const P outside :
        {P::make(0.01, -0.001), P::make(0.002, -0.0003), P::make(0.03, 0.003)})
    {
        Trilace::PipelineInput in = ring(wedge, 1e-4, true);
        in.points.push_back(outside);
        Trilace::Pipeline beside(in);
        beside.run();
        EXPECT_EQ(keptTriangleCorners(beside), keptTriangleCorners(alone))
            << outside.x << "," << outside.y;
    }
}
