/*
 * Passes events and actions along the chain of responders linked by m_nextResponder. Each default
 * event handler calls the same handler on the next responder, so an event travels until an
 * override keeps it, and is dropped at the chain's end.
 */
#include "Responder.h"

using namespace Base;

namespace GUI {

QUORVEL_DEFINE_CLASS(Responder, "NSResponder", Never)

#define QUORVEL_PASS_ON(name)                                                                                \
    void Responder::name(Event const& event)                                                                 \
    {                                                                                                        \
        if (m_nextResponder)                                                                                 \
            m_nextResponder->name(event);                                                                    \
    }
QUORVEL_PASS_ON(mouseDown)
QUORVEL_PASS_ON(mouseUp)
QUORVEL_PASS_ON(mouseDragged)
QUORVEL_PASS_ON(mouseMoved)
QUORVEL_PASS_ON(mouseEntered)
QUORVEL_PASS_ON(mouseExited)
QUORVEL_PASS_ON(rightMouseDown)
QUORVEL_PASS_ON(rightMouseUp)
QUORVEL_PASS_ON(keyDown)
QUORVEL_PASS_ON(keyUp)
#undef QUORVEL_PASS_ON

bool Responder::tryToPerform(std::string_view action, Object* sender)
{
    // Starts with this responder, so its own answer goes before those further on. The chain must
    // end in null: a loop would never finish for an unanswered action.
    for (auto* responder = this; responder; responder = responder->m_nextResponder) {
        if (responder->respondsToAction(action)) {
            responder->performAction(action, sender);
            return true;
        }
    }
    return false;
}

} // namespace GUI
