#pragma once

// A width and a height, single precision.
struct Size {
    float width { 0 };
    float height { 0 };

    bool operator==(Size const&) const = default;
};
