// The R interface: the triangulate driver, and (below) the triangle grid with
// the point-location and interpolation routines.
#include "Trilace/Duplicates.h"
#include "Trilace/Triangulation.h"

#include <cpp11.hpp>

#include <cmath>
#include <cstdint>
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
        throw std::invalid_argument(
            std::string("'") + shortName + "' has " + std::to_string(shortLength) +
            " elements but '" + longName + "' has " + std::to_string(needed) +
            "; they must have the same length");
}

void checkCoordinates(const cpp11::doubles& values, const R_xlen_t n, const char* name)
{
    for(R_xlen_t i = 0; i < n; ++i)
    {
        const double v = values[i];
        if(!std::isfinite(v))
            throw std::invalid_argument(std::string("'") + name + "' must be finite, but element " +
                                        position(i) + " is " +
                                        (ISNA(v) ? "NA" : (std::isnan(v) ? "NaN" : (v > 0 ? "Inf" : "-Inf"))));
        if(std::fabs(v) > maxCoordinateMagnitude)
            throw std::invalid_argument(std::string("'") + name + "' element " + position(i) +
                                        " is too large in magnitude to be triangulated "
                                        "exactly (the limit is 1e75)");
    }
}

void checkEndpoints(const cpp11::integers& ends, const R_xlen_t m, const R_xlen_t n,
                    const char* name)
{
    for(R_xlen_t i = 0; i < m; ++i)
    {
        const int v = ends[i];
        if(v == NA_INTEGER)
            throw std::invalid_argument(std::string("'") + name + "' element " + position(i) +
                                        " is NA; edge endpoints must be point indices");
        if(v < 0 || v >= n)
            throw std::invalid_argument(
                std::string("'") + name + "' element " + position(i) + " is " +
                std::to_string(v) + ", outside the 0-based point indices 0 to " +
                std::to_string(static_cast<long long>(n) - 1));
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

Trilace::ConstraintCrossing::Enum crossingPolicyOf(const int crossingMode)
{
    switch(crossingMode)
    {
    case 1:
        return Trilace::ConstraintCrossing::Resolve;
    case 2:
        return Trilace::ConstraintCrossing::Ignore;
    default:
        return Trilace::ConstraintCrossing::Reject;
    }
}

Trilace::TriangleIndexSet collectRemovedTriangles(const Mesh& mesh, const int eraseMode)
{
    switch(eraseMode)
    {
    case 1:
        return mesh.collectOuterTriangles();
    case 2:
        return mesh.collectOuterTrianglesAndHoles();
    default:
        return mesh.collectSuperTriangle();
    }
}

/// Lowest-numbered triangle containing p (closed), or noTriangle.
Trilace::TriangleIndex findSeedTriangle(const Mesh& mesh, const Point& p)
{
    for(Trilace::TriangleIndex iT = 0; iT < mesh.triangles.size(); ++iT)
    {
        const Trilace::Triangle& t = mesh.triangles[iT];
        bool inside = true;
        for(int i = 0; i < 3 && inside; ++i)
        {
            const Point& a = mesh.vertices[t.vertices[i]];
            const Point& b = mesh.vertices[t.vertices[Trilace::ccw(i)]];
            inside = !(predicates::orient2d(a.x, a.y, b.x, b.y, p.x, p.y) < 0);
        }
        if(inside)
            return iT;
    }
    return Trilace::noTriangle;
}

/// Adds to `removed` the region around each hole seed that is closed by fixed
/// edges; a region open to the super-triangle removes nothing.
void eraseSeedRegions(const Mesh& mesh, const cpp11::doubles& holeX,
                      const cpp11::doubles& holeY, const R_xlen_t k,
                      Trilace::TriangleIndexSet& removed)
{
    for(R_xlen_t s = 0; s < k; ++s)
    {
        const Trilace::TriangleIndex start =
            findSeedTriangle(mesh, Point::make(holeX[s], holeY[s]));
        if(start == Trilace::noTriangle)
            continue;
        Trilace::TriangleStack stack(1, start);
        Trilace::TriangleIndexSet visited;
        visited.insert(start);
        bool open = false;
        while(!stack.empty() && !open)
        {
            const Trilace::Triangle& t = mesh.triangles[stack.back()];
            stack.pop_back();
            for(int i = 0; i < 3; ++i)
                open = open || Trilace::isSuperTriangleVertex(t.vertices[i]);
            if(open)
                break;
            for(int i = 0; i < 3; ++i)
            {
                const Trilace::TriangleIndex u = t.neighbors[i];
                if(u == Trilace::noTriangle || visited.count(u) ||
                   mesh.fixedEdges.count(
                       Trilace::Edge(t.vertices[i], t.vertices[Trilace::ccw(i)])))
                    continue;
                visited.insert(u);
                stack.push_back(u);
            }
        }
        if(!open)
            removed.insert(visited.begin(), visited.end());
    }
}

typedef std::unordered_map<Trilace::Edge, std::vector<std::uint32_t> > InputEdgeIndices;

InputEdgeIndices buildInputEdgeIndices(const Trilace::EdgeVec& edges)
{
    InputEdgeIndices indices;
    for(std::size_t i = 0; i < edges.size(); ++i)
        if(edges[i].v1() != edges[i].v2())
            indices[edges[i]].push_back(static_cast<std::uint32_t>(i));
    return indices;
}

/// A fixed edge that is a piece of longer input edges and also an input edge
/// itself stands for itself too; record that before it can be split further.
void completePieceOrigins(Mesh& mesh, const InputEdgeIndices& inputEdgeIndices)
{
    const Trilace::VertexIndex offset = Trilace::nSuperTriangleVertices;
    for(const Trilace::Edge& f : mesh.fixedEdges)
    {
        const auto origins = mesh.pieceOrigins.find(f);
        if(origins == mesh.pieceOrigins.end())
            continue;
        if(!inputEdgeIndices.count(Trilace::Edge(f.v1() - offset, f.v2() - offset)))
            continue;
        Trilace::detail::insert_unique(origins->second, f);
    }
}

cpp11::writable::integers unrefinedCounts(const Trilace::Unrefined& u)
{
    const std::uint64_t counts[6] = {u.shortEdgeTriangles, u.circumcenterOutside,
                                     u.circumcenterOnVertex, u.sharpFixedCorner,
                                     u.shortEdges,          u.splitVertexInvalid};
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

/// 1-based corners, each row counter-clockwise by a plain cross product.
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
        const double cross =
            (pb.x - pa.x) * (pc.y - pa.y) - (pc.x - pa.x) * (pb.y - pa.y);
        if(cross < 0)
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
cpp11::writable::list edgeSources(const Mesh& mesh, const InputEdgeIndices& inputEdgeIndices,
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
        if(found != mesh.pieceOrigins.end())
            origins = found->second;
        bool listed = false;
        for(const Trilace::Edge& g : origins)
            listed = listed || g == f;
        if(!listed && inputEdgeIndices.count(f))
            origins.push_back(f);
        const Point& a = mesh.vertices[f.v1()];
        const Point& b = mesh.vertices[f.v2()];
        const double dx = b.x - a.x, dy = b.y - a.y;
        for(const Trilace::Edge& g : origins)
        {
            const auto positions = inputEdgeIndices.find(g);
            if(positions == inputEdgeIndices.end())
                continue;
            for(const std::uint32_t k : positions->second)
            {
                const Point& p = mesh.vertices[duplicates.mapping[edgeFrom[static_cast<R_xlen_t>(k)]]];
                const Point& q = mesh.vertices[duplicates.mapping[edgeTo[static_cast<R_xlen_t>(k)]]];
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

[[cpp11::register]] cpp11::writable::list
trilace_triangulate_cpp(cpp11::doubles vertexX, cpp11::doubles vertexY,
                        cpp11::integers edgeFrom, cpp11::integers edgeTo, double maxArea,
                        double minAngle, int maxNewVertices, double minEdgeLength,
                        bool conforming, int eraseMode, int crossingMode, bool angleFirst,
                        bool withDistinctDepth, bool withEdgeSources, cpp11::doubles holeX,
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

    // 1-3. Points and edges, duplicates removed and edges remapped.
    std::vector<Point> points = readPoints(vertexX, vertexY, n);
    Trilace::EdgeVec edges = readEdges(edgeFrom, edgeTo, m);
    const Trilace::DuplicatesInfo duplicates = Trilace::FindDuplicates<double>(
        points.begin(), points.end(), Trilace::getX_V2d<double>, Trilace::getY_V2d<double>);
    Trilace::RemoveDuplicates(points, duplicates.duplicates);
    for(Trilace::Edge& e : edges)
        e = Trilace::Edge(static_cast<Trilace::VertexIndex>(duplicates.mapping[e.v1()]),
                          static_cast<Trilace::VertexIndex>(duplicates.mapping[e.v2()]));
    const int nInput = static_cast<int>(points.size());

    // 4-5. The Delaunay triangulation of the points.
    Mesh mesh(Trilace::InsertionOrder::Automatic, crossingPolicyOf(crossingMode), 0.0);
    mesh.insertVertices(points.begin(), points.end(), Trilace::getX_V2d<double>,
                        Trilace::getY_V2d<double>);

    // 6. Constraint edges.
    int nCrossing = 0;
    if(!edges.empty())
    {
        const std::size_t before = mesh.vertices.size();
        if(conforming)
            mesh.conformToEdges(edges.begin(), edges.end(), Trilace::edge_get_v1,
                                Trilace::edge_get_v2);
        else
            mesh.insertEdges(edges.begin(), edges.end(), Trilace::edge_get_v1,
                             Trilace::edge_get_v2);
        nCrossing = static_cast<int>(mesh.vertices.size() - before);
    }

    // 7. Which input edges each fixed edge stems from.
    InputEdgeIndices inputEdgeIndices;
    if(withEdgeSources)
    {
        inputEdgeIndices = buildInputEdgeIndices(edges);
        completePieceOrigins(mesh, inputEdgeIndices);
    }

    // 8-10. Depths and the triangles to discard.
    Trilace::LayerDepthVec depths = mesh.calculateTriangleDepths();
    Trilace::TriangleIndexSet removed = collectRemovedTriangles(mesh, eraseMode);
    if(k > 0)
        eraseSeedRegions(mesh, holeX, holeY, k, removed);

    // 11. Refinement passes.
    cpp11::writable::list unrefinedByPass(static_cast<R_xlen_t>(0));
    const std::uint32_t budget =
        maxNewVertices < 0 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(maxNewVertices);
    const double angleRadians = minAngle / 180.0 * 3.141592653589793;
    const auto runPass = [&](const Trilace::RefinementCriterion::Enum criterion,
                             const double threshold, const char* name) {
        const Trilace::Unrefined u =
            mesh.refineTriangles(budget, criterion, threshold, &removed, minEdgeLength);
        unrefinedByPass.push_back(cpp11::named_arg(name) = unrefinedCounts(u));
    };
    const bool areaPass = maxArea > 0;
    const bool anglePass = minAngle > 0;
    if(!angleFirst && areaPass)
        runPass(Trilace::RefinementCriterion::Area, maxArea, "area");
    if(anglePass)
        runPass(Trilace::RefinementCriterion::Angle, angleRadians, "angle");
    if(angleFirst && areaPass)
        runPass(Trilace::RefinementCriterion::Area, maxArea, "area");
    if(areaPass || anglePass)
        depths = mesh.calculateTriangleDepths();

    // 12. Depths with every constraint counted once.
    Trilace::LayerDepthVec distinctDepths;
    if(withDistinctDepth)
    {
        std::unordered_map<Trilace::Edge, std::uint16_t> counts;
        counts.swap(mesh.overlapCounts);
        distinctDepths = mesh.calculateTriangleDepths();
        counts.swap(mesh.overlapCounts);
    }

    // 13. Depths of the triangles that survive, in their final order.
    std::vector<int> keptDepths, keptDistinctDepths;
    keptDepths.reserve(mesh.triangles.size());
    for(Trilace::TriangleIndex t = 0; t < mesh.triangles.size(); ++t)
    {
        if(removed.count(t))
            continue;
        keptDepths.push_back(depths[t]);
        if(withDistinctDepth)
            keptDistinctDepths.push_back(distinctDepths[t]);
    }

    // 14-17. Finalise and copy out.
    mesh.finalizeTriangulation(removed);

    cpp11::writable::integers inputMap(n);
    for(R_xlen_t i = 0; i < n; ++i)
        inputMap[i] = static_cast<int>(duplicates.mapping[static_cast<std::size_t>(i)]) + 1;

    using namespace cpp11::literals;
    cpp11::writable::list result({"P"_nm = vertexMatrix(mesh),
                                  "T"_nm = triangleMatrix(mesh),
                                  "S"_nm = fixedEdgeMatrix(mesh),
                                  "depth"_nm = toIntegers(keptDepths),
                                  "n_input"_nm = cpp11::as_sexp(nInput),
                                  "n_crossing"_nm = cpp11::as_sexp(nCrossing),
                                  "input_map"_nm = inputMap,
                                  "unrefined"_nm = unrefinedByPass});
    if(withDistinctDepth)
        result.push_back("depth_distinct"_nm = toIntegers(keptDistinctDepths));
    if(withEdgeSources)
        result.push_back("edge_sources"_nm = edgeSources(mesh, inputEdgeIndices, edgeFrom,
                                                         edgeTo, duplicates));
    return result;
}

// ---- triangle grid and queries ----
