// The R interface of point location, barycentric weights and interpolation
// on a finished mesh; the work is in MeshKit/Location.h and
// MeshKit/Interpolation.h.
#include "MeshKit/Interpolation.h"
#include "MeshKit/Location.h"
#include "mesh_glue.h"

#include <cpp11.hpp>

#include <cstdint>
#include <cstring>

#include <stdexcept>
#include <string>

namespace
{

void checkQueryLengths(const cpp11::doubles& queryX, const cpp11::doubles& queryY)
{
    if(queryY.size() < queryX.size())
        throw std::invalid_argument(
            "'queryY' has " + std::to_string(static_cast<long long>(queryY.size())) +
            " elements but 'queryX' has " +
            std::to_string(static_cast<long long>(queryX.size())) +
            "; every query point needs both coordinates");
}

MeshKit::MeshView uncheckedMesh(const cpp11::doubles_matrix<>& meshPoints,
                                const cpp11::integers_matrix<>& meshTriangles)
{
    return {glue::viewOf(meshPoints), glue::viewOf(meshTriangles)};
}

/// 1-based rows of the triangles holding the queries, NA where none does.
cpp11::writable::integers locateAll(const cpp11::doubles_matrix<>& meshPoints,
                                    const cpp11::integers_matrix<>& meshTriangles,
                                    const double* x, const double* y, const R_xlen_t q)
{
    cpp11::writable::integers result(q);
    int* located = INTEGER(result.data());
    for(R_xlen_t k = 0; k < q; ++k)
        located[k] = NA_INTEGER;
    // Without triangles or vertices nothing is read, not even a corner.
    if(meshTriangles.nrow() == 0 || meshPoints.nrow() == 0) return result;
    const MeshKit::Locator locator(glue::checkedMesh(meshPoints, meshTriangles));
    for(const MeshKit::QueryPoint& p : MeshKit::queriesByCell(locator.grid(), x, y, q))
    {
        const std::int32_t t = locator.triangleAt(p.x, p.y);
        if(t != MeshKit::noTriangle) located[p.index] = t + 1;
    }
    return result;
}

} // namespace

[[cpp11::register]] cpp11::integers
trilace_locate_cpp(cpp11::doubles_matrix<> meshPoints,
                   cpp11::integers_matrix<> meshTriangles, cpp11::doubles queryX,
                   cpp11::doubles queryY)
{
    checkQueryLengths(queryX, queryY);
    return locateAll(meshPoints, meshTriangles, REAL(queryX.data()),
                     REAL(queryY.data()), queryX.size());
}

/// R's NA as arithmetic on NA leaves it (the quiet form of its bits): the
/// weights of a point in no triangle have always been computed from NA
/// corners in R, and keep those bits.
double arithmeticNA()
{
    const std::uint64_t bits = 0x7FF80000000007A2ull;
    double na;
    std::memcpy(&na, &bits, sizeof na);
    return na;
}

/// The located rows (as trilace_locate_cpp) and the weights of the three
/// corners of each, NA for a point in no triangle.
[[cpp11::register]] cpp11::writable::list
trilace_barycentric_cpp(cpp11::doubles_matrix<> meshPoints,
                        cpp11::integers_matrix<> meshTriangles, cpp11::doubles queryX,
                        cpp11::doubles queryY)
{
    checkQueryLengths(queryX, queryY);
    const MeshKit::MeshView mesh = uncheckedMesh(meshPoints, meshTriangles);
    const double* x = REAL(queryX.data());
    const double* y = REAL(queryY.data());
    const R_xlen_t q = queryX.size();
    // Checks the mesh before any located row's corners are read.
    const cpp11::writable::integers triangle =
        locateAll(meshPoints, meshTriangles, x, y, q);
    const int* located = INTEGER(triangle.data());
    cpp11::writable::doubles b1(q), b2(q), b3(q);
    const double na = arithmeticNA();
    double* weights[3] = {REAL(b1.data()), REAL(b2.data()), REAL(b3.data())};
    for(R_xlen_t k = 0; k < q; ++k)
    {
        const bool inside = located[k] != NA_INTEGER;
        const MeshKit::Barycentric w =
            inside ? MeshKit::barycentricIn(mesh, located[k] - 1, x[k], y[k])
                   : MeshKit::Barycentric{{na, na, na}};
        for(int i = 0; i < 3; ++i)
            weights[i][k] = w.b[i];
    }
    using namespace cpp11::literals;
    return cpp11::writable::list(
        {"triangle"_nm = triangle, "b1"_nm = b1, "b2"_nm = b2, "b3"_nm = b3});
}

[[cpp11::register]] cpp11::doubles_matrix<> trilace_interpolate_cpp(
    cpp11::doubles_matrix<> meshPoints, cpp11::integers_matrix<> meshTriangles,
    cpp11::doubles_matrix<> vertexValues, cpp11::doubles queryX, cpp11::doubles queryY)
{
    checkQueryLengths(queryX, queryY);
    const MeshKit::MeshView mesh = uncheckedMesh(meshPoints, meshTriangles);
    const MeshKit::VertexValues values = glue::viewOf(vertexValues);
    const R_xlen_t q = queryX.size();
    if(q > 2147483647)
        throw std::invalid_argument(
            "'queryX' has more points than an R matrix has rows");
    MeshKit::checkVertexValues(mesh, values, q);
    const int c = vertexValues.ncol();
    cpp11::writable::doubles result(q * c);
    result.attr(R_DimSymbol) = {static_cast<int>(q), c};
    if(q == 0) return cpp11::doubles_matrix<>(result);
    double* out = REAL(result.data());
    // Points with a NaN coordinate keep these NA values.
    for(R_xlen_t i = 0; i < q * c; ++i)
        out[i] = NA_REAL;
    MeshKit::checkMesh(mesh);
    MeshKit::Interpolator(mesh).interpolate(values, REAL(queryX.data()),
                                            REAL(queryY.data()), q, out);
    return cpp11::doubles_matrix<>(result);
}
