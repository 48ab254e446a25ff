#pragma once

// libplist, the reference reader the archive benchmarks measure us beside.

#include <cstdint>
#include <memory>
#include <plist/plist.h>
#include <span>

struct PlistDeleter {
    void operator()(plist_t node) const { plist_free(node); }
};
using PlistTree = std::unique_ptr<void, PlistDeleter>;

// The tree of a binary property list; empty when libplist cannot read it.
inline PlistTree plistParse(std::span<uint8_t const> bytes)
{
    plist_t node = nullptr;
    plist_from_bin(reinterpret_cast<char const*>(bytes.data()), uint32_t(bytes.size()), &node);
    return PlistTree(node);
}
