#pragma once

#include "Window.h"

namespace GUI {

// A window for auxiliary controls: it can be key, but never main.
class Panel : public Window {
    QUORVEL_CLASS(Panel, Window)

public:
    bool canBecomeMainWindow() const override { return false; }
};

} // namespace GUI
