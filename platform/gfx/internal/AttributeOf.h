#pragma once

#include <libxml/tree.h>
#include <optional>
#include <string>

namespace Gfx {

// The value of an element's attribute, as libxml2 reads it; nothing when
// the element has no such attribute.
inline std::optional<std::string> attributeOf(xmlNode* node, char const* name)
{
    xmlChar* value = xmlGetProp(node, reinterpret_cast<xmlChar const*>(name));
    if (!value)
        return std::nullopt;
    std::string text(reinterpret_cast<char const*>(value));
    xmlFree(value);
    return text;
}

} // namespace Gfx
