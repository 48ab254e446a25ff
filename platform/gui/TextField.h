#pragma once

#include "Control.h"
#include <memory>
#include <platform/gfx/AttributedString.h>
#include <string>
#include <string_view>

namespace Gfx {
class Color;
}

namespace GUI {

// A line of text: a label, drawn by us with pango, aligned within the field
// and set at its top, as the platform's labels are. Interface-file keys:
// "stringValue", "fontFamily", "fontSize", "bold", "textColor",
// "alignment" (0 left, 1 right, 2 centre), "drawsBackground",
// "backgroundColor", and those of Control.
class TextField : public Control {
    QUORVEL_CLASS(TextField, Control)

public:
    enum class Alignment : uint8_t {
        Left = 0,
        Right = 1,
        Center = 2,
        Justified = 3,
        Natural = 4,
    };

    bool initWithCoder(Base::Decoder&) override;

    std::string const& stringValue() const { return m_string; }
    void setStringValue(std::string);
    Gfx::TextAttributes const& font() const { return m_font; }
    void setFont(std::string family, float pixelSize, bool bold);
    std::shared_ptr<Gfx::Color> const& textColor() const { return m_textColor; }
    void setTextColor(std::shared_ptr<Gfx::Color>);
    Alignment alignment() const { return m_alignment; }
    void setAlignment(Alignment);
    bool drawsBackground() const { return m_drawsBackground; }
    void setDrawsBackground(bool);
    void setBackgroundColor(std::shared_ptr<Gfx::Color>);

    void drawRect(Gfx::Rect const&) override;
    // What is laid out when drawn: the text's first lines, as many as the
    // field's height can show (a line is at least as tall as the font's
    // size), so that a long text costs what a short one does.
    std::string_view shownText() const;
    // How far below the top of the field the baseline of its text lies, in
    // its font (text set at the top, as it is drawn).
    float baselineOffsetFromTop() const;

private:
    std::string m_string;
    Gfx::TextAttributes m_font { "DejaVu Sans", 13, false };
    std::shared_ptr<Gfx::Color> m_textColor;
    std::shared_ptr<Gfx::Color> m_backgroundColor;
    Alignment m_alignment { Alignment::Left };
    bool m_drawsBackground { false };
};

} // namespace GUI
