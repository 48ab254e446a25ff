#pragma once

#include <memory>
#include <string_view>

class Object;
class KeyedUnarchiver;

// Describes one archivable class: its archived name, its superclass (for the
// "$classes" chain written into archives and for kind tests), and how to make
// an instance from an archive. ClassInfo objects are static and immortal; the
// registry only ever points at them.
struct ClassInfo {
    using Decoder = std::shared_ptr<Object> (*)(KeyedUnarchiver&);

    std::string_view name;
    ClassInfo const* superclass { nullptr };
    Decoder decode { nullptr };

    bool isSubclassOf(ClassInfo const& other) const
    {
        for (auto const* info = this; info; info = info->superclass) {
            if (info == &other)
                return true;
        }
        return false;
    }
};
