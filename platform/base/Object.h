#pragma once

#include "ClassInfo.h"
#include <memory>
#include <string>

namespace Base {

class Decoder;
class DescriptionWriter;
class KeyedArchiver;

// The root of every value and record that can be stored in a keyed archive.
// Objects are shared through std::shared_ptr; an object is used from one
// thread at a time. Subclasses name their archived class with QUORVEL_CLASS
// (a ClassInfo names one class and no other) and write themselves through
// encodeWithCoder(); decoding goes through the ClassInfo's decoder, found by
// name in the ClassRegistry. Kinds are tested with objectCast<T>(). Objects do not know their own shared_ptr:
// a decoded archive holds hundreds of thousands of them, and the bytes that would take are better spent
// elsewhere.
class Object {
public:
    virtual ~Object() = default;

    static ClassInfo const& staticClassInfo();
    virtual ClassInfo const& classInfo() const { return staticClassInfo(); }
    std::string_view className() const { return classInfo().name; }

    // The platform's default text: the class name and the object's address.
    virtual std::string description() const;
    // Appends the description to a longer one; containers walk their members
    // through it so that the whole text stays bounded.
    virtual void appendDescription(DescriptionWriter&) const;
    virtual bool isEqual(Object const& other) const { return this == &other; }

    // Writes the object's keys. The platform's own value classes (strings,
    // numbers, data, arrays, dictionaries, dates, time zones) are written by
    // the archiver itself.
    virtual void encodeWithCoder(KeyedArchiver&) const { }

    // Reads the keys of an object its class made empty (ClassInfo's
    // allocate). False when the object cannot be made from them.
    virtual bool initWithCoder(Decoder&) { return true; }
    // Sent to every object made from an interface file once all of them
    // exist and their references are connected.
    virtual void awakeFromNib() { }
    // Connects the object named by an interface file's outlet; false when
    // the object has no outlet of that name or the value does not fit it.
    virtual bool setOutlet(std::string_view /* name */, std::shared_ptr<Object> const&) { return false; }

protected:
    Object() = default;
};

// Shared-pointer cast that answers nothing when the object is not of kind T.
template<typename T> std::shared_ptr<T> objectCast(std::shared_ptr<Object> const& object)
{
    return std::dynamic_pointer_cast<T>(object);
}

} // namespace Base
