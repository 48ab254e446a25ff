#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace Base {

// The small hashed tables that the keyed archiver and unarchiver keep their
// caches in, and the comparison of the short texts they hold.

// The top bits of a multiplicative hash, for tables of a power-of-two size.
inline size_t slotIndex(uint64_t key, size_t count)
{
    return size_t((key * 0x9E3779B97F4A7C15ull) >> (64 - std::countr_zero(count)));
}

// Key names and shared texts are short, so they are compared inline, eight
// bytes at a time.
inline bool sameShortText(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    char const* p = a.data();
    char const* q = b.data();
    size_t n = a.size();
    for (; n >= 8; n -= 8, p += 8, q += 8) {
        uint64_t x;
        uint64_t y;
        std::memcpy(&x, p, 8);
        std::memcpy(&y, q, 8);
        if (x != y)
            return false;
    }
    for (; n > 0; --n, ++p, ++q) {
        if (*p != *q)
            return false;
    }
    return true;
}

} // namespace Base
