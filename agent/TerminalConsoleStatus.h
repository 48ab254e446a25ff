#pragma once

#include "ConsoleStatus.h"
#include <memory>
#include <platform/base/SystemLog.h>
#include <platform/base/Timer.h>
#include <string>

// Status lines for a terminal. While the animation runs, the current status
// is drawn as "<spinner> <status>" and redrawn in place by a timer on the
// main run loop; when the next status comes, or the animation stops, the
// line is rewritten without the spinner and ended. A status shown while no
// animation runs is a plain line. The spinner appears with the first status
// after startAnimation().
//
// Log lines (SystemLog) written meanwhile, from any thread, appear above the
// spinner's line: it is cleared for them and drawn again below.
class TerminalConsoleStatus final : public ConsoleStatus, private Base::SystemLog::TerminalLine {
public:
    static constexpr double frameInterval = 0.1;
    static constexpr std::string_view frames = "|/-\\";

    explicit TerminalConsoleStatus(int fd);
    ~TerminalConsoleStatus() override;

    void startAnimation() override;
    void stopAnimation() override;
    void setText(std::string_view) override;

private:
    void drawCurrentLine();
    void endCurrentLine();
    void clearLine() override;
    void redrawLine() override;

    std::shared_ptr<Base::Timer> m_timer;
    std::string m_text;
    size_t m_frame { 0 };
    bool m_lineOpen { false };
};
