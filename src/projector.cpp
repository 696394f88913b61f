// Glue of mesh_projector(): the mesh and query points in, the projector's
// compressed columns and the inside flags out.
#include "MeshKit/Projector.h"
#include "mesh_glue.h"

#include <cpp11.hpp>

#include <algorithm>

[[cpp11::register]] cpp11::writable::list
trilace_projector_cpp(cpp11::doubles_matrix<> meshPoints,
                      cpp11::integers_matrix<> meshTriangles, cpp11::doubles queryX,
                      cpp11::doubles queryY)
{
    if(queryX.size() != queryY.size())
        throw MeshKit::InputError("'queryX' and 'queryY' must have the same length");
    const MeshKit::MeshView mesh = glue::checkedMesh(meshPoints, meshTriangles);
    const MeshKit::ProjectorColumns columns = MeshKit::projectorOf(
        mesh, REAL(queryX.data()), REAL(queryY.data()), queryX.size());

    cpp11::writable::integers start(static_cast<R_xlen_t>(columns.start.size()));
    cpp11::writable::integers query(static_cast<R_xlen_t>(columns.query.size()));
    cpp11::writable::doubles weight(static_cast<R_xlen_t>(columns.weight.size()));
    cpp11::writable::logicals inside(static_cast<R_xlen_t>(columns.inside.size()));
    std::copy(columns.start.begin(), columns.start.end(), INTEGER(start.data()));
    std::copy(columns.query.begin(), columns.query.end(), INTEGER(query.data()));
    std::copy(columns.weight.begin(), columns.weight.end(), REAL(weight.data()));
    std::copy(columns.inside.begin(), columns.inside.end(), LOGICAL(inside.data()));
    using cpp11::literals::operator""_nm;
    return cpp11::writable::list{"p"_nm = start, "i"_nm = query, "x"_nm = weight,
                                 "inside"_nm = inside};
}
