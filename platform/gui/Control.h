#pragma once

#include "View.h"
#include <string>

namespace GUI {

// A view that sends an action when the user works it: the action is a
// message name ("close", "terminate", ...) sent to the target, or along the
// responder chain when there is no target (see Application::sendAction).
// The target is a back-link. Interface-file keys: "action", "enabled"; the
// target is an outlet, "target".
class Control : public View {
    QUORVEL_CLASS(Control, View)

public:
    bool initWithCoder(Base::Decoder&) override;
    bool setOutlet(std::string_view, std::shared_ptr<Base::Object> const&) override;

    Base::Object* target() const { return m_target; }
    void setTarget(Base::Object* target) { m_target = target; }
    std::string const& action() const { return m_action; }
    void setAction(std::string action) { m_action = std::move(action); }
    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool);

    // Sends the action; false when nothing answered it.
    bool sendAction();

private:
    Base::Object* m_target { nullptr };
    std::string m_action;
    bool m_enabled { true };
};

} // namespace GUI
