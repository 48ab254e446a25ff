#include "ColorSpace.h"

std::shared_ptr<ColorSpace> ColorSpace::createDeviceRGB()
{
    static auto const space = std::shared_ptr<ColorSpace>(new ColorSpace);
    return space;
}
