#pragma once

#include <cstdint>
#include <memory>
#include <platform/gui/Panel.h>
#include <platform/gui/Window.h>
#include <platform/gui/WindowDelegate.h>

namespace GUI {
class Button;
}

// The behaviour HUD windows and panels share: borderless, transparent,
// shadowless floating windows, centred on the main screen whatever origin
// was asked for, with a small close button in the top-left corner that
// lights up while the pointer is over it. What shows is their content view
// (normally a ZRHUDView) and the close button.
//
// The first window of each class made registers the library's four images
// under their names ("closebtn", "closebtn_highlight", "closebtn_pressed",
// "growbox"), read from the library's own resources; a name already taken
// keeps the image registered first. The three window-delegate messages act
// when they are delivered, which the program arranges by making the window
// its own delegate; so does the resize message, which moves the hover zone
// with the close button. The button shows its plain image again whenever
// the pointer leaves the zone, key window or not. Main thread only.
template<typename WindowClass> class ZRHUDWindowBehaviour : public WindowClass, public GUI::WindowDelegate {
public:
    ZRHUDWindowBehaviour();

    bool initWithContentRect(
        Gfx::Rect const&, uint32_t styleMask, GUI::Window::BackingStore, bool defer) override;
    void awakeFromNib() override;
    // Makes the close button and adds it to the content view; no hover zone.
    void addCloseButton();

    // Esc and Ctrl+W close the window, as its close button does.
    void keyDown(GUI::Event const&) override;
    void mouseEntered(GUI::Event const&) override;
    void mouseExited(GUI::Event const&) override;
    void windowDidBecomeKey(Base::Notification const&) override;
    void windowDidResignKey(Base::Notification const&) override;
    void windowDidResize(Base::Notification const&) override;
    void windowWillClose(Base::Notification const&) override;
    bool canBecomeKeyWindow() const override { return true; }
    // The content view's outline when it is a HUD view, otherwise the frame
    // with the HUD's rounded corners.
    std::shared_ptr<Gfx::BezierPath> shape() const override;

    std::shared_ptr<GUI::Button> const& closeButton() const { return m_closeButton; }
    int32_t zoneTrackingTag() const { return m_nZoneTrackingTag; }
    // The close button's rectangle and the hover zone, from the frame's height.
    Gfx::Rect closeButtonRect() const;
    Gfx::Rect hoverZoneRect() const;

private:
    std::shared_ptr<GUI::Button> m_closeButton;
    int32_t m_nZoneTrackingTag { 0 };
    int32_t m_nButtonSpacing { 0 };
    int32_t m_nHorzCloseButtonOffset { 0 };
    int32_t m_nVertCloseButtonOffset { 0 };
    int32_t m_bBtnHeight { 0 };
    int32_t m_bBtnWidth { 0 };
};

extern template class ZRHUDWindowBehaviour<GUI::Window>;
extern template class ZRHUDWindowBehaviour<GUI::Panel>;
