#pragma once

#include "ClassInfo.h"
#include <span>
#include <string_view>

namespace Base {

// Maps archived class names to the classes this program can make. Only
// registered classes are ever made by the unarchiver and by interface files.
//
// Each library and program keeps one list of the classes that archives and
// interface files may make, in a file of its own (ModelClasses.cpp):
//
//   ClassRegistry::ClassEntry const modelClasses[] = { &Battery::staticClassInfo, ... };
//
// A shared library registers its list as it loads, with a
// ClassListRegistration beside the list; the dynamic loader does that for
// every library a program uses. A program that uses a library only through
// interface files names one of its classes (calls its staticClassInfo()),
// so that the linker keeps the library, as toolkits ask programs to ensure
// the types their interface files name. A program registers its own classes by
// calling ClassRegistry::add() from main(), which a tool that loads the
// program's files calls too. Registration is done before a program starts
// threads, and lookups afterwards, so no locking is needed. One name claimed
// by two classes is a programming error (two classes would claim one stored
// format): the program says which name and aborts. Registering a class again
// does nothing.
class ClassRegistry {
public:
    using ClassEntry = ClassInfo const& (*)();

    static void add(ClassInfo const&);
    static void add(std::span<ClassEntry const>);
    static ClassInfo const* find(std::string_view name);
};

// Registers a shared library's class list when the library is loaded.
struct ClassListRegistration {
    explicit ClassListRegistration(std::span<ClassRegistry::ClassEntry const> classes)
    {
        ClassRegistry::add(classes);
    }
};

} // namespace Base
