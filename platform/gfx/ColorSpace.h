#pragma once

#include <cstddef>
#include <memory>

namespace Gfx {

// A colour space handed to shadings. Device RGB is the only one the drawing
// code needs: three components, to which colour functions add alpha.
class ColorSpace {
public:
    static std::shared_ptr<ColorSpace> createDeviceRGB();

    size_t numberOfComponents() const { return 3; }

private:
    ColorSpace() = default;
};

} // namespace Gfx
