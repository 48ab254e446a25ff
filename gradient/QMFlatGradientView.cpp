#include "QMFlatGradientView.h"
#include <cstdlib>
#include <platform/base/ClassRegistry.h>
#include <platform/base/archive/Decoder.h>
#include <platform/base/archive/KeyedArchiver.h>
#include <platform/gfx/Color.h>
#include <platform/gfx/ColorFunction.h>
#include <platform/gfx/ColorSpace.h>
#include <platform/gfx/GraphicsContext.h>
#include <platform/gfx/Shading.h>

using namespace Base;
using namespace Gfx;
using namespace GUI;

QUORVEL_DEFINE_CLASS(QMFlatGradientView, "QMFlatGradientView", Allocated)

extern "C" void _linearColorBlendFunction(void* info, float const* in, float* out)
{
    auto const* record = static_cast<float const*>(info);
    float t = in[0];
    for (int i = 0; i < 4; ++i)
        out[i] = float((1.0 - t) * record[i] + t * record[4 + i]);
}

extern "C" void _linearColorReleaseInfoFunction(void* info)
{
    std::free(info);
}

namespace {

constexpr FunctionCallbacks linearColorCallbacks { 0, _linearColorBlendFunction,
    _linearColorReleaseInfoFunction };
// The domain [0, 1] (the first pair) and the ranges of the four outputs.
constexpr float domainAndRange[] = { 0, 1, 0, 1, 0, 1, 0, 1 };

// The components of an RGB colour as they are, of a white spread over red,
// green and blue; false for no colour or one with no RGB form.
bool readComponents(std::shared_ptr<Color> const& color, float* components)
{
    if (!color)
        return false;
    if (color->getRed(&components[0], &components[1], &components[2], &components[3]))
        return true;
    auto rgb = color->colorUsingColorSpace(Color::Space::DeviceRGB);
    if (!rgb) {
        color->reportUnconvertible();
        return false;
    }
    return rgb->getRed(&components[0], &components[1], &components[2], &components[3]);
}

} // namespace

bool QMFlatGradientView::initWithFrame(Rect const& frame)
{
    if (!View::initWithFrame(frame))
        return false;
    setDefaultColors();
    return true;
}

void QMFlatGradientView::awakeFromNib()
{
    setDefaultColors();
}

void QMFlatGradientView::setDefaultColors()
{
    setLightColor(Color::colorWithDeviceRed(0.99f, 0.99f, 0.99f, 1.0f));
    setDarkColor(Color::colorWithDeviceRed(0.89f, 0.89f, 0.89f, 1.0f));
}

bool QMFlatGradientView::initWithCoder(Decoder& coder)
{
    if (!View::initWithCoder(coder))
        return false;
    setLightColor(coder.decodeObjectOfClassForKey<Color>("lightColor"));
    setDarkColor(coder.decodeObjectOfClassForKey<Color>("darkColor"));
    return true;
}

void QMFlatGradientView::encodeWithCoder(KeyedArchiver& coder) const
{
    View::encodeWithCoder(coder);
    coder.encodeObject(m_lightColor.get(), "lightColor");
    coder.encodeObject(m_darkColor.get(), "darkColor");
}

void QMFlatGradientView::setLightColor(std::shared_ptr<Color> color)
{
    m_lightColor = std::move(color);
    setNeedsDisplay(true);
}

void QMFlatGradientView::setDarkColor(std::shared_ptr<Color> color)
{
    m_darkColor = std::move(color);
    setNeedsDisplay(true);
}

void QMFlatGradientView::drawRect(Rect const&)
{
    auto* context = GraphicsContext::currentContext();
    if (!context)
        return;
    // The view's own area. (Filling the frame rectangle in the view's own
    // coordinates would leave part of a view unpainted wherever it does not
    // stand at its superview's origin.)
    Rect area = bounds();
    auto space = ColorSpace::createDeviceRGB();
    auto* record = static_cast<float*>(std::malloc(8 * sizeof(float)));
    if (!record)
        return;
    if (!readComponents(m_darkColor, record) || !readComponents(m_lightColor, record + 4)) {
        std::free(record);
        return;
    }
    auto function = ColorFunction::create(record, 1, domainAndRange, 4, domainAndRange, linearColorCallbacks);
    if (!function) {
        std::free(record);
        return;
    }
    auto& port = context->graphicsPort();
    port.saveGState();
    port.clipToRect(area);
    if (auto shading
        = Shading::createAxial(space, { 0, area.y() }, { 0, area.y() + area.height() }, function))
        port.drawShading(*shading);
    port.restoreGState();
    // Releasing the function frees the record.
    function.reset();
}
