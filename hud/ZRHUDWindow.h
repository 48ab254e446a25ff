#pragma once

#include "ZRHUDWindowBehaviour.h"

// A HUD window: it can become key and main.
class ZRHUDWindow final : public ZRHUDWindowBehaviour<GUI::Window> {
    QUORVEL_CLASS(ZRHUDWindow, ZRHUDWindowBehaviour<GUI::Window>)

public:
    bool canBecomeMainWindow() const override { return true; }
};
