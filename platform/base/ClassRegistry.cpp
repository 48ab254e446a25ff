/*
 * Keeps one process-wide table from archived class name to ClassInfo, which both forms of add()
 * fill and find() reads.
 */
#include "ClassRegistry.h"
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unordered_map>

namespace Base {

namespace {

std::unordered_map<std::string_view, ClassInfo const*>& classes()
{
    // Built at the first call, so a library that registers its list while loading finds the table
    // ready. The keys are views of each info's own name.
    static std::unordered_map<std::string_view, ClassInfo const*> map;
    return map;
}

} // namespace

void ClassRegistry::add(ClassInfo const& info)
{
    auto [it, added] = classes().try_emplace(info.name, &info);
    if (added || it->second == &info)
        return;
    std::fprintf(stderr, "ClassRegistry: the class name \"%.*s\" is registered twice\n",
        int(info.name.size()), info.name.data());
    std::abort();
}

void ClassRegistry::add(std::span<ClassEntry const> list)
{
    for (auto const& classInfo : list)
        add(classInfo());
}

ClassInfo const* ClassRegistry::find(std::string_view name)
{
    auto& map = classes();
    auto it = map.find(name);
    return it == map.end() ? nullptr : it->second;
}

} // namespace Base
