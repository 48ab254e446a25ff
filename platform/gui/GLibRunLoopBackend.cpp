/*
 * Drives a RunLoop from GLib's default main context. Attaching makes three sources, for timers,
 * queued work and watched descriptors; the other methods arm or refill them, and iterating the
 * context calls back into the loop through their dispatch functions. Setting deadlines, waking and
 * changing watches need attach to have run first.
 */
#include "internal/GLibRunLoopBackend.h"
#include <cmath>
#include <glib.h>
#include <platform/base/RunLoop.h>

using namespace Base;

namespace GUI {

// GLib makes the sources, zeroed, and gives them back in the callbacks.
struct GLibRunLoopBackend::Source {
    // Must stay the first member: GLib hands out GSource pointers, which are cast to Source.
    GSource base;
    RunLoop* loop;
    // The watch source's descriptors and the watches they stand for.
    std::vector<std::pair<gpointer, std::shared_ptr<RunLoop::Watch>>>* tags;

    static gboolean dispatchTimers(GSource* source, GSourceFunc, gpointer)
    {
        // Disarmed before the timers fire, so that a deadline set by a timer's callback is kept.
        g_source_set_ready_time(source, -1);
        reinterpret_cast<Source*>(source)->loop->fireDueTimers();
        return G_SOURCE_CONTINUE;
    }

    static gboolean dispatchPerform(GSource* source, GSourceFunc, gpointer)
    {
        // Cleared first, so that a wakeUp made while the queue runs makes the source ready again.
        g_source_set_ready_time(source, -1);
        reinterpret_cast<Source*>(source)->loop->performQueued();
        return G_SOURCE_CONTINUE;
    }

    static gboolean checkWatches(GSource* source)
    {
        for (auto const& [tag, watch] : *reinterpret_cast<Source*>(source)->tags) {
            if (g_source_query_unix_fd(source, tag))
                return TRUE;
        }
        return FALSE;
    }

    static gboolean dispatchWatches(GSource* source, GSourceFunc, gpointer)
    {
        auto* self = reinterpret_cast<Source*>(source);
        // A copy: callbacks may add or end watches, which changes the tags.
        std::vector<std::shared_ptr<RunLoop::Watch>> ready;
        for (auto const& [tag, watch] : *self->tags) {
            if (g_source_query_unix_fd(source, tag))
                ready.push_back(watch);
        }
        // A watch that an earlier callback ended is still passed on; the copy keeps it alive.
        for (auto const& watch : ready)
            self->loop->dispatchWatch(watch);
        return G_SOURCE_CONTINUE;
    }

    static inline GSourceFuncs timerFuncs = { nullptr, nullptr, dispatchTimers, nullptr, nullptr, nullptr };
    static inline GSourceFuncs performFuncs
        = { nullptr, nullptr, dispatchPerform, nullptr, nullptr, nullptr };
    static inline GSourceFuncs watchFuncs
        = { nullptr, checkWatches, dispatchWatches, nullptr, nullptr, nullptr };
};

GLibRunLoopBackend::GLibRunLoopBackend()
    : m_context(g_main_context_ref(g_main_context_default()))
{ }

GLibRunLoopBackend::~GLibRunLoopBackend()
{
    for (auto* source : { m_timerSource, m_performSource, m_watchSource }) {
        if (!source)
            continue;
        // Destroying detaches the source from the context; unref then drops the reference that
        // g_source_new gave.
        g_source_destroy(source);
        g_source_unref(source);
    }
    m_tags.clear();
    g_main_context_unref(m_context);
}

void GLibRunLoopBackend::installOnMainRunLoop()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    RunLoop::main().setBackend(std::make_unique<GLibRunLoopBackend>());
}

void GLibRunLoopBackend::attach(RunLoop& loop)
{
    auto make = [&](GSourceFuncs* funcs) {
        auto* source = g_source_new(funcs, sizeof(Source));
        auto* self = reinterpret_cast<Source*>(source);
        self->loop = &loop;
        self->tags = &m_tags;
        g_source_attach(source, m_context);
        return source;
    };
    m_timerSource = make(&Source::timerFuncs);
    m_performSource = make(&Source::performFuncs);
    m_watchSource = make(&Source::watchFuncs);
}

bool GLibRunLoopBackend::iterate(bool block)
{
    return g_main_context_iteration(m_context, block);
}

void GLibRunLoopBackend::setTimerDeadline(double deadline)
{
    // GLib counts ready times in microseconds, with -1 for never. Rounding up keeps the source
    // from waking early: 2.0000001 seconds becomes 2000001.
    g_source_set_ready_time(m_timerSource, std::isinf(deadline) ? -1 : gint64(std::ceil(deadline * 1e6)));
}

void GLibRunLoopBackend::watchesChanged()
{
    for (auto const& [tag, watch] : m_tags)
        g_source_remove_unix_fd(m_watchSource, tag);
    m_tags.clear();
    auto* loop = reinterpret_cast<Source*>(m_watchSource)->loop;
    for (auto const& watch : loop->watches()) {
        // A hang-up or an error also counts as readable, so that the reader gets to see it.
        auto condition = watch->condition == RunLoop::FileCondition::Readable
            ? GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR)
            : GIOCondition(G_IO_OUT | G_IO_ERR);
        m_tags.emplace_back(g_source_add_unix_fd(m_watchSource, watch->fd, condition), watch);
    }
}

void GLibRunLoopBackend::wakeUp()
{
    // A time of 0 has already passed, so the source is ready at once; the wakeup ends a poll that
    // is blocking.
    g_source_set_ready_time(m_performSource, 0);
    g_main_context_wakeup(m_context);
}

} // namespace GUI
