// The R interface of the triangulate driver.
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
