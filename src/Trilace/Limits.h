// What the engine can do exactly and what a request may ask of it: the range
// of coordinates the exact predicates handle, the smallest angle refinement is
// sure to reach, the most triangles a result can hold, and the safety limit of
// angle refinement without a budget. Every caller (the R glue, the fuzz
// harnesses, the tests) takes these from here.
#ifndef TRILACE_LIMITS_H
#define TRILACE_LIMITS_H

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace Trilace
{

/// A request the engine refuses before doing any work; the message names the
/// argument.
struct InputError : std::invalid_argument
{
    using std::invalid_argument::invalid_argument;
};

/// A refinement request that could not end, or not within what a result can
/// hold.
struct RefinementRequestError : std::invalid_argument
{
    using std::invalid_argument::invalid_argument;
};

/// An angle bound above what refinement is sure to reach, without a budget.
struct TerminationError : RefinementRequestError
{
    using RefinementRequestError::RefinementRequestError;
};

/// An area bound that would need more triangles than a result can hold.
struct AreaBoundError : RefinementRequestError
{
    using RefinementRequestError::RefinementRequestError;
};

namespace limits
{

/// Beyond this magnitude the in-circle determinant (fourth degree in the
/// coordinates, super-triangle included) could overflow and lose exactness.
const double maxCoordinateMagnitude = 1e75;
/// Below this magnitude (zero excepted) it could underflow: products of
/// coordinate differences would round to zero or lose bits, and the mesh would
/// come out wrong. Coordinates that are 0 or at least this large are multiples
/// of the spacing of doubles near 1e-60 (2^-252), and so are their
/// differences; products of up to four of them (the in-circle degree) are
/// multiples of 2^-1008, still normal doubles.
const double minCoordinateMagnitude = 1e-60;

/// Delaunay refinement is sure to end only for smallest angles up to about 30
/// degrees; above that an unlimited pass may add vertices until memory runs
/// out (at 60 degrees and more it can never succeed). Such a pass needs a
/// budget.
const double maxGuaranteedAngle = 30;

/// The most triangles (or vertices) a result can hold: R numbers matrix rows
/// with int.
const double maxResultRows = 2147483647.0;

/// Angle refinement without a budget can still fail to settle where
/// constraint edges meet at a very sharp corner; with the safety limit on,
/// each pass stops after base + perPoint * points + perBoxArea * (bounding
/// box area / maxArea) new vertices, far above what a settling refinement
/// needs.
const double safetyBase = 1e6;
const double safetyPerPoint = 100;
const double safetyPerBoxArea = 4;

} // namespace limits

/// Why a coordinate cannot be triangulated exactly.
enum class CoordinateProblem
{
    None,
    NotFinite,
    TooLarge,
    TooSmall,
};

inline CoordinateProblem coordinateProblem(const double v)
{
    if(!std::isfinite(v)) return CoordinateProblem::NotFinite;
    if(std::fabs(v) > limits::maxCoordinateMagnitude)
        return CoordinateProblem::TooLarge;
    if(v != 0 && std::fabs(v) < limits::minCoordinateMagnitude)
        return CoordinateProblem::TooSmall;
    return CoordinateProblem::None;
}

/// Refuses the n values valueAt(0 .. n - 1) if one cannot be triangulated
/// exactly, naming the argument and the 1-based element. `describeNonFinite`
/// turns a non-finite value into words (the caller may know missing values
/// the engine does not).
template <typename ValueAt, typename Describe>
void checkCoordinates(const std::size_t n, ValueAt valueAt, const char* name,
                      Describe describeNonFinite)
{
    for(std::size_t i = 0; i < n; ++i)
    {
        const double v = valueAt(i);
        const CoordinateProblem problem = coordinateProblem(v);
        if(problem == CoordinateProblem::None) continue;
        // Only a refusal names the element: a million checks build no text.
        const std::string element = std::to_string(i + 1);
        switch(problem)
        {
        case CoordinateProblem::None:
            break;
        case CoordinateProblem::NotFinite:
            throw InputError(std::string("'") + name +
                             "' must be finite, but element " + element + " is " +
                             describeNonFinite(v));
        case CoordinateProblem::TooLarge:
            throw InputError(std::string("'") + name + "' element " + element +
                             " is too large in magnitude to be triangulated exactly "
                             "(the limit is 1e75)");
        case CoordinateProblem::TooSmall:
            throw InputError(std::string("'") + name + "' element " + element +
                             " is too small in magnitude to be triangulated exactly "
                             "(nonzero coordinates must be at least 1e-60)");
        }
    }
}

/// Refuses the n edge endpoints endAt(0 .. n - 1) unless each is a 0-based
/// index of one of `points` points; `isMissing` tells the caller's missing
/// values apart.
template <typename EndAt, typename IsMissing>
void checkEndpoints(const std::size_t n, EndAt endAt, const std::size_t points,
                    const char* name, IsMissing isMissing)
{
    for(std::size_t i = 0; i < n; ++i)
    {
        const long long v = endAt(i);
        if(!isMissing(v) && v >= 0 && v < static_cast<long long>(points)) continue;
        const std::string element = std::to_string(i + 1);
        if(isMissing(v))
            throw InputError(std::string("'") + name + "' element " + element +
                             " is NA; edge endpoints must be point indices");
        if(v < 0 || v >= static_cast<long long>(points))
            throw InputError(std::string("'") + name + "' element " + element + " is " +
                             std::to_string(v) +
                             ", outside the 0-based point indices 0 to " +
                             std::to_string(static_cast<long long>(points) - 1));
    }
}

/// NaN or an infinity in words.
inline std::string describeNonFinite(const double v)
{
    return std::isnan(v) ? "NaN" : (v > 0 ? "Inf" : "-Inf");
}

} // namespace Trilace

#endif
