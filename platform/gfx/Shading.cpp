#include "Shading.h"
#include "ColorFunction.h"
#include "ColorSpace.h"
#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace Gfx {

std::shared_ptr<Shading> Shading::createAxial(std::shared_ptr<ColorSpace> space, Point start, Point end,
    std::shared_ptr<ColorFunction> function, ShadingExtend extend)
{
    if (!space || !function)
        return nullptr;
    auto shading = std::shared_ptr<Shading>(new Shading);
    shading->m_space = std::move(space);
    shading->m_function = std::move(function);
    shading->m_start = start;
    shading->m_end = end;
    shading->m_extend = extend;
    return shading;
}

namespace {

constexpr size_t maxSamples = 16384;
// A quarter of an 8-bit step: stops this close to a straight line leave the
// same pixels as the samples would.
constexpr float tolerance = 1.0f / 1024;

struct Sample {
    double position { 0 };
    std::array<float, 4> color {};
};

// Where along the axis (0 at the start, 1 at the end) to sample: at the
// centres of the device rows or columns the axis crosses when it runs along
// them, else evenly, once per device pixel of its length.
std::vector<double> samplePositions(double x0, double y0, double x1, double y1)
{
    double length = std::hypot(x1 - x0, y1 - y0);
    std::vector<double> positions { 0.0 };
    auto addCentres = [&](double from, double to) {
        double low = std::min(from, to);
        double high = std::max(from, to);
        for (double centre = std::floor(low) + 0.5; centre < high; centre += 1.0) {
            if (centre > low)
                positions.push_back((centre - from) / (to - from));
        }
        if (from > to)
            std::reverse(positions.begin() + 1, positions.end());
    };
    if (length <= maxSamples - 2 && std::fabs(x1 - x0) < 1e-6) {
        addCentres(y0, y1);
    } else if (length <= maxSamples - 2 && std::fabs(y1 - y0) < 1e-6) {
        addCentres(x0, x1);
    } else {
        size_t count = size_t(std::min(std::ceil(length), double(maxSamples - 2)));
        for (size_t i = 1; i < count; ++i)
            positions.push_back(double(i) / double(count));
    }
    positions.push_back(1.0);
    return positions;
}

// Keeps the samples where the colour stops running in a straight line: each
// kept run ends at a sample whose straight line from the run's start stays
// within the tolerance of every sample between them.
std::vector<Sample const*> stopsFor(std::vector<Sample> const& samples)
{
    std::vector<Sample const*> stops { &samples.front() };
    size_t anchor = 0;
    std::array<double, 4> low {};
    std::array<double, 4> high {};
    bool open = false;
    for (size_t i = anchor + 1; i < samples.size(); ++i) {
        auto const& a = samples[anchor];
        auto const& s = samples[i];
        double span = s.position - a.position;
        bool fits = true;
        if (open && span > 0) {
            for (size_t c = 0; c < 4 && fits; ++c) {
                double slope = (s.color[c] - a.color[c]) / span;
                fits = slope >= low[c] && slope <= high[c];
            }
        }
        if (!fits) {
            anchor = i - 1;
            stops.push_back(&samples[anchor]);
            open = false;
            span = s.position - samples[anchor].position;
        }
        if (span <= 0)
            continue;
        auto const& from = samples[anchor];
        for (size_t c = 0; c < 4; ++c) {
            double lower = (s.color[c] - tolerance - from.color[c]) / span;
            double upper = (s.color[c] + tolerance - from.color[c]) / span;
            low[c] = open ? std::max(low[c], lower) : lower;
            high[c] = open ? std::min(high[c], upper) : upper;
        }
        open = true;
    }
    if (stops.back() != &samples.back())
        stops.push_back(&samples.back());
    return stops;
}

} // namespace

cairo_pattern_t* Shading::createPattern(cairo_t* cairo, bool padEnds) const
{
    size_t outputs = m_function->rangeDimension();
    size_t components = m_space->numberOfComponents();
    if (outputs < components)
        return nullptr;
    double x0 = m_start.x;
    double y0 = m_start.y;
    double x1 = m_end.x;
    double y1 = m_end.y;
    cairo_user_to_device(cairo, &x0, &y0);
    cairo_user_to_device(cairo, &x1, &y1);
    if (std::hypot(x1 - x0, y1 - y0) < 1e-9)
        return nullptr;

    auto positions = samplePositions(x0, y0, x1, y1);
    std::vector<Sample> samples(positions.size());
    std::vector<float> out(outputs);
    float domainStart = m_function->domainStart();
    float domainSpan = m_function->domainEnd() - domainStart;
    for (size_t i = 0; i < positions.size(); ++i) {
        auto& sample = samples[i];
        sample.position = positions[i];
        m_function->evaluate(float(domainStart + positions[i] * domainSpan), out.data());
        for (size_t c = 0; c < 3; ++c)
            sample.color[c] = out[c];
        sample.color[3] = outputs > components ? out[components] : 1.0f;
    }

    auto* pattern = cairo_pattern_create_linear(m_start.x, m_start.y, m_end.x, m_end.y);
    for (auto const* stop : stopsFor(samples)) {
        cairo_pattern_add_color_stop_rgba(
            pattern, stop->position, stop->color[0], stop->color[1], stop->color[2], stop->color[3]);
    }
    cairo_pattern_set_extend(
        pattern, m_extend == ShadingExtend::Neither && !padEnds ? CAIRO_EXTEND_NONE : CAIRO_EXTEND_PAD);
    return pattern;
}

} // namespace Gfx
