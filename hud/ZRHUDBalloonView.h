#pragma once

#include "ZRHUDView.h"

// A HUD view shaped as a speech balloon: the title bar and body lifted by
// the arrow's height, and a triangular arrow below the body pointing to the
// view's bottom-left corner. Its grip sits above the arrow.
class ZRHUDBalloonView : public ZRHUDView {
    QUORVEL_CLASS(ZRHUDBalloonView, ZRHUDView)

public:
    bool initWithFrame(Gfx::Rect const&) override;
    void awakeFromNib() override;

    int32_t arrowHeight() const { return m_arrowHeight; }
    std::shared_ptr<Gfx::BezierPath> outline() const override;

protected:
    Gfx::Rect bodyRect() const override;
    float bodyCornerRadius() const override;
    // The body rounded with the balloon's own radius, the arrow under it and
    // the title bar.
    void drawShapes() override;
    void setArrowHeight(int32_t height) { m_arrowHeight = height; }

private:
    void liftGrip();
    std::shared_ptr<Gfx::BezierPath> arrowPath() const;

    // Declared as the balloon has always had it; the arrow is always drawn
    // at the bottom left.
    int32_t m_balloonOrientation { 0 };
    int32_t m_arrowHeight { 0 };
};
