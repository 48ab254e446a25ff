#pragma once

#include "Window.h"

namespace GUI {

// A window for auxiliary controls: it can be key, but never main.
class Panel : public Window {
public:
    static Base::ClassInfo const& staticClassInfo();
    Base::ClassInfo const& classInfo() const override { return staticClassInfo(); }

    bool canBecomeMainWindow() const override { return false; }
};

} // namespace GUI
