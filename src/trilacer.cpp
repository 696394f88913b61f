// The R interface: the triangulate driver, and (below) the triangle grid with
// the point-location and interpolation routines.
#include "Trilace/Pipeline.h"

#include <cpp11.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{

typedef Trilace::Triangulation<double> Mesh;
typedef Trilace::V2d<double> Point;

// Beyond this magnitude the in-circle determinant (fourth degree in the
// coordinates, super-triangle included) could overflow and lose exactness.
const double maxCoordinateMagnitude = 1e75;
// Below this magnitude (zero excepted) it could underflow: products of
// coordinate differences would round to zero or lose bits, and the mesh would
// come out wrong (clockwise or missing triangles). Coordinates that are 0 or
// at least this large are multiples of the spacing of doubles near 1e-60
// (2^-252), and so are their differences; products of up to four of them
// (the in-circle degree) are multiples of 2^-1008, still normal doubles.
const double minCoordinateMagnitude = 1e-60;

// ---- argument checks ------------------------------------------------------
// The routine is reachable from R with any vectors, so nothing is read before
// its length and values are known to be usable.

std::string position(const R_xlen_t i)
{
    return std::to_string(static_cast<long long>(i) + 1);
}

void checkAtLeastAsLong(const R_xlen_t shortLength, const R_xlen_t needed,
                        const char* shortName, const char* longName)
{
    if(shortLength < needed)
        throw std::invalid_argument(std::string("'") + shortName + "' has " +
                                    std::to_string(shortLength) + " elements but '" +
                                    longName + "' has " + std::to_string(needed) +
                                    "; they must have the same length");
}

void checkCoordinates(const cpp11::doubles& values, const R_xlen_t n, const char* name)
{
    for(R_xlen_t i = 0; i < n; ++i)
    {
        const double v = values[i];
        if(!std::isfinite(v))
            throw std::invalid_argument(
                std::string("'") + name + "' must be finite, but element " +
                position(i) + " is " +
                (ISNA(v) ? "NA" : (std::isnan(v) ? "NaN" : (v > 0 ? "Inf" : "-Inf"))));
        if(std::fabs(v) > maxCoordinateMagnitude)
            throw std::invalid_argument(std::string("'") + name + "' element " +
                                        position(i) +
                                        " is too large in magnitude to be triangulated "
                                        "exactly (the limit is 1e75)");
        if(v != 0 && std::fabs(v) < minCoordinateMagnitude)
            throw std::invalid_argument(std::string("'") + name + "' element " +
                                        position(i) +
                                        " is too small in magnitude to be triangulated "
                                        "exactly (nonzero coordinates must be at least "
                                        "1e-60)");
    }
}

void checkEndpoints(const cpp11::integers& ends, const R_xlen_t m, const R_xlen_t n,
                    const char* name)
{
    for(R_xlen_t i = 0; i < m; ++i)
    {
        const int v = ends[i];
        if(v == NA_INTEGER)
            throw std::invalid_argument(std::string("'") + name + "' element " +
                                        position(i) +
                                        " is NA; edge endpoints must be point indices");
        if(v < 0 || v >= n)
            throw std::invalid_argument(std::string("'") + name + "' element " +
                                        position(i) + " is " + std::to_string(v) +
                                        ", outside the 0-based point indices 0 to " +
                                        std::to_string(static_cast<long long>(n) - 1));
    }
}

// Delaunay refinement is sure to end only for smallest angles up to about 30
// degrees; above that an unlimited pass may add vertices until memory runs out
// (at 60 degrees and more it can never succeed). Such a pass needs a budget.
const double maxGuaranteedAngle = 30;

void checkAngleTermination(const double minAngle, const int maxNewVertices)
{
    if(minAngle > maxGuaranteedAngle && maxNewVertices < 0)
    {
        char angle[32];
        std::snprintf(angle, sizeof angle, "%g", minAngle);
        throw std::invalid_argument(
            std::string("'minAngle' = ") + angle +
            " degrees needs a vertex budget: refinement is sure to end only for "
            "smallest angles up to 30 degrees, so give 'maxNewVertices' >= 0");
    }
}

// ---- pipeline helpers -----------------------------------------------------

std::vector<Point> readPoints(const cpp11::doubles& x, const cpp11::doubles& y,
                              const R_xlen_t n)
{
    std::vector<Point> points;
    points.reserve(static_cast<std::size_t>(n));
    for(R_xlen_t i = 0; i < n; ++i)
        points.push_back(Point::make(x[i], y[i]));
    return points;
}

Trilace::EdgeVec readEdges(const cpp11::integers& from, const cpp11::integers& to,
                           const R_xlen_t m)
{
    Trilace::EdgeVec edges;
    edges.reserve(static_cast<std::size_t>(m));
    for(R_xlen_t i = 0; i < m; ++i)
        edges.push_back(Trilace::Edge(static_cast<Trilace::VertexIndex>(from[i]),
                                      static_cast<Trilace::VertexIndex>(to[i])));
    return edges;
}

/// The most triangles a result can hold: R indexes matrix rows with int.
const double maxResultTriangles = 2147483647.0;

/// Refuses an area bound that no result could meet. Every kept triangle ends
/// no larger than maxArea, so at least keptArea / maxArea of them are needed;
/// past R's row limit the pass would only run until memory is gone. A vertex
/// budget that stops the pass early (about two triangles per vertex) is fine.
void checkAreaPassFits(const Trilace::Pipeline& p)
{
    const Mesh& mesh = p.mesh;
    const double maxArea = p.input.maxArea;
    if(!(maxArea > 0)) return;
    const double budget = p.input.maxNewVertices < 0
                              ? double(Trilace::detail::unlimitedBudget)
                              : double(p.input.maxNewVertices);
    double keptArea = 0;
    for(Trilace::TriangleIndex iT = 0; iT < mesh.triangles.size(); ++iT)
    {
        const Trilace::Triangle& t = mesh.triangles[iT];
        if(Trilace::detail::hasSuperTriangleCorner(t) || p.removed.count(iT)) continue;
        keptArea += std::abs(Trilace::detail::doubleSignedArea(
                        mesh.vertices[t.vertices[0]], mesh.vertices[t.vertices[1]],
                        mesh.vertices[t.vertices[2]])) /
                    2;
    }
    const double needed = keptArea / maxArea;
    const double reachable = mesh.triangles.size() + 2.0 * budget;
    if(std::min(needed, reachable) <= maxResultTriangles) return;
    char text[256];
    std::snprintf(
        text, sizeof text,
        "'maxArea' = %g is too small for the domain's area of %g: it needs at "
        "least %.3g triangles, more than a result can hold (%.0f). Use a "
        "larger 'maxArea' or limit the vertices with 'maxNewVertices'",
        maxArea, keptArea, needed, maxResultTriangles);
    throw std::invalid_argument(text);
}

cpp11::writable::integers unrefinedCounts(const Trilace::Unrefined& u)
{
    const std::uint64_t counts[6] = {u.shortEdgeTriangles,   u.circumcenterOutside,
                                     u.circumcenterOnVertex, u.sharpFixedCorner,
                                     u.shortEdges,           u.splitVertexInvalid};
    cpp11::writable::integers out(6);
    for(int i = 0; i < 6; ++i)
        out[i] = static_cast<int>(static_cast<std::uint32_t>(counts[i]));
    out.names() = {"shortEdgeTriangles", "circumcenterOutside", "circumcenterOnVertex",
                   "sharpFixedCorner",   "shortEdges",          "splitVertexInvalid"};
    return out;
}

cpp11::writable::doubles_matrix<> vertexMatrix(const Mesh& mesh)
{
    const int nV = static_cast<int>(mesh.vertices.size());
    cpp11::writable::doubles_matrix<> P(nV, 2);
    double* data = REAL(P.data());
    for(int i = 0; i < nV; ++i)
    {
        data[i] = mesh.vertices[i].x;
        data[i + nV] = mesh.vertices[i].y;
    }
    return P;
}

/// 1-based corners, each row counter-clockwise by the exact orientation test.
/// (The engine's triangles already are; a plain cross product would round
/// the wrong way for thin triangles far from the origin and turn correct
/// rows clockwise.)
cpp11::writable::integers_matrix<> triangleMatrix(const Mesh& mesh)
{
    const int nT = static_cast<int>(mesh.triangles.size());
    const std::size_t nV = mesh.vertices.size();
    cpp11::writable::integers_matrix<> T(nT, 3);
    int* data = INTEGER(T.data());
    for(int j = 0; j < nT; ++j)
    {
        const Trilace::Triangle& t = mesh.triangles[j];
        Trilace::VertexIndex a = t.vertices[0], b = t.vertices[1], c = t.vertices[2];
        // Finalisation must have removed every triangle touching the
        // super-triangle; never hand R a corner outside P.
        if(a >= nV || b >= nV || c >= nV)
            throw std::logic_error("internal error: a triangle corner lies outside the "
                                   "vertex matrix after finalisation");
        const Point& pa = mesh.vertices[a];
        const Point& pb = mesh.vertices[b];
        const Point& pc = mesh.vertices[c];
        if(predicates::orient2d(pa.x, pa.y, pb.x, pb.y, pc.x, pc.y) < 0)
            std::swap(b, c);
        data[j] = static_cast<int>(a) + 1;
        data[j + nT] = static_cast<int>(b) + 1;
        data[j + 2 * nT] = static_cast<int>(c) + 1;
    }
    return T;
}

cpp11::writable::integers_matrix<> fixedEdgeMatrix(const Mesh& mesh)
{
    const int nS = static_cast<int>(mesh.fixedEdges.size());
    cpp11::writable::integers_matrix<> S(nS, 2);
    int* data = INTEGER(S.data());
    int i = 0;
    for(const Trilace::Edge& e : mesh.fixedEdges)
    {
        data[i] = static_cast<int>(e.v1()) + 1;
        data[i + nS] = static_cast<int>(e.v2()) + 1;
        ++i;
    }
    return S;
}

cpp11::writable::integers toIntegers(const std::vector<int>& values)
{
    cpp11::writable::integers out(static_cast<R_xlen_t>(values.size()));
    for(std::size_t i = 0; i < values.size(); ++i)
        out[static_cast<R_xlen_t>(i)] = values[i];
    return out;
}

/// For every row of S, the input edges it stems from and whether it runs the
/// same way as each of them.
cpp11::writable::list edgeSources(const Mesh& mesh,
                                  const Trilace::InputEdgeIndices& inputEdgeIndices,
                                  const cpp11::integers& edgeFrom,
                                  const cpp11::integers& edgeTo,
                                  const Trilace::DuplicatesInfo& duplicates)
{
    std::vector<int> edgeRow, segment, forward;
    int row = 1;
    for(const Trilace::Edge& f : mesh.fixedEdges)
    {
        Trilace::EdgeVec origins;
        const auto found = mesh.pieceOrigins.find(f);
        if(found != mesh.pieceOrigins.end()) origins = found->second;
        bool listed = false;
        for(const Trilace::Edge& g : origins)
            listed = listed || g == f;
        if(!listed && inputEdgeIndices.count(f)) origins.push_back(f);
        const Point& a = mesh.vertices[f.v1()];
        const Point& b = mesh.vertices[f.v2()];
        const double dx = b.x - a.x, dy = b.y - a.y;
        for(const Trilace::Edge& g : origins)
        {
            const auto positions = inputEdgeIndices.find(g);
            if(positions == inputEdgeIndices.end()) continue;
            for(const std::uint32_t k : positions->second)
            {
                const Point& p =
                    mesh.vertices[duplicates
                                      .mapping[edgeFrom[static_cast<R_xlen_t>(k)]]];
                const Point& q =
                    mesh.vertices[duplicates.mapping[edgeTo[static_cast<R_xlen_t>(k)]]];
                const double dot = (q.x - p.x) * dx + (q.y - p.y) * dy;
                edgeRow.push_back(row);
                segment.push_back(static_cast<int>(k) + 1);
                forward.push_back(dot > 0 ? 1 : 0);
            }
        }
        ++row;
    }
    cpp11::writable::logicals forwardOut(static_cast<R_xlen_t>(forward.size()));
    for(std::size_t i = 0; i < forward.size(); ++i)
        forwardOut[static_cast<R_xlen_t>(i)] = forward[i] ? TRUE : FALSE;
    using namespace cpp11::literals;
    return cpp11::writable::list({"edge"_nm = toIntegers(edgeRow),
                                  "segment"_nm = toIntegers(segment),
                                  "forward"_nm = forwardOut});
}

} // namespace

[[cpp11::register]] cpp11::writable::list trilace_triangulate_cpp(
    cpp11::doubles vertexX, cpp11::doubles vertexY, cpp11::integers edgeFrom,
    cpp11::integers edgeTo, double maxArea, double minAngle, int maxNewVertices,
    double minEdgeLength, bool conforming, int eraseMode, int crossingMode,
    bool angleFirst, bool withDistinctDepth, bool withEdgeSources, cpp11::doubles holeX,
    cpp11::doubles holeY)
{
    const R_xlen_t n = vertexX.size();
    const R_xlen_t m = edgeFrom.size();
    const R_xlen_t k = holeX.size();
    checkAtLeastAsLong(vertexY.size(), n, "vertexY", "vertexX");
    checkAtLeastAsLong(edgeTo.size(), m, "edgeTo", "edgeFrom");
    checkAtLeastAsLong(holeY.size(), k, "holeY", "holeX");
    if(n >= R_xlen_t(0xFFFFFFFFu - 3) / 2)
        throw std::invalid_argument("too many points for 32-bit triangle indices");
    checkCoordinates(vertexX, n, "vertexX");
    checkCoordinates(vertexY, n, "vertexY");
    checkCoordinates(holeX, k, "holeX");
    checkCoordinates(holeY, k, "holeY");
    checkEndpoints(edgeFrom, m, n, "edgeFrom");
    checkEndpoints(edgeTo, m, n, "edgeTo");
    checkAngleTermination(minAngle, maxNewVertices);

    Trilace::PipelineInput input;
    input.points = readPoints(vertexX, vertexY, n);
    input.edges = readEdges(edgeFrom, edgeTo, m);
    input.holes = readPoints(holeX, holeY, k);
    input.maxArea = maxArea;
    input.minAngle = minAngle;
    input.maxNewVertices = maxNewVertices;
    input.minEdgeLength = minEdgeLength;
    input.conforming = conforming;
    input.eraseMode = eraseMode;
    input.crossingMode = crossingMode;
    input.angleFirst = angleFirst;
    input.withEdgeSources = withEdgeSources;
    input.withDistinctDepth = withDistinctDepth;
    Trilace::Pipeline pipeline(std::move(input));
    // Long refinements stay interruptible: an interrupt unwinds through the
    // engine as an exception (everything it holds is in containers).
    pipeline.mesh.progressCallback = [] { cpp11::check_user_interrupt(); };

    pipeline.triangulatePoints();
    pipeline.insertConstraints();
    pipeline.chooseRemovedTriangles();
    checkAreaPassFits(pipeline);
    pipeline.refine();
    pipeline.finalize();

    const Mesh& mesh = pipeline.mesh;
    const Trilace::DuplicatesInfo& duplicates = pipeline.duplicates;
    cpp11::writable::list unrefinedByPass(static_cast<R_xlen_t>(0));
    for(const Trilace::RefinementPass& pass : pipeline.passes)
        unrefinedByPass.push_back(cpp11::named_arg(pass.name) =
                                      unrefinedCounts(pass.unrefined));

    cpp11::writable::integers inputMap(n);
    for(R_xlen_t i = 0; i < n; ++i)
        inputMap[i] =
            static_cast<int>(duplicates.mapping[static_cast<std::size_t>(i)]) + 1;

    using namespace cpp11::literals;
    cpp11::writable::list result(
        {"P"_nm = vertexMatrix(mesh), "T"_nm = triangleMatrix(mesh),
         "S"_nm = fixedEdgeMatrix(mesh), "depth"_nm = toIntegers(pipeline.keptDepths),
         "n_input"_nm = cpp11::as_sexp(static_cast<int>(pipeline.points.size())),
         "n_crossing"_nm = cpp11::as_sexp(static_cast<int>(pipeline.nCrossing)),
         "input_map"_nm = inputMap, "unrefined"_nm = unrefinedByPass});
    if(withDistinctDepth)
        result.push_back("depth_distinct"_nm = toIntegers(pipeline.keptDistinctDepths));
    if(withEdgeSources)
        result.push_back("edge_sources"_nm =
                             edgeSources(mesh, pipeline.inputEdgeIndices, edgeFrom,
                                         edgeTo, duplicates));
    return result;
}

// ---- triangle grid and queries ----
// Point location and interpolation work on a mesh that R hands back: the
// vertex matrix P and the 1-based triangle matrix T. They do not use the
// engine, only a uniform grid over the triangles and the robust orientation
// predicate.

namespace trilacer
{

namespace
{

std::string matrixPosition(const char* name, const R_xlen_t row, const int column)
{
    return std::string("'") + name + "'[" +
           std::to_string(static_cast<long long>(row) + 1) + ", " +
           std::to_string(column + 1) + "]";
}

void checkColumnCount(const int rows, const int columns, const int needed,
                      const char* name, const char* what)
{
    // A matrix without rows has nothing to read, whatever its width.
    if(rows > 0 && columns < needed)
        throw std::invalid_argument(std::string("'") + name + "' must have at least " +
                                    std::to_string(needed) + " columns (" + what +
                                    ") but has " + std::to_string(columns));
}

/// Refuses a mesh the grid could not read: too few columns, or a corner that
/// is NA or not a row of meshPoints.
void checkMesh(const cpp11::doubles_matrix<>& meshPoints,
               const cpp11::integers_matrix<>& meshTriangles)
{
    const int n = meshPoints.nrow();
    const R_xlen_t m = meshTriangles.nrow();
    checkColumnCount(n, meshPoints.ncol(), 2, "meshPoints", "x and y");
    checkColumnCount(m, meshTriangles.ncol(), 3, "meshTriangles",
                     "the rows of the three corners");
    const cpp11::integers corners(meshTriangles.data());
    for(int column = 0; column < 3 && m > 0; ++column)
        for(R_xlen_t row = 0; row < m; ++row)
        {
            const int v = corners[row + column * m];
            if(v == NA_INTEGER)
                throw std::invalid_argument(
                    matrixPosition("meshTriangles", row, column) +
                    " is NA; corners must be rows of 'meshPoints'");
            if(v < 1 || v > n)
                throw std::invalid_argument(
                    matrixPosition("meshTriangles", row, column) + " is " +
                    std::to_string(v) + ", not a row of 'meshPoints' (1 to " +
                    std::to_string(n) + ")");
        }
}

void checkQueryLengths(const cpp11::doubles& queryX, const cpp11::doubles& queryY)
{
    if(queryY.size() < queryX.size())
        throw std::invalid_argument(
            "'queryY' has " + std::to_string(static_cast<long long>(queryY.size())) +
            " elements but 'queryX' has " +
            std::to_string(static_cast<long long>(queryX.size())) +
            "; every query point needs both coordinates");
}

/// Read access to a column-major R matrix with 64-bit offsets.
template <typename Vector>
class Columns
{
public:
    template <typename Matrix>
    explicit Columns(const Matrix& matrix)
        : data(matrix.data()), rows(matrix.nrow()), columns(matrix.ncol())
    {
    }

    int rowCount() const { return static_cast<int>(rows); }
    int columnCount() const { return columns; }
    auto operator()(const int row, const int column) const
    {
        return data[row + column * rows];
    }

private:
    Vector data;
    R_xlen_t rows;
    int columns;
};

typedef Columns<cpp11::doubles> DoubleColumns;
typedef Columns<cpp11::integers> IntegerColumns;

} // namespace

/// A triangle's three corners in stored order: their 0-based vertex rows and
/// coordinates, in one cache line.
struct alignas(64) TriangleCorners
{
    double x[3];
    double y[3];
    int vertex[3];
};

/// Uniform bucket grid over a mesh's triangles, in compressed form: about one
/// square cell per triangle; every triangle is listed in each cell that its
/// bounding box overlaps, and each cell's list is a run of one flat array.
///
///        column i along x, row j along y, cell k = i * n_c + j
///   y    +-----+-----+-----+
///   ^    |  2  |  5  |  8  |     triangles of cell k:
///   |    +-----+-----+-----+       cellTriangles[cellStart[k] ..
///   |    |  1  |  4  |  7  |                     cellStart[k + 1])
///   |    +-----+-----+-----+
///   |    |  0  |  3  |  6  |
///  origin+-----+-----+-----+--> x
///
/// Each triangle's corners are kept together in one record, so a candidate
/// costs one memory access; its bounding box is taken from them when it is
/// needed rather than stored.
class TriangleGrid
{
public:
    /// The mesh must have passed checkMesh.
    TriangleGrid(const cpp11::doubles_matrix<>& meshPoints,
                 const cpp11::integers_matrix<>& meshTriangles)
    {
        const DoubleColumns points(meshPoints);
        const Extent extent = coverVertices(points);
        const int m = meshTriangles.nrow();
        cellsPerSide = sideForTriangleCount(m);
        cellWidth = cellSize(extent.width, cellsPerSide);
        cellHeight = cellSize(extent.height, cellsPerSide);
        gatherCorners(points, IntegerColumns(meshTriangles));
        bucketTriangles();
    }

    int cellCount() const { return cellsPerSide * cellsPerSide; }

    /// Cell of (x, y); points off the grid fall into the nearest border cell.
    int cellOf(const double x, const double y) const
    {
        return columnOf(x) * cellsPerSide + rowOf(y);
    }

    /// The candidates of a cell, in increasing triangle number.
    const std::int32_t* candidatesBegin(const int cell) const
    {
        return cellTriangles.data() + cellStart[cell];
    }

    const std::int32_t* candidatesEnd(const int cell) const
    {
        return cellTriangles.data() + cellStart[cell + 1];
    }

    const TriangleCorners& cornersOf(const int t) const { return triangles[t]; }

    /// True when (x, y) lies outside triangle t's box widened by `tolerance`;
    /// the box boundary itself counts as inside. (Bitwise `|`: one branch
    /// instead of four hard-to-predict ones.)
    bool boxMisses(const int t, const double x, const double y,
                   const double tolerance) const
    {
        const TriangleCorners& c = triangles[t];
        return (min3(c.x) - tolerance > x) | (x > max3(c.x) + tolerance) |
               (min3(c.y) - tolerance > y) | (y > max3(c.y) + tolerance);
    }

private:
    struct Extent
    {
        double width, height;
    };

    struct CellRange
    {
        int i0, i1, j0, j1;
    };

    static int sideForTriangleCount(const int m)
    {
        const int side =
            static_cast<int>(std::sqrt(static_cast<double>(m > 1 ? m : 1)));
        return side > 1 ? side : 1;
    }

    static double cellSize(const double extent, const int side)
    {
        // A zero or NaN extent (one vertex, a vertical line) gives unit cells.
        return extent > 0 ? extent / side : 1.0;
    }

    static double min3(const double (&v)[3])
    {
        const double ab = v[1] < v[0] ? v[1] : v[0];
        return v[2] < ab ? v[2] : ab;
    }

    static double max3(const double (&v)[3])
    {
        const double ab = v[1] > v[0] ? v[1] : v[0];
        return v[2] > ab ? v[2] : ab;
    }

    /// floor((v - origin) / size) clamped to 0 .. n_c - 1. The clamping is
    /// done on the double, before any conversion: NaN, infinities and huge
    /// values have no int, and NaN (as a negative index would) lands in 0.
    int indexOf(const double v, const double origin, const double size) const
    {
        const double f = std::floor((v - origin) / size);
        if(!(f >= 0)) return 0;
        if(f >= cellsPerSide - 1) return cellsPerSide - 1;
        return static_cast<int>(f);
    }

    int columnOf(const double x) const { return indexOf(x, originX, cellWidth); }
    int rowOf(const double y) const { return indexOf(y, originY, cellHeight); }

    /// Sets the origin to the vertices' lower left corner; every vertex
    /// counts, used by a triangle or not.
    Extent coverVertices(const DoubleColumns& points)
    {
        originX = originY = HUGE_VAL;
        double maxX = -HUGE_VAL, maxY = -HUGE_VAL;
        for(int v = 0; v < points.rowCount(); ++v)
        {
            const double x = points(v, 0), y = points(v, 1);
            originX = x < originX ? x : originX;
            originY = y < originY ? y : originY;
            maxX = x > maxX ? x : maxX;
            maxY = y > maxY ? y : maxY;
        }
        return {maxX - originX, maxY - originY};
    }

    void gatherCorners(const DoubleColumns& points, const IntegerColumns& corners)
    {
        // Appending, not resizing: each record is written once.
        triangles.reserve(corners.rowCount());
        for(int t = 0; t < corners.rowCount(); ++t)
        {
            TriangleCorners c;
            for(int i = 0; i < 3; ++i)
            {
                c.vertex[i] = corners(t, i) - 1;
                c.x[i] = points(c.vertex[i], 0);
                c.y[i] = points(c.vertex[i], 1);
            }
            triangles.push_back(c);
        }
    }

    CellRange cellRangeOf(const int t) const
    {
        const TriangleCorners& c = triangles[t];
        return {columnOf(min3(c.x)), columnOf(max3(c.x)), rowOf(min3(c.y)),
                rowOf(max3(c.y))};
    }

    /// Counting pass, prefix sums, filling pass: two sweeps over the
    /// triangles and no allocation per cell. Triangles go in increasing order,
    /// so every cell lists its candidates in increasing triangle number.
    void bucketTriangles()
    {
        const int n = cellsPerSide;
        const int m = static_cast<int>(triangles.size());
        cellStart.assign(static_cast<std::size_t>(n) * n + 1, 0);
        checkPairCount();
        for(int t = 0; t < m; ++t)
        {
            const CellRange r = cellRangeOf(t);
            for(int i = r.i0; i <= r.i1; ++i)
                for(int j = r.j0; j <= r.j1; ++j)
                    ++cellStart[i * n + j + 1];
        }
        for(std::size_t k = 1; k < cellStart.size(); ++k)
            cellStart[k] += cellStart[k - 1];
        cellTriangles.resize(cellStart.back());
        std::vector<std::int32_t> cursor(cellStart.begin(), cellStart.end() - 1);
        for(int t = 0; t < m; ++t)
        {
            const CellRange r = cellRangeOf(t);
            for(int i = r.i0; i <= r.i1; ++i)
                for(int j = r.j0; j <= r.j1; ++j)
                    cellTriangles[cursor[i * n + j]++] = t;
        }
    }

    /// The offsets are 32-bit: refuse a mesh whose boxes overlap more
    /// (triangle, cell) pairs than they can count, instead of wrapping around.
    void checkPairCount() const
    {
        const long long limit = 2147483647LL;
        long long pairs = 0;
        for(int t = 0; t < static_cast<int>(triangles.size()); ++t)
        {
            const CellRange r = cellRangeOf(t);
            const long long columns = r.i1 - r.i0 + 1, rows = r.j1 - r.j0 + 1;
            if(columns > 0 && rows > 0) pairs += columns * rows;
            if(pairs > limit)
                throw std::length_error(
                    "the triangles' bounding boxes overlap more than 2147483647 "
                    "(triangle, cell) pairs of the location grid; the mesh has too "
                    "many large overlapping triangles");
        }
    }

    double originX;
    double originY;
    double cellWidth;
    double cellHeight;
    int cellsPerSide;
    std::vector<std::int32_t> cellStart;
    std::vector<std::int32_t> cellTriangles;
    std::vector<TriangleCorners> triangles;
};

namespace
{

struct QueryPoint
{
    double x, y;
    R_xlen_t index;
};

/// The query points without a NaN coordinate, grouped by grid cell (a
/// counting sort that keeps input order within a cell). Answering them cell
/// by cell keeps a cell's candidates in cache from one query to the next;
/// each answer depends on its point alone, so nothing else changes.
std::vector<QueryPoint> queriesByCell(const TriangleGrid& grid,
                                      const cpp11::doubles& queryX,
                                      const cpp11::doubles& queryY)
{
    const R_xlen_t q = queryX.size();
    const auto cellOfQuery = [&](const double x, const double y)
    { return std::isnan(x) || std::isnan(y) ? -1 : grid.cellOf(x, y); };
    // start[c + 1] counts cell c's points; start[0] the NaN points, which
    // get no slot.
    std::vector<R_xlen_t> start(static_cast<std::size_t>(grid.cellCount()) + 1, 0);
    for(R_xlen_t k = 0; k < q; ++k)
        ++start[cellOfQuery(queryX[k], queryY[k]) + 1];
    start[0] = 0;
    for(std::size_t k = 1; k < start.size(); ++k)
        start[k] += start[k - 1];
    std::vector<QueryPoint> sorted(start.back());
    for(R_xlen_t k = 0; k < q; ++k)
    {
        const double x = queryX[k], y = queryY[k];
        const int cell = cellOfQuery(x, y);
        if(cell >= 0) sorted[start[cell]++] = {x, y, k};
    }
    return sorted;
}

/// Sign (-1, 0, +1) of each triangle's orientation as stored; 0 marks a
/// triangle with collinear corners, which can contain nothing.
std::vector<signed char> triangleSigns(const TriangleGrid& grid, const int m)
{
    std::vector<signed char> signs(m);
    for(int t = 0; t < m; ++t)
    {
        const TriangleCorners& c = grid.cornersOf(t);
        const double o =
            predicates::orient2d(c.x[0], c.y[0], c.x[1], c.y[1], c.x[2], c.y[2]);
        signs[t] = o > 0 ? 1 : (o < 0 ? -1 : 0);
    }
    return signs;
}

/// Closed, exact containment: every edge, seen from the point, turns the way
/// the triangle does (or the point is on it).
bool triangleHolds(const TriangleCorners& c, const double sign, const double x,
                   const double y)
{
    return sign * predicates::orient2d(c.x[0], c.y[0], c.x[1], c.y[1], x, y) >= 0 &&
           sign * predicates::orient2d(c.x[1], c.y[1], c.x[2], c.y[2], x, y) >= 0 &&
           sign * predicates::orient2d(c.x[2], c.y[2], c.x[0], c.y[0], x, y) >= 0;
}

/// 1-based row of the lowest-numbered triangle holding (x, y), or NA.
int locatePoint(const TriangleGrid& grid, const std::vector<signed char>& signs,
                const double x, const double y)
{
    const int cell = grid.cellOf(x, y);
    for(const std::int32_t* it = grid.candidatesBegin(cell);
        it != grid.candidatesEnd(cell); ++it)
    {
        const int t = *it;
        if(grid.boxMisses(t, x, y, 0.0) || signs[t] == 0) continue;
        if(triangleHolds(grid.cornersOf(t), signs[t], x, y)) return t + 1;
    }
    return NA_INTEGER;
}

// Absolute slack of the interpolation's box and barycentric tests, so that a
// point a rounding error outside the mesh is still interpolated.
const double interpolationTolerance = 1e-9;

struct Barycentric
{
    int triangle;
    double la, lb, lc;
};

/// Barycentric coordinates of (x, y) in the first candidate triangle that
/// holds it within the tolerance; false when none does. Triangles with
/// collinear corners (d = 0) never hold anything.
bool findBarycentric(const TriangleGrid& grid, const double x, const double y,
                     Barycentric& out)
{
    const double eps = interpolationTolerance;
    const int cell = grid.cellOf(x, y);
    for(const std::int32_t* it = grid.candidatesBegin(cell);
        it != grid.candidatesEnd(cell); ++it)
    {
        const int t = *it;
        if(grid.boxMisses(t, x, y, eps)) continue;
        const TriangleCorners& c = grid.cornersOf(t);
        const double ax = c.x[0], ay = c.y[0], bx = c.x[1], by = c.y[1];
        const double cx = c.x[2], cy = c.y[2];
        const double d = (by - cy) * (ax - cx) + (cx - bx) * (ay - cy);
        if(d == 0) continue;
        const double la = ((by - cy) * (x - cx) + (cx - bx) * (y - cy)) / d;
        if(la < -eps) continue;
        const double lb = ((cy - ay) * (x - cx) + (ax - cx) * (y - cy)) / d;
        if(lb < -eps) continue;
        const double lc = (1 - la) - lb;
        if(lc < -eps) continue;
        out = {t, la, lb, lc};
        return true;
    }
    return false;
}

/// The vertices' coordinates in two contiguous arrays, for the scan that
/// serves the query points no triangle holds.
class NearestVertex
{
public:
    explicit NearestVertex(const DoubleColumns& points)
    {
        xs.reserve(points.rowCount());
        ys.reserve(points.rowCount());
        for(int v = 0; v < points.rowCount(); ++v)
        {
            xs.push_back(points(v, 0));
            ys.push_back(points(v, 1));
        }
    }

    /// Row of the vertex nearest to (x, y); the lowest row wins ties, and row
    /// 0 stands in when no distance is finite.
    int of(const double x, const double y) const
    {
        int best = 0;
        double bestDistance = HUGE_VAL;
        for(std::size_t v = 0; v < xs.size(); ++v)
        {
            const double dx = xs[v] - x, dy = ys[v] - y;
            const double distance = dx * dx + dy * dy;
            if(distance < bestDistance)
            {
                best = static_cast<int>(v);
                bestDistance = distance;
            }
        }
        return best;
    }

private:
    std::vector<double> xs;
    std::vector<double> ys;
};

/// Row `k` of a q-row column-major result: the barycentric mix of the
/// triangle's corner values, column by column.
void writeInterpolated(double* out, const R_xlen_t k, const R_xlen_t q,
                       const TriangleCorners& corners, const DoubleColumns& values,
                       const Barycentric& w)
{
    const int a = corners.vertex[0], b = corners.vertex[1], c = corners.vertex[2];
    for(int j = 0; j < values.columnCount(); ++j)
        out[k + j * q] =
            (w.la * values(a, j) + w.lb * values(b, j)) + w.lc * values(c, j);
}

void writeVertexValues(double* out, const R_xlen_t k, const R_xlen_t q,
                       const DoubleColumns& values, const int vertex)
{
    for(int j = 0; j < values.columnCount(); ++j)
        out[k + j * q] = values(vertex, j);
}

} // namespace

} // namespace trilacer

[[cpp11::register]] cpp11::integers
trilace_locate_cpp(cpp11::doubles_matrix<> meshPoints,
                   cpp11::integers_matrix<> meshTriangles, cpp11::doubles queryX,
                   cpp11::doubles queryY)
{
    trilacer::checkQueryLengths(queryX, queryY);
    const R_xlen_t q = queryX.size();
    cpp11::writable::integers result(q);
    int* located = INTEGER(result.data());
    for(R_xlen_t k = 0; k < q; ++k)
        located[k] = NA_INTEGER;
    if(meshTriangles.nrow() == 0 || meshPoints.nrow() == 0) return result;

    trilacer::checkMesh(meshPoints, meshTriangles);
    const trilacer::TriangleGrid grid(meshPoints, meshTriangles);
    const std::vector<signed char> signs =
        trilacer::triangleSigns(grid, meshTriangles.nrow());
    for(const trilacer::QueryPoint& p : trilacer::queriesByCell(grid, queryX, queryY))
        located[p.index] = trilacer::locatePoint(grid, signs, p.x, p.y);
    return result;
}

[[cpp11::register]] cpp11::doubles_matrix<> trilace_interpolate_cpp(
    cpp11::doubles_matrix<> meshPoints, cpp11::integers_matrix<> meshTriangles,
    cpp11::doubles_matrix<> vertexValues, cpp11::doubles queryX, cpp11::doubles queryY)
{
    trilacer::checkQueryLengths(queryX, queryY);
    const int n = meshPoints.nrow();
    if(vertexValues.nrow() < n)
        throw std::invalid_argument("'vertexValues' has " +
                                    std::to_string(vertexValues.nrow()) +
                                    " rows but 'meshPoints' has " + std::to_string(n) +
                                    "; every vertex needs a row of values");
    const R_xlen_t q = queryX.size();
    if(q > 2147483647)
        throw std::invalid_argument(
            "'queryX' has more points than an R matrix has rows");
    const trilacer::DoubleColumns values(vertexValues);
    const int c = values.columnCount();
    cpp11::writable::doubles result(q * c);
    result.attr(R_DimSymbol) = {static_cast<int>(q), c};
    double* out = REAL(result.data());
    if(q == 0) return cpp11::doubles_matrix<>(result);
    if(n == 0)
        throw std::invalid_argument("'meshPoints' has no rows, so the " +
                                    std::to_string(q) +
                                    " query points have no vertex to take values from");

    // Points with a NaN coordinate keep these NA values.
    for(R_xlen_t i = 0; i < q * c; ++i)
        out[i] = NA_REAL;
    trilacer::checkMesh(meshPoints, meshTriangles);
    const trilacer::TriangleGrid grid(meshPoints, meshTriangles);
    const trilacer::NearestVertex nearest{trilacer::DoubleColumns(meshPoints)};
    trilacer::Barycentric w;
    for(const trilacer::QueryPoint& p : trilacer::queriesByCell(grid, queryX, queryY))
    {
        if(trilacer::findBarycentric(grid, p.x, p.y, w))
            trilacer::writeInterpolated(out, p.index, q, grid.cornersOf(w.triangle),
                                        values, w);
        else
            trilacer::writeVertexValues(out, p.index, q, values, nearest.of(p.x, p.y));
    }
    return cpp11::doubles_matrix<>(result);
}
