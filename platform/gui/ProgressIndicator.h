#pragma once

#include "View.h"
#include <memory>

namespace Base {
class Timer;
}
namespace Gfx {
class Color;
}

namespace GUI {

// Shows that work goes on: a spinner (twelve spokes, the bright one going
// round while it animates) or a bar (filled to its value, or striped while it
// animates when the amount of work is not known). Animation runs on a timer
// of the main run loop; drawn by us. Interface-file keys: "style" (0 bar,
// 1 spinning), "indeterminate", "displayedWhenStopped", "minValue",
// "maxValue", "doubleValue", "spokeColor" (the spinner's, dark grey unless
// set: a light one for dark panels).
class ProgressIndicator : public View {
    QUORVEL_CLASS(ProgressIndicator, View)

public:
    enum class Style : uint8_t {
        Bar = 0,
        Spinning = 1,
    };

    ~ProgressIndicator() override;
    bool initWithCoder(Base::Decoder&) override;

    Style style() const { return m_style; }
    void setStyle(Style);
    bool isIndeterminate() const { return m_indeterminate; }
    void setIndeterminate(bool);
    bool isDisplayedWhenStopped() const { return m_displayedWhenStopped; }
    void setDisplayedWhenStopped(bool);
    double doubleValue() const { return m_value; }
    void setDoubleValue(double);
    double minValue() const { return m_minValue; }
    double maxValue() const { return m_maxValue; }
    void setMinValue(double value) { m_minValue = value; }
    void setMaxValue(double value) { m_maxValue = value; }

    std::shared_ptr<Gfx::Color> const& spokeColor() const { return m_spokeColor; }
    void setSpokeColor(std::shared_ptr<Gfx::Color>);

    void startAnimation(Base::Object* sender = nullptr);
    void stopAnimation(Base::Object* sender = nullptr);
    bool isAnimating() const { return m_timer != nullptr; }
    // How far the animation has turned, in steps.
    int phase() const { return m_phase; }

    void drawRect(Gfx::Rect const&) override;

private:
    void drawSpinner();
    void drawBar();

    Style m_style { Style::Spinning };
    bool m_indeterminate { true };
    bool m_displayedWhenStopped { false };
    double m_value { 0 };
    double m_minValue { 0 };
    double m_maxValue { 100 };
    int m_phase { 0 };
    std::shared_ptr<Gfx::Color> m_spokeColor;
    std::shared_ptr<Base::Timer> m_timer;
};

} // namespace GUI
