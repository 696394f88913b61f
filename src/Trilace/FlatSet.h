// An open-addressing hash set for small trivially copyable keys (triangle
// indices, edges). The engine looks up fixed edges and removed triangles on
// every flip, walk and flood step; a flat table answers most lookups from one
// cache line and allocates only when it grows, where a node-based set chases
// a pointer per lookup and allocates per element.
#ifndef TRILACE_FLATSET_H
#define TRILACE_FLATSET_H

#include "Prefetch.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <utility>
#include <vector>

namespace Trilace
{

/*
 * Linear probing over a power-of-two table filled to at most one slot in
 * `Traits::slotsPerKey` (2 or more; more slots shorten the probe runs of
 * lookups that miss, at the price of memory). One key value,
 * the traits' `marker()`, labels empty slots; should that value itself be
 * inserted it is kept in a flag beside the table, so every key is storable.
 * Erasing shifts the following run of entries back instead of leaving
 * tombstones:
 *
 *   slot:  [ a | b | c | - ]   erase a, b and c hash to slot 0
 *          [ b | c | - | - ]
 *
 * Iteration visits the marker key first (if present), then the slots in table
 * order: an order fixed by the keys and the insertion history, not sorted.
 */
template <typename Key, typename Traits>
class FlatSet
{
public:
    typedef Key value_type;
    typedef Key key_type;
    typedef std::size_t size_type;

    class const_iterator
    {
    public:
        typedef std::forward_iterator_tag iterator_category;
        typedef Key value_type;
        typedef std::ptrdiff_t difference_type;
        typedef const Key* pointer;
        typedef const Key& reference;

        const_iterator() : m_set(nullptr), m_pos(0) {}
        reference operator*() const
        {
            return m_pos == 0 ? m_set->m_markerKey : m_set->m_slots[m_pos - 1];
        }
        pointer operator->() const { return &**this; }
        const_iterator& operator++()
        {
            ++m_pos;
            skipEmpty();
            return *this;
        }
        const_iterator operator++(int)
        {
            const const_iterator before = *this;
            ++*this;
            return before;
        }
        bool operator==(const const_iterator& o) const { return m_pos == o.m_pos; }
        bool operator!=(const const_iterator& o) const { return m_pos != o.m_pos; }

    private:
        friend class FlatSet;
        /// Position 0 is the marker key, position i > 0 is slot i - 1.
        const_iterator(const FlatSet* set, const std::size_t pos)
            : m_set(set), m_pos(pos)
        {
        }
        void skipEmpty()
        {
            if(m_pos == 0 && !m_set->m_hasMarkerKey) ++m_pos;
            const std::size_t end = m_set->m_slots.size() + 1;
            while(m_pos > 0 && m_pos < end &&
                  Traits::isMarker(m_set->m_slots[m_pos - 1]))
                ++m_pos;
        }

        const FlatSet* m_set;
        std::size_t m_pos;
    };
    typedef const_iterator iterator;

    FlatSet()
        : m_size(0), m_hasMarkerKey(false), m_markerKey(Traits::marker()), m_shift(64)
    {
    }

    FlatSet(std::initializer_list<Key> keys) : FlatSet()
    {
        insert(keys.begin(), keys.end());
    }

    template <typename TIt>
    FlatSet(TIt first, TIt last) : FlatSet()
    {
        insert(first, last);
    }

    const_iterator begin() const
    {
        const_iterator it(this, 0);
        it.skipEmpty();
        return it;
    }
    const_iterator end() const { return const_iterator(this, m_slots.size() + 1); }

    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }

    std::size_t count(const Key& key) const
    {
        if(Traits::isMarker(key)) return m_hasMarkerKey ? 1 : 0;
        if(m_slots.empty()) return 0;
        return m_slots[findSlot(key)] == key ? 1 : 0;
    }

    const_iterator find(const Key& key) const
    {
        if(!count(key)) return end();
        if(Traits::isMarker(key)) return const_iterator(this, 0);
        return const_iterator(this, findSlot(key) + 1);
    }

    std::pair<const_iterator, bool> insert(const Key& key)
    {
        if(Traits::isMarker(key))
        {
            const bool added = !m_hasMarkerKey;
            m_hasMarkerKey = true;
            m_size += added ? 1 : 0;
            return std::make_pair(const_iterator(this, 0), added);
        }
        if(Traits::slotsPerKey * (m_size + 1) > m_slots.size())
            rehash(Traits::slotsPerKey * (m_size + 1));
        const std::size_t slot = findSlot(key);
        const bool added = !(m_slots[slot] == key);
        if(added)
        {
            m_slots[slot] = key;
            ++m_size;
        }
        return std::make_pair(const_iterator(this, slot + 1), added);
    }

    template <typename TIt>
    void insert(TIt first, TIt last)
    {
        for(; first != last; ++first)
            insert(*first);
    }

    std::size_t erase(const Key& key)
    {
        if(!count(key)) return 0;
        --m_size;
        if(Traits::isMarker(key))
        {
            m_hasMarkerKey = false;
            return 1;
        }
        closeGap(findSlot(key));
        return 1;
    }

    /// Asks for the cache line of key's home slot, for a loop that inserts or
    /// looks up keys known a few steps ahead. Only a hint.
    TRILACE_PREFETCHING void prefetchHome(const Key& key) const
    {
        if(!m_slots.empty()) prefetch(&m_slots[home(key)]);
    }
    /// Makes room for n keys without further growth.
    void reserve(const std::size_t n)
    {
        if(Traits::slotsPerKey * n > m_slots.size()) rehash(Traits::slotsPerKey * n);
    }

    void clear()
    {
        std::vector<Key>().swap(m_slots);
        m_size = 0;
        m_hasMarkerKey = false;
        m_shift = 64;
    }

    void swap(FlatSet& o)
    {
        m_slots.swap(o.m_slots);
        std::swap(m_size, o.m_size);
        std::swap(m_hasMarkerKey, o.m_hasMarkerKey);
        std::swap(m_shift, o.m_shift);
    }

    /// Same members, whatever the tables' layout.
    bool operator==(const FlatSet& o) const
    {
        if(m_size != o.m_size) return false;
        for(const Key& k : *this)
            if(!o.count(k)) return false;
        return true;
    }
    bool operator!=(const FlatSet& o) const { return !(*this == o); }

private:
    std::size_t home(const Key& key) const
    {
        return static_cast<std::size_t>(Traits::hash(key) >> m_shift);
    }

    /// The slot holding key, or the empty slot ending its probe run.
    std::size_t findSlot(const Key& key) const
    {
        const std::size_t mask = m_slots.size() - 1;
        std::size_t i = home(key);
        while(!Traits::isMarker(m_slots[i]) && !(m_slots[i] == key))
            i = (i + 1) & mask;
        return i;
    }

    /// Empties slot `gap` and moves back every later entry of its run that
    /// would otherwise no longer be found from its home slot.
    void closeGap(std::size_t gap)
    {
        const std::size_t mask = m_slots.size() - 1;
        std::size_t i = gap;
        for(;;)
        {
            i = (i + 1) & mask;
            if(Traits::isMarker(m_slots[i])) break;
            const std::size_t h = home(m_slots[i]);
            // The entry may move to the gap when its home is not in (gap, i].
            const bool homeAfterGap =
                gap <= i ? (gap < h && h <= i) : (gap < h || h <= i);
            if(homeAfterGap) continue;
            m_slots[gap] = m_slots[i];
            gap = i;
        }
        m_slots[gap] = Traits::marker();
    }

    /// Moves every key into a table of at least `minSlots` slots (at least 16).
    void rehash(const std::size_t minSlots)
    {
        std::size_t slots = 16;
        unsigned shift = 60;
        while(slots < minSlots)
        {
            slots *= 2;
            --shift;
        }
        std::vector<Key> old(slots, Traits::marker());
        old.swap(m_slots);
        m_shift = shift;
        for(const Key& k : old)
            if(!Traits::isMarker(k)) m_slots[findSlot(k)] = k;
    }

    std::vector<Key> m_slots;
    std::size_t m_size;
    bool m_hasMarkerKey;
    Key m_markerKey;  ///< what the iterator shows for the flagged marker key
    unsigned m_shift; ///< 64 - log2(slot count): hash bits kept for the home
};

} // namespace Trilace

#endif
