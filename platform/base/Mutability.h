#pragma once

#include <cstdint>

namespace Base {

// Whether a platform value was made as the mutable variant of its class. It
// decides only the class name written into archives (NSMutableArray rather
// than NSArray), which other readers of our files see.
enum class Mutability : uint8_t {
    Immutable,
    Mutable,
};

} // namespace Base
