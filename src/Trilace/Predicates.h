// Robust geometric predicates: orientation, in-circle and in-diametral-circle
// tests whose sign is always that of the exact determinant of the input
// doubles (Shewchuk's adaptive-precision floating-point predicates).
//
// Sign contracts. Coordinates come as separate values, each point as (x, y);
// callers rely on the sign only (a few tolerance tests also read the size of
// orient2d).
//
//   orient2d(a, b, c)       > 0  a, b, c turn counter-clockwise (c lies left
//                                of the directed line a->b)
//                           < 0  clockwise
//                           = 0  collinear
//                           Value ~ (ax - cx)(by - cy) - (ay - cy)(bx - cx),
//                           twice the signed area of the triangle.
//
//   incircle(a, b, c, d)    > 0  d strictly inside the circle through a, b, c
//                                when a, b, c are counter-clockwise (the sign
//                                flips when they are clockwise)
//                           < 0  d outside
//                           = 0  the four points are cocircular
//
//   indiamcircle(a, b, c)   > 0  c strictly inside the circle whose diameter is
//                                a-b (the angle a-c-b is obtuse)
//                           < 0  outside
//                           = 0  on that circle (right angle at c)
//                           Value ~ -((a - c) . (b - c)).
//
// Stages. Each predicate first evaluates its determinant in plain floating
// point and returns it when it clears a forward error bound (stage 1, inline,
// the hot path). Only near-degenerate input reaches the out-of-line stages:
//
//   stage 2  incircle first: the whole determinant, the differences'
//            rounding tails included, in double-double arithmetic, returned
//            if it clears 1024 u^2 times the permanent (u = 2^-53); nearly
//            every near-degenerate input of real data stops here.
//            Then, and for orient2d and indiamcircle at once: the determinant
//            of the rounded coordinate differences, summed exactly as an
//            expansion; its estimate is returned if it clears a tighter
//            bound, or when every difference was exact (then the expansion
//            *is* the exact determinant).
//   stage 3  a first-order correction with the rounding tails of the
//            differences, checked against a bound again.
//   stage 4  orient2d and indiamcircle: the full determinant as an exact
//            expansion; its most significant component is returned.
//            incircle: detail::exact::incircle evaluates the whole determinant
//            exactly from the eight input coordinates.
//
// Stages 1 to 3 return estimates whose sign is guaranteed by the bounds;
// stage 4 and exact::incircle return the leading component of the exact value.
//
// Assumes IEEE-754 doubles with round-to-nearest-even and no extended-precision
// intermediates; products must neither overflow nor underflow (finite input of
// moderate exponent). Nothing here allocates, throws or keeps state: expansions
// live in fixed-size stack arrays sized for the worst case of each step.
#ifndef TRILACE_PREDICATES_H
#define TRILACE_PREDICATES_H

#include <cmath>
#include <limits>

// Keeps the slow adaptive stages out of the callers' inlined fast paths.
#if defined(__GNUC__) || defined(__clang__)
#define TRILACE_PREDICATES_NOINLINE __attribute__((noinline))
#else
#define TRILACE_PREDICATES_NOINLINE
#endif

namespace predicates
{

/// Error-bound constants of the predicates. They are evaluated at compile time;
/// the values are exactly those of the same formulas evaluated in double
/// arithmetic at run time from epsilon = 2^-53.
template <typename T>
struct Constants
{
    /// Half a unit in the last place of 1.0: 2^-53 for double.
    static constexpr T epsilon = std::numeric_limits<T>::epsilon() / 2;

    static constexpr T ccwerrboundA = (T(3) + T(16) * epsilon) * epsilon;
    static constexpr T ccwerrboundB = (T(2) + T(12) * epsilon) * epsilon;
    static constexpr T ccwerrboundC = (T(9) + T(64) * epsilon) * epsilon * epsilon;
    static constexpr T resulterrbound = (T(3) + T(8) * epsilon) * epsilon;
    static constexpr T iccerrboundA = (T(10) + T(96) * epsilon) * epsilon;
    static constexpr T iccerrboundB = (T(4) + T(48) * epsilon) * epsilon;
    static constexpr T iccerrboundC = (T(44) + T(576) * epsilon) * epsilon * epsilon;
};

/// Reference to epsilon = 2^-53, half a unit in the last place of 1.0.
template <typename T = double>
const T& Epsilon()
{
    return Constants<T>::epsilon;
}

namespace detail
{

/// |a|, branch-free (the fast paths take it of products of random sign).
template <typename T>
T absolute(const T a)
{
    return std::abs(a);
}

/// |a| < |b|: the ordering by which expansions are merged.
template <typename T>
bool absLess(const T& a, const T& b)
{
    return absolute(a) < absolute(b);
}

/// True unless both products are non-zero and of the same sign: only then can
/// their difference cancel below the rounding error. NaN counts as "cannot".
template <typename T>
inline bool differenceSignIsSafe(const T detleft, const T detright)
{
    return !(detleft > T(0) && detright > T(0)) && !(detleft < T(0) && detright < T(0));
}

/// Stage 1 of orient2d and indiamcircle: whether det = detleft - detright has a
/// certain sign, by either early exit. The bound test goes first since it is
/// almost always met, while the sign test is a coin flip on random input; for
/// finite values every pair passing the sign test passes the bound as well
/// (|det| >= |detsum| then), so the order changes no result.
template <typename T>
inline bool differenceIsCertain(const T detleft, const T detright, const T det,
                                const T detsum)
{
    return absolute(det) >= absolute(Constants<T>::ccwerrboundA * detsum) ||
           differenceSignIsSafe(detleft, detright);
}

} // namespace detail

// The exact arithmetic below relies on every product being rounded on its own.
// GCC's default for GNU dialects (-ffp-contract=fast) fuses a product into a
// later addition wherever it finds one, which breaks the error-free
// transformations on machines with fused multiply-add; so contraction is off
// for this part. (Clang contracts only within one expression by default, and
// here every product that must round stands in a statement of its own.) The
// inline fast paths are left alone: fusing only removes roundings there, which
// keeps them inside their error bounds.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC push_options
#pragma GCC optimize("fp-contract=off")
#endif

namespace detail
{

/// Arbitrary-precision value: the exact sum of `components`, which are
/// non-overlapping, ordered by increasing magnitude and never zero (so zero is
/// the empty expansion). Capacity is the worst case of the step producing it.
template <typename T, int Capacity>
struct Expansion
{
    T components[Capacity];
    int length = 0;

    /// Appends a component above the current ones, dropping zeros. Written
    /// without a branch, which the exact stages would mispredict at random:
    /// the slot at `length` is in bounds since no step pushes more
    /// components than its capacity.
    void pushNonZero(const T c)
    {
        components[length] = c;
        length += c != T(0) ? 1 : 0;
    }

    /// Floating-point sum of the components, least significant first.
    T estimate() const
    {
        T sum = T(0);
        for(int i = 0; i < length; ++i)
            sum += components[i];
        return sum;
    }

    /// The component that carries the sign; 0 for the zero expansion.
    T mostSignificant() const { return length > 0 ? components[length - 1] : T(0); }

    Expansion negated() const
    {
        Expansion out;
        for(int i = 0; i < length; ++i)
            out.components[i] = -components[i];
        out.length = length;
        return out;
    }
};

/// Error-free transformations and expansion arithmetic. In each primitive x is
/// the rounded result and y its rounding error, so x + y is exact.
template <typename T>
struct ExpansionBase
{
    /// x + y = a + b exactly, given |a| >= |b| (or a == 0).
    static void FastTwoSum(const T a, const T b, T& x, T& y)
    {
        x = a + b;
        const T bvirt = x - a;
        y = b - bvirt;
    }

    /// x + y = a + b exactly, for any a, b.
    static void TwoSum(const T a, const T b, T& x, T& y)
    {
        x = a + b;
        const T bvirt = x - a;
        const T avirt = x - bvirt;
        const T bround = b - bvirt;
        const T around = a - avirt;
        y = around + bround;
    }

    /// Rounding error of x = fl(a - b): (a - b) - x exactly.
    static T TwoDiffTail(const T a, const T b, const T x)
    {
        const T bvirt = a - x;
        const T avirt = x + bvirt;
        const T bround = bvirt - b;
        const T around = a - avirt;
        return around + bround;
    }

    static void TwoDiff(const T a, const T b, T& x, T& y)
    {
        x = a - b;
        y = TwoDiffTail(a, b, x);
    }

    /// Veltkamp split of a into two halves of at most 26 significant bits each.
    /// The multiplier is exactly 2^27 (so a * 2^27 itself is exact).
    static void Split(const T a, T& hi, T& lo)
    {
        const T splitter = T(134217728.0);
        const T c = splitter * a;
        const T abig = c - a;
        hi = c - abig;
        lo = a - hi;
    }

    /// x + y = a * b exactly (Dekker's product).
    static void TwoProduct(const T a, const T b, T& x, T& y)
    {
        x = a * b;
        T ahi, alo, bhi, blo;
        Split(a, ahi, alo);
        Split(b, bhi, blo);
        const T err1 = x - ahi * bhi;
        const T err2 = err1 - alo * bhi;
        const T err3 = err2 - ahi * blo;
        y = alo * blo - err3;
    }

    /// Exact a*b - c*d as an expansion of at most four components.
    static Expansion<T, 4> TwoTwoDiff(const T a, const T b, const T c, const T d)
    {
        T ab1, ab0, cd1, cd0;
        TwoProduct(a, b, ab1, ab0);
        TwoProduct(c, d, cd1, cd0);
        // (ab1 + ab0) - cd0, then the result minus cd1.
        T i, j, r0, x0, x1, x2, x3;
        TwoDiff(ab0, cd0, i, x0);
        TwoSum(ab1, i, j, r0);
        TwoDiff(r0, cd1, i, x1);
        TwoSum(j, i, x3, x2);
        Expansion<T, 4> out;
        out.pushNonZero(x0);
        out.pushNonZero(x1);
        out.pushNonZero(x2);
        out.pushNonZero(x3);
        return out;
    }

    /// h = e + f with zero elimination; returns h's length. h must not be e or f.
    template <int N, int M>
    static int ExpansionSum(const Expansion<T, N>& e, const Expansion<T, M>& f,
                            Expansion<T, N + M>& h)
    {
        mergeByMagnitude(e, f, h);
        if(e.length == 0 || f.length == 0) return h.length;
        // Sum the merged sequence in place: the output never overtakes the input.
        T* g = h.components;
        const int mergedLength = h.length;
        T q, tail;
        FastTwoSum(g[1], g[0], q, tail);
        h.length = 0;
        h.pushNonZero(tail);
        for(int i = 2; i < mergedLength; ++i)
        {
            TwoSum(q, g[i], q, tail);
            h.pushNonZero(tail);
        }
        h.pushNonZero(q);
        return h.length;
    }

    /// h = e * b with zero elimination; returns h's length. h must not be e.
    template <int N>
    static int ScaleExpansion(const Expansion<T, N>& e, const T b,
                              Expansion<T, 2 * N>& h)
    {
        h.length = 0;
        if(e.length == 0 || b == T(0)) return 0;
        T q, tail;
        TwoProduct(e.components[0], b, q, tail);
        h.pushNonZero(tail);
        for(int i = 1; i < e.length; ++i)
        {
            T p1, p0, sum;
            TwoProduct(e.components[i], b, p1, p0);
            TwoSum(q, p0, sum, tail);
            h.pushNonZero(tail);
            FastTwoSum(p1, sum, q, tail);
            h.pushNonZero(tail);
        }
        h.pushNonZero(q);
        return h.length;
    }

    /// out = e*x1*x2 + e*y1*y2: the lifted term of the in-circle determinant.
    template <int N>
    static void scaleByTwoProducts(const Expansion<T, N>& e, const T x1, const T x2,
                                   const T y1, const T y2, Expansion<T, 8 * N>& out)
    {
        Expansion<T, 2 * N> ex, ey;
        Expansion<T, 4 * N> exx, eyy;
        ScaleExpansion(e, x1, ex);
        ScaleExpansion(ex, x2, exx);
        ScaleExpansion(e, y1, ey);
        ScaleExpansion(ey, y2, eyy);
        ExpansionSum(exx, eyy, out);
    }

private:
    /// h = e and f interleaved by increasing magnitude; ties take e first.
    template <int N, int M>
    static void mergeByMagnitude(const Expansion<T, N>& e, const Expansion<T, M>& f,
                                 Expansion<T, N + M>& h)
    {
        int i = 0, j = 0, k = 0;
        while(i < e.length && j < f.length)
            h.components[k++] = absLess(f.components[j], e.components[i])
                                    ? f.components[j++]
                                    : e.components[i++];
        while(i < e.length)
            h.components[k++] = e.components[i++];
        while(j < f.length)
            h.components[k++] = f.components[j++];
        h.length = k;
    }
};

/// A coordinate difference and the rounding error of computing it.
template <typename T>
struct RoundedDifference
{
    T value;
    T tail;
};

/// Stages 2 to 4 shared by orient2d and indiamcircle: the sign of
/// (p + pt)(q + qt) - (r + rt)(s + st), where p, q, r, s are rounded coordinate
/// differences with tails pt, qt, rt, st, and detsum = p*q + r*s as computed in
/// stage 1.
template <typename T>
T productDifferenceAdapt(const RoundedDifference<T> p, const RoundedDifference<T> q,
                         const RoundedDifference<T> r, const RoundedDifference<T> s,
                         const T detsum)
{
    typedef ExpansionBase<T> E;
    typedef Constants<T> C;

    const Expansion<T, 4> b = E::TwoTwoDiff(p.value, q.value, r.value, s.value);
    const T stage2 = b.estimate();
    if(absolute(stage2) >= absolute(C::ccwerrboundB * detsum)) return stage2;
    if(p.tail == T(0) && q.tail == T(0) && r.tail == T(0) && s.tail == T(0))
        return stage2; // the differences were exact, so b is the determinant

    const T errbound = absolute(C::ccwerrboundC * absolute(detsum) +
                                C::resulterrbound * absolute(stage2));
    const T stage3 = stage2 + ((p.value * q.tail + q.value * p.tail) -
                               (r.value * s.tail + s.value * r.tail));
    if(absolute(stage3) >= errbound) return stage3;

    Expansion<T, 8> c1;
    Expansion<T, 12> c2;
    Expansion<T, 16> d;
    E::ExpansionSum(b, E::TwoTwoDiff(p.tail, q.value, r.tail, s.value), c1);
    E::ExpansionSum(c1, E::TwoTwoDiff(p.value, q.tail, r.value, s.tail), c2);
    E::ExpansionSum(c2, E::TwoTwoDiff(p.tail, q.tail, r.tail, s.tail), d);
    return d.mostSignificant();
}

template <typename T>
RoundedDifference<T> roundedDifference(const T a, const T b)
{
    const T value = a - b;
    const RoundedDifference<T> out = {value,
                                      ExpansionBase<T>::TwoDiffTail(a, b, value)};
    return out;
}

template <typename T>
RoundedDifference<T> negated(const RoundedDifference<T> d)
{
    const RoundedDifference<T> out = {-d.value, -d.tail};
    return out;
}

template <typename T>
TRILACE_PREDICATES_NOINLINE T orient2dAdapt(const T ax, const T ay, const T bx,
                                            const T by, const T cx, const T cy,
                                            const T detsum)
{
    const RoundedDifference<T> ac_x = roundedDifference(ax, cx);
    const RoundedDifference<T> ac_y = roundedDifference(ay, cy);
    const RoundedDifference<T> bc_x = roundedDifference(bx, cx);
    const RoundedDifference<T> bc_y = roundedDifference(by, cy);
    return productDifferenceAdapt(ac_x, bc_y, ac_y, bc_x, detsum);
}

template <typename T>
TRILACE_PREDICATES_NOINLINE T indiamcircleAdapt(const T ax, const T ay, const T bx,
                                                const T by, const T cx, const T cy,
                                                const T detsum)
{
    const RoundedDifference<T> ac_x = roundedDifference(ax, cx);
    const RoundedDifference<T> ac_y = roundedDifference(ay, cy);
    const RoundedDifference<T> bc_x = roundedDifference(bx, cx);
    const RoundedDifference<T> bc_y = roundedDifference(by, cy);
    // cx - bx is exactly -(bx - cx), rounding tail included.
    return productDifferenceAdapt(ac_x, negated(bc_x), ac_y, bc_y, detsum);
}

namespace exact
{

/// The in-circle determinant evaluated exactly from the input coordinates;
/// returns its most significant component (0 when it is exactly zero).
template <typename T>
TRILACE_PREDICATES_NOINLINE T incircle(const T ax, const T ay, const T bx, const T by,
                                       const T cx, const T cy, const T dx, const T dy)
{
    typedef ExpansionBase<T> E;

    const Expansion<T, 4> ab = E::TwoTwoDiff(ax, by, bx, ay);
    const Expansion<T, 4> bc = E::TwoTwoDiff(bx, cy, cx, by);
    const Expansion<T, 4> cd = E::TwoTwoDiff(cx, dy, dx, cy);
    const Expansion<T, 4> da = E::TwoTwoDiff(dx, ay, ax, dy);
    const Expansion<T, 4> ac = E::TwoTwoDiff(ax, cy, cx, ay);
    const Expansion<T, 4> bd = E::TwoTwoDiff(bx, dy, dx, by);

    // Orientations of the four point triples (each up to 12 components).
    Expansion<T, 8> pair;
    Expansion<T, 12> abc, bcd, cda, dab;
    E::ExpansionSum(ab, bc, pair);
    E::ExpansionSum(pair, ac.negated(), abc);
    E::ExpansionSum(bc, cd, pair);
    E::ExpansionSum(pair, bd.negated(), bcd);
    E::ExpansionSum(cd, da, pair);
    E::ExpansionSum(pair, ac, cda);
    E::ExpansionSum(da, ab, pair);
    E::ExpansionSum(pair, bd, dab);

    // Each orientation times the opposite point's lift, with alternating sign.
    Expansion<T, 96> adet, bdet, cdet, ddet;
    E::scaleByTwoProducts(bcd, ax, ax, ay, ay, adet);
    E::scaleByTwoProducts(cda, bx, -bx, by, -by, bdet);
    E::scaleByTwoProducts(dab, cx, cx, cy, cy, cdet);
    E::scaleByTwoProducts(abc, dx, -dx, dy, -dy, ddet);

    Expansion<T, 192> abdet, cddet;
    Expansion<T, 384> deter;
    E::ExpansionSum(adet, bdet, abdet);
    E::ExpansionSum(cdet, ddet, cddet);
    E::ExpansionSum(abdet, cddet, deter);
    return deter.mostSignificant();
}

} // namespace exact

/// Whether the four points are corners of a rectangle with sides along the
/// axes: two x values and two y values between them. All such points lie on
/// the circle through its corners, repeated ones included, so the in-circle
/// determinant is exactly zero.
template <typename T>
bool isAxisAlignedRectangle(const T ax, const T ay, const T bx, const T by, const T cx,
                            const T cy, const T dx, const T dy)
{
    const auto twoValues = [](const T p, const T q, const T r, const T s)
    {
        const T other = q != p ? q : (r != p ? r : s);
        return p == p && other != p && (q == p || q == other) &&
               (r == p || r == other) && (s == p || s == other);
    };
    return twoValues(ax, bx, cx, dx) && twoValues(ay, by, cy, dy);
}

/// A value held as head + rest, the rest evaluated in plain floating point.
template <typename T>
struct HeadAndRest
{
    T head;
    T rest;
};

/// (x + xt)^2 + (y + yt)^2 for differences x, y with rounding tails xt, yt.
/// The rest is at most (4u + 4u^2)(x^2 + y^2) (u = epsilon), evaluated with
/// at most 7 roundings on any of its products' paths.
template <typename T>
HeadAndRest<T> liftWithTails(const RoundedDifference<T>& x,
                             const RoundedDifference<T>& y)
{
    typedef ExpansionBase<T> E;
    T xx, xxTail, yy, yyTail, head, headTail;
    E::TwoProduct(x.value, x.value, xx, xxTail);
    E::TwoProduct(y.value, y.value, yy, yyTail);
    E::TwoSum(xx, yy, head, headTail);
    const T rest = headTail + xxTail + yyTail + T(2) * x.value * x.tail +
                   x.tail * x.tail + T(2) * y.value * y.tail + y.tail * y.tail;
    const HeadAndRest<T> out = {head, rest};
    return out;
}

/// (p + pt)(q + qt) - (r + rt)(s + st). The rest is at most (4u + 4u^2)(|pq| +
/// |rs|), evaluated with at most 9 roundings on any path.
template <typename T>
HeadAndRest<T>
productDifferenceWithTails(const RoundedDifference<T>& p, const RoundedDifference<T>& q,
                           const RoundedDifference<T>& r, const RoundedDifference<T>& s)
{
    typedef ExpansionBase<T> E;
    T pq, pqTail, rs, rsTail, head, headTail;
    E::TwoProduct(p.value, q.value, pq, pqTail);
    E::TwoProduct(r.value, s.value, rs, rsTail);
    E::TwoDiff(pq, rs, head, headTail);
    const T rest = headTail + pqTail - rsTail + p.value * q.tail + p.tail * q.value +
                   p.tail * q.tail - r.value * s.tail - r.tail * s.value -
                   r.tail * s.tail;
    const HeadAndRest<T> out = {head, rest};
    return out;
}

/// a * b, its heads' product exact and the other three products in the rest.
template <typename T>
HeadAndRest<T> productWithRests(const HeadAndRest<T>& a, const HeadAndRest<T>& b)
{
    T head, headTail;
    ExpansionBase<T>::TwoProduct(a.head, b.head, head, headTail);
    const HeadAndRest<T> out = {head, headTail + a.head * b.rest + a.rest * b.head +
                                          a.rest * b.rest};
    return out;
}

/// The in-circle determinant of the exact coordinate differences (rounded
/// differences and their tails) in double-double arithmetic: each term's
/// heads multiplied exactly, the three leading products summed exactly, every
/// smaller part in plain floating point. Returns whether its sign is certain.
///
/// Why the bound holds (u = epsilon): the parts summed in plain floating
/// point, each term's rest and the tails of the two exact sums, add up in
/// absolute value to at most 11.1u times the permanent (a term's rest to
/// 9.03u times its lift times its minor's two products in absolute value,
/// the tails to 2.01u), and each passes at most 21 roundings (a lift's rest
/// times a minor's: 7 + 9 + 1, then four additions), so together they err by
/// under 21.1u * 11.1u < 235u^2 times the permanent; the final addition errs
/// by at most u |value|. The permanent incircle's first stage computes lies
/// within a few u of the exact one. A value of at least 1024u^2 times it
/// outweighs both errors with room to spare; fused multiply-adds only remove
/// roundings.
template <typename T>
bool incircleDoubleDouble(const T ax, const T ay, const T bx, const T by, const T cx,
                          const T cy, const T dx, const T dy, const T permanent,
                          T& value)
{
    const RoundedDifference<T> adx = roundedDifference(ax, dx);
    const RoundedDifference<T> ady = roundedDifference(ay, dy);
    const RoundedDifference<T> bdx = roundedDifference(bx, dx);
    const RoundedDifference<T> bdy = roundedDifference(by, dy);
    const RoundedDifference<T> cdx = roundedDifference(cx, dx);
    const RoundedDifference<T> cdy = roundedDifference(cy, dy);
    const HeadAndRest<T> a = productWithRests(
        liftWithTails(adx, ady), productDifferenceWithTails(bdx, cdy, cdx, bdy));
    const HeadAndRest<T> b = productWithRests(
        liftWithTails(bdx, bdy), productDifferenceWithTails(cdx, ady, adx, cdy));
    const HeadAndRest<T> c = productWithRests(
        liftWithTails(cdx, cdy), productDifferenceWithTails(adx, bdy, bdx, ady));
    typedef ExpansionBase<T> E;
    T ab, abTail, abc, abcTail;
    E::TwoSum(a.head, b.head, ab, abTail);
    E::TwoSum(ab, c.head, abc, abcTail);
    value = abc + (abTail + abcTail + a.rest + b.rest + c.rest);
    const T bound = T(1024) * Constants<T>::epsilon * Constants<T>::epsilon;
    return absolute(value) >= bound * absolute(permanent);
}

/// Stages 2 and 3 of incircle, then the exact fallback.
template <typename T>
TRILACE_PREDICATES_NOINLINE T incircleAdapt(const T ax, const T ay, const T bx,
                                            const T by, const T cx, const T cy,
                                            const T dx, const T dy, const T permanent)
{
    typedef ExpansionBase<T> E;
    typedef Constants<T> C;

    // A grid's cells: cocircular exactly, which the stages below would only
    // find out by summing the whole determinant exactly.
    if(isAxisAlignedRectangle(ax, ay, bx, by, cx, cy, dx, dy)) return T(0);

    // Near-degenerate quadruples of real data mostly have a determinant far
    // above what double-double arithmetic can resolve, and the expansions
    // below cost ten times as much.
    T doubleDouble;
    if(incircleDoubleDouble(ax, ay, bx, by, cx, cy, dx, dy, permanent, doubleDouble))
        return doubleDouble;

    const T adx = ax - dx, bdx = bx - dx, cdx = cx - dx;
    const T ady = ay - dy, bdy = by - dy, cdy = cy - dy;

    Expansion<T, 32> adet, bdet, cdet;
    E::scaleByTwoProducts(E::TwoTwoDiff(bdx, cdy, cdx, bdy), adx, adx, ady, ady, adet);
    E::scaleByTwoProducts(E::TwoTwoDiff(cdx, ady, adx, cdy), bdx, bdx, bdy, bdy, bdet);
    E::scaleByTwoProducts(E::TwoTwoDiff(adx, bdy, bdx, ady), cdx, cdx, cdy, cdy, cdet);
    Expansion<T, 64> abdet;
    Expansion<T, 96> fin;
    E::ExpansionSum(adet, bdet, abdet);
    E::ExpansionSum(abdet, cdet, fin);
    const T stage2 = fin.estimate();
    if(absolute(stage2) >= absolute(C::iccerrboundB * permanent)) return stage2;

    const T adxtail = E::TwoDiffTail(ax, dx, adx);
    const T adytail = E::TwoDiffTail(ay, dy, ady);
    const T bdxtail = E::TwoDiffTail(bx, dx, bdx);
    const T bdytail = E::TwoDiffTail(by, dy, bdy);
    const T cdxtail = E::TwoDiffTail(cx, dx, cdx);
    const T cdytail = E::TwoDiffTail(cy, dy, cdy);
    if(adxtail == T(0) && bdxtail == T(0) && cdxtail == T(0) && adytail == T(0) &&
       bdytail == T(0) && cdytail == T(0))
        return stage2; // the differences were exact, so fin is the determinant

    const T alift = adx * adx + ady * ady;
    const T blift = bdx * bdx + bdy * bdy;
    const T clift = cdx * cdx + cdy * cdy;
    const T errbound =
        absolute(C::iccerrboundC * permanent + C::resulterrbound * absolute(stage2));
    const T stage3 =
        stage2 +
        ((alift * ((bdx * cdytail + cdy * bdxtail) - (bdy * cdxtail + cdx * bdytail)) +
          T(2) * (adx * adxtail + ady * adytail) * (bdx * cdy - cdx * bdy)) +
         (blift * ((cdx * adytail + ady * cdxtail) - (cdy * adxtail + adx * cdytail)) +
          T(2) * (bdx * bdxtail + bdy * bdytail) * (cdx * ady - adx * cdy)) +
         (clift * ((adx * bdytail + bdy * adxtail) - (ady * bdxtail + bdx * adytail)) +
          T(2) * (cdx * cdxtail + cdy * cdytail) * (adx * bdy - bdx * ady)));
    if(absolute(stage3) >= errbound) return stage3;

    return exact::incircle(ax, ay, bx, by, cx, cy, dx, dy);
}

} // namespace detail

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC pop_options
#endif

/// > 0 when a, b, c turn counter-clockwise, < 0 clockwise, 0 collinear.
template <typename T>
inline T orient2d(const T ax, const T ay, const T bx, const T by, const T cx,
                  const T cy)
{
    const T acx = ax - cx, bcx = bx - cx, acy = ay - cy, bcy = by - cy;
    const T detleft = acx * bcy;
    const T detright = acy * bcx;
    const T det = detleft - detright;
    const T detsum = detleft + detright;
    if(detail::differenceIsCertain(detleft, detright, det, detsum)) return det;
    return detail::orient2dAdapt(ax, ay, bx, by, cx, cy, detsum);
}

/// > 0 when c lies strictly inside the circle with diameter a-b, 0 on it.
template <typename T>
inline T indiamcircle(const T ax, const T ay, const T bx, const T by, const T cx,
                      const T cy)
{
    const T acx = ax - cx, bcx = bx - cx, acy = ay - cy, bcy = by - cy;
    const T detleft = acx * -bcx;
    const T detright = acy * bcy;
    const T det = detleft - detright;
    const T detsum = detleft + detright;
    if(detail::differenceIsCertain(detleft, detright, det, detsum)) return det;
    return detail::indiamcircleAdapt(ax, ay, bx, by, cx, cy, detsum);
}

/// > 0 when d lies inside the circle through counter-clockwise a, b, c.
template <typename T>
inline T incircle(const T ax, const T ay, const T bx, const T by, const T cx,
                  const T cy, const T dx, const T dy)
{
    const T adx = ax - dx, bdx = bx - dx, cdx = cx - dx;
    const T ady = ay - dy, bdy = by - dy, cdy = cy - dy;

    const T bdxcdy = bdx * cdy, cdxbdy = cdx * bdy;
    const T cdxady = cdx * ady, adxcdy = adx * cdy;
    const T adxbdy = adx * bdy, bdxady = bdx * ady;
    const T alift = adx * adx + ady * ady;
    const T blift = bdx * bdx + bdy * bdy;
    const T clift = cdx * cdx + cdy * cdy;

    const T det = alift * (bdxcdy - cdxbdy) + blift * (cdxady - adxcdy) +
                  clift * (adxbdy - bdxady);
    using detail::absolute;
    const T permanent = (absolute(bdxcdy) + absolute(cdxbdy)) * alift +
                        (absolute(cdxady) + absolute(adxcdy)) * blift +
                        (absolute(adxbdy) + absolute(bdxady)) * clift;
    if(absolute(det) >= absolute(Constants<T>::iccerrboundA * permanent)) return det;
    return detail::incircleAdapt(ax, ay, bx, by, cx, cy, dx, dy, permanent);
}

} // namespace predicates

#endif
