/*
 * Builds the bytes of a zone file from plain fields, so a test can describe a zone or spoil one on
 * purpose. bytes() writes the block with 32-bit times and, unless the version is 0, the 64-bit
 * block and the footer. Both blocks come from writeBlock, which takes each count from the size of
 * its field. Nothing checks that the fields fit together; that is up to the caller.
 */
#pragma once

// Writes zone files (TZif) for tests: a header and data block of 32-bit
// times, then for versions 2 and later the same in 64 bits and the footer.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

struct ZoneFile {
    struct Type {
        int32_t offset { 0 };
        uint8_t isDaylight { 0 };
        // Byte position in abbreviations where this type's name starts, not the number of the
        // name.
        uint8_t abbreviationIndex { 0 };
    };
    struct Leap {
        int64_t at { 0 };
        int32_t correction { 0 };
    };

    // 0 for version 1, else '2', '3' or '4'.
    uint8_t version { '2' };
    std::vector<int64_t> transitions;
    // One index into types for each transition. Only the number of transitions goes into the
    // header, so a different length here shifts what follows.
    std::vector<uint8_t> transitionTypes;
    std::vector<Type> types { { 0, 0, 0 } };
    // Abbreviations, each ending in NUL.
    std::string abbreviations { std::string("GMT\0", 4) };
    std::vector<Leap> leaps;
    bool indicators { false };
    std::string footer;

    std::vector<uint8_t> bytes() const
    {
        std::vector<uint8_t> out;
        writeBlock(out, 4);
        if (version != 0) {
            writeBlock(out, 8);
            out.push_back('\n');
            out.insert(out.end(), footer.begin(), footer.end());
            out.push_back('\n');
        }
        return out;
    }

    // Where the header of the 64-bit block starts in bytes().
    size_t secondHeaderAt() const
    {
        std::vector<uint8_t> first;
        writeBlock(first, 4);
        return first.size();
    }

    // Highest byte first, as the format wants: 0x01020304 becomes 1, 2, 3, 4.
    static void put32(std::vector<uint8_t>& out, uint32_t value)
    {
        for (int shift = 24; shift >= 0; shift -= 8)
            out.push_back(uint8_t(value >> shift));
    }
    static void put64(std::vector<uint8_t>& out, uint64_t value)
    {
        put32(out, uint32_t(value >> 32));
        put32(out, uint32_t(value));
    }
    // Overwrites four bytes in place, so at + 3 must lie inside the vector.
    static void set32(std::vector<uint8_t>& bytes, size_t at, uint32_t value)
    {
        for (int i = 0; i < 4; ++i)
            bytes[at + i] = uint8_t(value >> (24 - 8 * i));
    }

private:
    void writeBlock(std::vector<uint8_t>& out, int timeSize) const
    {
        out.insert(out.end(), { 'T', 'Z', 'i', 'f', version });
        // Fifteen unused bytes; the counts start 20 bytes into the header.
        out.insert(out.end(), 15, 0);
        auto indicatorCount = uint32_t(indicators ? types.size() : 0);
        put32(out, indicatorCount);
        put32(out, indicatorCount);
        put32(out, uint32_t(leaps.size()));
        put32(out, uint32_t(transitions.size()));
        put32(out, uint32_t(types.size()));
        put32(out, uint32_t(abbreviations.size()));
        // Times outside 32 bits wrap in the first block and are whole only in the second.
        for (auto time : transitions)
            timeSize == 4 ? put32(out, uint32_t(int32_t(time))) : put64(out, uint64_t(time));
        out.insert(out.end(), transitionTypes.begin(), transitionTypes.end());
        for (auto const& type : types) {
            put32(out, uint32_t(type.offset));
            out.push_back(type.isDaylight);
            out.push_back(type.abbreviationIndex);
        }
        out.insert(out.end(), abbreviations.begin(), abbreviations.end());
        for (auto const& leap : leaps) {
            timeSize == 4 ? put32(out, uint32_t(int32_t(leap.at))) : put64(out, uint64_t(leap.at));
            put32(out, uint32_t(leap.correction));
        }
        // Two runs of zero bytes, one byte per type in each, matching the two equal counts in the
        // header.
        for (int i = 0; i < 2; ++i)
            out.insert(out.end(), indicatorCount, 0);
    }
};
