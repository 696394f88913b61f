// libFuzzer harness, R-free: bytes -> a MeshView of any shape (corners out of
// range or NA, too few columns, collinear or non-finite corners), vertex
// values (possibly too few rows), query points and grid axes (possibly not
// increasing or not finite), handed to the finished-mesh analysis headers:
// finite-element assembly, the projector and grid scan conversion. A refusal
// (MeshKit::InputError) is fine; a crash or sanitizer report is not, and
// neither is a wrong answer where one can be checked independently:
// - the projector's entries for a query are the weights of the lowest row
//   holding it (brute force over triangleHolds), summing to 1 within 1e-9
//   on meshes of modest coordinates;
// - each grid cell is the lowest holder's mix, or NaN outside;
// - every column of G sums to about 0 and C's entries to the total area;
// - three threads (blocks of one item) give the same bytes as one.
#include "MeshKit/FiniteElements.h"
#include "MeshKit/Projector.h"
#include "MeshKit/Raster.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

namespace
{

// Marks grid cells outside the mesh. It compares unequal to itself, so results that may contain it
// are compared by bytes or with isnan.
const double nan = std::numeric_limits<double>::quiet_NaN();

// Aborting is what makes libFuzzer report the input as a failure and keep it. Flushing stdout
// first gets a printed case out before the process dies.
[[noreturn]] void fail(const char* what, const long k)
{
    std::fflush(stdout);
    std::fprintf(stderr, "wrong answer: %s (%ld)\n", what, k);
    std::abort();
}

// Stricter than ==, since 0 and -0 differ, and yet a NaN matches the same NaN. The test for empty
// vectors keeps a possibly null data pointer away from memcmp.
bool sameBytes(const std::vector<double>& a, const std::vector<double>& b)
{
    return a.size() == b.size() &&
           (a.empty() ||
            std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

/// Mostly lattice values (half steps put points on edges and corners), now
/// and then any double.
double coordinate(FuzzedDataProvider& in)
{
    // Of the ten choices, one takes raw bits, one an extreme value and eight a lattice value from
    // -3 to 3.
    switch(in.ConsumeIntegralInRange(0, 9))
    {
    case 0:
    {
        // Any bit pattern is allowed, so this can produce NaN, infinities and subnormal numbers.
        const std::uint64_t bits = in.ConsumeIntegral<std::uint64_t>();
        double v;
        std::memcpy(&v, &bits, sizeof v);
        return v;
    }
    case 1:
    {
        // Products of the values near 1e300 overflow, and those of 1e-170 underflow to 0; 5e-324
        // is the smallest positive double.
        const double odd[] = {nan, HUGE_VAL, -HUGE_VAL, 1e300, -1e300, 5e-324, 1e-170};
        return odd[in.ConsumeIntegralInRange(0, 6)];
    }
    default:
        return 0.5 * in.ConsumeIntegralInRange(-6, 6);
    }
}

/// Coordinates that are 0 or between these sizes keep every orientation
/// value exact (no overflow, no underflow): only there is brute force a
/// reference.
bool inExactRange(const double v)
{
    // NaN fails these comparisons and infinity fails the upper bound, so both are rejected without
    // a separate test.
    return v == 0 || (std::fabs(v) <= 1e75 && std::fabs(v) >= 1e-60);
}

// Corners are numbered from 1, so 0 and n + 1 are the nearest invalid ones. About one in sixteen
// draws comes from the invalid list; with n = 0 the ordinary branch gives 1, which is out of range
// too.
int corner(FuzzedDataProvider& in, const int n)
{
    if(in.ConsumeIntegralInRange(0, 15) != 0)
        return in.ConsumeIntegralInRange(1, n > 0 ? n : 1);
    const int odd[] = {0, -1, n + 1, MeshKit::naInteger, INT_MAX};
    return odd[in.ConsumeIntegralInRange(0, 4)];
}

// One decoded input, which owns all the arrays. Matrices are stored by column: P holds n x values
// and then n y values, T holds the m first corners, then the second and third. Empty weights mean
// an unweighted assembly.
struct Case
{
    std::vector<double> P, V, qx, qy, gx, gy, weights;
    std::vector<int> T;
    int n = 0, pCols = 2, m = 0, tCols = 3, vRows = 0, vCols = 1;

    // The view points into P and T, so the Case must outlive it and neither vector may be resized
    // meanwhile.
    MeshKit::MeshView mesh() const
    {
        return {{P.data(), n, pCols}, {T.data(), m, tCols}};
    }
    /// Every corner in the range where the orientation test is exact.
    bool exactMesh() const
    {
        // Reads the first two columns of P and so needs both to exist. The checks call this only
        // after checkMesh has accepted the mesh.
        for(std::size_t i = 0; i < static_cast<std::size_t>(2 * n); ++i)
            if(!inExactRange(P[i])) return false;
        return true;
    }
    // Limits the tests that use absolute tolerances to coordinates within 8 of the origin. The
    // negated comparison makes a NaN count as not modest.
    bool modest() const
    {
        for(int v = 0; v < n; ++v)
            if(!(std::fabs(P[v]) <= 8 && std::fabs(P[v + n]) <= 8)) return false;
        return true;
    }
};

Case decode(FuzzedDataProvider& in)
{
    // FuzzedDataProvider returns the lower end of a range once its bytes run out, so any input,
    // even an empty one, decodes to a complete case.
    Case c;
    c.n = in.ConsumeIntegralInRange(0, 12);
    // Seven draws in eight give the proper number of columns, so that most inputs get past the
    // shape checks; the rest may be too few. The same pattern is used for T and for the rows of V.
    c.pCols =
        in.ConsumeIntegralInRange(0, 7) != 0 ? 2 : in.ConsumeIntegralInRange(0, 3);
    c.m = in.ConsumeIntegralInRange(0, 16);
    c.tCols =
        in.ConsumeIntegralInRange(0, 7) != 0 ? 3 : in.ConsumeIntegralInRange(0, 4);
    c.vRows =
        in.ConsumeIntegralInRange(0, 7) != 0 ? c.n : in.ConsumeIntegralInRange(0, 14);
    c.vCols = in.ConsumeIntegralInRange(0, 3);
    // The arrays are sized from the drawn shape, even a wrong one, so a view never claims more
    // than its buffer holds.
    c.P.resize(static_cast<std::size_t>(c.n) * c.pCols);
    for(double& v : c.P)
        v = coordinate(in);
    c.T.resize(static_cast<std::size_t>(c.m) * c.tCols);
    for(int& v : c.T)
        v = corner(in, c.n);
    c.V.resize(static_cast<std::size_t>(c.vRows) * c.vCols);
    for(double& v : c.V)
        v = in.ConsumeIntegralInRange(-9, 9);
    const int q = in.ConsumeIntegralInRange(0, 16);
    for(int k = 0; k < q; ++k)
    {
        c.qx.push_back(coordinate(in));
        c.qy.push_back(coordinate(in));
    }
    // Axes: usually increasing half steps from a start, sometimes anything.
    for(std::vector<double>* axis : {&c.gx, &c.gy})
    {
        // The ordinary entries start between -4 and 1 and advance by 0.25, 0.5 or 0.75.
        const int length = in.ConsumeIntegralInRange(0, 12);
        double at = 0.5 * in.ConsumeIntegralInRange(-8, 2);
        for(int i = 0; i < length; ++i)
        {
            axis->push_back(in.ConsumeIntegralInRange(0, 15) != 0 ? at
                                                                  : coordinate(in));
            // The position advances even when an odd value was stored, so the entries after it
            // carry on as if it had not been there.
            at += 0.25 * in.ConsumeIntegralInRange(1, 3);
        }
    }
    // Weights are 0, 0.5, 1, 1.5 or 2, so triangles that contribute nothing are covered too.
    if(in.ConsumeBool())
        for(int t = 0; t < c.m; ++t)
            c.weights.push_back(in.ConsumeIntegralInRange(0, 4) * 0.5);
    return c;
}

// The reference for the projector and the grid. A point on a shared edge or corner is held by
// several triangles, and going upwards from 0 makes the lowest one win.
std::int32_t lowestHolder(const MeshKit::MeshView& mesh, const double x, const double y)
{
    for(std::int32_t t = 0; t < mesh.triangleCount(); ++t)
        if(MeshKit::triangleHolds(mesh, t, x, y)) return t;
    return MeshKit::noTriangle;
}

void checkFiniteElements(const Case& c, const MeshKit::MeshView& mesh)
{
    // A mesh with a triangle without area must be refused. The expected exception returns from the
    // check, so reaching the call to fail means that the assembly went through.
    if(MeshKit::firstTriangleWithoutArea(mesh) >= 0)
    {
        try
        {
            MeshKit::assembleFiniteElements(mesh, nullptr);
        }
        catch(const MeshKit::InputError&)
        {
            return;
        }
        fail("a triangle without area was accepted", 0);
    }
    const MeshKit::FiniteElementMatrices fem = MeshKit::assembleFiniteElements(
        mesh, c.weights.empty() ? nullptr : c.weights.data());
    const MeshKit::FiniteElementMatrices split = MeshKit::assembleFiniteElements(
        mesh, c.weights.empty() ? nullptr : c.weights.data(), MeshKit::ThreadPool(3));
    if(split.pattern.columnStart != fem.pattern.columnStart ||
       split.pattern.rows != fem.pattern.rows || !sameBytes(split.mass, fem.mass) ||
       !sameBytes(split.stiffness, fem.stiffness) ||
       !sameBytes(split.lumpedMass, fem.lumpedMass))
        fail("finite elements on three threads differ", 0);
    // The sums below are compared with fixed tolerances, which mean something only for coordinates
    // of modest size.
    if(!c.modest()) return;
    double area = 0;
    for(std::int32_t t = 0; t < mesh.triangleCount(); ++t)
        area += (c.weights.empty() ? 1.0 : c.weights[t]) *
                std::fabs(MeshKit::detail::doubledSignedArea(mesh, t)) / 2;
    double mass = 0;
    for(std::int32_t j = 0; j < fem.pattern.size; ++j)
    {
        double stiffness = 0, scale = 0;
        for(std::int32_t at = fem.pattern.columnStart[j];
            at < fem.pattern.columnStart[j + 1]; ++at)
        {
            stiffness += fem.stiffness[at];
            // Thin triangles give large entries that cancel each other, so the tolerance grows
            // with the sum of their absolute values.
            scale += std::fabs(fem.stiffness[at]);
            mass += fem.mass[at];
        }
        if(std::fabs(stiffness) > 1e-9 * (1 + scale)) fail("G 1 is not 0", j);
    }
    // The three basis functions of a triangle add up to 1 everywhere on it, so the mass entries
    // together integrate 1 over the weighted mesh.
    if(std::fabs(mass - area) > 1e-9 * (1 + area))
        fail("C does not sum to the area", 0);
}

void checkProjector(const Case& c, const MeshKit::MeshView& mesh)
{
    const std::int64_t q = static_cast<std::int64_t>(c.qx.size());
    const MeshKit::ProjectorColumns a =
        MeshKit::projectorOf(mesh, c.qx.data(), c.qy.data(), q);
    // Checked first, since the loops below take start to have one entry per vertex and a closing
    // one.
    if(a.start.size() != static_cast<std::size_t>(mesh.vertexCount()) + 1)
        fail("projector column count", 0);
    const MeshKit::ProjectorColumns split =
        MeshKit::projectorOf(mesh, c.qx.data(), c.qy.data(), q, MeshKit::ThreadPool(3));
    if(split.start != a.start || split.query != a.query ||
       !sameBytes(split.weight, a.weight) || split.inside != a.inside)
        fail("projector on three threads differs", 0);
    // Each query's entries, from the columns.
    std::vector<std::vector<std::pair<std::int32_t, double>>> rows(q);
    for(std::size_t v = 0; v + 1 < a.start.size(); ++v)
        for(std::int32_t e = a.start[v]; e < a.start[v + 1]; ++e)
        {
            // Strictly increasing queries within a column also rule out two entries for the same
            // vertex and query.
            if(e > a.start[v] && !(a.query[e - 1] < a.query[e]))
                fail("projector rows not increasing", static_cast<long>(v));
            rows[a.query[e]].push_back({static_cast<std::int32_t>(v), a.weight[e]});
        }
    if(!c.exactMesh()) return;
    for(std::int64_t k = 0; k < q; ++k)
    {
        // Outside the exact range the brute-force search is no reference, so such a query is
        // skipped and the others are still checked.
        if(!inExactRange(c.qx[k]) || !inExactRange(c.qy[k])) continue;
        const std::int32_t t = lowestHolder(mesh, c.qx[k], c.qy[k]);
        if(a.inside[k] != (t != MeshKit::noTriangle)) fail("projector inside flag", k);
        if(t == MeshKit::noTriangle)
        {
            if(!rows[k].empty()) fail("entries for an outside point", k);
            continue;
        }
        const MeshKit::Barycentric w =
            MeshKit::barycentricIn(mesh, t, c.qx[k], c.qy[k]);
        double sum = 0;
        for(const auto& [vertex, weight] : rows[k])
        {
            int i = 0;
            // Finds which corner of the holder this entry's vertex is; i == 3 means that it
            // belongs to some other triangle. The weight must equal the recomputed one exactly,
            // and the negated comparison also rejects NaN.
            while(i < 3 && mesh.corner(t, i) != vertex)
                ++i;
            if(i == 3 || !(weight == w.b[i])) fail("projector entry", k);
            sum += weight;
        }
        // The loop above sees only entries that exist; the row sum is what reveals a missing one
        // with a noticeable weight.
        if(c.modest() && std::fabs(sum - 1) > 1e-9) fail("projector row sum", k);
    }
}

void checkGrid(const Case& c, const MeshKit::MeshView& mesh)
{
    const MeshKit::GridAxes axes{c.gx.data(), static_cast<std::int64_t>(c.gx.size()),
                                 c.gy.data(), static_cast<std::int64_t>(c.gy.size())};
    const MeshKit::VertexValues values{c.V.data(), c.vRows, c.vCols};
    const std::int64_t cells = axes.cellCount();
    // One block of cells per value column: cell number cell of column k is at cell + k * cells.
    std::vector<double> out(static_cast<std::size_t>(cells) * c.vCols);
    MeshKit::interpolateGrid(mesh, axes, values, false, nan, out.data());
    std::vector<double> nearest(out.size());
    // The same grid with the flag for outside cells set. It serves only as the single-threaded
    // reference for the comparison below, while the brute-force check uses the first result.
    MeshKit::interpolateGrid(mesh, axes, values, true, nan, nearest.data());
    for(const bool nearestOutside : {false, true})
    {
        std::vector<double> split(out.size());
        MeshKit::interpolateGrid(mesh, axes, values, nearestOutside, nan, split.data(),
                                 MeshKit::ThreadPool(3));
        if(!sameBytes(split, nearestOutside ? nearest : out))
            fail("grid on three threads differs", 0);
    }
    if(!c.exactMesh()) return;
    for(std::int64_t cell = 0; cell < cells; ++cell)
    {
        // Cells run along x first: with nx = 4, cell 6 is column 2 of row 1.
        const double x = c.gx[cell % axes.nx], y = c.gy[cell / axes.nx];
        if(!inExactRange(x) || !inExactRange(y)) continue;
        const std::int32_t t = lowestHolder(mesh, x, y);
        for(int k = 0; k < c.vCols; ++k)
        {
            const double got = out[cell + k * cells];
            if(t == MeshKit::noTriangle)
            {
                if(!std::isnan(got)) fail("grid value outside the mesh", cell);
                continue;
            }
            const MeshKit::Barycentric w = MeshKit::barycentricIn(mesh, t, x, y);
            const double expected = MeshKit::mixOf(w, values(mesh.corner(t, 0), k),
                                                   values(mesh.corner(t, 1), k),
                                                   values(mesh.corner(t, 2), k));
            // Compared bit by bit, so the scan conversion must arrive at the same rounding as
            // barycentricIn followed by mixOf, not just at a close value.
            if(std::memcmp(&got, &expected, sizeof got) != 0) fail("grid value", cell);
        }
    }
}

/// With TRILACE_FUZZ_PRINT set, the decoded case, to turn a failure into a
/// test.
void print(const Case& c)
{
    // Runs before the mesh is checked, so the loops below test the column counts themselves before
    // reading a second or third column.
    if(!std::getenv("TRILACE_FUZZ_PRINT")) return;
    std::printf("P (%d x %d):\n", c.n, c.pCols);
    // Seventeen significant digits are enough to read back exactly the same double.
    for(int v = 0; v < c.n && c.pCols >= 2; ++v)
        std::printf("  %.17g %.17g\n", c.P[v], c.P[v + c.n]);
    std::printf("T (%d x %d):\n", c.m, c.tCols);
    for(int t = 0; t < c.m && c.tCols >= 3; ++t)
        std::printf("  %d %d %d\n", c.T[t], c.T[t + c.m], c.T[t + 2 * c.m]);
    std::printf("queries:\n");
    for(std::size_t k = 0; k < c.qx.size(); ++k)
        std::printf("  %.17g %.17g\n", c.qx[k], c.qy[k]);
    std::printf("grid x:");
    for(const double v : c.gx)
        std::printf(" %.17g", v);
    std::printf("\ngrid y:");
    for(const double v : c.gy)
        std::printf(" %.17g", v);
    std::printf("\n");
}

} // namespace

// Decodes one input, prints it on request before anything can fail, and then runs the three checks
// on a mesh that checkMesh has accepted. A mesh refused there ends the run as an ordinary result.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider in(data, size);
    const Case c = decode(in);
    print(c);
    const MeshKit::MeshView mesh = c.mesh();
    try
    {
        MeshKit::checkMesh(mesh);
    }
    catch(const MeshKit::InputError&)
    {
        return 0;
    }
    // A refusal here, as for a triangle without area, ends only this check: the projector and the
    // grid still have to cope with the same mesh.
    try
    {
        checkFiniteElements(c, mesh);
    }
    catch(const MeshKit::InputError&)
    {
    }
    // Not wrapped in a try: for a mesh that passed checkMesh the projector is expected to take any
    // query, even a non-finite one, so an InputError from it would end the run as a crash.
    checkProjector(c, mesh);
    // The grid may refuse the drawn axes or value rows, and that is an accepted outcome.
    try
    {
        checkGrid(c, mesh);
    }
    catch(const MeshKit::InputError&)
    {
    }
    return 0;
}
