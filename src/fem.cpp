// Glue of fem_matrices(): the mesh and the per-triangle weights in, the
// compressed columns of C and G (one pattern), of G2, and the diagonal of C0
// out.
#include "MeshKit/FiniteElements.h"
#include "mesh_glue.h"

#include <cpp11.hpp>

#include <string>

namespace
{

// Copies a range into a fresh R vector of the same length. The size is taken first so that the
// vector is allocated once, and largeVector advises its memory before std::copy makes the first
// write. Values are carried over one for one, with no shift to R's 1-based numbering.
template <typename Vector, typename Values>
Vector copied(const Values& values)
{
    auto out = glue::largeVector<Vector>(static_cast<R_xlen_t>(values.size()));
    std::copy(values.begin(), values.end(), out.begin());
    return out;
}

} // namespace

/// 1-based row of the first triangle without a usable area, or NA.
[[cpp11::register]] int
trilace_triangle_without_area_threads_cpp(cpp11::doubles_matrix<> meshPoints,
                                          cpp11::integers_matrix<> meshTriangles,
                                          int threads)
{
    // The view points into the two R matrices rather than owning data, so it is valid only while
    // these parameters are alive.
    const MeshKit::MeshView mesh = glue::checkedMesh(meshPoints, meshTriangles);
    const std::int32_t t = MeshKit::firstTriangleWithoutArea(mesh, glue::pool(threads));
    // A negative index means that no triangle was found. Index 0 is a real result and becomes row
    // 1, so the test has to be `< 0`.
    return t < 0 ? NA_INTEGER : t + 1;
}

// Runs the threaded version with one thread, so both entry points share the same checks and
// result.
[[cpp11::register]] int
trilace_triangle_without_area_cpp(cpp11::doubles_matrix<> meshPoints,
                                  cpp11::integers_matrix<> meshTriangles)
{
    return trilace_triangle_without_area_threads_cpp(meshPoints, meshTriangles, 1);
}

/// `weights` is empty (every triangle counts once) or one per triangle.
[[cpp11::register]] cpp11::writable::list
trilace_fem_threads_cpp(cpp11::doubles_matrix<> meshPoints,
                        cpp11::integers_matrix<> meshTriangles, cpp11::doubles weights,
                        int threads)
{
    const MeshKit::MeshView mesh = glue::checkedMesh(meshPoints, meshTriangles);
    // Length 0 is let through because it stands for no weights. Any other length must match the
    // triangle count: with 5 triangles, 0 and 5 pass and 4 is refused.
    if(weights.size() != 0 && weights.size() != mesh.triangleCount())
        throw MeshKit::InputError("'weights' must have one element per triangle (" +
                                  std::to_string(mesh.triangleCount()) + ")");
    // Blocks of columns (vertices).
    const MeshKit::ThreadPool pool = glue::pool(threads, 1024);
    // Empty weights are handed on as a null pointer, so the assembly never gets a pointer to a
    // vector that is too short.
    const MeshKit::FiniteElementMatrices fem = MeshKit::assembleFiniteElements(
        mesh, weights.size() == 0 ? nullptr : REAL(weights.data()), pool);
    // G2 is computed from the assembled matrices, so this has to follow the assembly. It brings a
    // sparsity pattern of its own.
    const MeshKit::SparseMatrix g2 = MeshKit::secondOrderStiffness(fem, pool);
    using cpp11::literals::operator""_nm;
    // C and G share `p` and `i`, so their values must stay in the same entry order. G2 needs its
    // separate `G2p` and `G2i`.
    return cpp11::writable::list{
        "p"_nm = copied<cpp11::writable::integers>(fem.pattern.columnStart),
        "i"_nm = copied<cpp11::writable::integers>(fem.pattern.rows),
        "C"_nm = copied<cpp11::writable::doubles>(fem.mass),
        "G"_nm = copied<cpp11::writable::doubles>(fem.stiffness),
        "C0"_nm = copied<cpp11::writable::doubles>(fem.lumpedMass),
        "G2p"_nm = copied<cpp11::writable::integers>(g2.pattern.columnStart),
        "G2i"_nm = copied<cpp11::writable::integers>(g2.pattern.rows),
        "G2"_nm = copied<cpp11::writable::doubles>(g2.values)};
}

// Unthreaded entry point: the same assembly with a pool of one thread.
[[cpp11::register]] cpp11::writable::list
trilace_fem_cpp(cpp11::doubles_matrix<> meshPoints,
                cpp11::integers_matrix<> meshTriangles, cpp11::doubles weights)
{
    return trilace_fem_threads_cpp(meshPoints, meshTriangles, weights, 1);
}
