#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace Gfx {

// What a colour function calls: evaluate(info, inputs, outputs) once per
// sample, and releaseInfo(info) once, when the function is destroyed.
// Values are single precision, as the callbacks were written for.
using ColorFunctionEvaluate = void (*)(void* info, float const* in, float* out);
using ColorFunctionReleaseInfo = void (*)(void* info);

struct FunctionCallbacks {
    uint32_t version { 0 };
    ColorFunctionEvaluate evaluate { nullptr };
    ColorFunctionReleaseInfo releaseInfo { nullptr };
};

// A function from one input in its domain to colour components in their
// ranges, defined by callbacks and an opaque info pointer the function does
// not own: its release routine, if any, runs exactly once, when the last
// reference to the function goes. Used on one thread.
class ColorFunction {
public:
    // Nothing when the arguments do not describe a function: no evaluate
    // routine, a domain of other than one input, or no outputs. The release
    // routine is not called for a function that was never made.
    static std::shared_ptr<ColorFunction> create(void* info, size_t domainDimension, float const* domain,
        size_t rangeDimension, float const* range, FunctionCallbacks const& callbacks);

    ~ColorFunction();
    ColorFunction(ColorFunction const&) = delete;
    ColorFunction& operator=(ColorFunction const&) = delete;

    float domainStart() const { return m_domain[0]; }
    float domainEnd() const { return m_domain[1]; }
    size_t rangeDimension() const { return m_range.size() / 2; }

    // Calls the evaluate routine with t limited to the domain, then limits
    // each output to its range. `out` has room for rangeDimension() values.
    void evaluate(float t, float* out) const;

private:
    ColorFunction() = default;

    void* m_info { nullptr };
    float m_domain[2] { 0, 1 };
    std::vector<float> m_range;
    FunctionCallbacks m_callbacks;
};

} // namespace Gfx
