#pragma once

#include "ZRHUDWindowBehaviour.h"

// A HUD panel: it can become key, never main.
class ZRHUDPanel final : public ZRHUDWindowBehaviour<GUI::Panel> {
public:
    static Base::ClassInfo const& staticClassInfo();
    Base::ClassInfo const& classInfo() const override { return staticClassInfo(); }

    bool canBecomeMainWindow() const override { return false; }
};
