// Argument checks that R would do in several passes with temporary vectors:
// here one pass over the values, nothing allocated.
#include <cpp11.hpp>

#include <cmath>

/// The 1-based position of the first element of `idx` (integer or double)
/// that is not a whole number from 1 to n (NA and non-finite values are
/// not), or 0 when every element is one.
[[cpp11::register]] double trilace_first_bad_row_number_cpp(SEXP idx, double n)
{
    const R_xlen_t length = Rf_xlength(idx);
    if(TYPEOF(idx) == INTSXP)
    {
        const int* v = INTEGER(idx);
        for(R_xlen_t i = 0; i < length; ++i)
            if(v[i] == NA_INTEGER || v[i] < 1 || v[i] > n) return double(i + 1);
        return 0;
    }
    if(TYPEOF(idx) != REALSXP) cpp11::stop("'idx' must be an integer or double vector");
    const double* v = REAL(idx);
    for(R_xlen_t i = 0; i < length; ++i)
        // Written so that NaN fails every comparison and counts as bad.
        if(!(v[i] >= 1 && v[i] <= n && v[i] == std::floor(v[i]))) return double(i + 1);
    return 0;
}
