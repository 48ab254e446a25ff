#pragma once

#include "Notification.h"
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace Base {

// Delivers notifications synchronously, on the posting thread, to every
// observer registered for the name (or for all names) and for the posting
// object (or for any object), in the order they registered. Observers are
// identified by an opaque pointer, usually `this`; removeObserver drops all
// of its registrations and must be called before the observer dies.
// Registration and posting may happen on several threads.
class NotificationCenter {
public:
    using Callback = std::function<void(Notification const&)>;

    // The centre of the model's own notifications.
    static NotificationCenter& defaultCenter();
    // The centre of the machine's sleep, wake and power-off notifications,
    // posted on the main thread.
    static NotificationCenter& workspaceCenter();

    // An empty name observes every name; a null object observes every object.
    void addObserver(void const* observer, std::string name, void const* object, Callback);
    void removeObserver(void const* observer);
    void removeObserver(void const* observer, std::string_view name);
    void post(Notification const&);
    void post(std::string name, void const* object, std::shared_ptr<Object> userInfo = nullptr);

private:
    struct Registration {
        void const* observer { nullptr };
        std::string name;
        void const* object { nullptr };
        std::shared_ptr<Callback> callback;
    };

    std::mutex m_mutex;
    std::vector<Registration> m_registrations;
};

} // namespace Base
