// The R interface of the mesh topology: neighbours, edges and boundary rings.
#include "MeshKit/Topology.h"
#include "mesh_glue.h"

#include <cpp11.hpp>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace
{

// Gives the 1-based R row of a triangle index, or NA for the marker that stands for no triangle.
// The marker must be compared before 1 is added.
int rowOrNA(const std::int32_t t)
{
    return t == MeshKit::noTriangle ? NA_INTEGER : t + 1;
}

/// Marks the edges that are rows of S (pieces not in the mesh are skipped).
cpp11::writable::logicals constraintFlags(const std::vector<MeshKit::MeshEdge>& edges,
                                          const cpp11::integers_matrix<>& constraints,
                                          const std::int32_t vertexCount)
{
    // One flag per mesh edge, in the order of `edges`, so the result lines up with the other
    // columns of the edge table.
    auto flags = glue::largeVector<cpp11::writable::logicals>(
        static_cast<R_xlen_t>(edges.size()));
    // A fresh R logical vector holds no defined values, and the loop over the constraints only
    // ever sets TRUE, so every flag has to start as FALSE.
    for(R_xlen_t i = 0; i < flags.size(); ++i)
        flags[i] = FALSE;
    // A matrix without rows may have any number of columns, as it is never read. With rows, both
    // columns must exist before s(row, 1) is touched.
    if(constraints.nrow() > 0 && constraints.ncol() < 2)
        throw std::invalid_argument("'constraints' must have two columns (from, to)");
    const MeshKit::ColumnMajor<int> s = glue::viewOf(constraints);
    for(std::int64_t row = 0; row < s.rows; ++row)
    {
        const int a = s(row, 0), b = s(row, 1);
        // NA is refused here too: R stores it as the smallest int, which is below 1. The test must
        // come before the subtraction of 1 in the lookup.
        if(a < 1 || a > vertexCount || b < 1 || b > vertexCount)
            throw std::invalid_argument(
                "'constraints' row " + std::to_string(row + 1) +
                " is not a pair of vertex rows of 'meshPoints'");
        // Constraints hold 1-based rows while the edges use 0-based vertices, so the pair (3, 7)
        // is looked up as (2, 6). A negative result means no such edge. A repeated constraint just
        // sets the same flag again.
        const std::int64_t e = MeshKit::findEdge(edges, a - 1, b - 1);
        if(e >= 0) flags[static_cast<R_xlen_t>(e)] = TRUE;
    }
    return flags;
}

} // namespace

// Returns an m by 3 matrix whose row t holds the neighbours of triangle t, with NA where there is
// none.
[[cpp11::register]] cpp11::writable::integers_matrix<>
trilace_neighbours_cpp(cpp11::doubles_matrix<> meshPoints,
                       cpp11::integers_matrix<> meshTriangles)
{
    const MeshKit::MeshView mesh = glue::checkedMesh(meshPoints, meshTriangles);
    const MeshKit::Topology topo = MeshKit::buildTopology(mesh);
    const int m = mesh.triangleCount();
    auto result = glue::largeMatrix<cpp11::writable::integers_matrix<>>(m, 3);
    int* out = INTEGER(result.data());
    // `across` stores the three entries of a triangle side by side, while R stores a matrix by
    // columns, so this loop transposes. With m = 4, t = 1 and k = 2, entry 1 * 3 + 2 = 5 goes to
    // position 1 + 2 * 4 = 9. Widening m keeps k * m from overflowing int.
    for(std::int64_t t = 0; t < m; ++t)
        for(int k = 0; k < 3; ++k)
            out[t + k * std::int64_t(m)] =
                rowOrNA(topo.across[static_cast<std::size_t>(t * 3 + k)]);
    return result;
}

// Returns the edges as parallel columns, one element per edge of the topology.
[[cpp11::register]] cpp11::writable::list
trilace_mesh_edges_cpp(cpp11::doubles_matrix<> meshPoints,
                       cpp11::integers_matrix<> meshTriangles,
                       cpp11::integers_matrix<> constraints)
{
    const MeshKit::MeshView mesh = glue::checkedMesh(meshPoints, meshTriangles);
    const MeshKit::Topology topo = MeshKit::buildTopology(mesh);
    // All columns get this length and are filled by the same index, so element i describes the
    // same edge in each of them.
    const R_xlen_t count = static_cast<R_xlen_t>(topo.edges.size());
    using glue::largeVector;
    auto from = largeVector<cpp11::writable::integers>(count);
    auto to = largeVector<cpp11::writable::integers>(count);
    auto left = largeVector<cpp11::writable::integers>(count);
    auto right = largeVector<cpp11::writable::integers>(count);
    auto boundary = largeVector<cpp11::writable::logicals>(count);
    auto length = largeVector<cpp11::writable::doubles>(count);
    for(R_xlen_t i = 0; i < count; ++i)
    {
        const MeshKit::MeshEdge& e = topo.edges[static_cast<std::size_t>(i)];
        from[i] = e.from + 1;
        to[i] = e.to + 1;
        left[i] = rowOrNA(e.left);
        right[i] = rowOrNA(e.right);
        // An edge is on the boundary when either side lacks a triangle, which is also where `left`
        // or `right` is NA.
        boundary[i] = (e.left == MeshKit::noTriangle || e.right == MeshKit::noTriangle)
                          ? TRUE
                          : FALSE;
        // The coordinates are read with the 0-based vertices of e, not the shifted values stored
        // in `from` and `to`. std::hypot avoids overflow or underflow when the differences are
        // squared.
        length[i] =
            std::hypot(mesh.x(e.to) - mesh.x(e.from), mesh.y(e.to) - mesh.y(e.from));
    }
    using namespace cpp11::literals;
    // The constraint flags are computed while the list is being built, so an invalid constraint
    // row throws here, after the edges have been processed.
    return cpp11::writable::list(
        {"from"_nm = std::move(from), "to"_nm = std::move(to),
         "left"_nm = std::move(left), "right"_nm = std::move(right),
         "boundary"_nm = std::move(boundary),
         "constraint"_nm = constraintFlags(topo.edges, constraints, mesh.vertexCount()),
         "length"_nm = std::move(length)});
}

[[cpp11::register]] cpp11::writable::list
trilace_boundary_cpp(cpp11::doubles_matrix<> meshPoints,
                     cpp11::integers_matrix<> meshTriangles)
{
    const MeshKit::MeshView mesh = glue::checkedMesh(meshPoints, meshTriangles);
    // The rings are derived from the topology, so the mesh must pass its check and have its
    // neighbours built first.
    const std::vector<MeshKit::Ring> rings =
        MeshKit::boundaryRings(mesh, MeshKit::buildTopology(mesh));
    const R_xlen_t count = static_cast<R_xlen_t>(rings.size());
    // Rings differ in length, so their vertices go into a list with one integer vector per ring,
    // while `piece` and `area` are plain vectors with one element per ring.
    cpp11::writable::list vertices(count);
    cpp11::writable::integers piece(count);
    cpp11::writable::doubles area(count);
    for(R_xlen_t i = 0; i < count; ++i)
    {
        const MeshKit::Ring& r = rings[static_cast<std::size_t>(i)];
        // A new vector for each ring, sized to it. The vertices keep the ring's order and are only
        // shifted to 1-based rows.
        cpp11::writable::integers v(static_cast<R_xlen_t>(r.vertices.size()));
        for(std::size_t j = 0; j < r.vertices.size(); ++j)
            v[static_cast<R_xlen_t>(j)] = r.vertices[j] + 1;
        vertices[i] = v;
        // Pieces are numbered from 0 in the ring and from 1 in R, so rings with the same number
        // belong to the same piece.
        piece[i] = r.piece + 1;
        // The area is passed on with its sign.
        area[i] = r.signedArea;
    }
    using namespace cpp11::literals;
    return cpp11::writable::list({"vertices"_nm = std::move(vertices),
                                  "piece"_nm = std::move(piece),
                                  "area"_nm = std::move(area)});
}
