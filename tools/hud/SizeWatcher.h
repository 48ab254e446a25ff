#pragma once

#include <functional>
#include <platform/gui/View.h>

// An empty view that spans its superview and calls a function whenever the
// superview's size changes, after the superview's other subviews followed
// their autoresizing masks (add it last), for layouts that no mask can
// express. It draws nothing and takes no clicks. Main thread.
class SizeWatcher final : public GUI::View {
    QUORVEL_CLASS(SizeWatcher, GUI::View)

public:
    void setFrame(Gfx::Rect const&) override;
    GUI::View* hitTest(Gfx::Point) override { return nullptr; }

    void setAction(std::function<void()> action) { m_action = std::move(action); }

private:
    std::function<void()> m_action;
};
