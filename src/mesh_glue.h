// Shared by the glue files of finished-mesh routines: views of R matrices for
// the R-free code in MeshKit/, and the one check every such routine runs.
#ifndef TRILACER_MESH_GLUE_H
#define TRILACER_MESH_GLUE_H

#include "MeshKit/Mesh.h"

#include <cpp11.hpp>

namespace glue
{

inline MeshKit::ColumnMajor<double> viewOf(const cpp11::doubles_matrix<>& m)
{
    return {REAL(m.data()), static_cast<std::int64_t>(m.nrow()), m.ncol()};
}

inline MeshKit::ColumnMajor<int> viewOf(const cpp11::integers_matrix<>& m)
{
    return {INTEGER(m.data()), static_cast<std::int64_t>(m.nrow()), m.ncol()};
}

/// The mesh as the R-free code sees it, refused when it cannot be read.
inline MeshKit::MeshView checkedMesh(const cpp11::doubles_matrix<>& meshPoints,
                                     const cpp11::integers_matrix<>& meshTriangles)
{
    const MeshKit::MeshView mesh{viewOf(meshPoints), viewOf(meshTriangles)};
    MeshKit::checkMesh(mesh);
    return mesh;
}

} // namespace glue

#endif
