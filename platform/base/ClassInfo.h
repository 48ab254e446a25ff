#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

namespace Base {

class Object;
class KeyedUnarchiver;

// Describes one archivable class: its archived name, its superclass (for the
// "$classes" chain written into archives) and how an archive makes an
// instance. ClassInfo objects are static and immortal; the registry only
// ever points at them. Kinds are tested with dynamic_cast (objectCast<T>);
// a ClassInfo only says what a class is called in archives.
//
// Every class declares its information with QUORVEL_CLASS in its header and
// defines it with QUORVEL_DEFINE_CLASS in its source, which says how it is
// made (see Making). Classes that archives may make are listed in their
// library's or program's class list (ClassRegistry.h).
struct ClassInfo {
    using Decoder = std::shared_ptr<Object> (*)(KeyedUnarchiver&);
    using Allocator = std::shared_ptr<Object> (*)();

    // How an archive makes an object of the class.
    enum class Making : uint8_t {
        // Never by its class: the platform's own values (strings, numbers,
        // data, dates, arrays, dictionaries, time zones), which the
        // unarchiver makes itself, and classes that are not archived.
        Never,
        // Whole, by a constructor that reads the keys from the unarchiver:
        // values and records.
        Decoded,
        // Empty first (default constructor), then Object::initWithCoder():
        // objects of graphs that refer back to themselves (views and their
        // superviews, windows and their delegates), so that references to
        // them resolve while they decode.
        Allocated,
    };

    std::string_view name;
    ClassInfo const* superclass { nullptr };
    Decoder decode { nullptr };
    Allocator allocate { nullptr };

    bool isDecodable() const { return decode || allocate; }

    template<typename T, Making making>
    static ClassInfo describe(std::string_view name, ClassInfo const* superclass)
    {
        ClassInfo info { name, superclass };
        // A class whose decoding may fail or answer a shared value decodes
        // through its own static decode().
        if constexpr (making == Making::Decoded && requires { &T::decode; })
            info.decode = &T::decode;
        else if constexpr (making == Making::Decoded)
            info.decode = &decodeWhole<T>;
        if constexpr (making == Making::Allocated)
            info.allocate = &makeEmpty<T>;
        return info;
    }

private:
    // Hidden: a library that defines a class exports the class, not these.
    template<typename T>
    [[gnu::visibility("hidden")]] static std::shared_ptr<Object> decodeWhole(KeyedUnarchiver& coder)
    {
        return std::make_shared<T>(coder);
    }
    template<typename T> [[gnu::visibility("hidden")]] static std::shared_ptr<Object> makeEmpty()
    {
        return std::make_shared<T>();
    }
};

} // namespace Base

// First in the body of a class derived from Base::Object: the class's
// information, and Superclass, the class it derives from. Leaves the class's
// members private, as they are at the top of a class.
#define QUORVEL_CLASS(ClassName, SuperclassName)                                                             \
public:                                                                                                      \
    using Superclass = SuperclassName;                                                                       \
    static ::Base::ClassInfo const& staticClassInfo();                                                       \
    ::Base::ClassInfo const& classInfo() const override                                                      \
    {                                                                                                        \
        return staticClassInfo();                                                                            \
    }                                                                                                        \
                                                                                                             \
private:
// In the class's source file: its archived name and how archives make it,
// one of Never, Decoded or Allocated (see ClassInfo::Making).
//   QUORVEL_DEFINE_CLASS(BatteryEvent, "BatteryEvent", Decoded)
#define QUORVEL_DEFINE_CLASS(ClassName, archivedName, making)                                                \
    ::Base::ClassInfo const& ClassName::staticClassInfo()                                                    \
    {                                                                                                        \
        static ::Base::ClassInfo const info                                                                  \
            = ::Base::ClassInfo::describe<ClassName, ::Base::ClassInfo::Making::making>(                     \
                archivedName, &Superclass::staticClassInfo());                                               \
        return info;                                                                                         \
    }

// The platform's collections and values come in an immutable and a mutable
// form that archives name apart ("NSArray", "NSMutableArray"); the object's
// m_mutability says which it is. The unarchiver makes both itself.
#define QUORVEL_CLASS_WITH_MUTABLE_FORM(ClassName, SuperclassName)                                           \
public:                                                                                                      \
    using Superclass = SuperclassName;                                                                       \
    static ::Base::ClassInfo const& staticClassInfo();                                                       \
    static ::Base::ClassInfo const& mutableClassInfo();                                                      \
    ::Base::ClassInfo const& classInfo() const override                                                      \
    {                                                                                                        \
        return m_mutability == ::Base::Mutability::Mutable ? mutableClassInfo() : staticClassInfo();         \
    }                                                                                                        \
                                                                                                             \
private:
#define QUORVEL_DEFINE_CLASS_WITH_MUTABLE_FORM(ClassName, archivedName, mutableArchivedName)                 \
    QUORVEL_DEFINE_CLASS(ClassName, archivedName, Never)                                                     \
    ::Base::ClassInfo const& ClassName::mutableClassInfo()                                                   \
    {                                                                                                        \
        static ::Base::ClassInfo const info { mutableArchivedName, &staticClassInfo() };                     \
        return info;                                                                                         \
    }
