/*
 * Keeps shared pointers in a vector, in order and with duplicates. The list owns the vector but
 * shares the objects, so a change to a member shows in every list holding it. Reading methods hand
 * out references or iterators into the vector, not copies.
 */
#pragma once

#include "Mutability.h"
#include "Object.h"
#include <memory>
#include <vector>

namespace Base {

// An ordered list of shared objects. Archived as {"NS.objects": [...]} under
// NSArray or NSMutableArray. Members are never null: "nothing" has no place
// in a list.
class Array final : public Object {
    QUORVEL_CLASS_WITH_MUTABLE_FORM(Array, Object)

public:
    explicit Array(
        std::vector<std::shared_ptr<Object>> objects = {}, Mutability mutability = Mutability::Mutable);
    static std::shared_ptr<Array> create(
        std::vector<std::shared_ptr<Object>> objects = {}, Mutability mutability = Mutability::Mutable)
    {
        return std::make_shared<Array>(std::move(objects), mutability);
    }

    size_t count() const { return m_objects.size(); }
    bool isEmpty() const { return m_objects.empty(); }
    // The index is not checked and must be below count(). The reference lasts only until the list
    // is next changed.
    std::shared_ptr<Object> const& objectAtIndex(size_t index) const { return m_objects[index]; }
    std::vector<std::shared_ptr<Object>> const& objects() const { return m_objects; }
    auto begin() const { return m_objects.begin(); }
    auto end() const { return m_objects.end(); }

    void addObject(std::shared_ptr<Object>);
    void insertObject(std::shared_ptr<Object>, size_t index);
    void removeObjectAtIndex(size_t index);
    void removeAllObjects() { m_objects.clear(); }
    void reserve(size_t count) { m_objects.reserve(count); }

    std::string description() const override;
    void appendDescription(DescriptionWriter&) const override;
    bool isEqual(Object const& other) const override;

private:
    std::vector<std::shared_ptr<Object>> m_objects;
    // Set at construction and left out of isEqual, so lists differing only in this are equal.
    Mutability m_mutability { Mutability::Mutable };
};

} // namespace Base
