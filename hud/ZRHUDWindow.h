#pragma once

#include "ZRHUDWindowBehaviour.h"

// A HUD window: it can become key and main.
class ZRHUDWindow final : public ZRHUDWindowBehaviour<Window> {
public:
    static ClassInfo const& staticClassInfo();
    ClassInfo const& classInfo() const override { return staticClassInfo(); }

    bool canBecomeMainWindow() const override { return true; }
};
