// The R interface of argument checks that R would do in several passes over
// temporary vectors; the check is MeshKit::firstBadRowNumber (MeshKit/Mesh.h).
#include "MeshKit/Mesh.h"

#include <cpp11.hpp>

/// The 1-based position of the first element of `idx` (integer or double)
/// that is not a whole number from 1 to n, or 0 when every element is one.
[[cpp11::register]] double trilace_first_bad_row_number_cpp(SEXP idx, double n)
{
    const std::int64_t length = Rf_xlength(idx);
    if(TYPEOF(idx) == INTSXP)
        return double(MeshKit::firstBadRowNumber(INTEGER(idx), length, n));
    if(TYPEOF(idx) == REALSXP)
        return double(MeshKit::firstBadRowNumber(REAL(idx), length, n));
    cpp11::stop("'idx' must be an integer or double vector");
}
