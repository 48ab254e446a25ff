#pragma once

#include "ZRHUDWindowBehaviour.h"

// A HUD window: it can become key and main.
class ZRHUDWindow final : public ZRHUDWindowBehaviour<GUI::Window> {
public:
    static Base::ClassInfo const& staticClassInfo();
    Base::ClassInfo const& classInfo() const override { return staticClassInfo(); }

    bool canBecomeMainWindow() const override { return true; }
};
