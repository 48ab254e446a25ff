#pragma once

#include <memory>
#include <platform/gui/View.h>

namespace Gfx {
class Color;
}

class QMFlatGradientView;

// A battery's charge as a bar: a dark track the width of the view with a
// gradient bar over it as long as the charge is full, green, or red when
// low. The bar keeps its share of the track when the view is resized.
class ChargeBar : public GUI::View {
    QUORVEL_CLASS(ChargeBar, GUI::View)

public:
    bool initWithFrame(Gfx::Rect const&) override;
    bool initWithCoder(Base::Decoder&) override;
    void setFrame(Gfx::Rect const&) override;
    void drawRect(Gfx::Rect const&) override;

    // The charge from 0 to 1; nothing known shows an empty track.
    void setFraction(double);
    double fraction() const { return m_fraction; }
    std::shared_ptr<QMFlatGradientView> const& bar() const { return m_bar; }

private:
    void makeBar();
    void showFraction();
    void layOut();

    std::shared_ptr<QMFlatGradientView> m_bar;
    double m_fraction { 0 };
};
