#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

namespace Base {

#pragma GCC visibility push(hidden)

namespace ArchiveWriting {

// A file holds fewer than 2^32 objects, so fewer UIDs.
using Uid = uint32_t;

// The UIDs of the archive's texts, found by their bytes: an open-addressed
// table, at most half full, whose slots keep a copy of their text in blocks
// of the table's own.
class TextTable {
public:
    struct Slot {
        uint64_t hash;
        char const* text;
        uint32_t size;
        Uid uid; // 0 marks an empty slot
    };

    // The text's slot, or the empty one where it belongs, which add() then
    // fills. There is always room for one more.
    Slot& find(std::string_view text)
    {
        if ((m_count + 1) * 2 > m_slots.size())
            grow();
        uint64_t hash = hashOf(text);
        size_t mask = m_slots.size() - 1;
        for (size_t index = hash >> m_shift;; index = (index + 1) & mask) {
            Slot& slot = m_slots[index];
            if (slot.uid == 0) {
                slot.hash = hash;
                return slot;
            }
            if (slot.hash == hash && slot.size == text.size()
                && (text.empty() || std::memcmp(slot.text, text.data(), text.size()) == 0))
                return slot;
        }
    }
    void add(Slot& slot, std::string_view text, Uid uid)
    {
        slot.text = store(text);
        slot.size = uint32_t(text.size());
        slot.uid = uid;
        ++m_count;
    }
    void clear()
    {
        if (m_count == 0)
            return;
        std::fill(m_slots.begin(), m_slots.end(), Slot {});
        m_count = 0;
        m_blocks.clear();
        m_free = nullptr;
        m_room = 0;
    }

private:
    static constexpr size_t blockSize = 4096;

    static uint64_t hashOf(std::string_view text)
    {
        constexpr uint64_t multiplier = 0x9E3779B97F4A7C15ull;
        uint64_t hash = text.size() * multiplier;
        size_t i = 0;
        for (; i + 8 <= text.size(); i += 8) {
            uint64_t word;
            std::memcpy(&word, text.data() + i, 8);
            hash = (hash ^ word) * multiplier;
            hash ^= hash >> 29;
        }
        uint64_t tail = 0;
        for (; i < text.size(); ++i)
            tail = (tail << 8) | uint8_t(text[i]);
        hash = (hash ^ tail) * multiplier;
        return hash ^ (hash >> 32);
    }

    char const* store(std::string_view text)
    {
        // Long texts have blocks of their own.
        if (text.size() > blockSize / 4) {
            m_blocks.push_back(std::make_unique<char[]>(text.size()));
            std::memcpy(m_blocks.back().get(), text.data(), text.size());
            return m_blocks.back().get();
        }
        if (text.size() > m_room) {
            m_blocks.push_back(std::make_unique<char[]>(blockSize));
            m_free = m_blocks.back().get();
            m_room = blockSize;
        }
        char* at = m_free;
        if (!text.empty())
            std::memcpy(at, text.data(), text.size());
        m_free += text.size();
        m_room -= text.size();
        return at;
    }

    void grow()
    {
        std::vector<Slot> old(m_slots.empty() ? 64 : m_slots.size() * 2);
        old.swap(m_slots);
        m_shift = 64 - std::countr_zero(m_slots.size());
        size_t mask = m_slots.size() - 1;
        for (auto const& slot : old) {
            if (slot.uid == 0)
                continue;
            size_t index = slot.hash >> m_shift;
            while (m_slots[index].uid != 0)
                index = (index + 1) & mask;
            m_slots[index] = slot;
        }
    }

    std::vector<Slot> m_slots;
    unsigned m_shift { 64 };
    size_t m_count { 0 };
    std::vector<std::unique_ptr<char[]>> m_blocks;
    // The free end of the block being filled.
    char* m_free { nullptr };
    size_t m_room { 0 };
};

} // namespace ArchiveWriting

#pragma GCC visibility pop

} // namespace Base
