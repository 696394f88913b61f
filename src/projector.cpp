// Glue of mesh_projector(): the mesh and the query points in, the compressed
// columns of the projector (written straight into R's vectors) and which
// points are inside out.
#include "MeshKit/Projector.h"
#include "mesh_glue.h"

#include <cpp11.hpp>

#include <utility>

// Builds the projector in two steps. Constructing MeshKit::Projector settles how many entries
// there are, then R vectors of exactly that size are allocated and write() fills them in place,
// which saves an intermediate copy.
[[cpp11::register]] cpp11::writable::list
trilace_projector_threads_cpp(cpp11::doubles_matrix<> meshPoints,
                              cpp11::integers_matrix<> meshTriangles,
                              cpp11::doubles queryX, cpp11::doubles queryY, int threads)
{
    // Only queryX's length is passed on below, for both coordinates, so unequal lengths are
    // refused before any pointer is taken.
    if(queryX.size() != queryY.size())
        throw MeshKit::InputError("'queryX' and 'queryY' must have the same length");
    const MeshKit::MeshView mesh = glue::checkedMesh(meshPoints, meshTriangles);
    MeshKit::Projector projector(mesh, REAL(queryX.data()), REAL(queryY.data()),
                                 queryX.size(), glue::queryPool(threads));
    const auto entries = static_cast<R_xlen_t>(projector.entryCount());
    using glue::largeVector;
    // Compressed columns need one start per vertex plus a final end: 4 vertices give 5 elements.
    // Adding an R_xlen_t keeps the sum out of int arithmetic.
    auto start =
        largeVector<cpp11::writable::integers>(mesh.vertexCount() + R_xlen_t(1));
    auto query = largeVector<cpp11::writable::integers>(entries);
    auto weight = largeVector<cpp11::writable::doubles>(entries);
    auto inside = largeVector<cpp11::writable::logicals>(queryX.size());
    // All four vectors must already have their full length, since write() receives bare pointers
    // without sizes.
    projector.write(INTEGER(start.data()), INTEGER(query.data()), REAL(weight.data()),
                    LOGICAL(inside.data()));
    using cpp11::literals::operator""_nm;
    return cpp11::writable::list{"p"_nm = std::move(start), "i"_nm = std::move(query),
                                 "x"_nm = std::move(weight),
                                 "inside"_nm = std::move(inside)};
}

[[cpp11::register]] cpp11::writable::list
trilace_projector_cpp(cpp11::doubles_matrix<> meshPoints,
                      cpp11::integers_matrix<> meshTriangles, cpp11::doubles queryX,
                      cpp11::doubles queryY)
{
    return trilace_projector_threads_cpp(meshPoints, meshTriangles, queryX, queryY, 1);
}
