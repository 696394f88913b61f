// Finding and removing points at repeated positions. The triangulation
// rejects a vertex on top of an existing one, so callers that accept such
// input drop the repeats first and renumber their edges through `mapping`.
#ifndef TRILACE_DUPLICATES_H
#define TRILACE_DUPLICATES_H

#include "Types.h"

#include <algorithm>
#include <cstddef>
#include <functional>
#include <iterator>
#include <unordered_map>
#include <utility>
#include <vector>

namespace Trilace
{

struct DuplicatesInfo
{
    /// Per input point: its index in the list without repeats.
    std::vector<std::size_t> mapping;
    /// Input indices of points repeating an earlier point, ascending.
    std::vector<std::size_t> duplicates;
};

namespace detail
{

/// Hash of a position that agrees with `==` on coordinates: -0.0 hashes as
/// 0.0. NaN positions never reach it (they match nothing).
template <typename T>
struct PositionHash
{
    std::size_t operator()(const V2d<T>& p) const
    {
        const std::hash<T> hashCoordinate;
        const std::size_t hx = hashCoordinate(p.x == T(0) ? T(0) : p.x);
        const std::size_t hy = hashCoordinate(p.y == T(0) ? T(0) : p.y);
        return hx ^ (hy + 0x9e3779b97f4a7c15ull + (hx << 6) + (hx >> 2));
    }
};

template <typename T>
struct PositionEqual
{
    bool operator()(const V2d<T>& a, const V2d<T>& b) const
    {
        return a.x == b.x && a.y == b.y;
    }
};

template <typename T>
bool hasNaNCoordinate(const V2d<T>& p)
{
    return p.x != p.x || p.y != p.y;
}

} // namespace detail

/// Maps every point to the first point at its exact position. Coordinates
/// compare as numbers, so (0, 0) and (-0, 0) are one position, and a point
/// with a NaN coordinate matches nothing, not even itself.
template <typename T, typename TIter, typename TGetX, typename TGetY>
DuplicatesInfo FindDuplicates(TIter first, const TIter last, TGetX getX, TGetY getY)
{
    DuplicatesInfo info;
    const std::size_t n = static_cast<std::size_t>(std::distance(first, last));
    info.mapping.resize(n);
    std::unordered_map<V2d<T>, std::size_t, detail::PositionHash<T>,
                       detail::PositionEqual<T>>
        firstAt;
    firstAt.reserve(n);
    std::size_t next = 0;
    for(std::size_t i = 0; first != last; ++first, ++i)
    {
        const V2d<T> p = V2d<T>::make(getX(*first), getY(*first));
        // NaN != NaN would break the map's key equality, so keep them out.
        if(detail::hasNaNCoordinate(p))
        {
            info.mapping[i] = next++;
            continue;
        }
        const auto inserted = firstAt.insert(std::make_pair(p, next));
        if(inserted.second)
        {
            info.mapping[i] = next++;
            continue;
        }
        info.mapping[i] = inserted.first->second;
        info.duplicates.push_back(i);
    }
    return info;
}

/*
 * Erases the listed positions (ascending; repeats and out-of-range entries
 * are ignored), sliding each run of kept points down in one forward pass:
 *
 *   before:  a b X c d X X e      (X listed)
 *   after:   a b c d e
 */
template <typename T>
void RemoveDuplicates(std::vector<V2d<T>>& points,
                      const std::vector<std::size_t>& duplicates)
{
    const std::size_t n = points.size();
    std::size_t write = 0;
    std::size_t read = 0;
    for(const std::size_t removed : duplicates)
    {
        if(removed < read || removed >= n)
            continue;
        if(write != read)
            std::move(points.begin() + read, points.begin() + removed,
                      points.begin() + write);
        write += removed - read;
        read = removed + 1;
    }
    if(write != read)
        std::move(points.begin() + read, points.end(), points.begin() + write);
    write += n - read;
    points.resize(write);
}

} // namespace Trilace

#endif
