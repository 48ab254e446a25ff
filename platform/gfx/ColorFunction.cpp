/*
 * Wraps a sampling callback as a function of one input: creation checks the argument counts and
 * fixes domain and ranges, and evaluation clamps on both sides of the call.
 */
#include "ColorFunction.h"
#include <algorithm>

namespace Gfx {

std::shared_ptr<ColorFunction> ColorFunction::create(void* info, size_t domainDimension, float const* domain,
    size_t rangeDimension, float const* range, FunctionCallbacks const& callbacks)
{
    if (!callbacks.evaluate || domainDimension != 1 || rangeDimension == 0 || rangeDimension > 32)
        return nullptr;
    auto function = std::shared_ptr<ColorFunction>(new ColorFunction);
    function->m_info = info;
    function->m_callbacks = callbacks;
    if (domain) {
        function->m_domain[0] = domain[0];
        function->m_domain[1] = domain[1];
    }
    // Kept as low, high pairs, so three outputs take six floats; without given ranges each output
    // gets 0 to 1.
    function->m_range.resize(rangeDimension * 2);
    for (size_t i = 0; i < rangeDimension; ++i) {
        function->m_range[2 * i] = range ? range[2 * i] : 0.0f;
        function->m_range[2 * i + 1] = range ? range[2 * i + 1] : 1.0f;
    }
    return function;
}

ColorFunction::~ColorFunction()
{
    if (m_callbacks.releaseInfo)
        m_callbacks.releaseInfo(m_info);
}

void ColorFunction::evaluate(float t, float* out) const
{
    // A domain given high end first, such as 1 to 0, is put in order here, as std::clamp needs the
    // low bound first.
    float low = std::min(m_domain[0], m_domain[1]);
    float high = std::max(m_domain[0], m_domain[1]);
    float input = std::clamp(t, low, high);
    m_callbacks.evaluate(m_info, &input, out);
    for (size_t i = 0; i < rangeDimension(); ++i)
        out[i] = std::clamp(out[i], m_range[2 * i], m_range[2 * i + 1]);
}

} // namespace Gfx
