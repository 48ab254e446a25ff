#pragma once

#include <memory>
#include <platform/gui/View.h>
#include <platform/gui/WindowDelegate.h>
#include <string>

namespace Gfx {
class AttributedString;
class BezierPath;
class Color;
} // namespace Gfx

class ZRHUDResizer;

// The view that gives a HUD window its look and its dragging: a dark,
// translucent, rounded body with a lighter title bar on top, the window's
// title centred in the title bar as white bold text over a black copy one
// point lower, and a resize grip. Dragging anywhere on it moves the window,
// whose top edge stays 22 points below the top of the main screen.
//
// Made in code (initWithFrame()), it has its sizes, the HUD's colours and a
// visible grip in its bottom-right corner, inside the rounded outline. From
// an interface file (awakeFromNib()) it gets the HUD's colours, a hidden
// grip of its own, and asks its window for mouse-moved events; a view that
// takes both paths has both grips. A drag is measured from the press.
// The window-delegate messages act when delivered to the view. The title's
// markup is chosen by whether the window answers setShowsToolbarButton: the
// style attributes for windows with a title bar, font elements otherwise
// (HUD windows are borderless). The title is inserted into the markup as
// text. Main thread only.
class ZRHUDView : public GUI::View, public GUI::WindowDelegate {
    QUORVEL_CLASS(ZRHUDView, GUI::View)

public:
    bool initWithFrame(Gfx::Rect const&) override;
    void awakeFromNib() override;

    std::shared_ptr<Gfx::Color> const& titleColor() const { return m_titleColor; }
    void setTitleColor(std::shared_ptr<Gfx::Color> color) { m_titleColor = std::move(color); }
    std::shared_ptr<Gfx::Color> const& bodyColor() const { return m_bodyColor; }
    void setBodyColor(std::shared_ptr<Gfx::Color> color) { m_bodyColor = std::move(color); }
    void setToolTip(std::string) override;
    std::string toolTip() const override { return m_toolTipString; }
    // What the platform's tool-tip machinery asks an owner; the stored text
    // whatever the tag, point and user data.
    std::string stringForToolTip(GUI::View*, int32_t tag, Gfx::Point, void* userData) const;

    float titleHeight() const { return m_titleHeight; }
    float cornerRadius() const { return m_cornerRadius; }
    float alpha() const { return m_alpha; }
    bool positionInitialized() const { return m_positionInitialized; }
    Gfx::Rect theScreen() const { return m_theScreen; }
    Gfx::Point mostRecentPoint() const { return m_mostRecentPoint; }
    // The grip made most recently.
    std::shared_ptr<ZRHUDResizer> const& resizer() const { return m_resizer; }

    void drawRect(Gfx::Rect const&) override;
    // The outline of what drawRect() fills: the body and the title bar.
    virtual std::shared_ptr<Gfx::BezierPath> outline() const;
    void _drawTitle();
    // The markup of the title's black shadow copy or of its white text, with
    // the window's title in it.
    std::string titleMarkup(bool shadowCopy) const;
    bool isFlipped() const override { return false; }
    bool isOpaque() const override { return true; }
    bool autoresizesSubviews() const override { return true; }
    bool acceptsFirstResponder() const override { return true; }
    bool canBecomeKeyView() const override { return true; }
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;
    void windowDidBecomeKey(Base::Notification const&) override;
    void windowDidResignKey(Base::Notification const&) override;
    GUI::View* hitTest(Gfx::Point) override;
    void mouseDown(GUI::Event const&) override;
    void mouseDragged(GUI::Event const&) override;
    void mouseUp(GUI::Event const&) override;

    // Writes "<name>: (x, y, width, height)" to the system log.
    void debugRect(Gfx::Rect const&, std::string const& name) const;

protected:
    // The rectangles of the body and of the title bar in the bounds.
    virtual Gfx::Rect bodyRect() const;
    // Fills the body and the title bar, once the view has been cleared.
    virtual void drawShapes();
    Gfx::Rect titleRect() const;
    // The radius of the body's bottom corners.
    virtual float bodyCornerRadius() const { return m_cornerRadius; }
    void setDefaultColors();
    void addGrip(Gfx::Rect const& frame, bool hidden);

    bool m_positionInitialized { false };
    Gfx::Rect m_theScreen;
    Gfx::Point m_mostRecentPoint;
    float m_alpha { 0 };
    float m_titleHeight { 0 };
    float m_cornerRadius { 0 };
    std::shared_ptr<Gfx::Color> m_titleColor;
    std::shared_ptr<Gfx::Color> m_bodyColor;
    std::string m_toolTipString;
    std::shared_ptr<ZRHUDResizer> m_resizer;

private:
    // The title's two copies, imported from their markup once for as long
    // as the markup stays the same: importing is most of a redraw's cost.
    struct ImportedTitle {
        std::string markup;
        std::shared_ptr<Gfx::AttributedString> text;
    };
    std::shared_ptr<Gfx::AttributedString> importedTitle(bool shadowCopy);
    ImportedTitle m_shadowTitle;
    ImportedTitle m_textTitle;
};
