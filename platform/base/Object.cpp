/*
 * Supplies the root class's record and the default text of an object, and passes that text on to
 * longer descriptions.
 */
#include "Object.h"
#include "DescriptionWriter.h"
#include <cstdio>

namespace Base {

ClassInfo const& Object::staticClassInfo()
{
    static ClassInfo const info { "NSObject", nullptr, nullptr };
    return info;
}

std::string Object::description() const
{
    char address[32];
    std::snprintf(address, sizeof address, "%p", static_cast<void const*>(this));
    std::string text = "<";
    text += className();
    text += ": ";
    text += address;
    text += ">";
    return text;
}

void Object::appendDescription(DescriptionWriter& writer) const
{
    // description() is virtual, so a subclass that overrides only that one still contributes its
    // own text.
    writer.append(description());
}

} // namespace Base
