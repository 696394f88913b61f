// The robust predicates against an independent exact computation with GMP
// rationals (a double converts to mpq_class exactly), on inputs built to defeat
// plain floating point: near-collinear and near-cocircular points whose
// coordinate differences round, and points one ulp off a line or circle.
#include "Trilace/Predicates.h"

#include <gmpxx.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace
{

typedef predicates::detail::ExpansionBase<double> E;
template <int N>
using Expansion = predicates::detail::Expansion<double, N>;

struct Pt
{
    double x;
    double y;
};

int signOf(const double v)
{
    return (v > 0) - (v < 0);
}

mpq_class q(const double v)
{
    return mpq_class(v);
}

int exactOrient(const Pt a, const Pt b, const Pt c)
{
    const mpq_class det =
        (q(a.x) - q(c.x)) * (q(b.y) - q(c.y)) - (q(a.y) - q(c.y)) * (q(b.x) - q(c.x));
    return sgn(det);
}

int exactIncircle(const Pt a, const Pt b, const Pt c, const Pt d)
{
    const mpq_class adx = q(a.x) - q(d.x), ady = q(a.y) - q(d.y);
    const mpq_class bdx = q(b.x) - q(d.x), bdy = q(b.y) - q(d.y);
    const mpq_class cdx = q(c.x) - q(d.x), cdy = q(c.y) - q(d.y);
    const mpq_class det = (adx * adx + ady * ady) * (bdx * cdy - cdx * bdy) +
                          (bdx * bdx + bdy * bdy) * (cdx * ady - adx * cdy) +
                          (cdx * cdx + cdy * cdy) * (adx * bdy - bdx * ady);
    return sgn(det);
}

int exactInDiametralCircle(const Pt a, const Pt b, const Pt c)
{
    const mpq_class dot =
        (q(a.x) - q(c.x)) * (q(b.x) - q(c.x)) + (q(a.y) - q(c.y)) * (q(b.y) - q(c.y));
    return -sgn(dot);
}

double orient(const Pt a, const Pt b, const Pt c)
{
    return predicates::orient2d(a.x, a.y, b.x, b.y, c.x, c.y);
}

double incircle(const Pt a, const Pt b, const Pt c, const Pt d)
{
    return predicates::incircle(a.x, a.y, b.x, b.y, c.x, c.y, d.x, d.y);
}

double exactIncircleByExpansions(const Pt a, const Pt b, const Pt c, const Pt d)
{
    return predicates::detail::exact::incircle(a.x, a.y, b.x, b.y, c.x, c.y, d.x, d.y);
}

double indiam(const Pt a, const Pt b, const Pt c)
{
    return predicates::indiamcircle(a.x, a.y, b.x, b.y, c.x, c.y);
}

/// x moved by k units in the last place (towards +inf for k > 0).
double ulps(double x, const int k)
{
    const double towards = k > 0 ? HUGE_VAL : -HUGE_VAL;
    for(int i = 0; i < std::abs(k); ++i)
        x = std::nextafter(x, towards);
    return x;
}

std::string describe(const std::vector<Pt>& pts)
{
    std::ostringstream os;
    os.precision(17);
    for(const Pt& p : pts)
        os << " (" << p.x << ", " << p.y << ")";
    return os.str();
}

/// Sign of the permutation `order` of 0..n-1.
int permutationParity(const std::vector<int>& order)
{
    int inversions = 0;
    for(std::size_t i = 0; i < order.size(); ++i)
        for(std::size_t j = i + 1; j < order.size(); ++j)
            inversions += order[i] > order[j];
    return inversions % 2 == 0 ? 1 : -1;
}

/// Checks orient2d on every ordering of the three points against the exact
/// sign: swaps flip it, rotations keep it.
testing::AssertionResult orientAgreesInEveryOrder(const std::vector<Pt>& p)
{
    const int expected = exactOrient(p[0], p[1], p[2]);
    std::vector<int> order = {0, 1, 2};
    do
    {
        const int want = expected * permutationParity(order);
        const int got = signOf(orient(p[order[0]], p[order[1]], p[order[2]]));
        if(got != want)
            return testing::AssertionFailure()
                   << "orient2d sign " << got << ", exact " << want << " for"
                   << describe({p[order[0]], p[order[1]], p[order[2]]});
    } while(std::next_permutation(order.begin(), order.end()));
    return testing::AssertionSuccess();
}

/// Checks incircle and the exact fallback on all 24 orderings: the in-circle
/// determinant is alternating in its four points.
testing::AssertionResult incircleAgreesInEveryOrder(const std::vector<Pt>& p)
{
    const int expected = exactIncircle(p[0], p[1], p[2], p[3]);
    std::vector<int> order = {0, 1, 2, 3};
    do
    {
        const int want = expected * permutationParity(order);
        const Pt a = p[order[0]], b = p[order[1]], c = p[order[2]], d = p[order[3]];
        const int got = signOf(incircle(a, b, c, d));
        const int gotExact = signOf(exactIncircleByExpansions(a, b, c, d));
        if(got != want || gotExact != want)
            return testing::AssertionFailure()
                   << "incircle sign " << got << ", exact::incircle sign " << gotExact
                   << ", exact " << want << " for" << describe({a, b, c, d});
    } while(std::next_permutation(order.begin(), order.end()));
    return testing::AssertionSuccess();
}

/// indiamcircle against the exact sign, with the segment given both ways.
testing::AssertionResult indiamAgrees(const Pt a, const Pt b, const Pt c)
{
    const int want = exactInDiametralCircle(a, b, c);
    const int got = signOf(indiam(a, b, c));
    const int swapped = signOf(indiam(b, a, c));
    if(got != want || swapped != want)
        return testing::AssertionFailure()
               << "indiamcircle signs " << got << "/" << swapped << ", exact " << want
               << " for" << describe({a, b, c});
    return testing::AssertionSuccess();
}

// ---------------------------------------------------------------------------
// Expansion helpers

template <int N>
mpq_class valueOf(const Expansion<N>& e)
{
    mpq_class sum = 0;
    for(int i = 0; i < e.length; ++i)
        sum += q(e.components[i]);
    return sum;
}

/// Exponent of the least significant set bit of a non-zero finite double.
int lowestBitExponent(const double x)
{
    int exponent = 0;
    const double mantissa = std::frexp(std::fabs(x), &exponent);
    std::uint64_t bits = static_cast<std::uint64_t>(std::ldexp(mantissa, 53));
    int shift = 0;
    while((bits & 1u) == 0)
    {
        bits >>= 1;
        ++shift;
    }
    return exponent - 53 + shift;
}

/// Non-zero components of increasing magnitude that do not overlap: each one
/// lies entirely below the lowest set bit of the next.
template <int N>
testing::AssertionResult isCanonical(const Expansion<N>& e)
{
    if(e.length < 0 || e.length > N)
        return testing::AssertionFailure() << "length " << e.length;
    for(int i = 0; i < e.length; ++i)
    {
        if(e.components[i] == 0)
            return testing::AssertionFailure() << "zero component at " << i;
        if(i > 0 && !(std::fabs(e.components[i - 1]) <
                      std::ldexp(1.0, lowestBitExponent(e.components[i]))))
            return testing::AssertionFailure()
                   << "components " << i - 1 << " and " << i << " overlap";
    }
    return testing::AssertionSuccess();
}

/// A random double with a full 53-bit mantissa and a binary exponent in
/// [-range, range].
double randomDouble(std::mt19937_64& rng, const int range)
{
    const std::uint64_t mantissa = (rng() >> 11) | (std::uint64_t(1) << 52);
    const int exponent = static_cast<int>(rng() % (2 * range + 1)) - range;
    const double x = std::ldexp(static_cast<double>(mantissa), exponent - 52);
    return rng() % 2 ? x : -x;
}

/// (v0 v1 - v2 v3) + (v4 v5 - v6 v7) + (v8 v9 - v10 v11) as an expansion.
Expansion<12> sumOfProductDifferences(const std::vector<double>& v)
{
    Expansion<8> pair;
    Expansion<12> out;
    E::ExpansionSum(E::TwoTwoDiff(v[0], v[1], v[2], v[3]),
                    E::TwoTwoDiff(v[4], v[5], v[6], v[7]), pair);
    E::ExpansionSum(pair, E::TwoTwoDiff(v[8], v[9], v[10], v[11]), out);
    return out;
}

std::vector<double> randomFactors(std::mt19937_64& rng)
{
    std::vector<double> v(12);
    for(double& x : v)
        x = randomDouble(rng, 60);
    return v;
}

/// A random expansion of up to 12 components built from exact products.
Expansion<12> randomExpansion(std::mt19937_64& rng)
{
    return sumOfProductDifferences(randomFactors(rng));
}

// ---------------------------------------------------------------------------
// Constants and error-free primitives

TEST(PredicateConstants, MatchTheirFormulasEvaluatedAtRunTime)
{
    typedef predicates::Constants<double> C;
    volatile double epsilonAtRunTime = std::ldexp(1.0, -53);
    const double eps = epsilonAtRunTime;
    EXPECT_EQ(predicates::Epsilon(), eps);
    EXPECT_EQ(C::ccwerrboundA, (3.0 + 16.0 * eps) * eps);
    EXPECT_EQ(C::ccwerrboundB, (2.0 + 12.0 * eps) * eps);
    EXPECT_EQ(C::ccwerrboundC, (9.0 + 64.0 * eps) * eps * eps);
    EXPECT_EQ(C::resulterrbound, (3.0 + 8.0 * eps) * eps);
    EXPECT_EQ(C::iccerrboundA, (10.0 + 96.0 * eps) * eps);
    EXPECT_EQ(C::iccerrboundB, (4.0 + 48.0 * eps) * eps);
    EXPECT_EQ(C::iccerrboundC, (44.0 + 576.0 * eps) * eps * eps);
}

TEST(ErrorFreePrimitives, AreExactOnAdversarialAndRandomOperands)
{
    std::vector<double> values = {1.0,
                                  ulps(1.0, 1),
                                  ulps(2.0, -1),
                                  0.1,
                                  1.0 / 3.0,
                                  134217729.0, // 2^27 + 1
                                  134217727.0, // 2^27 - 1
                                  ulps(134217728.0, -1),
                                  ulps(1.0 + std::ldexp(1.0, -27), 1),
                                  std::ldexp(ulps(2.0, -1), 150),
                                  std::ldexp(1.0 / 3.0, -150),
                                  0.0};
    std::mt19937_64 rng(7);
    for(int i = 0; i < 200; ++i)
        values.push_back(randomDouble(rng, 200));
    for(const double a : values)
    {
        for(const double b : values)
        {
            double x, y;
            E::TwoProduct(a, b, x, y);
            ASSERT_EQ(q(x) + q(y), q(a) * q(b)) << a << " * " << b;
            E::TwoSum(a, b, x, y);
            ASSERT_EQ(q(x) + q(y), q(a) + q(b)) << a << " + " << b;
            if(std::fabs(a) >= std::fabs(b))
            {
                E::FastTwoSum(a, b, x, y);
                ASSERT_EQ(q(x) + q(y), q(a) + q(b)) << a << " + " << b;
            }
            ASSERT_EQ(q(a - b) + q(E::TwoDiffTail(a, b, a - b)), q(a) - q(b));
        }
    }
}

// ---------------------------------------------------------------------------
// Expansion arithmetic

TEST(TwoTwoDiff, IsExactAndCanonicalAndEmptyForEqualProducts)
{
    std::mt19937_64 rng(11);
    for(int i = 0; i < 2000; ++i)
    {
        const double a = randomDouble(rng, 100), b = randomDouble(rng, 100);
        const double c = randomDouble(rng, 100), d = randomDouble(rng, 100);
        const Expansion<4> e = E::TwoTwoDiff(a, b, c, d);
        ASSERT_TRUE(isCanonical(e));
        ASSERT_EQ(valueOf(e), q(a) * q(b) - q(c) * q(d));
        // Nearly cancelling products: c*d within a few ulps of a*b.
        const Expansion<4> near = E::TwoTwoDiff(a, b, ulps(a, i % 5 - 2), b);
        ASSERT_TRUE(isCanonical(near));
        ASSERT_EQ(valueOf(near), q(a) * q(b) - q(ulps(a, i % 5 - 2)) * q(b));
    }
    EXPECT_EQ(E::TwoTwoDiff(0.1, 0.3, 0.3, 0.1).length, 0);
    EXPECT_EQ(E::TwoTwoDiff(3.0, 5.0, 5.0, 3.0).length, 0);
    EXPECT_EQ(E::TwoTwoDiff(0.0, 5.0, 7.0, 0.0).length, 0);
}

TEST(ExpansionSum, WithAnEmptyOperandReturnsTheOtherUnchanged)
{
    std::mt19937_64 rng(3);
    const Expansion<12> e = randomExpansion(rng);
    const Expansion<4> empty = Expansion<4>();
    Expansion<16> left, right;
    ASSERT_EQ(E::ExpansionSum(empty, e, left), e.length);
    ASSERT_EQ(E::ExpansionSum(e, empty, right), e.length);
    for(int i = 0; i < e.length; ++i)
    {
        EXPECT_EQ(left.components[i], e.components[i]);
        EXPECT_EQ(right.components[i], e.components[i]);
    }
    Expansion<8> bothEmpty;
    EXPECT_EQ(E::ExpansionSum(empty, empty, bothEmpty), 0);
}

TEST(ExpansionSum, OfOppositesIsEmptyAndOfEqualsIsDouble)
{
    std::mt19937_64 rng(5);
    const Expansion<12> e = randomExpansion(rng);
    Expansion<24> zero, twice;
    EXPECT_EQ(E::ExpansionSum(e, e.negated(), zero), 0);
    E::ExpansionSum(e, e, twice);
    EXPECT_TRUE(isCanonical(twice));
    EXPECT_EQ(valueOf(twice), 2 * valueOf(e));

    Expansion<1> one, minusOne;
    one.pushNonZero(1.0);
    minusOne.pushNonZero(-1.0);
    Expansion<2> sum;
    ASSERT_EQ(E::ExpansionSum(one, one, sum), 1);
    EXPECT_EQ(sum.components[0], 2.0);
    EXPECT_EQ(E::ExpansionSum(one, minusOne, sum), 0);
}

TEST(ExpansionSum, IsExactAndCanonicalOnRandomExpansions)
{
    std::mt19937_64 rng(17);
    for(int i = 0; i < 2000; ++i)
    {
        const std::vector<double> v = randomFactors(rng);
        const Expansion<12> e = sumOfProductDifferences(v);
        Expansion<12> f = randomExpansion(rng);
        if(i % 2 == 0)
        {
            // Nearly -e: every pair swapped, one factor moved by an ulp, so
            // the sum cancels down to one small product.
            f = sumOfProductDifferences({v[2], v[3], ulps(v[0], 1), v[1], v[6], v[7],
                                         v[4], v[5], v[10], v[11], v[8], v[9]});
        }
        Expansion<24> h;
        const int length = E::ExpansionSum(e, f, h);
        ASSERT_EQ(length, h.length);
        ASSERT_TRUE(isCanonical(h));
        ASSERT_EQ(valueOf(h), valueOf(e) + valueOf(f));
    }
}

TEST(ScaleExpansion, ByZeroOrOfEmptyIsEmpty)
{
    std::mt19937_64 rng(19);
    const Expansion<12> e = randomExpansion(rng);
    ASSERT_GT(e.length, 0);
    Expansion<24> h;
    EXPECT_EQ(E::ScaleExpansion(e, 0.0, h), 0);
    EXPECT_EQ(h.length, 0);
    EXPECT_EQ(E::ScaleExpansion(Expansion<12>(), 3.5, h), 0);
}

TEST(ScaleExpansion, IsExactAndCanonicalOnRandomExpansions)
{
    std::mt19937_64 rng(23);
    for(int i = 0; i < 2000; ++i)
    {
        const Expansion<12> e = randomExpansion(rng);
        const double b = i % 10 == 0 ? -1.0 : randomDouble(rng, 60);
        Expansion<24> h;
        const int length = E::ScaleExpansion(e, b, h);
        ASSERT_EQ(length, h.length);
        ASSERT_TRUE(isCanonical(h));
        ASSERT_EQ(valueOf(h), valueOf(e) * q(b));
    }
}

// ---------------------------------------------------------------------------
// orient2d

TEST(Orient2d, IsZeroForExactlyCollinearPointsWithInexactDifferences)
{
    EXPECT_EQ(predicates::orient2d(0.1, 0.1, 0.2, 0.2, 0.3, 0.3), 0.0);
    EXPECT_EQ(predicates::orient2d(0.3, 0.3, 0.1, 0.1, 0.2, 0.2), 0.0);
    EXPECT_EQ(predicates::orient2d(0.1, 0.2, 0.7, 1.4, 1e9 + 0.1, 2e9 + 0.2), 0.0);
    EXPECT_EQ(predicates::orient2d(-3.0, 0.1, 1e-7, 0.1, 1e15, 0.1), 0.0);
}

TEST(Orient2d, ReturnsTwiceTheSignedAreaWhenWellConditioned)
{
    EXPECT_EQ(predicates::orient2d(0.0, 0.0, 1.0, 0.0, 0.0, 1.0), 1.0);
    EXPECT_EQ(predicates::orient2d(0.0, 0.0, 0.0, 1.0, 1.0, 0.0), -1.0);
    EXPECT_EQ(predicates::orient2d(1.0, 1.0, 4.0, 1.0, 1.0, 3.0), 6.0);
}

// Points on a line through floating-point coordinates, rounded onto the grid
// and moved a few ulps: the plain determinant gets many of these wrong.
std::vector<std::vector<Pt>> nearCollinearCases()
{
    std::vector<std::vector<Pt>> cases;
    // A small ulp grid around (0.5, 0.5) against the line through (12, 12) and
    // (24, 24), and around (0.1, 0.1) against (0.2, 0.2), (0.3, 0.3).
    const double half = 0.5, tenth = 0.1;
    for(int i = -24; i < 24; ++i)
        for(int j = -24; j < 24; ++j)
        {
            cases.push_back({{ulps(half, i), ulps(half, j)}, {12, 12}, {24, 24}});
            cases.push_back({{ulps(tenth, i), ulps(tenth, j)}, {0.2, 0.2}, {0.3, 0.3}});
        }
    std::mt19937_64 rng(29);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const double scales[] = {1e-6, 1.0, 1e3, 1e9};
    const double offsets[] = {0.0, 1.0, 1e4, -7.25e8};
    for(int i = 0; i < 3000; ++i)
    {
        const double s = scales[i % 4], o = offsets[(i / 4) % 4];
        const Pt a = {o + s * unit(rng), o + s * unit(rng)};
        const Pt b = {o + s * unit(rng), o + s * unit(rng)};
        // Inside the segment or beyond it; every third point lies so far out
        // that only the exact last stage can settle its side.
        const double t = i % 3 == 2 ? (rng() % 2 ? 1e15 : -1e15) * (1 + unit(rng))
                                    : 4 * unit(rng) - 1.5;
        Pt c = {a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)};
        const int k = static_cast<int>(rng() % 5) - 2;
        if(rng() % 2)
            c.x = ulps(c.x, k);
        else
            c.y = ulps(c.y, k);
        cases.push_back({a, b, c});
    }
    return cases;
}

TEST(Orient2d, AgreesWithExactSignOnNearCollinearPointsInEveryOrder)
{
    const std::vector<std::vector<Pt>> cases = nearCollinearCases();
    int collinear = 0;
    for(const std::vector<Pt>& pts : cases)
    {
        ASSERT_TRUE(orientAgreesInEveryOrder(pts));
        collinear += exactOrient(pts[0], pts[1], pts[2]) == 0;
    }
    // The fixture must contain both exactly collinear and one-ulp-off triples.
    EXPECT_GT(collinear, 10);
    EXPECT_LT(collinear, static_cast<int>(cases.size()) / 2);
}

// ---------------------------------------------------------------------------
// incircle

TEST(Incircle, IsZeroForCocircularPointsAndSignedForOneUlpOff)
{
    // The corners of any axis-aligned rectangle are exactly cocircular; moving
    // the fourth corner one ulp towards the centre puts it inside.
    struct Rect
    {
        double x0, y0, x1, y1;
    };
    const Rect rects[] = {{0, 0, 1, 1},
                          {0.1, 0.1, 0.7, 0.3},
                          {1e6 + 0.1, -3.3, 1e6 + 0.2, 1e-9},
                          {-1e-7, 5.5, 2e-7, 5.500001}};
    for(const Rect& r : rects)
    {
        const Pt a = {r.x0, r.y0}, b = {r.x1, r.y0}, c = {r.x1, r.y1};
        EXPECT_EQ(incircle(a, b, c, {r.x0, r.y1}), 0.0);
        EXPECT_GT(incircle(a, b, c, {ulps(r.x0, 1), r.y1}), 0.0);
        EXPECT_GT(incircle(a, b, c, {r.x0, ulps(r.y1, -1)}), 0.0);
        EXPECT_LT(incircle(a, b, c, {ulps(r.x0, -1), r.y1}), 0.0);
        EXPECT_LT(incircle(a, b, c, {r.x0, ulps(r.y1, 1)}), 0.0);
        // Clockwise a, b, c flips the sign.
        EXPECT_LT(incircle(c, b, a, {ulps(r.x0, 1), r.y1}), 0.0);
    }
    // Lattice points of the circle of radius 5, far from the origin.
    const double o = 1e8;
    EXPECT_EQ(incircle({o + 5, o}, {o + 3, o + 4}, {o - 4, o + 3}, {o, o - 5}), 0.0);
    EXPECT_EQ(incircle({o + 5, o}, {o + 3, o + 4}, {o - 4, o + 3}, {o + 4, o - 3}),
              0.0);
}

// Quadrilaterals with sides along the axes: only rectangles take the shortcut
// to zero; trapezoids (two x values, more y values), symmetric (cocircular)
// or one ulp off it, and a right triangle's corners with one repeated, go
// through the exact stages, in every order.
TEST(Incircle, AxisAlignedShapesAgreeWithExactSignInEveryOrder)
{
    // Dyadic values: the symmetric trapezoid is then exactly symmetric.
    const double x = 1e4 + 0.125, y = -0.25, w = 0.75, h = 1.5;
    const std::vector<std::vector<Pt>> shapes = {
        {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}},
        {{x, y}, {x + w, y + 0.25}, {x + w, y + h - 0.25}, {x, y + h}},
        {{x, y}, {x + w, y + 0.25}, {x + w, ulps(y + h - 0.25, 1)}, {x, y + h}},
        {{x, y}, {x + w, y}, {x + w, y + h}, {x + w, y}},
        {{x, y}, {x + w, y}, {x + 2 * w, y + h}, {x, y + h}}};
    for(const std::vector<Pt>& pts : shapes)
        EXPECT_TRUE(incircleAgreesInEveryOrder(pts));
    EXPECT_EQ(incircle(shapes[0][0], shapes[0][1], shapes[0][2], shapes[0][3]), 0.0);
    EXPECT_EQ(exactIncircle(shapes[1][0], shapes[1][1], shapes[1][2], shapes[1][3]), 0);
    EXPECT_NE(exactIncircle(shapes[2][0], shapes[2][1], shapes[2][2], shapes[2][3]), 0);
}

// Points of one circle evaluated in floating point (so only nearly on it),
// optionally moved by a few ulps, at several scales and distances from the
// origin.
std::vector<std::vector<Pt>> nearCocircularCases()
{
    std::vector<std::vector<Pt>> cases;
    std::mt19937_64 rng(31);
    std::uniform_real_distribution<double> angle(0.0, 6.283185307179586);
    const double radii[] = {1e-5, 1.0, 1e3};
    const double offsets[] = {0.0, 0.3, 1e4, -2.5e7};
    for(int i = 0; i < 1500; ++i)
    {
        const double r = radii[i % 3], o = offsets[(i / 3) % 4];
        std::vector<Pt> pts;
        for(int k = 0; k < 4; ++k)
        {
            const double t = angle(rng);
            pts.push_back({o + r * std::cos(t), o + r * std::sin(t)});
        }
        const int k = static_cast<int>(rng() % 5) - 2;
        pts[3].x = ulps(pts[3].x, k);
        cases.push_back(pts);
    }
    // Exactly cocircular rectangles with inexact side lengths, nudged.
    for(int i = 0; i < 500; ++i)
    {
        const double x0 = 0.1 * (i % 7) + 1e4 * (i % 3), y0 = 0.3 * (i % 5);
        const double x1 = x0 + 0.7 / (1 + i % 11), y1 = y0 + 1.3 / (1 + i % 13);
        const int k = static_cast<int>(rng() % 3) - 1;
        cases.push_back({{x0, y0}, {x1, y0}, {x1, y1}, {ulps(x0, k), ulps(y1, -k)}});
    }
    return cases;
}

TEST(Incircle, AgreesWithExactSignOnNearCocircularPointsInEveryOrder)
{
    const std::vector<std::vector<Pt>> cases = nearCocircularCases();
    int cocircular = 0;
    for(const std::vector<Pt>& pts : cases)
    {
        ASSERT_TRUE(incircleAgreesInEveryOrder(pts));
        cocircular += exactIncircle(pts[0], pts[1], pts[2], pts[3]) == 0;
    }
    EXPECT_GT(cocircular, 10);
    EXPECT_LT(cocircular, static_cast<int>(cases.size()) / 2);
}

/// The bound incircle's first stage scales: the determinant's terms in
/// absolute value, as incircle evaluates them.
double incirclePermanent(const Pt a, const Pt b, const Pt c, const Pt d)
{
    const double adx = a.x - d.x, bdx = b.x - d.x, cdx = c.x - d.x;
    const double ady = a.y - d.y, bdy = b.y - d.y, cdy = c.y - d.y;
    return (std::abs(bdx * cdy) + std::abs(cdx * bdy)) * (adx * adx + ady * ady) +
           (std::abs(cdx * ady) + std::abs(adx * cdy)) * (bdx * bdx + bdy * bdy) +
           (std::abs(adx * bdy) + std::abs(bdx * ady)) * (cdx * cdx + cdy * cdy);
}

// The double-double stage must have the exact sign wherever it decides, and
// leave exactly cocircular points (a zero determinant) to the expansions,
// after which incircle as a whole has the exact sign.
// Besides the near-cocircular cases, four consecutive points of finely
// sampled wavy rings, as polygon outlines give: nearly cocircular, with
// coordinate differences that round.
TEST(Incircle, DoubleDoubleStageIsExactWhereverItDecides)
{
    std::vector<std::vector<Pt>> cases = nearCocircularCases();
    const int samples = 4000;
    for(const double radius : {10.0, 1e-3})
        for(int i = 0; i < samples; i += 3)
        {
            std::vector<Pt> pts;
            for(const int step : {0, 1, 2, 3 + i % 5})
            {
                const double t = 6.283185307179586 * (i + step) / samples;
                const double r = radius * (1 + 0.08 * std::sin(37 * t));
                pts.push_back({0.25 + r * std::cos(t), r * std::sin(t)});
            }
            cases.push_back(pts);
        }
    // Lattice points of a circle, exactly representable, with the top one slid
    // along the tangent by k ulps: the determinant moves only by about k^2
    // ulps^2, close to what double-double arithmetic resolves.
    std::mt19937_64 rng(41);
    for(int i = 0; i < 4000; ++i)
    {
        const double scale = (4 + static_cast<int>(rng() % 12)) / 16.0;
        const double mantissa = static_cast<double>(rng() >> 14) * std::ldexp(1.0, -50);
        const double ox = 1 + mantissa, oy = -(2 + mantissa);
        const int k = 1 + static_cast<int>(rng() % 200);
        cases.push_back({{ox + 5 * scale, oy},
                         {ox + 3 * scale, oy + 4 * scale},
                         {ox - 4 * scale, oy + 3 * scale},
                         {ulps(ox, i % 2 ? k : -k), oy + 5 * scale}});
    }
    const double u = predicates::Epsilon();
    std::size_t decided = 0, cocircularLeft = 0;
    double closest = HUGE_VAL; // the smallest |determinant| decided, in u^2 permanents
    for(const std::vector<Pt>& p : cases)
    {
        double value = 0;
        const double permanent = incirclePermanent(p[0], p[1], p[2], p[3]);
        const bool sure = predicates::detail::incircleDoubleDouble(
            p[0].x, p[0].y, p[1].x, p[1].y, p[2].x, p[2].y, p[3].x, p[3].y, permanent,
            value);
        const int exact = exactIncircle(p[0], p[1], p[2], p[3]);
        if(sure)
        {
            ASSERT_EQ(signOf(value), exact) << describe(p);
            closest = std::min(closest, std::abs(value) / (u * u * permanent));
        }
        ASSERT_EQ(signOf(incircle(p[0], p[1], p[2], p[3])), exact) << describe(p);
        decided += sure;
        cocircularLeft += !sure && exact == 0;
    }
    EXPECT_GT(decided, cases.size() * 3 / 4);
    EXPECT_GT(cocircularLeft, 10u);
    // The slid lattice points reach the stage's bound; the stage errs by a
    // few u^2 permanents on them, so a bound of one would fail above.
    EXPECT_LT(closest, 2048.0);
}

TEST(Incircle, ExactFallbackAgreesOnWellSeparatedPoints)
{
    std::mt19937_64 rng(37);
    for(int i = 0; i < 500; ++i)
    {
        std::vector<Pt> pts;
        for(int k = 0; k < 4; ++k)
            pts.push_back({randomDouble(rng, 30), randomDouble(rng, 30)});
        ASSERT_TRUE(incircleAgreesInEveryOrder(pts));
    }
    EXPECT_EQ(exactIncircleByExpansions({0, 0}, {1, 0}, {1, 1}, {0, 1}), 0.0);
    EXPECT_EQ(exactIncircleByExpansions({2, 2}, {2, 2}, {2, 2}, {2, 2}), 0.0);
}

// ---------------------------------------------------------------------------
// indiamcircle

TEST(Indiamcircle, IsZeroAtRightAnglesPositiveAtMidpointsNegativeBeyondEnds)
{
    struct Segment
    {
        Pt a, b;
    };
    const Segment segments[] = {{{0, 0}, {2, 0}},
                                {{0.1, 0.2}, {0.7, 0.3}},
                                {{1e6 + 0.1, -3.3}, {1e6 - 0.4, 7.7}},
                                {{-1e-8, 1e-8}, {3e-8, 2e-8}}};
    for(const Segment& s : segments)
    {
        const Pt a = s.a, b = s.b;
        SCOPED_TRACE(describe({a, b}));
        // The corners (b.x, a.y) and (a.x, b.y) see a-b at an exact right angle.
        EXPECT_EQ(indiam(a, b, {b.x, a.y}), 0.0);
        EXPECT_EQ(indiam(a, b, {a.x, b.y}), 0.0);
        EXPECT_GT(indiam(a, b, {0.5 * (a.x + b.x), 0.5 * (a.y + b.y)}), 0.0);
        EXPECT_LT(indiam(a, b, {2 * b.x - a.x, 2 * b.y - a.y}), 0.0);
        EXPECT_LT(indiam(a, b, {2 * a.x - b.x, 2 * a.y - b.y}), 0.0);
        // At an end point exactly, and one ulp either side of it along x.
        EXPECT_EQ(indiam(a, b, a), 0.0);
        const int towardsB = b.x > a.x ? 1 : -1;
        EXPECT_GT(indiam(a, b, {ulps(a.x, towardsB), a.y}), 0.0);
        EXPECT_LT(indiam(a, b, {ulps(a.x, -towardsB), a.y}), 0.0);
        // One ulp off the right-angle corner.
        EXPECT_TRUE(indiamAgrees(a, b, {ulps(b.x, 1), a.y}));
        EXPECT_TRUE(indiamAgrees(a, b, {ulps(b.x, -1), a.y}));
    }
}

// Points near the circle on a segment: on the circle through rounded sines
// and cosines, at the corners of the box spanned by the segment (a right
// angle), and beside a segment -x..x whose offsets x are a few ulps of the
// far point's coordinate, so that they vanish from the rounded differences.
std::vector<std::vector<Pt>> nearDiametralCircleCases()
{
    std::vector<std::vector<Pt>> cases;
    std::mt19937_64 rng(41);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const double scales[] = {1e-4, 1.0, 1e5};
    const double offsets[] = {0.0, 0.7, -3e6};
    for(int i = 0; i < 3000; ++i)
    {
        const double s = scales[i % 3], o = offsets[(i / 3) % 3];
        Pt a = {o + s * unit(rng), o + s * unit(rng)};
        Pt b = {o + s * unit(rng), o + s * unit(rng)};
        Pt c;
        switch((i / 9) % 3)
        {
        case 0:
        {
            const double mx = 0.5 * (a.x + b.x), my = 0.5 * (a.y + b.y);
            const double r = 0.5 * std::hypot(b.x - a.x, b.y - a.y);
            const double t = 6.283185307179586 * unit(rng);
            c = {mx + r * std::cos(t), my + r * std::sin(t)};
            break;
        }
        case 1:
            c = rng() % 2 ? Pt{a.x, b.y} : Pt{b.x, a.y};
            break;
        default:
        {
            const double far = std::ldexp(1.0, 20 + static_cast<int>(rng() % 30));
            const double x = std::ldexp(unit(rng), std::ilogb(far) - 52 + i % 4);
            a = {x, far};
            b = {-x, -far};
            c = {far, 0.0};
        }
        }
        const int k = static_cast<int>(rng() % 5) - 2;
        if(rng() % 2)
            c.x = ulps(c.x, k);
        else
            c.y = ulps(c.y, k);
        cases.push_back({a, b, c});
    }
    return cases;
}

TEST(Indiamcircle, AgreesWithExactSignNearTheDiametralCircle)
{
    int onCircle = 0;
    for(const std::vector<Pt>& pts : nearDiametralCircleCases())
    {
        ASSERT_TRUE(indiamAgrees(pts[0], pts[1], pts[2]));
        onCircle += exactInDiametralCircle(pts[0], pts[1], pts[2]) == 0;
    }
    EXPECT_GT(onCircle, 10);
}

} // namespace
