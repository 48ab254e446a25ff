#pragma once

#include <memory>
#include <platform/gui/View.h>

namespace Gfx {
class Image;
}

// The resize grip of a HUD view: an 11 × 11 point view in its bottom-right
// corner that shows the "growbox" image and, while the user drags it,
// resizes its window with the top-left corner fixed, within the window's
// minimum and maximum size, and never below minimumWindowSize(), what a
// HUD's title bar, close button and grip need, whatever minimum the window
// was given. The image is looked up by name when the grip is
// made; without one the grip draws nothing and still resizes. Main thread.
class ZRHUDResizer : public GUI::View {
    QUORVEL_CLASS(ZRHUDResizer, GUI::View)

public:
    static constexpr Gfx::Size minimumWindowSize() { return { 96, 48 }; }

    bool initWithFrame(Gfx::Rect const&) override;
    void drawRect(Gfx::Rect const&) override;
    // Runs the resize loop until the left button is released.
    void mouseDown(GUI::Event const&) override;

    std::shared_ptr<Gfx::Image> const& resizer() const { return m_resizer; }
    Gfx::Size resizerSize() const { return m_resizerSize; }

private:
    // Declared as the grip has always had them; the resize loop keeps the
    // press location itself.
    bool m_resizing { false };
    Gfx::Point m_startPoint;
    std::shared_ptr<Gfx::Image> m_resizer;
    Gfx::Size m_resizerSize;
};
