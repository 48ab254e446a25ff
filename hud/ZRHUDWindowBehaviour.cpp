/*
 * Gives a window class the HUD's borderless, transparent look, a close button at the top left that
 * lights up on hover, and closing by keyboard. It is a template over the base window class.
 * Construction registers the images by name, initWithContentRect() sets the button's metrics, and
 * awakeFromNib() relies on both to place the button and its tracking rectangle. The stored
 * tracking tag links the rest: enter and exit events are checked against it, and a resize replaces
 * it.
 */
#include "ZRHUDWindowBehaviour.h"
#include "ZRHUDPanel.h"
#include "ZRHUDResizer.h"
#include "ZRHUDUtils.h"
#include "ZRHUDView.h"
#include "ZRHUDWindow.h"
#include <algorithm>
#include <mutex>
#include <platform/base/Bundle.h>
#include <platform/base/ClassRegistry.h>
#include <platform/gfx/Color.h>
#include <platform/gfx/Image.h>
#include <platform/gui/Button.h>
#include <platform/gui/Event.h>
#include <platform/gui/Screen.h>
#include <platform/gui/View.h>

using namespace Base;
using namespace Gfx;
using namespace GUI;

namespace {

// An address in this library, to find the library's resources by.
int const bundleAnchor = 0;

// Registers the library's images under their names, once for each class
// that asks (the first registration of a name stays).
template<typename WindowClass> void registerImages()
{
    // A static in a function template exists once per instantiation, so Window and Panel each have
    // their own flag.
    static std::once_flag once;
    std::call_once(once, [] {
        auto bundle = Bundle::bundleForLibrary(&bundleAnchor, "ZRHUDControls");
        struct Resource {
            char const* name;
            char const* type;
        };
        for (auto [name, type] : { Resource { "closebtn", "tif" }, Resource { "closebtn_highlight", "tif" },
                 Resource { "closebtn_pressed", "tif" }, Resource { "growbox", "png" } }) {
            // A missing file still names an image: it draws nothing and
            // says so in the log when first drawn.
            auto path = bundle ? bundle->pathForResource(name, type) : std::nullopt;
            // Without a bundle the grip's path becomes "ZRHUDControls/growbox.png".
            auto image = Image::createByReferencingFile(path.value_or(
                (bundle ? bundle->resourcePath() : std::string("ZRHUDControls")) + "/" + name + "." + type));
            Image::setName(image, name);
        }
    });
}

} // namespace

template<typename WindowClass> ZRHUDWindowBehaviour<WindowClass>::ZRHUDWindowBehaviour()
{
    registerImages<WindowClass>();
}

template<typename WindowClass>
bool ZRHUDWindowBehaviour<WindowClass>::initWithContentRect(
    Rect const& rect, uint32_t, Window::BackingStore backing, bool defer)
{
    // Centred on the main screen, whatever origin was asked for.
    auto screen = Screen::mainScreen();
    // On a 1000 by 800 screen a 200 by 100 window gets the origin (400, 350); with no screen the
    // size is 0 by 0 and the origin (-100, -50).
    auto screenFrame = screen ? screen->frame() : Rect {};
    float sw = screenFrame.width();
    float sh = screenFrame.height();
    Rect centred { sw / 2 - rect.width() / 2, sh / 2 - rect.height() / 2, rect.width(), rect.height() };
    // The caller's style mask is ignored: the window is created borderless whatever was asked.
    if (!WindowClass::initWithContentRect(centred, Window::Borderless, backing, defer))
        return false;
    this->setOpaque(false);
    this->setHasShadow(false);
    this->setBackgroundColor(Color::clearColor());
    this->setLevel(Window::levelForKey(5));
    // closeButtonRect() and hoverZoneRect() compute from these, so they must be set before
    // awakeFromNib() runs.
    m_nButtonSpacing = 24;
    m_nHorzCloseButtonOffset = 3;
    m_nVertCloseButtonOffset = 3;
    m_bBtnHeight = 13;
    m_bBtnWidth = 13;
    return true;
}

template<typename WindowClass> Rect ZRHUDWindowBehaviour<WindowClass>::closeButtonRect() const
{
    // y grows upwards, so the offset is taken from the height: at 200 the button's bottom is 200 -
    // (13 + 3) = 184 and its top 197, 3 below the window's top.
    float h = this->frame().height();
    return { float(m_nHorzCloseButtonOffset), h - float(m_bBtnHeight + m_nVertCloseButtonOffset),
        float(m_bBtnWidth), float(m_bBtnHeight) };
}

template<typename WindowClass> Rect ZRHUDWindowBehaviour<WindowClass>::hoverZoneRect() const
{
    // The same row as the button but 24 wide instead of 13, so the highlight already shows when
    // the pointer is a little to the button's right.
    float h = this->frame().height();
    return { float(m_nHorzCloseButtonOffset), h - float(m_bBtnHeight + m_nVertCloseButtonOffset),
        float(m_nButtonSpacing), float(m_bBtnHeight) };
}

template<typename WindowClass> void ZRHUDWindowBehaviour<WindowClass>::awakeFromNib()
{
    // What the grip allows is what the window manager is told.
    auto least = ZRHUDResizer::minimumWindowSize();
    auto minimum = this->minSize();
    // Each dimension is raised on its own: against a least size of 96 by 48, a minimum of 50 by 60
    // becomes 96 by 60.
    if (minimum.width < least.width || minimum.height < least.height)
        this->setMinSize({ std::max(minimum.width, least.width), std::max(minimum.height, least.height) });
    auto zone = hoverZoneRect();
    addCloseButton();
    if (auto const& content = this->contentView())
        m_nZoneTrackingTag = content->addTrackingRect(zone, this, nullptr, false);
}

template<typename WindowClass> void ZRHUDWindowBehaviour<WindowClass>::addCloseButton()
{
    auto button = View::make<Button>(closeButtonRect());
    button->setButtonType(Button::Type::MomentaryChange);
    button->setImage(Image::imageNamed("closebtn"));
    button->setAlternateImage(Image::imageNamed("closebtn_pressed"));
    button->setBordered(false);
    button->setFocusRingType(Button::FocusRingType::Hidden);
    // No target: the click travels the responder chain to the window.
    button->setAction("close");
    button->setTarget(nullptr);
    // The margins that may stretch are on the right and below, so the button keeps its distance
    // from the top-left corner when the window is resized.
    button->setAutoresizingMask(View::MaxXMargin | View::MinYMargin);
    m_closeButton = button;
    if (auto const& content = this->contentView())
        content->addSubview(button);
}

template<typename WindowClass> void ZRHUDWindowBehaviour<WindowClass>::keyDown(Event const& event)
{
    // Other flags, such as Caps Lock, are dropped here so that they don't keep a shortcut from
    // matching.
    uint32_t modifiers = event.modifierFlags
        & (Event::ShiftKeyMask | Event::ControlKeyMask | Event::AlternateKeyMask | Event::CommandKeyMask);
    bool escape = event.characters == "\x1b" && modifiers == 0;
    // The key may arrive as a letter or as the control character 0x17. Shift is masked out, so
    // Control-Shift-W closes too, while adding Command or Alternate does not match.
    bool controlW = (event.characters == "w" || event.characters == "W" || event.characters == "\x17")
        && (modifiers & ~uint32_t(Event::ShiftKeyMask)) == Event::ControlKeyMask;
    if (escape || controlW)
        this->performClose(this);
    else
        WindowClass::keyDown(event);
}

template<typename WindowClass> void ZRHUDWindowBehaviour<WindowClass>::mouseEntered(Event const& event)
{
    if (event.trackingNumber == m_nZoneTrackingTag && m_closeButton)
        m_closeButton->setImage(Image::imageNamed("closebtn_highlight"));
}

template<typename WindowClass> void ZRHUDWindowBehaviour<WindowClass>::mouseExited(Event const& event)
{
    if (event.trackingNumber == m_nZoneTrackingTag && m_closeButton)
        m_closeButton->setImage(Image::imageNamed("closebtn"));
}

template<typename WindowClass> void ZRHUDWindowBehaviour<WindowClass>::windowDidBecomeKey(Notification const&)
{
    if (!m_closeButton)
        return;
    // Becoming key puts the plain image back, even if the highlight was showing.
    m_closeButton->setImage(Image::imageNamed("closebtn"));
    m_closeButton->setNeedsDisplay(true);
}

template<typename WindowClass> void ZRHUDWindowBehaviour<WindowClass>::windowDidResignKey(Notification const&)
{
    if (m_closeButton)
        m_closeButton->setNeedsDisplay(true);
}

template<typename WindowClass> std::shared_ptr<BezierPath> ZRHUDWindowBehaviour<WindowClass>::shape() const
{
    // outline() is virtual, so a view with another body shape also decides the window's shape.
    // Without a ZRHUDView the result is a plain rounded rectangle in the window's own coordinates,
    // hence the origin (0, 0).
    if (auto hud = std::dynamic_pointer_cast<ZRHUDView>(this->contentView()))
        return hud->outline();
    auto f = this->frame();
    return bezierPathWithRoundedRect({ 0, 0, f.width(), f.height() }, 8);
}

template<typename WindowClass> void ZRHUDWindowBehaviour<WindowClass>::windowDidResize(Notification const&)
{
    // Tracking rectangles stay where they were added: the zone is added
    // anew where the button now is.
    auto const& content = this->contentView();
    // A tag of 0 counts as no zone, so a resize then adds none.
    if (!m_nZoneTrackingTag || !content)
        return;
    this->removeTrackingRect(m_nZoneTrackingTag);
    // The new tag must be stored, since mouseEntered() and mouseExited() ignore events that carry
    // a different one.
    m_nZoneTrackingTag = content->addTrackingRect(hoverZoneRect(), this, nullptr, false);
}

template<typename WindowClass>
void ZRHUDWindowBehaviour<WindowClass>::windowWillClose(Notification const&) { }

// The member definitions live in this file, so a further base class needs its own instantiation
// here, below them, or its users will not link.
template class ZRHUDWindowBehaviour<Window>;
template class ZRHUDWindowBehaviour<Panel>;

QUORVEL_DEFINE_CLASS(ZRHUDWindow, "ZRHUDWindow", Allocated)

QUORVEL_DEFINE_CLASS(ZRHUDPanel, "ZRHUDPanel", Allocated)
