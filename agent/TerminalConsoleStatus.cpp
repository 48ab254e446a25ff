/*
 * Keeps the current status as an open line that timer ticks redraw with the next spinner frame. A
 * new status, a stop or destruction rewrites that line without the spinner and ends it. These
 * rewrites hold the log's terminal lock.
 */
#include "TerminalConsoleStatus.h"

using namespace Base;

namespace {

// Back to the start of the line, and clear it.
constexpr std::string_view restartLine = "\r\x1b[K";

} // namespace

TerminalConsoleStatus::TerminalConsoleStatus(int fd)
    : ConsoleStatus(fd)
{
    SystemLog::setTerminalLine(this);
}

TerminalConsoleStatus::~TerminalConsoleStatus()
{
    auto lock = SystemLog::lockTerminal();
    SystemLog::setTerminalLine(nullptr);
    // The callback captures this, so the timer must not fire after destruction.
    if (m_timer)
        m_timer->invalidate();
    endCurrentLine();
}

void TerminalConsoleStatus::startAnimation()
{
    if (m_timer)
        return;
    m_timer = Timer::scheduledTimer(frameInterval, Repeats::Yes, [this](Timer&) {
        auto lock = SystemLog::lockTerminal();
        m_frame = (m_frame + 1) % frames.size();
        if (m_lineOpen)
            drawCurrentLine();
    });
}

void TerminalConsoleStatus::stopAnimation()
{
    if (!m_timer)
        return;
    m_timer->invalidate();
    // With no timer, setText() writes finished lines from here on.
    m_timer = nullptr;
    auto lock = SystemLog::lockTerminal();
    endCurrentLine();
}

void TerminalConsoleStatus::setText(std::string_view text)
{
    auto lock = SystemLog::lockTerminal();
    // The old line must end first, since endCurrentLine() still writes the old m_text.
    endCurrentLine();
    m_text = text;
    if (m_timer)
        drawCurrentLine();
    else
        write(m_text + '\n');
}

void TerminalConsoleStatus::drawCurrentLine()
{
    write(std::string(restartLine) + frames[m_frame] + ' ' + m_text);
    m_lineOpen = true;
}

void TerminalConsoleStatus::endCurrentLine()
{
    if (!m_lineOpen)
        return;
    write(std::string(restartLine) + m_text + '\n');
    m_lineOpen = false;
}

void TerminalConsoleStatus::clearLine()
{
    // m_lineOpen stays true, so redrawLine() can bring the line back.
    if (m_lineOpen)
        write(restartLine);
}

void TerminalConsoleStatus::redrawLine()
{
    if (m_lineOpen)
        drawCurrentLine();
}
