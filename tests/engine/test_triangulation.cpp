// Delaunay triangulation of point sets: mesh invariants, the empty-circumcircle
// property against brute force, degenerate inputs, determinism and errors.
#include "mesh_check.h"

#include "Trilace/Triangulation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <random>
#include <set>
#include <vector>

namespace
{

using meshcheck::Mesh;
typedef Trilace::V2d<double> Point;

// Builds n points in the square from -1 to 1. Everything comes from the seed, so two calls with
// the same arguments in one build give equal points, which lets a test run two orders or two
// meshes on the same input.
std::vector<Point> randomPoints(const std::size_t n, const unsigned seed)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<Point> pts;
    for(std::size_t i = 0; i < n; ++i)
        pts.push_back(Point::make(u(gen), u(gen)));
    return pts;
}

// Point (i, j) lands at index i * side + j. The coordinates are small integers, so orientations
// and areas computed from them carry no rounding error, and the four corners of each unit square
// are cocircular.
std::vector<Point> gridPoints(const int side)
{
    std::vector<Point> pts;
    for(int i = 0; i < side; ++i)
        for(int j = 0; j < side; ++j)
            pts.push_back(Point::make(i, j));
    return pts;
}

// The mesh comes back with its super-triangle still in place. Its three vertices occupy indices 0
// to 2, so input point i is vertex i + 3 here. Exceptions from the insertion pass through to the
// caller, which the error tests depend on.
Mesh triangulate(
    const std::vector<Point>& pts,
    const Trilace::InsertionOrder::Enum order = Trilace::InsertionOrder::Automatic)
{
    Mesh mesh(order, Trilace::ConstraintCrossing::Reject, 0.0);
    mesh.insertVertices(pts.begin(), pts.end(), Trilace::getX_V2d<double>,
                        Trilace::getY_V2d<double>);
    return mesh;
}

// Finalizing with the collected super-triangle removes its triangles and its three vertices, so
// vertex i is input point i again. A mesh returned from here accepts no more vertices: a further
// insertion throws FinalizedError.
Mesh finalized(const std::vector<Point>& pts)
{
    Mesh mesh = triangulate(pts);
    mesh.finalizeTriangulation(mesh.collectSuperTriangle());
    return mesh;
}

// Twice the signed area of t: positive when its corners run counterclockwise, zero when they are
// collinear.
double orientation(const Mesh& m, const Trilace::Triangle& t)
{
    const Point &a = m.vertices[t.vertices[0]], &b = m.vertices[t.vertices[1]],
                &c = m.vertices[t.vertices[2]];
    return predicates::orient2d(a.x, a.y, b.x, b.y, c.x, c.y);
}

// The areas are summed with their signs, so a clockwise triangle would lower the total instead of
// being hidden by an absolute value.
double totalArea(const Mesh& m)
{
    double area = 0;
    for(const Trilace::Triangle& t : m.triangles)
        area += 0.5 * orientation(m, t);
    return area;
}

// Compares triangle by triangle and slot by slot. The same triangles stored in another sequence,
// or with their corners rotated, count as different, which is stricter than geometric equality.
// For vertices only the number is compared, not the coordinates.
bool sameMesh(const Mesh& a, const Mesh& b)
{
    if(a.triangles.size() != b.triangles.size() ||
       a.vertices.size() != b.vertices.size())
        return false;
    for(std::size_t i = 0; i < a.triangles.size(); ++i)
        for(int k = 0; k < 3; ++k)
            if(a.triangles[i].vertices[k] != b.triangles[i].vertices[k] ||
               a.triangles[i].neighbors[k] != b.triangles[i].neighbors[k])
                return false;
    return true;
}

} // namespace

TEST(Triangulation, RandomInsertionKeepsEveryInvariant)
{
    for(const auto order :
        {Trilace::InsertionOrder::Automatic, Trilace::InsertionOrder::InputOrder})
        for(const std::size_t n : {1u, 2u, 3u, 10u, 257u, 5000u})
        {
            // The seed depends on n but not on the order, so both orders are tried on the same
            // points. With n = 1 there are still triangles to check, because the super-triangle
            // has not been removed.
            const Mesh mesh = triangulate(randomPoints(n, 7 + unsigned(n)), order);
            EXPECT_EQ(meshcheck::checkMesh(mesh), "")
                << "n = " << n << ", order " << order;
        }
}

TEST(Triangulation, SecondBatchIsInsertedInShuffledOrderAndStaysValid)
{
    const std::vector<Point> pts = randomPoints(600, 3);
    Mesh mesh(Trilace::InsertionOrder::Automatic, Trilace::ConstraintCrossing::Reject,
              0.0);
    mesh.insertVertices(pts.begin(), pts.begin() + 300, Trilace::getX_V2d<double>,
                        Trilace::getY_V2d<double>);
    // This call starts from a mesh that already holds the super-triangle and 300 points, so it
    // takes a different route from the first call, which starts from an empty mesh.
    mesh.insertVertices(pts.begin() + 300, pts.end(), Trilace::getX_V2d<double>,
                        Trilace::getY_V2d<double>);
    EXPECT_EQ(meshcheck::checkMesh(mesh), "");
}

// The finished triangles are exactly the Delaunay triangles when no four points
// are cocircular: every circumcircle is empty of all other points.
TEST(Triangulation, EveryCircumcircleIsEmptyAgainstBruteForce)
{
    const std::vector<Point> pts = randomPoints(300, 11);
    const Mesh mesh = finalized(pts);
    // These two checks are assertions because the loop below needs them: the sign of incircle
    // means "inside" or "outside" only for a counterclockwise triangle.
    ASSERT_EQ(meshcheck::checkTopology(mesh), "");
    ASSERT_EQ(meshcheck::checkCounterClockwise(mesh), "");
    for(const Trilace::Triangle& t : mesh.triangles)
    {
        // Indexing pts with mesh vertex numbers is valid only because the mesh is finalized;
        // before that the numbers would be three too high.
        const Point &a = pts[t.vertices[0]], &b = pts[t.vertices[1]],
                    &c = pts[t.vertices[2]];
        // incircle is positive when d lies strictly inside the circle through a, b and c. The loop
        // does not skip the triangle's own corners: they give exactly 0, which is why the bound is
        // "at most 0" rather than "below 0".
        for(const Point& d : pts)
            ASSERT_LE(predicates::incircle(a.x, a.y, b.x, b.y, c.x, c.y, d.x, d.y),
                      0.0);
    }
    // Euler: 2n - 2 - h triangles for n points with h on the hull.
    std::size_t hullEdges = 0;
    // An edge on the hull has a triangle on one side only, so it shows up exactly once as an empty
    // neighbor slot. The hull has as many edges as vertices, so this count is h.
    for(const Trilace::Triangle& t : mesh.triangles)
        for(const Trilace::TriangleIndex u : t.neighbors)
            hullEdges += u == Trilace::noTriangle;
    EXPECT_EQ(mesh.triangles.size(), 2 * pts.size() - 2 - hullEdges);
}

TEST(Triangulation, CocircularGridCoversItsHull)
{
    // Each unit square can be split along either diagonal, so the triangles are not unique. The
    // test therefore checks totals that hold for any choice: 144 points with 44 on the boundary
    // give 2 * 144 - 2 - 44 = 242 triangles.
    const Mesh mesh = finalized(gridPoints(12));
    EXPECT_EQ(meshcheck::checkTopology(mesh), "");
    EXPECT_EQ(meshcheck::checkCounterClockwise(mesh), "");
    EXPECT_EQ(meshcheck::checkDelaunay(mesh), "");
    // Exact comparison is justified: a triangle with integer corners has an area that is a
    // multiple of 0.5, so the sum to 11 * 11 has no rounding.
    EXPECT_EQ(totalArea(mesh), 121.0);
    EXPECT_EQ(mesh.triangles.size(), 2u * 11u * 11u);
}

TEST(Triangulation, DegenerateInputsGiveNoTriangles)
{
    // No points, one point, two points and four collinear points. In the last case x and y are the
    // same double in each point, so the points lie exactly on y = x even though 0.1 and 0.3 have
    // no exact binary form.
    const std::vector<std::vector<Point>> inputs = {
        {},
        {Point::make(1, 2)},
        {Point::make(0, 0), Point::make(1, 1)},
        {Point::make(0.1, 0.1), Point::make(0.2, 0.2), Point::make(0.3, 0.3),
         Point::make(0.4, 0.4)},
    };
    for(const std::vector<Point>& pts : inputs)
    {
        // No triangle is left once the super-triangle is gone, yet the input vertices must all
        // survive.
        const Mesh mesh = finalized(pts);
        EXPECT_EQ(mesh.triangles.size(), 0u) << pts.size() << " points";
        EXPECT_EQ(mesh.vertices.size(), pts.size());
    }
}

TEST(Triangulation, NearlyCollinearPointsAreTriangulatedExactly)
{
    // Points on y = x, one nudged by a unit in the last place: a single sliver.
    std::vector<Point> pts;
    for(int i = 0; i < 50; ++i)
        pts.push_back(Point::make(i * 0.1, i * 0.1));
    // Point 25 is (2.5, 2.5), so its y rises by about 4.4e-16. An orientation test in plain
    // rounded arithmetic could take that for zero and call all the points collinear.
    pts[25].y = std::nextafter(pts[25].y, 10.0);
    const Mesh mesh = finalized(pts);
    EXPECT_EQ(meshcheck::checkTopology(mesh), "");
    EXPECT_EQ(meshcheck::checkCounterClockwise(mesh), "");
    EXPECT_GT(mesh.triangles.size(), 0u);
}

TEST(Triangulation, SameInputGivesIdenticalMesh)
{
    const std::vector<Point> pts = randomPoints(3000, 5);
    // Two independent runs must agree in triangle order, corner order and neighbors, not merely in
    // geometry.
    EXPECT_TRUE(sameMesh(finalized(pts), finalized(pts)));
}

TEST(Triangulation, SuperTriangleOfUnitBox)
{
    Mesh mesh;
    // The box starts empty and grows with each enveloped point, here to the unit square with
    // center (0.5, 0.5).
    Trilace::Box2d<double> box = Trilace::Box2d<double>::empty();
    box.envelopPoint(0, 0);
    box.envelopPoint(1, 1);
    mesh.addSuperTriangle(box);
    ASSERT_EQ(mesh.vertices.size(), 3u);
    // The expected triangle is equilateral around (0.5, 0.5) with circumradius 4: the top is at
    // 0.5 + 4 = 4.5, the base at 0.5 - 4 / 2 = -1.5, and the base corners lie 4 * cos(30 degrees)
    // to either side. The values are compared exactly, so even a change in rounding shows up here.
    EXPECT_EQ(mesh.vertices[0].x, 0.5 - 4 * 0.8660254037844386);
    EXPECT_EQ(mesh.vertices[0].y, -1.5);
    EXPECT_EQ(mesh.vertices[1].x, 0.5 + 4 * 0.8660254037844386);
    EXPECT_EQ(mesh.vertices[2].x, 0.5);
    EXPECT_EQ(mesh.vertices[2].y, 4.5);
}

TEST(Triangulation, FarFromOriginSinglePointGrowsSuperTriangle)
{
    // Neighboring doubles near 1e20 are 16384 apart, so a radius of ordinary size would vanish
    // when added to the center and all three corners would fall on the point itself. The radius
    // has to grow until the corners differ from it.
    const Mesh mesh = triangulate({Point::make(1e20, 1e20)});
    EXPECT_LT(mesh.vertices[0].y, 1e20);
    EXPECT_EQ(meshcheck::checkMesh(mesh), "");
}

TEST(Triangulation, FlipsNeverCrossAFixedEdge)
{
    // Square split by the "wrong" diagonal 0-2, then a point near edge 0-2 on
    // the side that would flip it: the fixed diagonal must survive.
    Mesh mesh(Trilace::InsertionOrder::InputOrder, Trilace::ConstraintCrossing::Reject,
              0.0);
    // With input order and the super-triangle in front, these corners become vertices 3, 4, 5 and
    // 6, so the two possible diagonals are 3-5 and 4-6.
    const std::vector<Point> corners = {Point::make(0, 0), Point::make(1, 0),
                                        Point::make(1, 1), Point::make(0, 1)};
    mesh.insertVertices(corners.begin(), corners.end(), Trilace::getX_V2d<double>,
                        Trilace::getY_V2d<double>);
    // Cocircular square: whichever diagonal exists, fix it.
    const Trilace::Edge diagonal = mesh.edgeTriangles(3, 5).first != Trilace::noTriangle
                                       ? Trilace::Edge(3, 5)
                                       : Trilace::Edge(4, 6);
    // The edge is already in the mesh, so marking it as fixed changes no triangle; it only binds
    // the insertions that follow.
    mesh.fixedEdges.insert(diagonal);
    // One point lies just above the center and one just below, so they fall on opposite sides of
    // the diagonal whichever one was fixed.
    const std::vector<Point> extra = {Point::make(0.5, 0.52), Point::make(0.5, 0.48)};
    mesh.insertVertices(extra.begin(), extra.end(), Trilace::getX_V2d<double>,
                        Trilace::getY_V2d<double>);
    EXPECT_EQ(meshcheck::checkTopology(mesh), "");
    EXPECT_EQ(meshcheck::checkCounterClockwise(mesh), "");
    EXPECT_EQ(meshcheck::checkDelaunay(mesh), "");
}

TEST(TriangulationErrors, MessagesNameTheInputVerticesAndTheSite)
{
    // Point 4 repeats point 1. Input order makes point 4 the one that arrives second, which
    // settles which number the message names first.
    const std::vector<Point> pts = {Point::make(0, 0), Point::make(1, 0),
                                    Point::make(0, 1), Point::make(3, 3),
                                    Point::make(1, 0)};
    try
    {
        triangulate(pts, Trilace::InsertionOrder::InputOrder);
        FAIL() << "duplicate accepted";
    }
    catch(const Trilace::DuplicateVertexError& e)
    {
        // The whole text is compared, with the function name and the number after the file name.
        // Changing any of these in the library means changing the expected text here too. The
        // vertex numbers count input points, without the three super-triangle vertices.
        EXPECT_STREQ(e.what(),
                     "Duplicate vertex detected: #4 is a duplicate of #1\n"
                     "in 'walkingSearchTrianglesAt' at Trilace/Triangulation:2018");
    }

    // The breadth-first order numbers vertices by their place while it runs:
    // a duplicate found then is still reported by input numbers, and the
    // vertices are back in input order for whoever reads the report.
    std::vector<Point> many = randomPoints(200, 7);
    // The copy gets index 200, as the 200 random points use 0 to 199.
    many.push_back(many[57]);
    Mesh stopped(Trilace::InsertionOrder::Automatic, Trilace::ConstraintCrossing::Reject,
                 0.0);
    try
    {
        stopped.insertVertices(many.begin(), many.end(), Trilace::getX_V2d<double>,
                               Trilace::getY_V2d<double>);
        FAIL() << "duplicate accepted";
    }
    catch(const Trilace::DuplicateVertexError& e)
    {
        // Which of the two equal points is inserted first depends on the insertion order, so the
        // pair is compared as a set without regard to roles.
        const std::set<Trilace::VertexIndex> pair = {e.duplicate(), e.existing()};
        EXPECT_EQ(pair, (std::set<Trilace::VertexIndex>{57, 200}));
    }
    // The failed call leaves all 201 points stored, plus the three super-triangle vertices. This
    // is an assertion because the loop below indexes that far.
    ASSERT_EQ(stopped.vertices.size(), many.size() + Trilace::nSuperTriangleVertices);
    for(std::size_t i = 0; i < many.size(); ++i)
    {
        const Point& v = stopped.vertices[i + Trilace::nSuperTriangleVertices];
        EXPECT_TRUE(v.x == many[i].x && v.y == many[i].y) << "vertex " << i;
    }

    Mesh mesh = finalized(randomPoints(10, 1));
    // Both messages share this beginning. It ends inside the opening quote, so each check appends
    // the function name and its location.
    const char* finalizedText =
        "Triangulation was finalized with 'erase...' method. Further "
        "modification is not possible.\nin '";
    try
    {
        mesh.insertVertices(pts.begin(), pts.end(), Trilace::getX_V2d<double>,
                            Trilace::getY_V2d<double>);
        FAIL();
    }
    catch(const Trilace::FinalizedError& e)
    {
        EXPECT_EQ(std::string(e.what()),
                  std::string(finalizedText) +
                      "insertVertices' at Trilace/Triangulation:1297");
    }
    try
    {
        // The set is empty, so the refusal comes from the finalized state and not from the
        // triangles asked for.
        mesh.finalizeTriangulation(Trilace::TriangleIndexSet());
        FAIL();
    }
    catch(const Trilace::Error& e)
    {
        EXPECT_EQ(std::string(e.what()),
                  std::string(finalizedText) +
                      "finalizeTriangulation' at Trilace/Triangulation:240");
    }

    // The super-triangle is one triangle and each point inserted strictly inside a triangle or on
    // an inner edge adds two, so three points give 1 + 2 * 3 = 7. Valid indices are 0 to 6, and 7
    // is the first one past the end.
    const Mesh small = triangulate(randomPoints(3, 2));
    const struct
    {
        Trilace::TriangleIndex index;
        const char* text;
    } cases[] = {
        {Trilace::noTriangle, "Attempted reading no-neighbor sentinel value triangle\n"
                              "in 'triangleAt' at Trilace/Triangulation:515"},
        {7, "Triangle index 7 out of range 7\nin 'triangleAt' at "
            "Trilace/Triangulation:515"},
    };
    for(const auto& c : cases)
    {
        try
        {
            // The result is dropped on purpose: only the exception matters.
            small.triangleAt(c.index);
            FAIL();
        }
        catch(const Trilace::Error& e)
        {
            EXPECT_STREQ(e.what(), c.text);
        }
    }
}

TEST(TriangulationErrors, ValueRejectsOnlyTheSentinel)
{
    EXPECT_EQ(Trilace::value(0), 0u);
    // The largest index below the sentinel must still pass, which pins the boundary from both
    // sides.
    EXPECT_EQ(Trilace::value(0xFFFFFFFEu), 0xFFFFFFFEu);
    try
    {
        Trilace::value(0xFFFFFFFFu);
        FAIL();
    }
    catch(const std::exception& e)
    {
        EXPECT_STREQ(
            e.what(),
            "Accessing invalid index\nin 'value' at Trilace/Triangulation:350");
    }
}

TEST(TriangulationErrors, IntersectionAndSplitErrorTexts)
{
    // The location is made by hand, so the function name and number in the texts below come from
    // this call and not from a real insertion.
    const Trilace::SourceLocation at = Trilace::raisedAt("insertEdgeIteration", 640);
    // Edge(2, 0) is printed as (0, 2): an edge puts its smaller vertex first, whichever way it was
    // written.
    EXPECT_STREQ(Trilace::IntersectingConstraintsError(Trilace::Edge(2, 0),
                                                       Trilace::Edge(1, 3), at)
                     .what(),
                 "Intersecting constraint edges detected: (0, 2) intersects (1, 3)\n"
                 "in 'insertEdgeIteration' at Trilace/Triangulation:640");
    EXPECT_STREQ(
        Trilace::InvalidEdgeSplitVertex(Trilace::Edge(2, 7), Trilace::Edge(3, 5),
                                        Trilace::raisedAt("insertEdgeIteration", 659))
            .what(),
        "Intersection of constraint edges (2, 7) and (3, 5) can not be resolved: "
        "computed split vertex is invalid\nin 'insertEdgeIteration' at "
        "Trilace/Triangulation:659");
    // The largest 32-bit value must print as an unsigned number; formatted as signed it would read
    // -1.
    EXPECT_STREQ(Trilace::DuplicateVertexError(4294967295u, 0, at).what(),
                 "Duplicate vertex detected: #4294967295 is a duplicate of #0\n"
                 "in 'insertEdgeIteration' at Trilace/Triangulation:640");
}

// The breadth-first order gives its queue's and its records' memory back as
// it goes (2 MB at a time, so only past a few hundred thousand points); a
// value read after its release would read as zero. The Delaunay triangles of
// points in general position are unique, so insertion in input order must
// give the same ones.
TEST(Triangulation, BreadthFirstOrderGivesTheDelaunayTrianglesOfLargeInputs)
{
    // Brings a mesh into a form that does not depend on how it was built, so that two meshes with
    // the same triangles compare equal.
    const auto sortedCorners = [](const Mesh& mesh)
    {
        std::vector<std::array<Trilace::VertexIndex, 3>> corners;
        for(const Trilace::Triangle& t : mesh.triangles)
        {
            std::array<Trilace::VertexIndex, 3> c = {t.vertices[0], t.vertices[1],
                                                     t.vertices[2]};
            // Rotates the smallest index to the front, for example (7, 2, 5) to (2, 5, 7).
            // Rotation keeps the direction of the corners, whereas sorting the three would make a
            // clockwise triangle look like its counterclockwise twin.
            std::rotate(c.begin(), std::min_element(c.begin(), c.end()), c.end());
            corners.push_back(c);
        }
        // The position of a triangle in the mesh depends on the insertion order, so the list has
        // to be sorted before comparing.
        std::sort(corners.begin(), corners.end());
        return corners;
    };
    const std::vector<Point> pts = randomPoints(300000, 11);
    Mesh breadthFirst = triangulate(pts);
    Mesh inputOrder = triangulate(pts, Trilace::InsertionOrder::InputOrder);
    // Both meshes are finalized first, so that vertex numbers are input numbers in each and
    // super-triangle triangles, which are not part of the unique result, are gone.
    breadthFirst.finalizeTriangulation(breadthFirst.collectSuperTriangle());
    inputOrder.finalizeTriangulation(inputOrder.collectSuperTriangle());
    EXPECT_TRUE(sortedCorners(breadthFirst) == sortedCorners(inputOrder));
}

TEST(Triangulation, DrainingQueueIsFirstInFirstOutAlsoPastItsRoom)
{
    // Room for fewer values than are pushed: the queue grows; and many
    // megabytes of values, released from the front as they are popped. The
    // value behind the front is the next one popped, whenever it is queued.
    for(const std::size_t room : {std::size_t(3), std::size_t(3000000)})
    {
        // Each run pushes 2000 * 1500 = 3,000,000 values, about 24 MB. The larger room equals that
        // number and the smaller one is exceeded within the first round.
        Trilace::detail::DrainingQueue<std::uint64_t> queue(room);
        // The counters are also the values: the k-th value pushed is k, so the k-th value popped
        // must be k, and pushed - popped is the number still queued.
        std::uint64_t pushed = 0, popped = 0;
        for(int round = 0; round < 2000; ++round)
        {
            for(int k = 0; k < 1500; ++k)
                queue.push(pushed++);
            // Popping 1000 of every 1500 leaves 500 more in the queue after each round, so pushes
            // and pops interleave while it grows to 1,000,000 values.
            for(int k = 0; k < 1000; ++k)
            {
                const std::uint64_t* second = queue.behindFront(1);
                // behindFront(1) gives null when fewer than two values are queued. In this loop at
                // least 501 remain after each pop, so null is first met in the drain below.
                ASSERT_EQ(second != nullptr, pushed - popped >= 2);
                if(second)
                {
                    ASSERT_EQ(*second, popped + 1);
                }
                ASSERT_EQ(queue.pop(), popped++);
            }
        }
        // Empties the million values left over, down to the last one, where there is nothing
        // behind the front.
        while(!queue.empty())
        {
            const std::uint64_t* second = queue.behindFront(1);
            ASSERT_EQ(second != nullptr, pushed - popped >= 2);
            ASSERT_EQ(queue.pop(), popped++);
        }
        EXPECT_EQ(popped, pushed);
    }
}
