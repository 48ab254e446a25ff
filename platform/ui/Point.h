#pragma once

// A location in non-flipped coordinates: x grows to the right, y upward.
// Single precision, as the drawing layer works in.
struct Point {
    float x { 0 };
    float y { 0 };

    bool operator==(Point const&) const = default;
};
