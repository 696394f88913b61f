// Median selection for the breadth-first insertion order, and the kd-tree
// arrangement of the points it makes. The permutation it leaves behind
// decides which vertex becomes each median, and so the order of insertion and
// the numbering of the triangles. It is therefore written out here rather
// than taken from the standard library, whose permutation varies between
// implementations.
#ifndef TRILACE_NTHELEMENT_H
#define TRILACE_NTHELEMENT_H

#include "Types.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <iterator>
#include <system_error>
#include <thread>
#include <vector>

namespace Trilace
{
namespace detail
{

/// A vertex to order: its coordinates beside its index, so that comparisons
/// read the record they swap instead of reaching into the vertex array.
/// Selection on records makes the same comparisons and swaps as on indices,
/// and so leaves the same permutation.
template <typename T>
struct PointRecord
{
    T x;
    T y;
    VertexIndex index;
};

/// Orders point records by x coordinate.
template <typename T>
struct less_than_x
{
    bool operator()(const PointRecord<T>& a, const PointRecord<T>& b) const
    {
        return a.x < b.x;
    }
};

/// Orders point records by y coordinate.
template <typename T>
struct less_than_y
{
    bool operator()(const PointRecord<T>& a, const PointRecord<T>& b) const
    {
        return a.y < b.y;
    }
};

/// Sorts three positions with at most two swaps; returns the swap count.
template <typename TIter, typename TCompare>
unsigned sort3(const TIter x, const TIter y, const TIter z, const TCompare& comp)
{
    if(!comp(*y, *x))
    {
        if(!comp(*z, *y)) return 0;
        std::iter_swap(y, z);
        if(!comp(*y, *x)) return 1;
        std::iter_swap(x, y);
        return 2;
    }
    if(comp(*z, *y))
    {
        std::iter_swap(x, z);
        return 1;
    }
    std::iter_swap(x, y);
    if(!comp(*z, *y)) return 1;
    std::iter_swap(y, z);
    return 2;
}

/// Selection sort; of equal minima the first one is taken.
template <typename TIter, typename TCompare>
void selectionSort(const TIter first, const TIter last, const TCompare& comp)
{
    for(TIter pos = first; pos != last; ++pos)
    {
        TIter smallest = pos;
        for(TIter it = pos + 1; it != last; ++it)
            if(comp(*it, *smallest)) smallest = it;
        if(smallest != pos) std::iter_swap(pos, smallest);
    }
}

template <typename TIter, typename TCompare>
bool isSorted(TIter first, const TIter last, const TCompare& comp)
{
    if(first == last) return true;
    for(TIter prev = first++; first != last; prev = first++)
        if(comp(*first, *prev)) return false;
    return true;
}

/// Sorts a range of at most 7 elements; false when it is longer.
template <typename TIter, typename TCompare>
bool sortSmallRange(const TIter first, const TIter last, const TCompare& comp)
{
    const auto len = last - first;
    if(len > 7) return false;
    if(len == 2)
    {
        if(comp(*(first + 1), *first)) std::iter_swap(first, first + 1);
    }
    else if(len == 3)
        sort3(first, first + 1, last - 1, comp);
    else if(len > 3)
        selectionSort(first, last, comp);
    return true;
}

/*
 * Used when no element is before the median *m (the median is a minimum):
 * gathers the elements equivalent to *first at the front.
 *
 *   [first ........ i) [i ............ last)
 *    all equivalent     all after *first
 *
 * Returns false when the whole range is equivalent (nothing left to do);
 * otherwise `i` is the start of the second part.
 */
template <typename TIter, typename TCompare>
bool partitionEquivalentToFirst(const TIter first, const TIter last, TIter& i,
                                unsigned& swaps, const TCompare& comp)
{
    i = first + 1;
    TIter j = last - 1;
    if(!comp(*first, *j))
    {
        while(true)
        {
            if(i == j) return false;
            if(comp(*first, *i)) break;
            ++i;
        }
        std::iter_swap(i, j);
        ++swaps;
        ++i;
    }
    if(i == j) return false;
    while(true)
    {
        while(!comp(*first, *i))
            ++i;
        while(comp(*first, *--j))
        {
        }
        if(i >= j) break;
        std::iter_swap(i, j);
        ++swaps;
        ++i;
    }
    return true;
}

/*
 * The swaps of the partition below, made a block of positions at a time from
 * each end while the two blocks lie apart. Its scans stop at the elements on
 * the wrong side, and it swaps the k-th such element from the left with the
 * k-th from the right; blocks find those elements without a branch per
 * element, in the same order, so the same pairs are swapped. Afterwards i and
 * j are where the scans resume: everything left of i is before *m and
 * everything from j on is not.
 */
template <typename TIter, typename TCompare>
void swapMisplacedInBlocks(TIter& i, TIter& j, TIter& m, unsigned& swaps,
                           const TCompare& comp)
{
    const int block = 64;
    // Where the elements come in long runs on either side (points listed
    // along a curve), the element-by-element scans mispredict little and are
    // the faster; the first block from the left decides.
    const int changesWorthBlocks = 16;
    if(j - i < 2 * block) return;
    const typename std::iterator_traits<TIter>::value_type pivot = *m;
    unsigned char left[block], right[block];
    int nLeft = 0, nRight = 0, firstLeft = 0, firstRight = 0;
    bool firstBlock = true;
    while(j - i >= 2 * block)
    {
        if(nLeft == 0)
        {
            firstLeft = 0;
            int changes = 0;
            bool previous = !comp(i[0], pivot);
            for(int k = 0; k < block; ++k)
            {
                const bool misplaced = !comp(i[k], pivot);
                left[nLeft] = static_cast<unsigned char>(k);
                nLeft += misplaced;
                changes += misplaced != previous;
                previous = misplaced;
            }
            if(firstBlock && changes < changesWorthBlocks) return;
            firstBlock = false;
        }
        if(nRight == 0)
        {
            firstRight = 0;
            for(int k = 0; k < block; ++k)
            {
                right[nRight] = static_cast<unsigned char>(k);
                nRight += comp(*(j - 1 - k), pivot);
            }
        }
        const int pairs = std::min(nLeft, nRight);
        for(int t = 0; t < pairs; ++t)
        {
            const TIter a = i + left[firstLeft + t];
            const TIter b = j - 1 - right[firstRight + t];
            std::iter_swap(a, b);
            if(a == m) m = b;
        }
        swaps += static_cast<unsigned>(pairs);
        nLeft -= pairs;
        nRight -= pairs;
        firstLeft += pairs;
        firstRight += pairs;
        if(nLeft == 0) i += block;
        if(nRight == 0) j -= block;
    }
}

/*
 * Partitions around the median *m with the sentinels that sort3 left:
 *
 *   [first ....... i) [i] (i ........ last)
 *    before *m         *m   not before *m
 *
 * On entry `i` holds an element before *m and `j` is the last position
 * scanned from the top. Returns the median's final position.
 */
template <typename TIter, typename TCompare>
TIter partitionAroundMedian(TIter i, TIter j, TIter m, unsigned& swaps,
                            const TCompare& comp)
{
    ++i;
    if(i < j)
    {
        swapMisplacedInBlocks(i, j, m, swaps, comp);
        while(true)
        {
            while(comp(*i, *m))
                ++i;
            while(!comp(*--j, *m))
            {
            }
            if(i >= j) break;
            std::iter_swap(i, j);
            ++swaps;
            if(m == i) m = j;
            ++i;
        }
    }
    if(i != m && comp(*m, *i))
    {
        std::iter_swap(m, i);
        ++swaps;
    }
    return i;
}

/// Median-of-three quickselect: afterwards *nth is the element a full sort
/// would put there, nothing in [first, nth) is after it and nothing in
/// (nth, last) is before it.
template <typename TIter, typename TCompare>
void nth_element(TIter first, const TIter nth, TIter last, const TCompare& comp)
{
    while(true)
    {
        if(nth == last) return;
        if(last - first <= 1 || sortSmallRange(first, last, comp)) return;

        const TIter m = first + (last - first) / 2;
        unsigned swaps = sort3(first, m, last - 1, comp);
        TIter i = first;
        TIter j = last - 1;
        if(!comp(*i, *m))
        {
            // Look for an element before the median to act as lower sentinel.
            bool found = false;
            while(--j != i)
            {
                if(comp(*j, *m))
                {
                    std::iter_swap(i, j);
                    ++swaps;
                    found = true;
                    break;
                }
            }
            if(!found)
            {
                if(!partitionEquivalentToFirst(first, last, i, swaps, comp) || nth < i)
                    return;
                first = i;
                continue;
            }
        }
        i = partitionAroundMedian(i, j, m, swaps, comp);
        if(nth == i) return;
        if(swaps == 0)
        {
            // Nothing moved: the side holding nth may already be in order.
            if(nth < i ? isSorted(first, i, comp) : isSorted(i, last, comp)) return;
        }
        if(nth < i)
            last = i;
        else
            first = i + 1;
    }
}

/// A range of records still to split, with the box its splits bound it by.
template <typename T>
struct KDRange
{
    std::uint32_t begin;
    std::uint32_t end;
    Box2d<T> box;
};

/// Splits a range at its middle position along its box's longer side (x on
/// a tie), leaving there the record a full sort would, and pushes the two
/// sides that still hold a record.
template <typename T>
void splitKDRange(const KDRange<T>& range, std::vector<PointRecord<T>>& records,
                  std::vector<KDRange<T>>& pending)
{
    const std::uint32_t midPos = range.begin + (range.end - range.begin) / 2;
    const auto begin = records.begin() + range.begin;
    const auto mid = records.begin() + midPos;
    const auto end = records.begin() + range.end;
    const Box2d<T>& box = range.box;
    const bool splitX = box.max.x - box.min.x >= box.max.y - box.min.y;
    T split;
    if(splitX)
    {
        detail::nth_element(begin, mid, end, less_than_x<T>());
        split = mid->x;
    }
    else
    {
        detail::nth_element(begin, mid, end, less_than_y<T>());
        split = mid->y;
    }
    if(midPos > range.begin)
    {
        KDRange<T> lower{range.begin, midPos, box};
        (splitX ? lower.box.max.x : lower.box.max.y) = split;
        pending.push_back(lower);
    }
    if(midPos + 1 < range.end)
    {
        KDRange<T> upper{midPos + 1, range.end, box};
        (splitX ? upper.box.min.x : upper.box.min.y) = split;
        pending.push_back(upper);
    }
}

/// Splits the range and all ranges below it, depth first.
template <typename T>
void splitKDSubtree(const KDRange<T>& range, std::vector<PointRecord<T>>& records)
{
    std::vector<KDRange<T>> pending(1, range);
    while(!pending.empty())
    {
        const KDRange<T> next = pending.back();
        pending.pop_back();
        if(next.end - next.begin > 1) splitKDRange(next, records, pending);
    }
}

/// Splits the subtrees below the given ranges side by side, a thread each
/// (this one takes the first, and any whose thread the system will not
/// start).
template <typename T>
void splitKDSubtreesInParallel(const std::vector<KDRange<T>>& subtrees,
                               std::vector<PointRecord<T>>& records)
{
    // Room for everything made while threads run: a joinable thread that
    // an exception unwinds past would end the process.
    std::vector<std::thread> workers;
    workers.reserve(subtrees.size());
    std::vector<std::size_t> leftToThisThread(1, 0);
    leftToThisThread.reserve(subtrees.size());
    std::vector<std::exception_ptr> failures(subtrees.size());
    const auto work = [&](const std::size_t i)
    {
        try
        {
            splitKDSubtree(subtrees[i], records);
        }
        catch(...)
        {
            failures[i] = std::current_exception();
        }
    };
    for(std::size_t i = 1; i < subtrees.size(); ++i)
    {
        try
        {
            workers.emplace_back(work, i);
        }
        catch(const std::system_error&)
        {
            leftToThisThread.push_back(i);
        }
    }
    for(const std::size_t i : leftToThisThread)
        work(i);
    for(std::thread& w : workers)
        w.join();
    for(const std::exception_ptr& failure : failures)
        if(failure) std::rethrow_exception(failure);
}

/*
 * Arranges the records as an implicit kd-tree: the median of a range sits
 * at its middle position, the points before it in the range's lower half
 * and those after it in the upper, down to ranges of one record. Each
 * range's selection sees only what its parent left in it, so the order in
 * which ranges are split does not change the arrangement: below the top
 * levels, which give each of up to `threads` threads a subtree of its own,
 * ranges are split depth first.
 */
template <typename T>
void arrangeAsKDTree(std::vector<PointRecord<T>>& records, const Box2d<T>& box,
                     const unsigned threads)
{
    // Below this many records per thread, starting one costs more than the
    // share of the selection it takes over.
    const std::size_t recordsWorthAThread = 4096;
    std::size_t groups = 1;
    while(2 * groups <= threads && 2 * groups * recordsWorthAThread <= records.size())
        groups *= 2;
    std::vector<KDRange<T>> subtrees(
        1, KDRange<T>{0, static_cast<std::uint32_t>(records.size()), box});
    while(subtrees.size() < groups)
    {
        std::vector<KDRange<T>> below;
        for(const KDRange<T>& range : subtrees)
            splitKDRange(range, records, below);
        subtrees.swap(below);
    }
    if(subtrees.size() == 1)
        splitKDSubtree(subtrees.front(), records);
    else
        splitKDSubtreesInParallel(subtrees, records);
}

} // namespace detail
} // namespace Trilace

#endif
