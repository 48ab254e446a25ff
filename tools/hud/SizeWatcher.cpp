/*
 * Compares sizes before the base call replaces the frame, so a mere move runs no action.
 */
#include "SizeWatcher.h"
#include <platform/base/ClassRegistry.h>

QUORVEL_DEFINE_CLASS(SizeWatcher, "QuorvelSizeWatcher", Allocated)

void SizeWatcher::setFrame(Gfx::Rect const& frame)
{
    bool resized = frame.size != this->frame().size;
    View::setFrame(frame);
    if (resized && m_action)
        m_action();
}
