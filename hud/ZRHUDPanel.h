#pragma once

#include "ZRHUDWindowBehaviour.h"

// A HUD panel: it can become key, never main.
class ZRHUDPanel final : public ZRHUDWindowBehaviour<GUI::Panel> {
    QUORVEL_CLASS(ZRHUDPanel, ZRHUDWindowBehaviour<GUI::Panel>)

public:
    bool canBecomeMainWindow() const override { return false; }
};
