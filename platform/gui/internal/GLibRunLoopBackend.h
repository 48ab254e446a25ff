#pragma once

#include <memory>
#include <platform/base/RunLoop.h>
#include <platform/base/RunLoopBackend.h>
#include <vector>

typedef struct _GMainContext GMainContext;
typedef struct _GSource GSource;

namespace GUI {

// The main run loop on the GUI toolkit's terms: the loop waits in GLib's
// default main context, so that the window system's sources and the
// toolkit's own (redraws, idle work) run beside the loop's timers, watches
// and queued work, in every iteration of that context, nested ones
// included. Installed by the application on the main thread.
class GLibRunLoopBackend final : public Base::RunLoopBackend {
public:
    GLibRunLoopBackend();
    ~GLibRunLoopBackend() override;

    // Gives the main run loop this backend, once.
    static void installOnMainRunLoop();

    void attach(Base::RunLoop&) override;
    bool iterate(bool block) override;
    void setTimerDeadline(double) override;
    void watchesChanged() override;
    void wakeUp() override;

private:
    struct Source;

    GMainContext* m_context { nullptr };
    GSource* m_timerSource { nullptr };
    GSource* m_performSource { nullptr };
    GSource* m_watchSource { nullptr };
    // The watch source's descriptors and the watches they stand for.
    std::vector<std::pair<void*, std::shared_ptr<Base::RunLoop::Watch>>> m_tags;
};

} // namespace GUI
