#pragma once

#include "Control.h"
#include <memory>
#include <string>

namespace Gfx {
class Image;
}

namespace GUI {

// A push button, a toggle or an image button. While the mouse is down on it
// the button is highlighted; releasing the mouse over it sends the action
// (and flips the state of buttons that keep one). A momentary-change button
// shows its alternate image while it is highlighted. Drawn by us: the image
// (centred, scaled down to fit), or a bezel with the title when bordered.
// Interface-file keys: "buttonType", "title", "image" and "alternateImage"
// (images by name), "bordered", "focusRingType", "state", and those of Control.
class Button : public Control {
    QUORVEL_CLASS(Button, Control)

public:
    enum class Type : uint32_t {
        MomentaryLight = 0,
        PushOnPushOff = 1,
        Toggle = 2,
        Switch = 3,
        Radio = 4,
        MomentaryChange = 5,
        OnOff = 6,
        MomentaryPushIn = 7,
    };
    enum class FocusRingType : uint32_t {
        Default = 0,
        Hidden = 1,
        Exterior = 2,
    };

    bool initWithFrame(Gfx::Rect const&) override;
    bool initWithCoder(Base::Decoder&) override;

    Type buttonType() const { return m_type; }
    void setButtonType(Type type) { m_type = type; }
    std::shared_ptr<Gfx::Image> const& image() const { return m_image; }
    void setImage(std::shared_ptr<Gfx::Image>);
    std::shared_ptr<Gfx::Image> const& alternateImage() const { return m_alternateImage; }
    void setAlternateImage(std::shared_ptr<Gfx::Image>);
    bool isBordered() const { return m_bordered; }
    void setBordered(bool);
    FocusRingType focusRingType() const { return m_focusRingType; }
    void setFocusRingType(FocusRingType type) { m_focusRingType = type; }
    std::string const& title() const { return m_title; }
    void setTitle(std::string);
    int32_t state() const { return m_state; }
    void setState(int32_t);
    bool isHighlighted() const { return m_highlighted; }
    void highlight(bool);

    // What a click does, without the mouse.
    void performClick(Base::Object* sender = nullptr);

    void mouseDown(Event const&) override;
    void mouseDragged(Event const&) override;
    void mouseUp(Event const&) override;
    void drawRect(Gfx::Rect const&) override;

private:
    bool keepsState() const;
    // The image the button shows now.
    std::shared_ptr<Gfx::Image> const& currentImage() const;

    Type m_type { Type::MomentaryPushIn };
    std::shared_ptr<Gfx::Image> m_image;
    std::shared_ptr<Gfx::Image> m_alternateImage;
    bool m_bordered { true };
    FocusRingType m_focusRingType { FocusRingType::Default };
    std::string m_title;
    int32_t m_state { 0 };
    bool m_highlighted { false };
};

} // namespace GUI
