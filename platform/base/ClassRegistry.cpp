#include "ClassRegistry.h"
#include <string>
#include <unordered_map>

namespace {

std::unordered_map<std::string_view, ClassInfo const*>& classes()
{
    static std::unordered_map<std::string_view, ClassInfo const*> map;
    return map;
}

} // namespace

void ClassRegistry::add(ClassInfo const& info)
{
    classes()[info.name] = &info;
}

ClassInfo const* ClassRegistry::find(std::string_view name)
{
    auto& map = classes();
    auto it = map.find(name);
    return it == map.end() ? nullptr : it->second;
}
