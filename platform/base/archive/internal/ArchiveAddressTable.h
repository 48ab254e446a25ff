#pragma once

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace Base {

#pragma GCC visibility push(hidden)

namespace ArchiveWriting {

// A file holds fewer than 2^32 objects, so fewer UIDs.
using Uid = uint32_t;

// An open-addressed map from objects' addresses to their UIDs, at most half
// full. A slot belongs to the archive of its generation, so that the next
// archive finds the table empty without clearing it; a table far larger than
// the last archive needed is given back.
class AddressTable {
public:
    AddressTable() = default;
    ~AddressTable() { std::free(m_slots); }
    AddressTable(AddressTable const&) = delete;
    AddressTable& operator=(AddressTable const&) = delete;

    // The UID of the object at the address, or 0 (the UID of "$null", which
    // no object has).
    Uid find(uintptr_t key) const
    {
        for (size_t index = indexFor(key); m_slots[index].generation == m_generation;
             index = (index + 1) & m_mask) {
            if (m_slots[index].key == key)
                return m_slots[index].uid;
        }
        return 0;
    }
    // For an address not in the table.
    void insert(uintptr_t key, Uid uid)
    {
        if ((m_count + 1) * 2 > m_mask + 1)
            grow();
        size_t index = indexFor(key);
        while (m_slots[index].generation == m_generation)
            index = (index + 1) & m_mask;
        m_slots[index] = { key, uid, m_generation };
        ++m_count;
    }
    void prefetch(uintptr_t key) const { __builtin_prefetch(&m_slots[indexFor(key)]); }
    size_t heldBytes() const { return (m_mask + 1) * sizeof(Slot); }
    void clear()
    {
        if (m_count == 0)
            return;
        size_t count = m_mask + 1;
        bool tooLarge = count > 4096 && m_count * 8 < count;
        m_count = 0;
        if (tooLarge) {
            std::free(m_slots);
            m_slots = nullptr;
            grow();
        } else if (++m_generation == 0) {
            std::memset(m_slots, 0, count * sizeof(Slot));
            m_generation = 1;
        }
    }

private:
    struct Slot {
        uintptr_t key;
        Uid uid;
        uint32_t generation; // a slot of another generation is empty
    };

    // Objects made one after another lie near each other and are mostly
    // written one after another: within a stretch of memory as large as the
    // table has slots of sixteen bytes, their slots keep their order, so
    // that nearby objects share cache lines of the table. Each stretch
    // starts at a slot of its own, found by a hash.
    size_t indexFor(uintptr_t key) const
    {
        uintptr_t unit = key >> 4;
        uintptr_t stretch = unit >> (64 - m_shift);
        return size_t(unit + ((stretch * 0x9E3779B97F4A7C15ull) >> m_shift)) & m_mask;
    }
    void grow()
    {
        Slot* old = m_slots;
        size_t oldCount = old ? m_mask + 1 : 0;
        size_t count = oldCount ? 2 * oldCount : 64;
        auto* slots = static_cast<Slot*>(std::calloc(count, sizeof(Slot)));
        if (!slots)
            throw std::bad_alloc();
        uint32_t generation = m_generation;
        m_slots = slots;
        m_mask = count - 1;
        m_shift = 64 - std::countr_zero(count);
        m_generation = 1;
        for (size_t i = 0; i < oldCount; ++i) {
            if (old[i].generation != generation)
                continue;
            size_t index = indexFor(old[i].key);
            while (m_slots[index].generation == m_generation)
                index = (index + 1) & m_mask;
            m_slots[index] = { old[i].key, old[i].uid, m_generation };
        }
        std::free(old);
    }

    // Never empty, so that find() needs no test for it.
    Slot* m_slots { static_cast<Slot*>(std::calloc(64, sizeof(Slot))) };
    size_t m_mask { 63 };
    unsigned m_shift { 64 - 6 };
    size_t m_count { 0 };
    uint32_t m_generation { 1 };
};

} // namespace ArchiveWriting

#pragma GCC visibility pop

} // namespace Base
