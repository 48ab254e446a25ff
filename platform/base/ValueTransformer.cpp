/*
 * Keeps a process-wide table of transformers by name, with lookup, replacement and removal under
 * one mutex.
 */
#include "ValueTransformer.h"
#include <map>
#include <mutex>

namespace Base {

namespace {

std::mutex registryMutex;

// Callers hold registryMutex while they use the returned reference.
std::map<std::string, std::shared_ptr<ValueTransformer>>& registry()
{
    static std::map<std::string, std::shared_ptr<ValueTransformer>> transformers;
    return transformers;
}

} // namespace

std::shared_ptr<ValueTransformer> ValueTransformer::valueTransformerForName(std::string const& name)
{
    std::lock_guard lock(registryMutex);
    auto it = registry().find(name);
    // Returns a shared handle, so the transformer outlives its removal from the table while a
    // caller holds it.
    return it == registry().end() ? nullptr : it->second;
}

void ValueTransformer::setValueTransformer(
    std::shared_ptr<ValueTransformer> transformer, std::string const& name)
{
    std::lock_guard lock(registryMutex);
    if (transformer)
        registry()[name] = std::move(transformer);
    else
        registry().erase(name);
}

} // namespace Base
