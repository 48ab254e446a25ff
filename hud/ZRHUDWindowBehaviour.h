#pragma once

#include <cstdint>
#include <memory>
#include <platform/gui/Panel.h>
#include <platform/gui/Window.h>
#include <platform/gui/WindowDelegate.h>

class Button;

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
// its own delegate. Main thread only.
template<typename Base> class ZRHUDWindowBehaviour : public Base, public WindowDelegate {
public:
    ZRHUDWindowBehaviour();

    bool initWithContentRect(Rect const&, uint32_t styleMask, Window::BackingStore, bool defer) override;
    void awakeFromNib() override;
    // Makes the close button and adds it to the content view; no hover zone.
    void addCloseButton();

    void mouseEntered(Event const&) override;
    void mouseExited(Event const&) override;
    void windowDidBecomeKey(Notification const&) override;
    void windowDidResignKey(Notification const&) override;
    void windowWillClose(Notification const&) override;
    bool canBecomeKeyWindow() const override { return true; }

    std::shared_ptr<Button> const& closeButton() const { return m_closeButton; }
    int32_t zoneTrackingTag() const { return m_nZoneTrackingTag; }
    // The close button's rectangle and the hover zone, from the frame's height.
    Rect closeButtonRect() const;
    Rect hoverZoneRect() const;

private:
    std::shared_ptr<Button> m_closeButton;
    int32_t m_nZoneTrackingTag { 0 };
    int32_t m_nButtonSpacing { 0 };
    int32_t m_nHorzCloseButtonOffset { 0 };
    int32_t m_nVertCloseButtonOffset { 0 };
    int32_t m_bBtnHeight { 0 };
    int32_t m_bBtnWidth { 0 };
};

extern template class ZRHUDWindowBehaviour<Window>;
extern template class ZRHUDWindowBehaviour<Panel>;
