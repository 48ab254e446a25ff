#pragma once

#include "Window.h"

// A window for auxiliary controls: it can be key, but never main.
class Panel : public Window {
public:
    static ClassInfo const& staticClassInfo();
    ClassInfo const& classInfo() const override { return staticClassInfo(); }

    bool canBecomeMainWindow() const override { return false; }
};
