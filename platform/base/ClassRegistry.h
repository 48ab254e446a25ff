#pragma once

#include "ClassInfo.h"
#include <string_view>

namespace Base {

// Maps archived class names to the classes this program can make. Only
// registered classes are ever instantiated by the unarchiver. Registration
// happens during static initialisation (QUORVEL_REGISTER_CLASS) and lookups
// afterwards, so no locking is needed. A name registered twice is a
// programming error (two classes would claim one stored format): the program
// says which name and aborts, at start-up.
class ClassRegistry {
public:
    static void add(ClassInfo const&);
    static ClassInfo const* find(std::string_view name);
};

// A static object of this type in a class's source file registers the class.
struct ClassRegistration {
    explicit ClassRegistration(ClassInfo const& info) { ClassRegistry::add(info); }
};

#define QUORVEL_CONCATENATE_INNER(a, b) a##b
#define QUORVEL_CONCATENATE(a, b) QUORVEL_CONCATENATE_INNER(a, b)

// Registers a class in one line at namespace scope of its source file:
// QUORVEL_REGISTER_CLASS(BatteryEvent);
#define QUORVEL_REGISTER_CLASS(ClassName)                                                                    \
    static ClassRegistration const QUORVEL_CONCATENATE(classRegistration, __LINE__)                          \
    {                                                                                                        \
        ClassName::staticClassInfo()                                                                         \
    }

} // namespace Base
