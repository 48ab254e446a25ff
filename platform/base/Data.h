/*
 * Keeps bytes in a vector of its own; both factories copy what they are given, text by way of the
 * byte one, so the caller's memory need not outlive the call.
 */
#pragma once

#include "Mutability.h"
#include "Object.h"
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace Base {

// A shared byte buffer. Archived inline as property-list data.
class Data final : public Object {
    QUORVEL_CLASS_WITH_MUTABLE_FORM(Data, Object)

public:
    explicit Data(std::vector<uint8_t> bytes = {}, Mutability mutability = Mutability::Immutable)
        : m_bytes(std::move(bytes))
        , m_mutability(mutability)
    { }
    static std::shared_ptr<Data> create(std::span<uint8_t const> bytes)
    {
        return std::make_shared<Data>(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    }
    static std::shared_ptr<Data> fromString(std::string_view text)
    {
        // The length comes from the view, so zero bytes within the text are kept.
        return create({ reinterpret_cast<uint8_t const*>(text.data()), text.size() });
    }

    // A view into the vector, not a copy: growing it through mutableBytes() can move the storage
    // and leave the span dangling.
    std::span<uint8_t const> bytes() const { return m_bytes; }
    size_t length() const { return m_bytes.size(); }
    std::vector<uint8_t>& mutableBytes() { return m_bytes; }

    std::string description() const override;
    bool isEqual(Object const& other) const override;

private:
    std::vector<uint8_t> m_bytes;
    Mutability m_mutability { Mutability::Immutable };
};

} // namespace Base
