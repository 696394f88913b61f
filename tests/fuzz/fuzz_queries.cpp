// libFuzzer harness for the routines on a finished mesh (src/MeshKit), without
// R: bytes -> a mesh (vertex and triangle matrices of any shape, possibly
// corrupt: corners out of range or NA, too few columns, non-finite
// coordinates), vertex values (possibly too few rows) and query points (NA,
// NaN, infinite, on edges and vertices), handed to checkMesh, the Locator,
// NearestVertex and the Interpolator through MeshViews on plain arrays.
//
// A refusal (MeshKit::InputError) is fine; a crash or sanitizer report is
// not, and neither is a wrong answer where one can be checked independently:
// - checkMesh accepts exactly the meshes whose every corner is a row of P;
// - location names the lowest-numbered triangle that triangleHolds accepts,
//   and on a mesh whose orientation values are exact, the lowest one holding
//   the point by a plain sign test written here (closed, either orientation);
// - the nearest vertex is the one a linear scan finds (smallest squared
//   distance in doubles, lowest row on ties, row 0 when none is finite);
// - each interpolated row is, bit for bit, the barycentric mix in the
//   triangle the Locator names, or the nearest vertex's values when it names
//   none; and it lies within the range of the vertex values (up to the
//   rounding of a convex combination) where the weights can be trusted: a
//   nearest vertex, or a triangle and a query on the half-step lattice;
// - interpolation on three threads gives the same bytes.
#include "MeshKit/Interpolation.h"
#include "MeshKit/Location.h"
#include "MeshKit/Mesh.h"
#include "MeshKit/NearestVertex.h"
#include "Trilace/Predicates.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

namespace
{

// Coordinates that are 0 or between these sizes keep every orientation value
// exact (no overflow, no underflow), so the brute-force location below is an
// exact reference for them.
const double exactRange = 1e75;
const double exactSmallest = 1e-60;
const double nan = std::numeric_limits<double>::quiet_NaN();
const int naInteger = MeshKit::naInteger;

bool inExactRange(const double v)
{
    return v == 0 || (std::fabs(v) <= exactRange && std::fabs(v) >= exactSmallest);
}

double rawDouble(FuzzedDataProvider& in)
{
    const std::uint64_t bits = in.ConsumeIntegral<std::uint64_t>();
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

/// Mostly lattice values (half steps put queries on edges and corners), now
/// and then anything a double can hold.
double coordinate(FuzzedDataProvider& in)
{
    switch(in.ConsumeIntegralInRange(0, 7))
    {
    case 0:
        return rawDouble(in);
    case 1:
    {
        const double odd[] = {nan,   -nan,   HUGE_VAL, -HUGE_VAL,
                              1e308, -1e308, 5e-324,   1e75};
        return odd[in.ConsumeIntegralInRange(0, 7)];
    }
    default:
        return 0.5 * in.ConsumeIntegralInRange(-6, 6);
    }
}

int corner(FuzzedDataProvider& in, const int n)
{
    if(in.ConsumeIntegralInRange(0, 15) != 0)
        return in.ConsumeIntegralInRange(1, n > 0 ? n : 1);
    const int odd[] = {0, -1, n + 1, naInteger, INT_MAX, INT_MIN + 1};
    return odd[in.ConsumeIntegralInRange(0, 5)];
}

/// Column count: usually `usual`, sometimes one of the wrong ones.
int columns(FuzzedDataProvider& in, const int usual)
{
    if(in.ConsumeIntegralInRange(0, 7) != 0) return usual;
    return in.ConsumeIntegralInRange(0, 4);
}

[[noreturn]] void fail(const char* what, const long k)
{
    std::fflush(stdout);
    std::fprintf(stderr, "wrong answer: %s (query %ld)\n", what, k);
    std::abort();
}

/// The decoded mesh, values and queries.
struct Case
{
    int n = 0, pCols = 2, m = 0, tCols = 3, vRows = 0, vCols = 1;
    long q = 0;
    std::vector<double> P, V, qx, qy;
    std::vector<int> T;

    double px(const int v) const { return P[v]; }
    double py(const int v) const { return P[v + n]; }
    int cornerOf(const int t, const int i) const { return T[t + i * m] - 1; }
    long queryCount() const
    {
        return static_cast<long>(std::min(qx.size(), qy.size()));
    }

    MeshKit::MeshView mesh() const
    {
        return {{P.data(), n, pCols}, {T.data(), m, tCols}};
    }

    MeshKit::VertexValues values() const { return {V.data(), vRows, vCols}; }

    bool wellFormed() const
    {
        if((n > 0 && pCols < 2) || (m > 0 && tCols < 3)) return false;
        for(int t = 0; t < m; ++t)
            for(int i = 0; i < 3; ++i)
                if(T[t + i * m] == naInteger || T[t + i * m] < 1 || T[t + i * m] > n)
                    return false;
        return true;
    }

    bool exactMesh() const
    {
        for(int v = 0; v < n; ++v)
            if(!inExactRange(px(v)) || !inExactRange(py(v))) return false;
        return true;
    }
};

Case decode(FuzzedDataProvider& in)
{
    Case c;
    c.n = in.ConsumeIntegralInRange(0, 12);
    c.pCols = columns(in, 2);
    c.m = in.ConsumeIntegralInRange(0, 16);
    c.tCols = columns(in, 3);
    // Two choices of R storage types once came here; still read, so that the
    // committed inputs decode to the meshes they were found with.
    in.ConsumeIntegralInRange(0, 31);
    in.ConsumeIntegralInRange(0, 31);
    c.vRows =
        in.ConsumeIntegralInRange(0, 7) != 0 ? c.n : in.ConsumeIntegralInRange(0, 14);
    c.vCols = in.ConsumeIntegralInRange(0, 3);
    c.q = in.ConsumeIntegralInRange(0, 16);
    c.P.resize(static_cast<std::size_t>(c.n) * c.pCols);
    for(double& v : c.P)
        v = coordinate(in);
    c.T.resize(static_cast<std::size_t>(c.m) * c.tCols);
    for(int& v : c.T)
        v = corner(in, c.n);
    c.V.resize(static_cast<std::size_t>(c.vRows) * c.vCols);
    for(double& v : c.V)
        v = in.ConsumeIntegralInRange(0, 15) != 0 ? in.ConsumeIntegralInRange(-9, 9)
                                                  : coordinate(in);
    const long qyLength = in.ConsumeIntegralInRange(0, 15) != 0
                              ? c.q
                              : in.ConsumeIntegralInRange<long>(0, c.q);
    for(long k = 0; k < c.q; ++k)
        c.qx.push_back(coordinate(in));
    for(long k = 0; k < qyLength; ++k)
        c.qy.push_back(coordinate(in));
    return c;
}

/// With TRILACE_FUZZ_PRINT set, each input is printed before it runs.
void print(const Case& c)
{
    std::printf("P %d x %d:", c.n, c.pCols);
    for(const double v : c.P)
        std::printf(" %.17g", v);
    std::printf("\nT %d x %d:", c.m, c.tCols);
    for(const int v : c.T)
        std::printf(" %d", v);
    std::printf("\nV %d x %d:", c.vRows, c.vCols);
    for(const double v : c.V)
        std::printf(" %.17g", v);
    std::printf("\nqx:");
    for(const double v : c.qx)
        std::printf(" %.17g", v);
    std::printf("\nqy:");
    for(const double v : c.qy)
        std::printf(" %.17g", v);
    std::printf("\n");
}

/// Closed containment by the signs of three orientations, whichever way the
/// triangle turns; exact for coordinates in the exact range.
bool holds(const Case& c, const int t, const double x, const double y)
{
    const int a = c.cornerOf(t, 0), b = c.cornerOf(t, 1), d = c.cornerOf(t, 2);
    const double s =
        predicates::orient2d(c.px(a), c.py(a), c.px(b), c.py(b), c.px(d), c.py(d));
    if(s == 0) return false;
    const double sign = s > 0 ? 1 : -1;
    return sign * predicates::orient2d(c.px(a), c.py(a), c.px(b), c.py(b), x, y) >= 0 &&
           sign * predicates::orient2d(c.px(b), c.py(b), c.px(d), c.py(d), x, y) >= 0 &&
           sign * predicates::orient2d(c.px(d), c.py(d), c.px(a), c.py(a), x, y) >= 0;
}

std::int32_t lowestHolder(const Case& c, const double x, const double y)
{
    for(int t = 0; t < c.m; ++t)
        if(MeshKit::triangleHolds(c.mesh(), t, x, y)) return t;
    return MeshKit::noTriangle;
}

/// The rule of NearestVertex, by a linear scan.
std::int32_t scanNearest(const Case& c, const double x, const double y)
{
    std::int32_t best = 0;
    double bestDistance = HUGE_VAL;
    for(int v = 0; v < c.n; ++v)
    {
        const double dx = c.px(v) - x, dy = c.py(v) - y;
        const double distance = dx * dx + dy * dy;
        if(distance < bestDistance)
        {
            best = v;
            bestDistance = distance;
        }
    }
    return best;
}

void checkLocation(const Case& c, const MeshKit::Locator& locator)
{
    const bool exact = c.exactMesh();
    for(long k = 0; k < c.queryCount(); ++k)
    {
        const double x = c.qx[k], y = c.qy[k];
        const std::int32_t t = locator.triangleAt(x, y);
        if(t != MeshKit::noTriangle && (t < 0 || t >= c.m))
            fail("location names a row outside the triangle matrix", k);
        if((std::isnan(x) || std::isnan(y)) && t != MeshKit::noTriangle)
            fail("a query with a missing coordinate was located", k);
        if(t != lowestHolder(c, x, y))
            fail("location differs from the lowest triangle triangleHolds accepts", k);
        if(!exact || !inExactRange(x) || !inExactRange(y)) continue;
        std::int32_t expected = MeshKit::noTriangle;
        for(int s = 0; s < c.m && expected == MeshKit::noTriangle; ++s)
            if(holds(c, s, x, y)) expected = s;
        if(t != expected)
            fail("location differs from the lowest triangle holding the point", k);
    }
}

void checkNearest(const Case& c)
{
    const MeshKit::NearestVertex nearest(c.mesh());
    for(long k = 0; k < c.queryCount(); ++k)
        if(nearest.of(c.qx[k], c.qy[k]) != scanNearest(c, c.qx[k], c.qy[k]))
            fail("the nearest vertex differs from a linear scan", k);
}

bool sameBits(const double a, const double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b));
}

/// Row k as the interpolator must have written it.
std::vector<double> expectedRow(const Case& c, const MeshKit::Locator& locator,
                                const long k)
{
    const double x = c.qx[k], y = c.qy[k];
    std::vector<double> row(static_cast<std::size_t>(c.vCols));
    const MeshKit::VertexValues v = c.values();
    const std::int32_t t = locator.triangleAt(x, y);
    if(t == MeshKit::noTriangle)
    {
        const std::int32_t nearest = scanNearest(c, x, y);
        for(int j = 0; j < c.vCols; ++j)
            row[j] = v(nearest, j);
        return row;
    }
    const MeshKit::Barycentric w = MeshKit::barycentricIn(c.mesh(), t, x, y);
    const int a = c.cornerOf(t, 0), b = c.cornerOf(t, 1), d = c.cornerOf(t, 2);
    for(int j = 0; j < c.vCols; ++j)
        row[j] = (w.b[0] * v(a, j) + w.b[1] * v(b, j)) + w.b[2] * v(d, j);
    return row;
}

/// Half steps within the fuzzer's lattice: differences and products of such
/// coordinates are exact, so barycentric weights come out within a few units
/// in the last place. Elsewhere (a sliver, coordinates of 1e75 beside 1) the
/// fixed arithmetic may round a weight far below 0.
bool onLattice(const double v)
{
    return std::fabs(v) <= 64 && std::floor(2 * v) == 2 * v;
}

/// Whether row k's values must lie within the range of the vertex values: a
/// nearest vertex's values always do, a mix does when its weights are
/// accurate.
bool boundedByVertexValues(const Case& c, const MeshKit::Locator& locator, const long k)
{
    const double x = c.qx[k], y = c.qy[k];
    const std::int32_t t = locator.triangleAt(x, y);
    if(t == MeshKit::noTriangle) return true;
    if(!onLattice(x) || !onLattice(y)) return false;
    for(int i = 0; i < 3; ++i)
        if(!onLattice(c.px(c.cornerOf(t, i))) || !onLattice(c.py(c.cornerOf(t, i))))
            return false;
    return true;
}

void checkWithinRange(const Case& c, const MeshKit::Locator& locator,
                      const std::vector<double>& out, const long q)
{
    for(int j = 0; j < c.vCols; ++j)
    {
        double lo = HUGE_VAL, hi = -HUGE_VAL;
        bool finite = true;
        for(int v = 0; v < c.n; ++v)
        {
            const double value = c.V[v + static_cast<std::size_t>(j) * c.vRows];
            finite = finite && std::fabs(value) <= 1e300;
            lo = std::min(lo, value);
            hi = std::max(hi, value);
        }
        if(!finite || c.n == 0) continue;
        // A convex combination, up to its rounding.
        const double slack = 1e-8 * std::max(std::fabs(lo), std::fabs(hi));
        for(long k = 0; k < q; ++k)
        {
            const double r = out[k + j * q];
            if(std::isnan(c.qx[k]) || std::isnan(c.qy[k])) continue;
            if(!boundedByVertexValues(c, locator, k)) continue;
            if(!(r >= lo - slack && r <= hi + slack))
                fail("interpolated value outside the range of the vertex values", k);
        }
    }
}

void checkInterpolation(const Case& c, const MeshKit::Locator& locator)
{
    const long q = c.queryCount();
    const double unset = -12345.5;
    std::vector<double> out(static_cast<std::size_t>(q) * c.vCols, unset);
    try
    {
        MeshKit::Interpolator(c.mesh()).interpolate(c.values(), c.qx.data(),
                                                    c.qy.data(), q, out.data());
    }
    catch(const MeshKit::InputError&)
    {
        if(c.vRows >= c.n && !(q > 0 && c.n == 0))
            fail("interpolation refused values it should take", -1);
        return;
    }
    if(c.vRows < c.n) fail("interpolation took too few rows of values", -1);
    for(long k = 0; k < q; ++k)
    {
        const bool missing = std::isnan(c.qx[k]) || std::isnan(c.qy[k]);
        const std::vector<double> row =
            missing ? std::vector<double>(c.vCols, unset) : expectedRow(c, locator, k);
        for(int j = 0; j < c.vCols; ++j)
            if(!sameBits(out[k + j * q], row[j]))
                fail("interpolation differs from the located triangle's mix or the "
                     "nearest vertex",
                     k);
    }
    checkWithinRange(c, locator, out, q);
    // Blocks of one query each on three threads: the same bytes.
    std::vector<double> split(out.size(), unset);
    MeshKit::Interpolator(c.mesh()).interpolate(c.values(), c.qx.data(), c.qy.data(), q,
                                                split.data(), MeshKit::ThreadPool(3));
    for(std::size_t i = 0; i < out.size(); ++i)
        if(!sameBits(split[i], out[i]))
            fail("interpolation on three threads differs", static_cast<long>(i));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, const std::size_t size)
{
    FuzzedDataProvider in(data, size);
    static const bool printing = std::getenv("TRILACE_FUZZ_PRINT") != nullptr;
    const Case c = decode(in);
    if(printing) print(c);
    try
    {
        MeshKit::checkMesh(c.mesh());
    }
    catch(const MeshKit::InputError&)
    {
        if(c.wellFormed()) fail("checkMesh refused a mesh it can read", -1);
        return 0;
    }
    if(!c.wellFormed()) fail("checkMesh accepted a mesh it cannot read", -1);
    const MeshKit::Locator locator(c.mesh());
    checkLocation(c, locator);
    checkNearest(c);
    checkInterpolation(c, locator);
    return 0;
}
