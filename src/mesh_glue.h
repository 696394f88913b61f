// Shared by the glue files of finished-mesh routines: views of R matrices for
// the R-free code in MeshKit/, and the one check every such routine runs.
#ifndef TRILACER_MESH_GLUE_H
#define TRILACER_MESH_GLUE_H

#include "MeshKit/Mesh.h"
#include "MeshKit/ThreadPool.h"
#include "large_vectors.h"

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

/// The threads R asked for (the R side checked the number). Below a few
/// thousand items a block would cost more to start than it saves.
inline MeshKit::ThreadPool pool(const int threads, const std::int64_t grain = 4096)
{
    if(threads < 1)
        throw MeshKit::InputError("'threads' must be a positive whole number");
    return MeshKit::ThreadPool(threads, grain);
}

/// For query points, the items of locate() and interpolate().
inline MeshKit::ThreadPool queryPool(const int threads)
{
    return pool(threads);
}

} // namespace glue

#endif
