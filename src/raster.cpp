// Glue of interpolate_grid(): the mesh, vertex values and the grid's centre
// coordinates in, an nx * ny * columns array of values out (NA outside unless
// the nearest vertex is asked for).
#include "MeshKit/Raster.h"
#include "mesh_glue.h"

#include <cpp11.hpp>

[[cpp11::register]] cpp11::writable::doubles trilace_interpolate_grid_threads_cpp(
    cpp11::doubles_matrix<> meshPoints, cpp11::integers_matrix<> meshTriangles,
    cpp11::doubles_matrix<> vertexValues, cpp11::doubles gridX, cpp11::doubles gridY,
    bool nearestOutside, int threads)
{
    const MeshKit::MeshView mesh = glue::checkedMesh(meshPoints, meshTriangles);
    const MeshKit::GridAxes axes{REAL(gridX.data()), gridX.size(), REAL(gridY.data()),
                                 gridY.size()};
    const MeshKit::VertexValues values = glue::viewOf(vertexValues);
    const double size = static_cast<double>(axes.nx) * static_cast<double>(axes.ny) *
                        static_cast<double>(values.columns);
    if(size > static_cast<double>(R_XLEN_T_MAX))
        throw MeshKit::InputError("the grid has more values than an R vector holds");
    auto out = glue::largeVector<cpp11::writable::doubles>(static_cast<R_xlen_t>(size));
    // Blocks of grid rows: each thread goes through every triangle once, so
    // a block is worth it only with many rows.
    MeshKit::interpolateGrid(mesh, axes, values, nearestOutside, NA_REAL,
                             REAL(out.data()), glue::pool(threads, 16));
    return out;
}

[[cpp11::register]] cpp11::writable::doubles
trilace_interpolate_grid_cpp(cpp11::doubles_matrix<> meshPoints,
                             cpp11::integers_matrix<> meshTriangles,
                             cpp11::doubles_matrix<> vertexValues, cpp11::doubles gridX,
                             cpp11::doubles gridY, bool nearestOutside)
{
    return trilace_interpolate_grid_threads_cpp(meshPoints, meshTriangles, vertexValues,
                                                gridX, gridY, nearestOutside, 1);
}
