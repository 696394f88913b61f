// Large buffers backed by 2 MB pages where the kernel allows it. On the
// virtual machines this package is measured on, first touching a fresh 4 kB
// page costs about as much as writing 40 kB, so a buffer of 100 MB can take
// longer to fault in than the work done in it; with 2 MB pages the cost
// nearly vanishes. Only a hint: nothing about any result depends on it.
// Also the release of a large buffer's pages as it is consumed from its front.
#ifndef TRILACE_HUGEPAGES_H
#define TRILACE_HUGEPAGES_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace Trilace
{

/// The size of the huge pages asked for: 2 MB.
const std::uintptr_t hugePageBytes = std::uintptr_t(1) << 21;

namespace detail
{

/// madvise() over the whole pages of `page` bytes (a power of two) inside
/// [data, data + bytes).
inline void adviseWholePages(const void* data, const std::size_t bytes,
                             const std::uintptr_t page, const int advice)
{
#if defined(__linux__)
    const std::uintptr_t begin = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t first = (begin + page - 1) & ~(page - 1);
    const std::uintptr_t last = (begin + bytes) & ~(page - 1);
    if(data != nullptr && last > first)
        madvise(reinterpret_cast<void*>(first), last - first, advice);
#else
    (void)data;
    (void)bytes;
    (void)page;
    (void)advice;
#endif
}

} // namespace detail

/// Asks for huge pages on the whole 2 MB pages inside [data, data + bytes).
/// Best made before the memory is first written.
inline void adviseHugePages(const void* data, const std::size_t bytes)
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    detail::adviseWholePages(data, bytes, hugePageBytes, MADV_HUGEPAGE);
#else
    (void)data;
    (void)bytes;
#endif
}

/// Gives the whole pages inside [data, data + bytes) back to the system
/// while the buffer stays allocated. The released values read as zeros
/// afterwards, so only for values that are never read again.
inline void releasePages(const void* data, const std::size_t bytes)
{
#if defined(__linux__) && defined(MADV_DONTNEED)
    static const std::uintptr_t page =
        static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    detail::adviseWholePages(data, bytes, page, MADV_DONTNEED);
#else
    (void)data;
    (void)bytes;
#endif
}

/// Releases a large buffer from its front as its values are consumed (a
/// queue, a table being converted), so that it holds only what is left of
/// it rather than its full size until it is freed. It releases 2 MB at a
/// time, on 2 MB boundaries: whole huge pages where the buffer has them, and
/// few calls.
class FrontRelease
{
public:
    FrontRelease(const void* data, const std::size_t valueSize)
        : m_begin(reinterpret_cast<std::uintptr_t>(data)), m_valueSize(valueSize),
          m_released(m_begin)
    {
    }

    /// The values before position `consumed` are never read again.
    void consumedUpTo(const std::size_t consumed)
    {
        const std::uintptr_t end =
            (m_begin + consumed * m_valueSize) & ~(hugePageBytes - 1);
        if(end <= m_released) return;
        releasePages(reinterpret_cast<const void*>(m_released), end - m_released);
        m_released = end;
    }

private:
    std::uintptr_t m_begin;
    std::size_t m_valueSize;
    std::uintptr_t m_released;
};

/// The whole capacity of a vector.
template <typename TValue>
void adviseHugePages(const std::vector<TValue>& buffer)
{
    adviseHugePages(buffer.data(), buffer.capacity() * sizeof(TValue));
}

/// Room for `count` values, advised before anything is written to it: a
/// vector that already holds values is moved into the new room after the
/// advice, not before as reserve() would.
template <typename TValue>
void reserveLarge(std::vector<TValue>& buffer, const std::size_t count)
{
    if(count > buffer.capacity() && !buffer.empty())
    {
        std::vector<TValue> grown;
        grown.reserve(count);
        adviseHugePages(grown);
        grown.insert(grown.end(), std::make_move_iterator(buffer.begin()),
                     std::make_move_iterator(buffer.end()));
        buffer.swap(grown);
        return;
    }
    buffer.reserve(count);
    adviseHugePages(buffer);
}

/// Room for `more` values past the size: when there is none, the capacity
/// doubles as push_back() would double it, into advised memory.
template <typename TValue>
void makeRoomLarge(std::vector<TValue>& buffer, const std::size_t more)
{
    const std::size_t needed = buffer.size() + more;
    if(needed > buffer.capacity())
        reserveLarge(buffer, std::max(needed, 2 * buffer.capacity()));
}

/// A vector of `count` copies of `value`, advised before it is filled.
template <typename TValue>
std::vector<TValue> largeVector(const std::size_t count, const TValue& value = TValue())
{
    std::vector<TValue> buffer;
    reserveLarge(buffer, count);
    buffer.resize(count, value);
    return buffer;
}

} // namespace Trilace

#endif
