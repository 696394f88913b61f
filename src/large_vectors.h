// Fresh R vectors for large results, backed by huge pages where the kernel
// allows it (Trilace/HugePages.h says why): R does not write a new numeric,
// integer or logical vector, so the advice is taken before the first write.
#ifndef TRILACER_LARGE_VECTORS_H
#define TRILACER_LARGE_VECTORS_H

#include "Trilace/HugePages.h"

#include <cpp11.hpp>

namespace glue
{

/// Advises the memory of a fresh numeric, integer or logical R vector (or
/// matrix); other types are left alone.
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

/// A fresh R vector of `length` values, advised. Move it into a result
/// list ("x"_nm = std::move(v)): cpp11's named_arg takes its value by copy,
/// and a copy of a writable vector duplicates all its data.
template <typename TVector>
TVector largeVector(const R_xlen_t length)
{
    TVector vector(length);
    adviseHugePages(vector.data());
    return vector;
}

/// A fresh R matrix, advised.
template <typename TMatrix>
TMatrix largeMatrix(const int rows, const int columns)
{
    TMatrix matrix(rows, columns);
    adviseHugePages(matrix.data());
    return matrix;
}

} // namespace glue

#endif
