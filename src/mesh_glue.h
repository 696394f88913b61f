// Shared by the glue files of finished-mesh routines: views of R matrices for
// the R-free code in MeshKit/, and the one check every such routine runs.
#ifndef TRILACER_MESH_GLUE_H
#define TRILACER_MESH_GLUE_H

#include "MeshKit/Mesh.h"
#include "MeshKit/ThreadPool.h"
#include "Trilace/HugePages.h"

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

/// Asks for huge pages behind a fresh R vector or matrix, before anything is
/// written to it (Trilace/HugePages.h says why).
inline void adviseHugePages(SEXP x)
{
    const std::size_t length = static_cast<std::size_t>(Rf_xlength(x));
    if(TYPEOF(x) == REALSXP)
        Trilace::adviseHugePages(REAL(x), length * sizeof(double));
    else if(TYPEOF(x) == INTSXP)
        Trilace::adviseHugePages(INTEGER(x), length * sizeof(int));
    else if(TYPEOF(x) == LGLSXP)
        Trilace::adviseHugePages(LOGICAL(x), length * sizeof(int));
}

/// A fresh R vector of `length` values, advised for huge pages.
template <typename TVector>
TVector largeVector(const R_xlen_t length)
{
    TVector vector(length);
    adviseHugePages(vector.data());
    return vector;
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
