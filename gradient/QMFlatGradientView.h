#pragma once

#include <memory>
#include <platform/gui/View.h>

namespace Gfx {
class Color;
}

// A view that fills itself with a smooth vertical gradient: the light colour
// along its top edge, the dark colour along its bottom edge, blended
// linearly between. It paints nothing beneath the gradient, so colours with
// alpha below 1 let what lies behind the view show through.
//
// The colours are light grey (0.99) and a darker grey (0.89) in device RGB
// after initWithFrame() and after awakeFromNib() (which replaces archived
// colours, as views from interface files get their defaults there). Setting
// a colour redraws the view. Archived under "lightColor" and "darkColor"
// after the base view's keys. Used on the main thread.
//
// Each drawing pass hands the colours to the exported colour function below
// in a record of eight floats on the heap (the dark colour, then the light
// one), which the exported release function frees when the pass's colour
// function goes.
class QMFlatGradientView : public GUI::View {
    QUORVEL_CLASS(QMFlatGradientView, GUI::View)

public:
    bool initWithFrame(Gfx::Rect const&) override;
    void awakeFromNib() override;
    bool initWithCoder(Base::Decoder&) override;
    void encodeWithCoder(Base::KeyedArchiver&) const override;

    std::shared_ptr<Gfx::Color> const& lightColor() const { return m_lightColor; }
    std::shared_ptr<Gfx::Color> const& darkColor() const { return m_darkColor; }
    void setLightColor(std::shared_ptr<Gfx::Color>);
    void setDarkColor(std::shared_ptr<Gfx::Color>);

    // Fills the view's bounds; the dirty rectangle is not consulted. RGB
    // colours are used as they are; a white is spread over red, green and
    // blue; a colour with no RGB form (or none at all) paints nothing.
    void drawRect(Gfx::Rect const&) override;

private:
    void setDefaultColors();

    std::shared_ptr<Gfx::Color> m_lightColor;
    std::shared_ptr<Gfx::Color> m_darkColor;
};

extern "C" {
// The colour function: output[i] = (1 - t) × dark[i] + t × light[i] for red,
// green, blue and alpha, where the record holds dark in 0-3 and light in 4-7.
// The first product and the sum are formed in double precision.
void _linearColorBlendFunction(void* info, float const* in, float* out);
// Frees the record (allocated with malloc).
void _linearColorReleaseInfoFunction(void* info);
}
