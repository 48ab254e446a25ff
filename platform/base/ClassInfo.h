#pragma once

#include <memory>
#include <string_view>

namespace Base {

class Object;
class KeyedUnarchiver;

// Describes one archivable class: its archived name, its superclass (for the
// "$classes" chain written into archives and for kind tests), and how to make
// an instance from an archive. ClassInfo objects are static and immortal; the
// registry only ever points at them.
//
// A class is made in one of two ways. Values and records are decoded whole
// by `decode`, which reads the keys and returns the finished object. Objects
// of graphs that refer back to themselves (views and their superviews,
// windows and their delegates) are made empty by `allocate` first, so that
// references to them resolve while they decode, and then read their keys in
// Object::initWithCoder().
struct ClassInfo {
    using Decoder = std::shared_ptr<Object> (*)(KeyedUnarchiver&);
    using Allocator = std::shared_ptr<Object> (*)();

    std::string_view name;
    ClassInfo const* superclass { nullptr };
    Decoder decode { nullptr };
    Allocator allocate { nullptr };

    bool isDecodable() const { return decode || allocate; }

    bool isSubclassOf(ClassInfo const& other) const
    {
        for (auto const* info = this; info; info = info->superclass) {
            if (info == &other)
                return true;
        }
        return false;
    }
};

} // namespace Base
