// The triangulate routines: R vectors in, a PipelineInput to the engine's
// pipeline (src/Trilace/Pipeline.h, which makes every decision), the finished
// mesh and its report back out as R objects.
#include "Trilace/Pipeline.h"
#include "large_vectors.h"

#include <cpp11.hpp>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace
{

typedef Trilace::Triangulation<double> Mesh;
typedef Trilace::V2d<double> Point;

// ---- R objects to the engine's input ---------------------------------------

void checkAtLeastAsLong(const R_xlen_t shortLength, const R_xlen_t needed,
                        const char* shortName, const char* longName)
{
    if(shortLength < needed)
        throw std::invalid_argument(std::string("'") + shortName + "' has " +
                                    std::to_string(shortLength) + " elements but '" +
                                    longName + "' has " + std::to_string(needed) +
                                    "; they must have the same length");
}

/// R's missing value has words of its own; other non-finite values are the
/// engine's to name.
std::string describeRNonFinite(const double v)
{
    return ISNA(v) ? "NA" : Trilace::describeNonFinite(v);
}

void checkCoordinates(const double* values, const R_xlen_t n, const char* name)
{
    Trilace::checkCoordinates(
        static_cast<std::size_t>(n), [&](std::size_t i) { return values[i]; }, name,
        describeRNonFinite);
}

/// One column of edge endpoints as R holds it: the 0-based vectors of the
/// single-purpose routines, or a column of the request's matrix of 1-based
/// point rows.
struct EndColumn
{
    const int* values;
    int firstRow;

    /// The 0-based point index at i (R's NA kept as NA).
    long long at(const R_xlen_t i) const
    {
        const int v = values[i];
        return v == NA_INTEGER ? NA_INTEGER : static_cast<long long>(v) - firstRow;
    }
};

EndColumn zeroBased(const cpp11::integers& ends)
{
    return EndColumn{INTEGER(ends.data()), 0};
}

void checkEndpoints(const EndColumn& ends, const R_xlen_t m, const R_xlen_t n,
                    const char* name)
{
    Trilace::checkEndpoints(
        static_cast<std::size_t>(m),
        [&](std::size_t i) { return ends.at(static_cast<R_xlen_t>(i)); },
        static_cast<std::size_t>(n), name, [](long long v) { return v == NA_INTEGER; });
}

std::vector<Point> readPoints(const double* x, const double* y, const R_xlen_t n)
{
    std::vector<Point> points;
    Trilace::reserveLarge(points, static_cast<std::size_t>(n));
    for(R_xlen_t i = 0; i < n; ++i)
        points.push_back(Point::make(x[i], y[i]));
    return points;
}

/// The edges, and which of them were given from the higher endpoint.
void readEdges(const EndColumn& from, const EndColumn& to, const R_xlen_t m,
               Trilace::PipelineInput& input)
{
    input.edges.reserve(static_cast<std::size_t>(m));
    input.edgeGivenReversed.reserve(static_cast<std::size_t>(m));
    for(R_xlen_t i = 0; i < m; ++i)
    {
        const long long a = from.at(i), b = to.at(i);
        input.edges.push_back(Trilace::Edge(static_cast<Trilace::VertexIndex>(a),
                                            static_cast<Trilace::VertexIndex>(b)));
        input.edgeGivenReversed.push_back(a > b);
    }
}

/// Points (n of them at x and y), m edges and hole seeds, checked as they
/// are read.
Trilace::PipelineInput readGeometry(const double* vertexX, const double* vertexY,
                                    const R_xlen_t n, const EndColumn& edgeFrom,
                                    const EndColumn& edgeTo, const R_xlen_t m,
                                    const cpp11::doubles& holeX,
                                    const cpp11::doubles& holeY)
{
    const R_xlen_t k = holeX.size();
    checkAtLeastAsLong(holeY.size(), k, "holeY", "holeX");
    checkCoordinates(vertexX, n, "vertexX");
    checkCoordinates(vertexY, n, "vertexY");
    checkCoordinates(REAL(holeX.data()), k, "holeX");
    checkCoordinates(REAL(holeY.data()), k, "holeY");
    checkEndpoints(edgeFrom, m, n, "edgeFrom");
    checkEndpoints(edgeTo, m, n, "edgeTo");
    Trilace::PipelineInput input;
    input.points = readPoints(vertexX, vertexY, n);
    readEdges(edgeFrom, edgeTo, m, input);
    input.holes = readPoints(REAL(holeX.data()), REAL(holeY.data()), k);
    return input;
}

Trilace::PipelineInput
readGeometry(const cpp11::doubles& vertexX, const cpp11::doubles& vertexY,
             const cpp11::integers& edgeFrom, const cpp11::integers& edgeTo,
             const cpp11::doubles& holeX, const cpp11::doubles& holeY)
{
    checkAtLeastAsLong(vertexY.size(), vertexX.size(), "vertexY", "vertexX");
    checkAtLeastAsLong(edgeTo.size(), edgeFrom.size(), "edgeTo", "edgeFrom");
    return readGeometry(REAL(vertexX.data()), REAL(vertexY.data()), vertexX.size(),
                        zeroBased(edgeFrom), zeroBased(edgeTo), edgeFrom.size(), holeX,
                        holeY);
}

/// Runs the pipeline; long refinements stay interruptible (an interrupt
/// unwinds through the engine as an exception: everything it holds is in
/// containers).
void runInterruptibly(Trilace::Pipeline& pipeline)
{
    pipeline.mesh.progressCallback = [] { cpp11::check_user_interrupt(); };
    pipeline.run();
}

/// The caller's sizing field, an R function of two numeric vectors called once
/// per batch of centroids.
class RSizeField : public Trilace::SizeField
{
public:
    explicit RSizeField(SEXP f) : m_f(f) {}

    void evaluate(const std::vector<double>& x, const std::vector<double>& y,
                  std::vector<double>& values) override
    {
        const R_xlen_t n = static_cast<R_xlen_t>(x.size());
        cpp11::writable::doubles rx(n), ry(n);
        for(R_xlen_t i = 0; i < n; ++i)
        {
            rx[i] = x[static_cast<std::size_t>(i)];
            ry[i] = y[static_cast<std::size_t>(i)];
        }
        const cpp11::sexp result = m_f(rx, ry);
        if(TYPEOF(result) != REALSXP && TYPEOF(result) != INTSXP)
            throw Trilace::SizeFieldError(
                std::string("the sizing field must return a numeric vector, not ") +
                Rf_type2char(TYPEOF(result)));
        if(Rf_xlength(result) != n)
            throw Trilace::SizeFieldError(
                "the sizing field returned " + std::to_string(Rf_xlength(result)) +
                " values for " + std::to_string(n) +
                " points; it must return one value per point");
        const cpp11::doubles v = cpp11::as_doubles(result);
        for(R_xlen_t i = 0; i < n; ++i)
            values[static_cast<std::size_t>(i)] = v[i];
    }

private:
    cpp11::function m_f;
};

// ---- the finished mesh to R objects -----------------------------------------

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
    auto P = glue::largeMatrix<cpp11::writable::doubles_matrix<>>(nV, 2);
    double* data = REAL(P.data());
    for(int i = 0; i < nV; ++i)
    {
        data[i] = mesh.vertices[i].x;
        data[i + nV] = mesh.vertices[i].y;
    }
    return P;
}

/// Whether the caller's point matrix can stand for P as it is: the mesh's
/// vertices are exactly its rows in order (no repeats merged, no vertex
/// added), and it is a plain double matrix that R would not write out
/// differently from a fresh one (its one attribute is dim). R copies it
/// before either side modifies it.
bool isVertexMatrix(const SEXP xy, const Trilace::Pipeline& pipeline)
{
    const SEXP attributes = ATTRIB(xy);
    return TYPEOF(xy) == REALSXP && !ALTREP(xy) && LEVELS(xy) == 0 && !OBJECT(xy) &&
           attributes != R_NilValue && CDR(attributes) == R_NilValue &&
           TAG(attributes) == R_DimSymbol && Rf_ncols(xy) == 2 &&
           static_cast<std::size_t>(Rf_nrows(xy)) == pipeline.pointCount() &&
           pipeline.mesh.vertices.size() == pipeline.pointCount() &&
           pipeline.duplicates.duplicates.empty();
}

/// 1-based corners, each row counter-clockwise by the exact orientation test.
/// (The engine's triangles already are; a plain cross product would round
/// the wrong way for thin triangles far from the origin and turn correct
/// rows clockwise.) The engine's triangles are released as they are written:
/// at a million points they are twice the size of T.
cpp11::writable::integers_matrix<> takeTriangleMatrix(Mesh& mesh)
{
    const int nT = static_cast<int>(mesh.triangles.size());
    const std::size_t nV = mesh.vertices.size();
    auto T = glue::largeMatrix<cpp11::writable::integers_matrix<>>(nT, 3);
    int* data = INTEGER(T.data());
    Trilace::FrontRelease release(mesh.triangles.data(), sizeof(Trilace::Triangle));
    for(int j = 0; j < nT; ++j)
    {
        Trilace::detail::prefetchCorners(mesh.triangles, mesh.vertices,
                                         std::size_t(j) +
                                             Trilace::detail::cornerPrefetchDistance);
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
        release.consumedUpTo(static_cast<std::size_t>(j) + 1);
    }
    std::vector<Trilace::Triangle>().swap(mesh.triangles);
    return T;
}

cpp11::writable::integers_matrix<> fixedEdgeMatrix(const Mesh& mesh)
{
    const int nS = static_cast<int>(mesh.fixedEdges.size());
    auto S = glue::largeMatrix<cpp11::writable::integers_matrix<>>(nS, 2);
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
    auto out = glue::largeVector<cpp11::writable::integers>(
        static_cast<R_xlen_t>(values.size()));
    std::copy(values.begin(), values.end(), INTEGER(out.data()));
    return out;
}

cpp11::writable::list edgeSourceList(const Trilace::EdgeSources& sources)
{
    cpp11::writable::logicals forward(static_cast<R_xlen_t>(sources.forward.size()));
    for(std::size_t i = 0; i < sources.forward.size(); ++i)
        forward[static_cast<R_xlen_t>(i)] = sources.forward[i] ? TRUE : FALSE;
    using namespace cpp11::literals;
    return cpp11::writable::list({"edge"_nm = toIntegers(sources.edge),
                                  "segment"_nm = toIntegers(sources.segment),
                                  "forward"_nm = std::move(forward)});
}

/// Frees a vector's memory now rather than when the pipeline ends.
template <typename TValue>
void release(std::vector<TValue>& values)
{
    std::vector<TValue>().swap(values);
}

/// The result list: the mesh, its depths, how the input maps onto it and what
/// refinement left undone. Each of the pipeline's arrays is released as soon
/// as its R form is written, so that the engine's copy and R's are not both
/// held in full; P is the caller's `xy` itself when that is the same matrix.
cpp11::writable::list takeMeshList(Trilace::Pipeline& pipeline, const SEXP xy)
{
    Mesh& mesh = pipeline.mesh;
    cpp11::writable::list unrefinedByPass(static_cast<R_xlen_t>(0));
    for(const Trilace::RefinementPass& pass : pipeline.passes)
        unrefinedByPass.push_back(cpp11::named_arg(pass.name) =
                                      unrefinedCounts(pass.unrefined));

    // Held as plain R objects from here on: a copy of a cpp11 writable
    // vector would duplicate its data. The largest arrays go first, so that
    // the later R vectors can take the memory they leave.
    release(pipeline.depths);
    const cpp11::sexp T(takeTriangleMatrix(mesh));
    const cpp11::sexp S(fixedEdgeMatrix(mesh));
    const cpp11::sexp P = isVertexMatrix(xy, pipeline)
                              ? cpp11::sexp(xy)
                              : cpp11::sexp(vertexMatrix(mesh));
    release(mesh.vertices);

    std::vector<std::uint32_t>& mapping = pipeline.duplicates.mapping;
    const cpp11::sexp inputMap = glue::largeVector<cpp11::writable::integers>(
        static_cast<R_xlen_t>(mapping.size()));
    int* rows = INTEGER(inputMap);
    for(std::size_t i = 0; i < mapping.size(); ++i)
        rows[i] = static_cast<int>(mapping[i]) + 1;
    release(mapping);
    const int nInput = static_cast<int>(pipeline.distinctCount());

    const cpp11::sexp depth = toIntegers(pipeline.keptDepths);
    release(pipeline.keptDepths);
    const bool withDistinctDepth = pipeline.input.withDistinctDepth;
    cpp11::sexp distinctDepth;
    if(withDistinctDepth)
    {
        distinctDepth = toIntegers(pipeline.keptDistinctDepths);
        release(pipeline.keptDistinctDepths);
    }

    using namespace cpp11::literals;
    cpp11::writable::list result(
        {"P"_nm = P, "T"_nm = T, "S"_nm = S, "depth"_nm = depth,
         "n_input"_nm = cpp11::as_sexp(nInput),
         "n_crossing"_nm = cpp11::as_sexp(static_cast<int>(pipeline.nCrossing)),
         "input_map"_nm = inputMap, "unrefined"_nm = unrefinedByPass});
    if(withDistinctDepth) result.push_back("depth_distinct"_nm = distinctDepth);
    if(pipeline.input.withEdgeSources)
        result.push_back("edge_sources"_nm = edgeSourceList(pipeline.edgeSources));
    return result;
}

/// Per kept triangle, its 1-based region (the features, then the seeds), NA
/// for none.
cpp11::writable::integers regionSeedRows(const Trilace::Pipeline& pipeline)
{
    const std::vector<std::int32_t>& regions = pipeline.keptRegions;
    cpp11::writable::integers out(static_cast<R_xlen_t>(regions.size()));
    for(std::size_t i = 0; i < regions.size(); ++i)
        out[static_cast<R_xlen_t>(i)] = regions[i] < 0 ? NA_INTEGER : regions[i] + 1;
    return out;
}

/// Counts above R's int range read as NA rather than wrapping.
int countToInt(const std::uint64_t count)
{
    return count > 2147483647u ? NA_INTEGER : static_cast<int>(count);
}

cpp11::writable::integers countsToInts(const std::vector<std::uint64_t>& counts)
{
    cpp11::writable::integers out(static_cast<R_xlen_t>(counts.size()));
    for(std::size_t i = 0; i < counts.size(); ++i)
        out[static_cast<R_xlen_t>(i)] = countToInt(counts[i]);
    return out;
}

/// What the pipeline decided beside the mesh: the safety limit it applied (NULL
/// when none) and whether a pass reached it, how many triangles still fail the bounds,
/// and how many crossings needed the fallback or were ignored.
cpp11::writable::list reportList(const Trilace::Pipeline& pipeline)
{
    using namespace cpp11::literals;
    const Trilace::Shortfall& s = pipeline.shortfall;
    return cpp11::writable::list(
        {"safety_budget"_nm = pipeline.safetyLimitApplies()
                                  ? cpp11::as_sexp(pipeline.safetyBudget())
                                  : R_NilValue,
         "safety_reached"_nm = cpp11::as_sexp(pipeline.safetyLimitReached()),
         "too_large"_nm = cpp11::as_sexp(countToInt(s.tooLarge)),
         "too_sharp"_nm = cpp11::as_sexp(countToInt(s.tooSharp)),
         "failing"_nm = cpp11::as_sexp(countToInt(s.failing)),
         "too_large_region"_nm = countsToInts(s.tooLargeByRegion),
         "too_large_outside"_nm = cpp11::as_sexp(countToInt(s.tooLargeOutsideRegions)),
         "too_large_field"_nm = cpp11::as_sexp(countToInt(s.tooLargeByField)),
         "n_crossing_fallback"_nm =
             cpp11::as_sexp(countToInt(pipeline.nCrossingFallback)),
         "n_crossing_ignored"_nm =
             cpp11::as_sexp(countToInt(pipeline.nCrossingIgnored)),
         "n_split_fallback"_nm =
             cpp11::as_sexp(countToInt(pipeline.mesh.splitFallbacks))});
}

// ---- engine errors as data ---------------------------------------------------

/// For each distinct point, the first input position holding it.
std::vector<int> firstInputRows(const Trilace::Pipeline& pipeline)
{
    std::vector<int> first(pipeline.distinctCount(), NA_INTEGER);
    const std::vector<std::uint32_t>& mapping = pipeline.duplicates.mapping;
    for(std::size_t i = mapping.size(); i-- > 0;)
        first[mapping[i]] = static_cast<int>(i) + 1;
    return first;
}

/// The caller's rows (NA for a vertex the engine added) and coordinates of
/// the engine's vertices `vertices` (numbered without the super-triangle).
cpp11::writable::list
vertexDescription(const Trilace::Pipeline& pipeline,
                  const std::vector<Trilace::VertexIndex>& vertices)
{
    const std::vector<int> first = firstInputRows(pipeline);
    const R_xlen_t n = static_cast<R_xlen_t>(vertices.size());
    cpp11::writable::integers rows(n);
    cpp11::writable::doubles x(n), y(n);
    for(R_xlen_t i = 0; i < n; ++i)
    {
        const std::size_t v = vertices[static_cast<std::size_t>(i)];
        const std::size_t inMesh = v + Trilace::nSuperTriangleVertices;
        rows[i] = v < first.size() ? first[v] : NA_INTEGER;
        const bool known = inMesh < pipeline.mesh.vertices.size();
        x[i] = known ? pipeline.mesh.vertices[inMesh].x : NA_REAL;
        y[i] = known ? pipeline.mesh.vertices[inMesh].y : NA_REAL;
    }
    using namespace cpp11::literals;
    return cpp11::writable::list(
        {"rows"_nm = std::move(rows), "x"_nm = std::move(x), "y"_nm = std::move(y)});
}

cpp11::writable::list errorList(const char* kind, const std::string& message)
{
    using namespace cpp11::literals;
    return cpp11::writable::list(
        {"kind"_nm = cpp11::as_sexp(kind), "message"_nm = cpp11::as_sexp(message)});
}

cpp11::writable::list errorList(const char* kind, const std::string& message,
                                const Trilace::Pipeline& pipeline,
                                const std::vector<Trilace::VertexIndex>& vertices)
{
    cpp11::writable::list out = errorList(kind, message);
    out.push_back(cpp11::named_arg("vertices") = vertexDescription(pipeline, vertices));
    return out;
}

std::vector<Trilace::VertexIndex> endsOf(const Trilace::Edge& a, const Trilace::Edge& b)
{
    return {a.v1(), a.v2(), b.v1(), b.v2()};
}

/// Runs the pipeline; the engine's refusals come back as a list naming their
/// kind (and the vertices involved), for R to raise as classed conditions.
cpp11::writable::list runReportingErrors(Trilace::Pipeline& pipeline)
{
    try
    {
        runInterruptibly(pipeline);
    }
    catch(const Trilace::IntersectingConstraintsError& e)
    {
        return errorList("crossing", e.what(), pipeline,
                         endsOf(e.insertedEdge(), e.crossedEdge()));
    }
    catch(const Trilace::InvalidEdgeSplitVertex& e)
    {
        return errorList("split", e.what(), pipeline,
                         endsOf(e.insertedEdge(), e.crossedEdge()));
    }
    catch(const Trilace::DuplicateVertexError& e)
    {
        return errorList("duplicate", e.what(), pipeline,
                         {e.duplicate(), e.existing()});
    }
    catch(const Trilace::TerminationError& e)
    {
        return errorList("termination", e.what());
    }
    catch(const Trilace::AreaBoundError& e)
    {
        return errorList("area_bound", e.what());
    }
    catch(const Trilace::SizeFieldError& e)
    {
        return errorList("size_field", e.what());
    }
    catch(const Trilace::InputError& e)
    {
        return errorList("input", e.what());
    }
    return cpp11::writable::list();
}

// ---- the request's named options ---------------------------------------------

SEXP element(const cpp11::list& request, const char* name)
{
    const SEXP value = request[name];
    if(value == R_NilValue)
        throw std::invalid_argument(std::string("the request has no element '") + name +
                                    "'");
    return value;
}

/// The points, edges and hole seeds of a request; the points are the two
/// columns of its matrix `xy`, and the edges the rows of its integer matrix
/// `edges` of 1-based point rows, both read where R keeps them (at a million
/// points, copying them into x and y vectors first cost 16 MB). This is
/// where R's row numbers become the engine's 0-based point indices.
Trilace::PipelineInput readRequestGeometry(const cpp11::list& request)
{
    const cpp11::doubles_matrix<> xy(element(request, "xy"));
    if(xy.ncol() != 2)
        throw std::invalid_argument("the request's 'xy' must have two columns");
    const cpp11::integers_matrix<> edges(element(request, "edges"));
    if(edges.ncol() != 2)
        throw std::invalid_argument("the request's 'edges' must have two columns");
    const double* x = REAL(xy.data());
    const int* from = INTEGER(edges.data());
    const R_xlen_t m = edges.nrow();
    return readGeometry(x, x + xy.nrow(), xy.nrow(), EndColumn{from, 1},
                        EndColumn{from + m, 1}, m,
                        cpp11::doubles(element(request, "hole_x")),
                        cpp11::doubles(element(request, "hole_y")));
}

/// An element the request may leave out: NULL then.
SEXP optionalElement(const cpp11::list& request, const char* name)
{
    return request[name];
}

std::vector<double> readDoubles(const SEXP value)
{
    if(value == R_NilValue) return std::vector<double>();
    const cpp11::doubles v(value);
    return std::vector<double>(v.begin(), v.end());
}

/// Region seeds and their bounds, the edge bound and the sizing field.
void readSizeOptions(const cpp11::list& request, Trilace::PipelineInput& input)
{
    const std::vector<double> x = readDoubles(optionalElement(request, "region_x"));
    const std::vector<double> y = readDoubles(optionalElement(request, "region_y"));
    if(x.size() != y.size())
        throw std::invalid_argument(
            "'region_x' and 'region_y' must have the same length");
    for(std::size_t i = 0; i < x.size(); ++i)
        input.regionSeeds.push_back(Point::make(x[i], y[i]));
    input.regionMaxArea = readDoubles(optionalElement(request, "region_max_area"));
    input.regionMaxEdgeLength =
        readDoubles(optionalElement(request, "region_max_edge_length"));
    const SEXP maxEdge = optionalElement(request, "max_edge_length");
    if(maxEdge != R_NilValue) input.maxEdgeLength = cpp11::as_cpp<double>(maxEdge);
    const SEXP field = optionalElement(request, "size_field");
    if(field != R_NilValue)
    {
        if(!Rf_isFunction(field))
            throw std::invalid_argument("'size_field' must be a function");
        input.sizeField = std::make_shared<RSizeField>(field);
    }
}

/// The optional per-edge features of a polygon layer (0-based, -1 for none)
/// and their number: absent means no features.
void readEdgeFeatures(const cpp11::list& request, Trilace::PipelineInput& input)
{
    const SEXP features = request["edge_feature"];
    if(features == R_NilValue) return;
    const cpp11::integers feature(features);
    input.edgeFeature.reserve(static_cast<std::size_t>(feature.size()));
    for(R_xlen_t i = 0; i < feature.size(); ++i)
        input.edgeFeature.push_back(feature[i] == NA_INTEGER ? -1 : feature[i]);
    input.nFeatures = cpp11::as_cpp<int>(element(request, "n_features"));
}

/// The position of `value` among `names` as the engine's code for it.
int codeOf(const cpp11::list& request, const char* name,
           const std::vector<std::string>& names)
{
    const std::string value = cpp11::as_cpp<std::string>(element(request, name));
    for(std::size_t i = 0; i < names.size(); ++i)
        if(names[i] == value) return static_cast<int>(i);
    throw std::invalid_argument(std::string("'") + name +
                                "' must be one of the known " + "names, not \"" +
                                value + "\"");
}

/// The optional per-edge breakline flags: absent means no breaklines.
void readBreaklineFlags(const cpp11::list& request, Trilace::PipelineInput& input)
{
    const SEXP flags = request["edge_breakline"];
    if(flags == R_NilValue) return;
    const cpp11::logicals breakline(flags);
    if(static_cast<std::size_t>(breakline.size()) != input.edges.size())
        throw std::invalid_argument("'edge_breakline' must have one flag per edge");
    input.edgeIsBreakline.reserve(input.edges.size());
    for(R_xlen_t i = 0; i < breakline.size(); ++i)
        input.edgeIsBreakline.push_back(breakline[i] == TRUE);
}

} // namespace

[[cpp11::register]] cpp11::writable::list trilace_triangulate_cpp(
    cpp11::doubles vertexX, cpp11::doubles vertexY, cpp11::integers edgeFrom,
    cpp11::integers edgeTo, double maxArea, double minAngle, int maxNewVertices,
    double minEdgeLength, bool conforming, int eraseMode, int crossingMode,
    bool angleFirst, bool withDistinctDepth, bool withEdgeSources, cpp11::doubles holeX,
    cpp11::doubles holeY)
{
    Trilace::PipelineInput input =
        readGeometry(vertexX, vertexY, edgeFrom, edgeTo, holeX, holeY);
    input.maxArea = maxArea;
    input.minAngle = minAngle;
    input.maxNewVertices = maxNewVertices;
    input.minEdgeLength = minEdgeLength;
    input.conforming = conforming;
    input.eraseMode = Trilace::eraseModeFromCode(eraseMode);
    input.crossing = Trilace::crossingPolicyFromCode(crossingMode);
    input.angleFirst = angleFirst;
    input.withEdgeSources = withEdgeSources;
    input.withDistinctDepth = withDistinctDepth;
    Trilace::Pipeline pipeline(std::move(input));
    runInterruptibly(pipeline);
    return takeMeshList(pipeline, R_NilValue);
}

/// triangulate()'s route: the options by name (erase mode and crossing policy
/// as words), the safety limit on, and back a list with the mesh and the
/// pipeline's report, or with the engine's refusal as data.
[[cpp11::register]] cpp11::writable::list
trilace_triangulate_request_cpp(cpp11::list request)
{
    Trilace::PipelineInput input = readRequestGeometry(request);
    input.maxArea = cpp11::as_cpp<double>(element(request, "max_area"));
    input.minAngle = cpp11::as_cpp<double>(element(request, "min_angle"));
    input.maxNewVertices = cpp11::as_cpp<int>(element(request, "max_new_vertices"));
    input.safetyLimit = true;
    input.minEdgeLength = cpp11::as_cpp<double>(element(request, "min_edge_length"));
    input.conforming = cpp11::as_cpp<bool>(element(request, "conforming"));
    input.eraseMode = Trilace::eraseModeFromCode(
        codeOf(request, "erase", {"none", "outer", "outer_and_holes"}));
    input.crossing = Trilace::crossingPolicyFromCode(
        codeOf(request, "crossings", {"reject", "resolve", "ignore"}));
    input.angleFirst = cpp11::as_cpp<bool>(element(request, "angle_first"));
    input.settleSharpCorners = codeOf(request, "corners", {"split", "settle"}) == 1;
    input.withDistinctDepth = cpp11::as_cpp<bool>(element(request, "depth_distinct"));
    input.withEdgeSources = cpp11::as_cpp<bool>(element(request, "edge_sources"));
    readBreaklineFlags(request, input);
    readSizeOptions(request, input);
    readEdgeFeatures(request, input);
    input.threads =
        static_cast<unsigned>(cpp11::as_cpp<int>(element(request, "threads")));
    // Nothing reads the points after insertion: the mesh has its own copy.
    input.releasePoints = true;
    const bool withRegions = !input.regionSeeds.empty() || !input.edgeFeature.empty();
    Trilace::Pipeline pipeline(std::move(input));

    using namespace cpp11::literals;
    cpp11::writable::list error = runReportingErrors(pipeline);
    if(error.size() > 0) return cpp11::writable::list({"error"_nm = error});
    cpp11::writable::list mesh = takeMeshList(pipeline, element(request, "xy"));
    // Appended after the existing elements, and only when asked for.
    if(withRegions) mesh.push_back("region"_nm = regionSeedRows(pipeline));
    return cpp11::writable::list(
        {"mesh"_nm = mesh, "report"_nm = reportList(pipeline)});
}

/// How many triangles of a finished mesh (P, 1-based T, checked by the
/// caller) refinement would still refine for the bounds, by the engine's own
/// tests.
[[cpp11::register]] cpp11::writable::list
trilace_shortfall_cpp(cpp11::doubles_matrix<> meshPoints,
                      cpp11::integers_matrix<> meshTriangles, double maxArea,
                      double minAngle)
{
    Mesh mesh(Trilace::InsertionOrder::Automatic, Trilace::ConstraintCrossing::Reject,
              0.0);
    const int n = meshPoints.nrow(), m = meshTriangles.nrow();
    if(m > 0 && (meshPoints.ncol() < 2 || meshTriangles.ncol() < 3))
        throw std::invalid_argument("the mesh needs two columns of coordinates and "
                                    "three of corners");
    mesh.vertices.reserve(static_cast<std::size_t>(n));
    for(int v = 0; v < n; ++v)
        mesh.vertices.push_back(Point::make(meshPoints(v, 0), meshPoints(v, 1)));
    mesh.triangles.reserve(static_cast<std::size_t>(m));
    for(int t = 0; t < m; ++t)
    {
        Trilace::VertexIndex corners[3];
        for(int k = 0; k < 3; ++k)
        {
            const int v = meshTriangles(t, k);
            if(v == NA_INTEGER || v < 1 || v > n)
                throw std::invalid_argument("triangle " + std::to_string(t + 1) +
                                            " has a corner that is not a vertex row");
            corners[k] = static_cast<Trilace::VertexIndex>(v - 1);
        }
        mesh.triangles.push_back(Trilace::Triangle::make(
            corners[0], corners[1], corners[2], Trilace::noTriangle,
            Trilace::noTriangle, Trilace::noTriangle));
    }
    const Trilace::Shortfall s =
        Trilace::detail::countShortfall(mesh, maxArea, minAngle);
    using namespace cpp11::literals;
    return cpp11::writable::list(
        {"failing"_nm = cpp11::as_sexp(countToInt(s.failing)),
         "too_large"_nm = cpp11::as_sexp(countToInt(s.tooLarge)),
         "too_sharp"_nm = cpp11::as_sexp(countToInt(s.tooSharp))});
}

/// A seed strictly inside each piece of the polygon the rings (points and
/// 0-based edges) bound, one row per piece: the engine's pieceSeeds of the
/// polygon meshed alone; no rows when the rings bound nothing.
[[cpp11::register]] cpp11::writable::doubles_matrix<>
trilace_piece_seeds_cpp(cpp11::doubles x, cpp11::doubles y, cpp11::integers edgeFrom,
                        cpp11::integers edgeTo)
{
    const cpp11::writable::doubles none;
    Trilace::PipelineInput input = readGeometry(x, y, edgeFrom, edgeTo, none, none);
    input.eraseMode = Trilace::EraseMode::OuterAndHoles;
    input.crossing = Trilace::ConstraintCrossing::Resolve;
    Trilace::Pipeline pipeline(std::move(input));
    std::vector<Point> seeds;
    try
    {
        runInterruptibly(pipeline);
        seeds = Trilace::detail::pieceSeeds(pipeline.mesh);
    }
    catch(const Trilace::Error&)
    {
        // Rings the engine cannot mesh bound no region to seed.
    }
    const int n = static_cast<int>(seeds.size());
    cpp11::writable::doubles_matrix<> out(n, 2);
    for(int i = 0; i < n; ++i)
    {
        out(i, 0) = seeds[static_cast<std::size_t>(i)].x;
        out(i, 1) = seeds[static_cast<std::size_t>(i)].y;
    }
    return out;
}

/// The engine's limits, for R's documentation and messages.
[[cpp11::register]] cpp11::writable::list trilace_limits_cpp()
{
    using namespace cpp11::literals;
    namespace limits = Trilace::limits;
    return cpp11::writable::list(
        {"max_coordinate"_nm = cpp11::as_sexp(limits::maxCoordinateMagnitude),
         "min_coordinate"_nm = cpp11::as_sexp(limits::minCoordinateMagnitude),
         "max_guaranteed_angle"_nm = cpp11::as_sexp(limits::maxGuaranteedAngle),
         "max_result_rows"_nm = cpp11::as_sexp(limits::maxResultRows)});
}

/// The engine's merging of equal points: for each point, the 1-based row of
/// its distinct point, the distinct points numbered in order of first
/// appearance.
[[cpp11::register]] cpp11::writable::integers trilace_merge_points_cpp(cpp11::doubles x,
                                                                       cpp11::doubles y)
{
    const R_xlen_t n = x.size();
    checkAtLeastAsLong(y.size(), n, "y", "x");
    const std::vector<Point> points = readPoints(REAL(x.data()), REAL(y.data()), n);
    const Trilace::DuplicatesInfo duplicates = Trilace::FindDuplicates<double>(
        points.begin(), points.end(), Trilace::getX_V2d<double>,
        Trilace::getY_V2d<double>);
    cpp11::writable::integers out(n);
    for(R_xlen_t i = 0; i < n; ++i)
        out[i] = static_cast<int>(duplicates.mapping[static_cast<std::size_t>(i)]) + 1;
    return out;
}
