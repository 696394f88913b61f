// The R interface of argument checks that R would do in several passes over
// temporary vectors; the checks are MeshKit::firstBadRowNumber and
// firstRowJoiningItself (MeshKit/Mesh.h) and Trilace::coordinateProblem
// (Trilace/Limits.h).
#include "MeshKit/Mesh.h"
#include "Trilace/Limits.h"

#include <cpp11.hpp>

#include <algorithm>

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

/// The 1-based first row of the two-column edge matrix `edges` (integer or
/// double, its values already checked as row numbers) that joins a point to
/// itself, or 0 when none does.
[[cpp11::register]] double trilace_first_self_loop_row_cpp(SEXP edges)
{
    const std::int64_t rows = Rf_xlength(edges) / 2;
    if(TYPEOF(edges) == INTSXP)
        return double(MeshKit::firstRowJoiningItself(INTEGER(edges), rows));
    if(TYPEOF(edges) == REALSXP)
        return double(MeshKit::firstRowJoiningItself(REAL(edges), rows));
    cpp11::stop("'edges' must be an integer or double matrix");
}

/// Whether every element of the double vector x is a coordinate the engine
/// takes exactly: finite, and 0 or within its range of magnitudes.
[[cpp11::register]] bool trilace_coordinates_in_range_cpp(cpp11::doubles x)
{
    const double* values = REAL(x.data());
    return std::all_of(
        values, values + x.size(),
        [](const double v)
        { return Trilace::coordinateProblem(v) == Trilace::CoordinateProblem::None; });
}
