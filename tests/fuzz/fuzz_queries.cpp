// libFuzzer harness: bytes -> a mesh (vertex and triangle matrices of any
// shape, possibly corrupt: corners out of range or NA, too few columns, wrong
// R types, non-finite coordinates), vertex values (possibly too few rows) and
// query points (NA, NaN, infinite, on edges and vertices), handed to the
// package's .Call entry points for point location and interpolation. Now and
// then the same numbers also go to the triangulate routine (the matrix
// columns as points and edge endpoints, two queries as hole seeds, with
// fuzzed options and a small refinement budget), and its result is checked
// and located in.
//
// The routines take R objects, so R is embedded: the harness is linked with
// libR, src/trilacer.cpp and src/cpp11.cpp, and calls the registered wrappers
// inside R_ToplevelExec, which turns the R error of a refused input into a
// plain return. A refusal is fine; a crash or sanitizer report is not, and
// neither is a wrong answer where one can be checked independently:
// - location on a finite mesh must name the lowest-numbered triangle that
//   holds the point (closed, exact orientation), found here by brute force;
// - interpolated values must lie within the range of the vertex values (each
//   result is a convex combination up to the 1e-9 barycentric slack, or one
//   vertex's values).
#include "Trilace/Predicates.h"

#include <Rembedded.h>
#define CSTACK_DEFNS
#include <Rinterface.h>
#include <Rinternals.h>

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" SEXP _trilacer_trilace_locate_cpp(SEXP, SEXP, SEXP, SEXP);
extern "C" SEXP _trilacer_trilace_interpolate_cpp(SEXP, SEXP, SEXP, SEXP, SEXP);
extern "C" SEXP _trilacer_trilace_triangulate_cpp(SEXP, SEXP, SEXP, SEXP, SEXP, SEXP,
                                                  SEXP, SEXP, SEXP, SEXP, SEXP, SEXP,
                                                  SEXP, SEXP, SEXP, SEXP);

namespace
{

// Coordinates that are 0 or between these sizes keep every orientation value
// exact (no overflow, no underflow), so the brute-force location below is an
// exact reference for them.
const double exactRange = 1e75;
const double exactSmallest = 1e-60;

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
/// and then anything a double can hold, R's NA included.
double coordinate(FuzzedDataProvider& in)
{
    switch(in.ConsumeIntegralInRange(0, 7))
    {
    case 0:
        return rawDouble(in);
    case 1:
    {
        const double odd[] = {NA_REAL, R_NaN,  R_PosInf, R_NegInf,
                              1e308,   -1e308, 5e-324,   1e75};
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
    const int odd[] = {0, -1, n + 1, NA_INTEGER, INT_MAX, INT_MIN + 1};
    return odd[in.ConsumeIntegralInRange(0, 5)];
}

/// Column count: usually `usual`, sometimes one of the wrong ones.
int columns(FuzzedDataProvider& in, const int usual)
{
    if(in.ConsumeIntegralInRange(0, 7) != 0) return usual;
    return in.ConsumeIntegralInRange(0, 4);
}

struct Call
{
    SEXP args[5];
    SEXP result;
};

void callLocate(void* data)
{
    Call* c = static_cast<Call*>(data);
    c->result =
        _trilacer_trilace_locate_cpp(c->args[0], c->args[1], c->args[3], c->args[4]);
}

void callInterpolate(void* data)
{
    Call* c = static_cast<Call*>(data);
    c->result = _trilacer_trilace_interpolate_cpp(c->args[0], c->args[1], c->args[2],
                                                  c->args[3], c->args[4]);
}

[[noreturn]] void fail(const char* what, const long k)
{
    std::fflush(stdout);
    std::fprintf(stderr, "wrong answer: %s (query %ld)\n", what, k);
    std::abort();
}

/// The decoded mesh, values and queries, as R objects and as plain arrays.
struct Case
{
    int n = 0, pCols = 2, m = 0, tCols = 3, vRows = 0, vCols = 1;
    long q = 0;
    bool pDouble = true, tInteger = true;
    std::vector<double> P, V, qx, qy;
    std::vector<int> T;
    // The triangulate routine's options, when it runs.
    bool triangulate = false;
    double maxArea = 0, minAngle = 0;
    int budget = 0, eraseMode = 0, crossingMode = 0;
    bool conforming = false, angleFirst = false, distinct = false, sources = false;

    double px(const int v) const { return P[v]; }
    double py(const int v) const { return P[v + n]; }
    int cornerOf(const int t, const int i) const { return T[t + i * m] - 1; }

    bool wellFormed() const
    {
        if(!pDouble || !tInteger || pCols < 2 || (m > 0 && tCols < 3)) return false;
        for(int t = 0; t < m; ++t)
            for(int i = 0; i < 3; ++i)
                if(T[t + i * m] == NA_INTEGER || T[t + i * m] < 1 || T[t + i * m] > n)
                    return false;
        return true;
    }

    bool finiteMesh() const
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
    c.pDouble = in.ConsumeIntegralInRange(0, 31) != 0;
    c.tInteger = in.ConsumeIntegralInRange(0, 31) != 0;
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
    c.triangulate = in.ConsumeIntegralInRange(0, 3) == 0;
    const double areas[] = {0, 0, 1, 0.1, 0.01, -1, R_NaN, 1e300};
    c.maxArea = areas[in.ConsumeIntegralInRange(0, 7)];
    const double angles[] = {0, 0, 20, 30, 45, 60, 90, -1};
    c.minAngle = angles[in.ConsumeIntegralInRange(0, 7)];
    // A budget keeps every refinement short; -1 (unlimited) only without one.
    c.budget = in.ConsumeIntegralInRange(0, 200);
    if(!(c.maxArea > 0) && !(c.minAngle > 0) && in.ConsumeBool()) c.budget = -1;
    c.eraseMode = in.ConsumeIntegralInRange(0, 3);
    c.crossingMode = in.ConsumeIntegralInRange(0, 3);
    c.conforming = in.ConsumeBool();
    c.angleFirst = in.ConsumeBool();
    c.distinct = in.ConsumeBool();
    c.sources = in.ConsumeBool();
    return c;
}

/// With TRILACE_FUZZ_PRINT set, each input is printed before it runs.
void print(const Case& c)
{
    std::printf("P %d x %d%s:", c.n, c.pCols, c.pDouble ? "" : " (as integers)");
    for(const double v : c.P)
        std::printf(" %.17g", v);
    std::printf("\nT %d x %d%s:", c.m, c.tCols, c.tInteger ? "" : " (as doubles)");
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
    if(c.triangulate)
        std::printf(
            "triangulate: maxArea %g minAngle %g budget %d erase %d crossing %d "
            "conforming %d angleFirst %d distinct %d sources %d\n",
            c.maxArea, c.minAngle, c.budget, c.eraseMode, c.crossingMode, c.conforming,
            c.angleFirst, c.distinct, c.sources);
}

SEXP doubleMatrix(const std::vector<double>& values, const int rows, const int cols)
{
    SEXP out = PROTECT(Rf_allocMatrix(REALSXP, rows, cols));
    std::copy(values.begin(), values.end(), REAL(out));
    UNPROTECT(1);
    return out;
}

SEXP integerMatrix(const std::vector<int>& values, const int rows, const int cols)
{
    SEXP out = PROTECT(Rf_allocMatrix(INTSXP, rows, cols));
    std::copy(values.begin(), values.end(), INTEGER(out));
    UNPROTECT(1);
    return out;
}

SEXP doubleVector(const std::vector<double>& values)
{
    SEXP out = PROTECT(Rf_allocVector(REALSXP, static_cast<R_xlen_t>(values.size())));
    std::copy(values.begin(), values.end(), REAL(out));
    UNPROTECT(1);
    return out;
}

/// Both query routines' R arguments; the wrong R type where the case asks.
void buildArguments(const Case& c, Call& call)
{
    call.args[0] = c.pDouble
                       ? doubleMatrix(c.P, c.n, c.pCols)
                       : integerMatrix(std::vector<int>(c.P.size(), 1), c.n, c.pCols);
    PROTECT(call.args[0]);
    if(c.tInteger)
        call.args[1] = integerMatrix(c.T, c.m, c.tCols);
    else
        call.args[1] =
            doubleMatrix(std::vector<double>(c.T.begin(), c.T.end()), c.m, c.tCols);
    PROTECT(call.args[1]);
    call.args[2] = PROTECT(doubleMatrix(c.V, c.vRows, c.vCols));
    call.args[3] = PROTECT(doubleVector(c.qx));
    call.args[4] = PROTECT(doubleVector(c.qy));
}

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

void checkLocation(const Case& c, SEXP result)
{
    if(TYPEOF(result) != INTSXP || XLENGTH(result) != c.q)
        fail("location result has the wrong type or length", -1);
    const int* located = INTEGER(result);
    const bool exact = c.wellFormed() && c.finiteMesh();
    for(long k = 0; k < c.q; ++k)
    {
        const int r = located[k];
        if(r != NA_INTEGER && (r < 1 || r > c.m))
            fail("location names a row outside the triangle matrix", k);
        const double x = c.qx[k], y = c.qy[k];
        if(std::isnan(x) || std::isnan(y))
        {
            if(r != NA_INTEGER)
                fail("a query with a missing coordinate was located", k);
            continue;
        }
        if(!exact || !inExactRange(x) || !inExactRange(y)) continue;
        int expected = NA_INTEGER;
        for(int t = 0; t < c.m && expected == NA_INTEGER; ++t)
            if(holds(c, t, x, y)) expected = t + 1;
        if(r != expected)
            fail("location differs from the lowest triangle holding the point", k);
    }
}

void checkInterpolation(const Case& c, SEXP result)
{
    if(TYPEOF(result) != REALSXP || XLENGTH(result) != c.q * c.vCols)
        fail("interpolation result has the wrong type or length", -1);
    if(!c.wellFormed() || !c.finiteMesh()) return;
    const double* out = REAL(result);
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
        const double slack = 1e-8 * std::max(std::fabs(lo), std::fabs(hi));
        for(long k = 0; k < c.q; ++k)
        {
            const double r = out[k + j * c.q];
            if(std::isnan(c.qx[k]) || std::isnan(c.qy[k])) continue;
            if(!(r >= lo - slack && r <= hi + slack))
                fail("interpolated value outside the range of the vertex values", k);
        }
    }
}

struct DriverCall
{
    SEXP args[16];
    SEXP result;
};

void callTriangulate(void* data)
{
    DriverCall* c = static_cast<DriverCall*>(data);
    SEXP* a = c->args;
    c->result = _trilacer_trilace_triangulate_cpp(a[0], a[1], a[2], a[3], a[4], a[5],
                                                  a[6], a[7], a[8], a[9], a[10], a[11],
                                                  a[12], a[13], a[14], a[15]);
}

SEXP element(SEXP list, const char* name)
{
    SEXP names = Rf_getAttrib(list, R_NamesSymbol);
    for(R_xlen_t i = 0; i < XLENGTH(list); ++i)
        if(std::strcmp(CHAR(STRING_ELT(names, i)), name) == 0)
            return VECTOR_ELT(list, i);
    fail("the triangulate result lacks an element", -1);
}

/// An integer matrix whose entries all lie in 1 .. limit.
void checkIndexMatrix(SEXP m, const int columns, const int limit, const char* what)
{
    if(TYPEOF(m) != INTSXP || Rf_ncols(m) != columns) fail(what, -1);
    for(R_xlen_t i = 0; i < XLENGTH(m); ++i)
        if(INTEGER(m)[i] < 1 || INTEGER(m)[i] > limit) fail(what, static_cast<long>(i));
}

/// The matrix columns as points, the first two triangle columns (made
/// 0-based) as edges, the first two queries as hole seeds.
void buildDriverArguments(const Case& c, DriverCall& call)
{
    const bool fromP = c.pDouble && c.pCols >= 2;
    std::vector<double> x(fromP ? c.P.begin() : c.qx.begin(),
                          fromP ? c.P.begin() + c.n : c.qx.end());
    std::vector<double> y(fromP ? c.P.begin() + c.n : c.qy.begin(),
                          fromP ? c.P.begin() + 2 * c.n : c.qy.end());
    std::vector<int> from, to;
    for(int t = 0; t < c.m && c.tCols >= 2; ++t)
    {
        const auto zeroBased = [](const int v) { return v == NA_INTEGER ? v : v - 1; };
        from.push_back(zeroBased(c.T[t]));
        to.push_back(zeroBased(c.T[t + c.m]));
    }
    SEXP* a = call.args;
    a[0] = PROTECT(doubleVector(x));
    a[1] = PROTECT(doubleVector(y));
    a[2] = PROTECT(integerMatrix(from, static_cast<int>(from.size()), 1));
    a[3] = PROTECT(integerMatrix(to, static_cast<int>(to.size()), 1));
    a[4] = PROTECT(Rf_ScalarReal(c.maxArea));
    a[5] = PROTECT(Rf_ScalarReal(c.minAngle));
    a[6] = PROTECT(Rf_ScalarInteger(c.budget));
    a[7] = PROTECT(Rf_ScalarReal(0));
    a[8] = PROTECT(Rf_ScalarLogical(c.conforming));
    a[9] = PROTECT(Rf_ScalarInteger(c.eraseMode));
    a[10] = PROTECT(Rf_ScalarInteger(c.crossingMode));
    a[11] = PROTECT(Rf_ScalarLogical(c.angleFirst));
    a[12] = PROTECT(Rf_ScalarLogical(c.distinct));
    a[13] = PROTECT(Rf_ScalarLogical(c.sources));
    const std::size_t seeds =
        std::min<std::size_t>(2, std::min(c.qx.size(), c.qy.size()));
    a[14] =
        PROTECT(doubleVector(std::vector<double>(c.qx.begin(), c.qx.begin() + seeds)));
    a[15] =
        PROTECT(doubleVector(std::vector<double>(c.qy.begin(), c.qy.begin() + seeds)));
}

/// The result list is consistent: indices in range, one depth per triangle,
/// every triangle counter-clockwise; then its mesh is located in.
void checkTriangulation(const Case& c, SEXP result, const std::size_t nInputPoints,
                        const std::size_t nEdges)
{
    SEXP P = element(result, "P"), T = element(result, "T"), S = element(result, "S");
    if(TYPEOF(P) != REALSXP || Rf_ncols(P) != 2)
        fail("P is not a two-column double matrix", -1);
    const int nV = Rf_nrows(P), nT = Rf_nrows(T);
    checkIndexMatrix(T, 3, nV, "T holds a corner outside P");
    checkIndexMatrix(S, 2, nV, "S holds an end outside P");
    if(XLENGTH(element(result, "depth")) != nT)
        fail("depth does not have one entry per triangle", -1);
    const int nInput = INTEGER(element(result, "n_input"))[0];
    SEXP map = element(result, "input_map");
    if(static_cast<std::size_t>(XLENGTH(map)) != nInputPoints)
        fail("input_map does not have one entry per point", -1);
    for(R_xlen_t i = 0; i < XLENGTH(map); ++i)
        if(INTEGER(map)[i] < 1 || INTEGER(map)[i] > nInput)
            fail("input_map names a row outside the distinct points",
                 static_cast<long>(i));
    if(c.sources)
    {
        SEXP sources = element(result, "edge_sources");
        checkIndexMatrix(VECTOR_ELT(sources, 0), 1, Rf_nrows(S),
                         "edge_sources names a row outside S");
        checkIndexMatrix(VECTOR_ELT(sources, 1), 1, static_cast<int>(nEdges),
                         "edge_sources names an input edge that does not exist");
    }
    const double* xy = REAL(P);
    const int* corners = INTEGER(T);
    for(int t = 0; t < nT; ++t)
    {
        const int a = corners[t] - 1, b = corners[t + nT] - 1,
                  d = corners[t + 2 * nT] - 1;
        if(!(predicates::orient2d(xy[a], xy[a + nV], xy[b], xy[b + nV], xy[d],
                                  xy[d + nV]) > 0))
            fail("a triangle of T is not counter-clockwise", t);
    }
    // Located in the new mesh, the queries must meet the brute-force answer.
    Case mesh = c;
    mesh.n = nV;
    mesh.pCols = 2;
    mesh.P.assign(xy, xy + 2 * static_cast<std::size_t>(nV));
    mesh.m = nT;
    mesh.tCols = 3;
    mesh.T.assign(corners, corners + 3 * static_cast<std::size_t>(nT));
    mesh.pDouble = mesh.tInteger = true;
    Call call;
    call.args[0] = P;
    call.args[1] = T;
    call.args[3] = PROTECT(doubleVector(c.qx));
    call.args[4] = PROTECT(doubleVector(c.qy));
    call.result = R_NilValue;
    if(R_ToplevelExec(callLocate, &call))
        checkLocation(mesh, call.result);
    else if(c.qy.size() >= c.qx.size())
        fail("locating in a triangulate result failed", -1);
    UNPROTECT(2);
}

void runTriangulate(const Case& c)
{
    DriverCall call;
    buildDriverArguments(c, call);
    call.result = R_NilValue;
    if(R_ToplevelExec(callTriangulate, &call))
    {
        PROTECT(call.result);
        checkTriangulation(c, call.result,
                           static_cast<std::size_t>(XLENGTH(call.args[0])),
                           static_cast<std::size_t>(XLENGTH(call.args[2])));
        UNPROTECT(1);
    }
    UNPROTECT(16);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // R must not take over the signals that the sanitizers and libFuzzer use,
    // nor check the C stack of a thread it did not start.
    setenv("R_HOME", TRILACE_FUZZ_R_HOME, 0);
    char* argv[] = {const_cast<char*>("R"), const_cast<char*>("--vanilla"),
                    const_cast<char*>("--silent"), const_cast<char*>("--no-echo")};
    R_SignalHandlers = 0;
    Rf_initialize_R(4, argv);
    R_CStackLimit = static_cast<uintptr_t>(-1);
    R_Interactive = FALSE;
    setup_Rmainloop();
    // Refusals are expected by the thousand: keep their messages quiet.
    R_ParseEvalString("options(show.error.messages = FALSE)", R_GlobalEnv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, const std::size_t size)
{
    FuzzedDataProvider in(data, size);
    static const bool printing = std::getenv("TRILACE_FUZZ_PRINT") != nullptr;
    const Case c = decode(in);
    if(printing) print(c);
    Call call;
    buildArguments(c, call);

    call.result = R_NilValue;
    if(R_ToplevelExec(callLocate, &call))
    {
        PROTECT(call.result);
        checkLocation(c, call.result);
        UNPROTECT(1);
    }
    call.result = R_NilValue;
    if(R_ToplevelExec(callInterpolate, &call))
    {
        PROTECT(call.result);
        checkInterpolation(c, call.result);
        UNPROTECT(1);
    }
    UNPROTECT(5);
    if(c.triangulate) runTriangulate(c);
    return 0;
}
