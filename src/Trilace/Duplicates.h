// Finding and removing points at repeated positions. The triangulation
// rejects a vertex on top of an existing one, so callers that accept such
// input drop the repeats first and renumber their edges through `mapping`.
#ifndef TRILACE_DUPLICATES_H
#define TRILACE_DUPLICATES_H

#include "HugePages.h"
#include "Limits.h"
#include "Prefetch.h"
#include "Types.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <unordered_map>
#include <utility>
#include <vector>

namespace Trilace
{

struct DuplicatesInfo
{
    /// Per input point: its index in the list without repeats, in 32 bits
    /// like every index of the engine (it lives as long as the mesh is built).
    std::vector<std::uint32_t> mapping;
    /// Input indices of points repeating an earlier point, ascending.
    std::vector<std::size_t> duplicates;
};

namespace detail
{

template <typename T>
bool hasNaNCoordinate(const V2d<T>& p)
{
    return p.x != p.x || p.y != p.y;
}

/// Bits of a coordinate with -0 folded onto +0, so equal values hash alike.
inline std::uint64_t coordinateBits(const double v)
{
    const double folded = v == 0 ? 0.0 : v;
    std::uint64_t bits;
    std::memcpy(&bits, &folded, sizeof bits);
    return bits;
}

inline std::uint64_t mixBits(std::uint64_t z)
{
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

template <typename T>
std::uint64_t positionHash(const V2d<T>& p)
{
    return mixBits(coordinateBits(p.x) ^
                   mixBits(coordinateBits(p.y) + 0x9e3779b97f4a7c15ull));
}

/// How a slot of the position table splits its 32 bits: the input position
/// of a first occurrence in the low bits (all of them set marks an empty
/// slot), and in the bits positions do not need, the top bits of that
/// point's hash.
class PositionSlots
{
public:
    typedef std::uint32_t Slot;
    static constexpr Slot empty = ~Slot(0);

    explicit PositionSlots(const std::size_t n)
    {
        while(m_indexBits < 32 && (std::uint64_t(1) << m_indexBits) - 1 <= n)
            ++m_indexBits;
        m_indexMask = m_indexBits == 32 ? ~Slot(0) : (Slot(1) << m_indexBits) - 1;
    }
    Slot make(const std::size_t position, const std::uint64_t hash) const
    {
        return tagOf(hash) | static_cast<Slot>(position);
    }
    std::size_t position(const Slot slot) const { return slot & m_indexMask; }
    /// Whether the slot may hold a point of this hash (the tags agree).
    bool mayHold(const Slot slot, const std::uint64_t hash) const
    {
        return (slot & ~m_indexMask) == tagOf(hash);
    }

private:
    Slot tagOf(const std::uint64_t hash) const
    {
        return m_indexBits == 32
                   ? 0
                   : static_cast<Slot>(hash >> (32 + m_indexBits)) << m_indexBits;
    }

    unsigned m_indexBits = 1;
    Slot m_indexMask = 0;
};

/// Open-addressing set of distinct positions: a flat table of 32-bit slots
/// (see PositionSlots), probed linearly, that reads coordinates from the
/// input itself rather than from a copy. One pass over a million points then
/// costs no allocation per point. A probe compares coordinates only where
/// the slot's hash bits agree: in a table larger than the caches, reading
/// the point of every occupied slot it passed was a miss of its own, half
/// the time of the pass.
template <typename T, typename TIter, typename TGetX, typename TGetY>
void findDuplicatesInTable(const TIter first, const std::size_t n, TGetX getX,
                           TGetY getY, DuplicatesInfo& info)
{
    typedef PositionSlots::Slot TSlot;
    const PositionSlots layout(n);
    std::size_t capacity = 16;
    while(capacity < 2 * n)
        capacity *= 2;
    std::vector<TSlot> slots = largeVector<TSlot>(capacity, PositionSlots::empty);
    const std::size_t mask = capacity - 1;
    // Each point's hash is worked out slotsAhead points early and its home slot
    // asked for then: in a table larger than the caches nearly every first
    // probe misses, and consecutive points' probes do not depend on one
    // another.
    const std::size_t ahead = slotsAhead;
    std::uint64_t hashes[slotsAhead];
    const auto hashOf = [&](const std::size_t i)
    {
        const auto& q = first[static_cast<std::ptrdiff_t>(i)];
        return positionHash(V2d<T>::make(getX(q), getY(q)));
    };
    for(std::size_t i = 0; i < std::min(ahead, n); ++i)
        hashes[i] = hashOf(i);
    TIter it = first;
    for(std::size_t i = 0; i < n; ++i, ++it)
    {
        const std::uint64_t hash = hashes[i % ahead];
        if(i + ahead < n)
        {
            const std::uint64_t later = hashOf(i + ahead);
            hashes[i % ahead] = later;
            prefetch(slots.data() + (later & mask));
        }
        const V2d<T> p = V2d<T>::make(getX(*it), getY(*it));
        const std::uint32_t next =
            static_cast<std::uint32_t>(i - info.duplicates.size());
        // NaN equals nothing, so such a point is always distinct; it stays
        // out of the table, whose lookups rely on a position equalling itself.
        if(hasNaNCoordinate(p))
        {
            info.mapping[i] = next;
            continue;
        }
        for(std::size_t slot = hash & mask;; slot = (slot + 1) & mask)
        {
            const TSlot stored = slots[slot];
            if(stored == PositionSlots::empty)
            {
                slots[slot] = layout.make(i, hash);
                info.mapping[i] = next;
                break;
            }
            if(!layout.mayHold(stored, hash)) continue;
            const std::size_t earlier = layout.position(stored);
            const auto& q = first[static_cast<std::ptrdiff_t>(earlier)];
            if(getX(q) == p.x && getY(q) == p.y)
            {
                info.mapping[i] = info.mapping[earlier];
                info.duplicates.push_back(i);
                break;
            }
        }
    }
}

} // namespace detail

/// Per point, its index among the distinct points (numbered in order of
/// first appearance), and the positions repeating an earlier point. The
/// iterators must be random-access, and there must be fewer than 2^32 - 1
/// points.
template <typename T, typename TIter, typename TGetX, typename TGetY>
DuplicatesInfo FindDuplicates(TIter first, const TIter last, TGetX getX, TGetY getY)
{
    DuplicatesInfo info;
    const std::size_t n = static_cast<std::size_t>(std::distance(first, last));
    if(n >= std::size_t(0xFFFFFFFFu))
        throw InputError("too many points for 32-bit indices");
    reserveLarge(info.mapping, n);
    info.mapping.resize(n);
    detail::findDuplicatesInTable<T>(first, n, getX, getY, info);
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
        if(removed < read || removed >= n) continue;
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
