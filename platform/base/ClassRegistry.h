#pragma once

#include "ClassInfo.h"
#include <string_view>

// Maps archived class names to the classes this program can make. Only
// registered classes are ever instantiated by the unarchiver. Registration
// happens during static initialisation (see ClassRegistration) and lookups
// afterwards, so no locking is needed.
class ClassRegistry {
public:
    static void add(ClassInfo const&);
    static ClassInfo const* find(std::string_view name);
};

// A static object of this type in a class's source file registers the class.
struct ClassRegistration {
    explicit ClassRegistration(ClassInfo const& info) { ClassRegistry::add(info); }
};
