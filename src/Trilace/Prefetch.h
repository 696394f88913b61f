// Asking for memory a loop will read soon, so that the wait for it overlaps
// the work in between: for loops whose next reads lie anywhere in arrays far
// larger than the caches.
#ifndef TRILACE_PREFETCH_H
#define TRILACE_PREFETCH_H

// For the small functions that work out what a loop reads next. GCC takes a
// function whose only effect is a prefetch for one without any, and drops
// the calls to it (and with them the prefetches) unless the function was
// inlined into the loop first.
#if defined(__GNUC__)
#define TRILACE_PREFETCHING __attribute__((always_inline)) inline
#else
#define TRILACE_PREFETCHING inline
#endif

#include <cstddef>

namespace Trilace
{

/// Asks for the cache line holding *p. Only a hint: nothing is read, and
/// nothing about any result depends on it.
template <typename TValue>
TRILACE_PREFETCHING void prefetch(const TValue* p)
{
#if defined(__GNUC__)
    __builtin_prefetch(p);
#else
    (void)p;
#endif
}

/// How many steps ahead a loop over keys of a hash table larger than the
/// caches asks for the slot it will probe: far enough for the line to have
/// arrived, near enough for it to still be there.
const std::size_t slotsAhead = 8;

} // namespace Trilace

#endif
