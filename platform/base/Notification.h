#pragma once

#include "Object.h"
#include <memory>
#include <string>

namespace Base {

// What an observer receives: the notification's name, the object that posted
// it (compared by identity, never dereferenced by the centre) and optional
// user information.
struct Notification {
    std::string name;
    void const* object { nullptr };
    std::shared_ptr<Object> userInfo;
};

} // namespace Base
