#pragma once

#include <platform/base/Object.h>
#include <string_view>

namespace GUI {

class Event;

// An object that takes part in event handling: views, windows and the
// application. An event a responder does not handle goes on to its next
// responder; an action (a message such as "close" sent by a control) is
// performed by the first responder of the chain that answers it.
// Responders live on the main thread. The next responder is a back-link.
class Responder : public Base::Object {
    QUORVEL_CLASS(Responder, Base::Object)

public:
    Responder* nextResponder() const { return m_nextResponder; }
    void setNextResponder(Responder* responder) { m_nextResponder = responder; }

    virtual bool acceptsFirstResponder() const { return false; }
    virtual bool becomeFirstResponder() { return true; }
    virtual bool resignFirstResponder() { return true; }

    virtual void mouseDown(Event const&);
    virtual void mouseUp(Event const&);
    virtual void mouseDragged(Event const&);
    virtual void mouseMoved(Event const&);
    virtual void mouseEntered(Event const&);
    virtual void mouseExited(Event const&);
    virtual void rightMouseDown(Event const&);
    virtual void rightMouseUp(Event const&);
    virtual void keyDown(Event const&);
    virtual void keyUp(Event const&);

    // Whether this responder itself answers the action, and performing it.
    virtual bool respondsToAction(std::string_view) const { return false; }
    virtual void performAction(std::string_view, Base::Object* /* sender */) { }
    // Performs the action here or at the first responder further along the
    // chain that answers it; false when none does.
    bool tryToPerform(std::string_view action, Base::Object* sender);

protected:
    Responder() = default;

private:
    Responder* m_nextResponder { nullptr };
};

} // namespace GUI
