#pragma once

#include <cstdint>

namespace Gfx {

// How drawn pixels combine with those already there, numbered as the
// platform numbers its compositing operations.
enum class CompositingOperation : uint8_t {
    Clear = 0,
    Copy = 1,
    SourceOver = 2,
    SourceIn = 3,
    SourceOut = 4,
    SourceAtop = 5,
    DestinationOver = 6,
    DestinationIn = 7,
    DestinationOut = 8,
    DestinationAtop = 9,
    XOR = 10,
    PlusDarker = 11,
    Highlight = 12,
    PlusLighter = 13,
};

} // namespace Gfx
