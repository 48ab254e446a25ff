/*
 * Hands callers one shared device RGB object, made on first use.
 */
#include "ColorSpace.h"

namespace Gfx {

std::shared_ptr<ColorSpace> ColorSpace::createDeviceRGB()
{
    static auto const space = std::shared_ptr<ColorSpace>(new ColorSpace);
    return space;
}

} // namespace Gfx
