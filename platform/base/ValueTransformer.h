#pragma once

#include "Object.h"
#include <functional>
#include <memory>
#include <string>

namespace Base {

// Turns one value into another for display, registered under a name that
// the model looks up (the application registers its transformers at start).
// The registry may be used from any thread; a transformer itself must be
// safe to call from the threads that use it.
class ValueTransformer {
public:
    virtual ~ValueTransformer() = default;
    virtual std::shared_ptr<Object> transformedValue(std::shared_ptr<Object> const&) const = 0;

    static std::shared_ptr<ValueTransformer> valueTransformerForName(std::string const& name);
    // A null transformer removes the name.
    static void setValueTransformer(std::shared_ptr<ValueTransformer>, std::string const& name);
};

// A transformer made from a function.
class FunctionValueTransformer final : public ValueTransformer {
public:
    using Function = std::function<std::shared_ptr<Object>(std::shared_ptr<Object> const&)>;
    explicit FunctionValueTransformer(Function function)
        : m_function(std::move(function))
    { }
    std::shared_ptr<Object> transformedValue(std::shared_ptr<Object> const& value) const override
    {
        return m_function ? m_function(value) : nullptr;
    }

private:
    Function m_function;
};

} // namespace Base
