/*
 * Keeps a list of registrations and, on a post, calls those whose name and object filters match,
 * on the calling thread. The mutex guards only the list: post() copies the matches out under it,
 * then looks each one up again just before calling it. The shared pointer to a callback keeps it
 * alive during its call and also serves as the registration's identity.
 */
#include "NotificationCenter.h"

namespace Base {

NotificationCenter& NotificationCenter::defaultCenter()
{
    static NotificationCenter center;
    return center;
}

NotificationCenter& NotificationCenter::workspaceCenter()
{
    static NotificationCenter center;
    return center;
}

void NotificationCenter::addObserver(
    void const* observer, std::string name, void const* object, Callback callback)
{
    std::lock_guard lock(m_mutex);
    // Registrations are not merged, so an observer added twice for the same name is called twice
    // per post.
    m_registrations.push_back(
        { observer, std::move(name), object, std::make_shared<Callback>(std::move(callback)) });
}

void NotificationCenter::removeObserver(void const* observer)
{
    std::lock_guard lock(m_mutex);
    std::erase_if(
        m_registrations, [&](auto const& registration) { return registration.observer == observer; });
}

void NotificationCenter::removeObserver(void const* observer, std::string_view name)
{
    std::lock_guard lock(m_mutex);
    // The name is compared exactly; an empty one removes only the registrations made for every
    // name.
    std::erase_if(m_registrations, [&](auto const& registration) {
        return registration.observer == observer && registration.name == name;
    });
}

void NotificationCenter::post(Notification const& notification)
{
    // Callbacks run outside the lock so that they may register, remove or
    // post themselves; an observer removed by an earlier callback of this
    // same post is not called.
    std::vector<std::pair<void const*, std::shared_ptr<Callback>>> matching;
    {
        std::lock_guard lock(m_mutex);
        for (auto const& registration : m_registrations) {
            if ((registration.name.empty() || registration.name == notification.name)
                && (!registration.object || registration.object == notification.object))
                matching.emplace_back(registration.observer, registration.callback);
        }
    }
    // The list of matches is fixed by now, so an observer added by a callback first hears the next
    // post.
    for (auto const& [observer, callback] : matching) {
        bool stillRegistered = false;
        {
            std::lock_guard lock(m_mutex);
            for (auto const& registration : m_registrations) {
                // Compares the callback, not the observer, so one that was removed and added again
                // meanwhile is not called through its old registration.
                if (registration.callback == callback) {
                    stillRegistered = true;
                    break;
                }
            }
        }
        if (stillRegistered)
            (*callback)(notification);
    }
}

void NotificationCenter::post(std::string name, void const* object, std::shared_ptr<Object> userInfo)
{
    post(Notification { std::move(name), object, std::move(userInfo) });
}

} // namespace Base
