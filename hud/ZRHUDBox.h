#pragma once

#include <platform/gui/Box.h>

// A box that draws itself as a thin grey horizontal line through the
// middle of its bounds, whatever part is redrawn: the HUD's separator.
// Drawing it sets the shared default line width of paths to 1.
class ZRHUDBox : public GUI::Box {
    QUORVEL_CLASS(ZRHUDBox, GUI::Box)

public:
    Type boxType() const override { return Type::Separator; }
    void drawRect(Gfx::Rect const&) override;
};
