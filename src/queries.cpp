// The R interface of point location, barycentric weights and interpolation
// on a finished mesh; the work is in MeshKit/Location.h and
// MeshKit/Interpolation.h.
#include "MeshKit/Interpolation.h"
#include "MeshKit/Location.h"
#include "mesh_glue.h"

#include <cpp11.hpp>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include <stdexcept>
#include <string>
#include <utility>

namespace
{

// Turns a 0-based triangle index into a 1-based R row: 0 becomes 1. The marker for no triangle is
// tested first, because adding 1 to it would give a number instead of NA.
int rowOrNA(const std::int32_t t)
{
    return t == MeshKit::noTriangle ? NA_INTEGER : t + 1;
}

// Refuses a queryY shorter than queryX. The callers take the number of queries from queryX, so a
// longer queryY is accepted and its extra elements are not used.
void checkQueryLengths(const cpp11::doubles& queryX, const cpp11::doubles& queryY)
{
    if(queryY.size() < queryX.size())
        throw std::invalid_argument(
            "'queryY' has " + std::to_string(static_cast<long long>(queryY.size())) +
            " elements but 'queryX' has " +
            std::to_string(static_cast<long long>(queryX.size())) +
            "; every query point needs both coordinates");
}

// Builds the view without validating it, for a caller that has other checks to make first.
// MeshKit::checkMesh must still run before the triangles' corners are followed.
MeshKit::MeshView uncheckedMesh(const cpp11::doubles_matrix<>& meshPoints,
                                const cpp11::integers_matrix<>& meshTriangles)
{
    return {glue::viewOf(meshPoints), glue::viewOf(meshTriangles)};
}

/// 1-based rows of the triangles holding the queries, NA where none does.
cpp11::writable::integers locateAll(const cpp11::doubles_matrix<>& meshPoints,
                                    const cpp11::integers_matrix<>& meshTriangles,
                                    const double* x, const double* y, const R_xlen_t q,
                                    const MeshKit::ThreadPool& pool)
{
    // The vector is not filled here, so each path below has to write all q elements itself.
    auto result = glue::largeVector<cpp11::writable::integers>(q);
    // The callback writes through a plain pointer, which keeps R's API and cpp11's element proxies
    // out of the worker threads.
    int* located = INTEGER(result.data());
    // Without triangles or vertices nothing is read, not even a corner.
    if(meshTriangles.nrow() == 0 || meshPoints.nrow() == 0)
    {
        // With no mesh to search, every query gets NA. Returning here also means that checkedMesh
        // is not called for an empty mesh.
        std::fill(located, located + q, NA_INTEGER);
        return result;
    }
    const MeshKit::Locator locator(glue::checkedMesh(meshPoints, meshTriangles));
    // Each call writes only the slot of its own query, p.index, so blocks can run in parallel
    // without locks and in whatever order the queries are visited.
    MeshKit::locateEach(locator, x, y, q, pool,
                        [&](const MeshKit::QueryPoint& p, const std::int32_t t,
                            const MeshKit::Block&) { located[p.index] = rowOrNA(t); });
    return result;
}

} // namespace

[[cpp11::register]] cpp11::integers
trilace_locate_threads_cpp(cpp11::doubles_matrix<> meshPoints,
                           cpp11::integers_matrix<> meshTriangles,
                           cpp11::doubles queryX, cpp11::doubles queryY, int threads)
{
    // Comes before the raw pointers are taken, because locateAll receives a single length for
    // both.
    checkQueryLengths(queryX, queryY);
    return locateAll(meshPoints, meshTriangles, REAL(queryX.data()),
                     REAL(queryY.data()), queryX.size(), glue::queryPool(threads));
}

[[cpp11::register]] cpp11::integers
trilace_locate_cpp(cpp11::doubles_matrix<> meshPoints,
                   cpp11::integers_matrix<> meshTriangles, cpp11::doubles queryX,
                   cpp11::doubles queryY)
{
    return trilace_locate_threads_cpp(meshPoints, meshTriangles, queryX, queryY, 1);
}

/// R's NA as arithmetic on NA leaves it (the quiet form of its bits): the
/// weights of a point in no triangle have always been computed from NA
/// corners in R, and keep those bits.
double arithmeticNA()
{
    const std::uint64_t bits = 0x7FF80000000007A2ull;
    double na;
    // Copies the bit pattern as it is. Converting the integer to double would change the value,
    // and reading it through a cast pointer would break the aliasing rules.
    std::memcpy(&na, &bits, sizeof na);
    return na;
}

/// The located rows (as trilace_locate_cpp) and the weights of the three
/// corners of each, NA for a point in no triangle.
[[cpp11::register]] cpp11::writable::list trilace_barycentric_threads_cpp(
    cpp11::doubles_matrix<> meshPoints, cpp11::integers_matrix<> meshTriangles,
    cpp11::doubles queryX, cpp11::doubles queryY, int threads)
{
    checkQueryLengths(queryX, queryY);
    const R_xlen_t q = queryX.size();
    auto triangle = glue::largeVector<cpp11::writable::integers>(q);
    auto b1 = glue::largeVector<cpp11::writable::doubles>(q);
    auto b2 = glue::largeVector<cpp11::writable::doubles>(q);
    auto b3 = glue::largeVector<cpp11::writable::doubles>(q);
    // Plain pointers are taken once, on the calling thread, and then shared by the workers. They
    // stay valid until the vectors are moved into the result list at the end.
    int* located = INTEGER(triangle.data());
    double* weights[3] = {REAL(b1.data()), REAL(b2.data()), REAL(b3.data())};
    // Stores one query's row and its three weights at the same index k, so the four vectors stay
    // aligned. Both branches below go through it, which keeps NA handling the same for an empty
    // mesh and for a point outside.
    const auto write =
        [&](const std::int64_t k, const std::int32_t t, const MeshKit::Barycentric& w)
    {
        located[k] = rowOrNA(t);
        for(int i = 0; i < 3; ++i)
            weights[i][k] = w.b[i];
    };
    // Built once and only read afterwards, so the threads can share it.
    const MeshKit::Barycentric none{{arithmeticNA(), arithmeticNA(), arithmeticNA()}};
    // Without triangles or vertices nothing is read, not even a corner.
    if(meshTriangles.nrow() == 0 || meshPoints.nrow() == 0)
    {
        for(R_xlen_t k = 0; k < q; ++k)
            write(k, MeshKit::noTriangle, none);
    }
    else
    {
        const MeshKit::Locator locator(glue::checkedMesh(meshPoints, meshTriangles));
        MeshKit::locateEach(locator, REAL(queryX.data()), REAL(queryY.data()), q,
                            glue::queryPool(threads),
                            [&](const MeshKit::QueryPoint& p, const std::int32_t t,
                                const MeshKit::Block&)
                            {
                                // The corners are looked up only when t is a real triangle, since
                                // the marker for none is no valid index into the grid. The
                                // conditional operator evaluates just the branch it picks.
                                write(p.index, t,
                                      t == MeshKit::noTriangle
                                          ? none
                                          : MeshKit::barycentricIn(
                                                locator.grid().cornersOf(t), p.x, p.y));
                            });
    }
    using namespace cpp11::literals;
    // The vectors are moved because named_arg would otherwise duplicate the data of each one.
    return cpp11::writable::list({"triangle"_nm = std::move(triangle),
                                  "b1"_nm = std::move(b1), "b2"_nm = std::move(b2),
                                  "b3"_nm = std::move(b3)});
}

[[cpp11::register]] cpp11::writable::list
trilace_barycentric_cpp(cpp11::doubles_matrix<> meshPoints,
                        cpp11::integers_matrix<> meshTriangles, cpp11::doubles queryX,
                        cpp11::doubles queryY)
{
    return trilace_barycentric_threads_cpp(meshPoints, meshTriangles, queryX, queryY,
                                           1);
}

[[cpp11::register]] cpp11::doubles_matrix<> trilace_interpolate_threads_cpp(
    cpp11::doubles_matrix<> meshPoints, cpp11::integers_matrix<> meshTriangles,
    cpp11::doubles_matrix<> vertexValues, cpp11::doubles queryX, cpp11::doubles queryY,
    int threads)
{
    checkQueryLengths(queryX, queryY);
    // The view is needed for the checks of the values and for the empty-query return, both of
    // which come before the mesh itself is validated.
    const MeshKit::MeshView mesh = uncheckedMesh(meshPoints, meshTriangles);
    const MeshKit::VertexValues values = glue::viewOf(vertexValues);
    const R_xlen_t q = queryX.size();
    // R stores matrix dimensions as int, and q is cast to int for the dim attribute below. This
    // limit keeps that cast from changing the value.
    if(q > 2147483647)
        throw std::invalid_argument(
            "'queryX' has more points than an R matrix has rows");
    MeshKit::checkVertexValues(mesh, values, q);
    const int c = vertexValues.ncol();
    // q is an R_xlen_t, so the product is formed in that type rather than in int: 100000 queries
    // with 30000 columns make 3000000000 values, more than an int holds.
    auto result = glue::largeVector<cpp11::writable::doubles>(q * c);
    // Setting the dim attribute turns the flat vector into a q by c matrix without moving data. R
    // reads it by columns, so the first q values are column 1.
    result.attr(R_DimSymbol) = {static_cast<int>(q), c};
    // No queries give a matrix of 0 rows that still has c columns. The mesh is not validated in
    // this case.
    if(q == 0) return cpp11::doubles_matrix<>(result);
    double* out = REAL(result.data());
    // Points with a NaN coordinate keep these NA values.
    std::fill(out, out + q * c, NA_REAL);
    // Has to precede the Interpolator, which works on the view that was built without checks.
    MeshKit::checkMesh(mesh);
    MeshKit::Interpolator(mesh).interpolate(values, REAL(queryX.data()),
                                            REAL(queryY.data()), q, out,
                                            glue::queryPool(threads));
    return cpp11::doubles_matrix<>(result);
}

[[cpp11::register]] cpp11::doubles_matrix<> trilace_interpolate_cpp(
    cpp11::doubles_matrix<> meshPoints, cpp11::integers_matrix<> meshTriangles,
    cpp11::doubles_matrix<> vertexValues, cpp11::doubles queryX, cpp11::doubles queryY)
{
    return trilace_interpolate_threads_cpp(meshPoints, meshTriangles, vertexValues,
                                           queryX, queryY, 1);
}
