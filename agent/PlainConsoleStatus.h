#pragma once

#include "ConsoleStatus.h"

// Status lines for a pipe or a file: one line per status, nothing else.
class PlainConsoleStatus final : public ConsoleStatus {
public:
    explicit PlainConsoleStatus(int fd)
        : ConsoleStatus(fd)
    { }

    void startAnimation() override { }
    void stopAnimation() override { }
    void setText(std::string_view) override;
};
