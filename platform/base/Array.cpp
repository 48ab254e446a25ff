/*
 * Edits, prints and compares a list of shared objects. The constructor and both inserting methods
 * drop null pointers, so appendDescription and isEqual can dereference members unchecked. Nested
 * members print into the same writer that description() sets up.
 */
#include "Array.h"
#include "DescriptionWriter.h"
#include <algorithm>

namespace Base {

QUORVEL_DEFINE_CLASS_WITH_MUTABLE_FORM(Array, "NSArray", "NSMutableArray")

Array::Array(std::vector<std::shared_ptr<Object>> objects, Mutability mutability)
    : m_objects(std::move(objects))
    , m_mutability(mutability)
{
    std::erase(m_objects, nullptr);
}

void Array::addObject(std::shared_ptr<Object> object)
{
    if (object)
        m_objects.push_back(std::move(object));
}

void Array::insertObject(std::shared_ptr<Object> object, size_t index)
{
    // An index past the end is clamped to the count: index 9 in a list of 2 inserts at 2, as an
    // append.
    if (object)
        m_objects.insert(
            m_objects.begin() + std::ptrdiff_t(std::min(index, m_objects.size())), std::move(object));
}

void Array::removeObjectAtIndex(size_t index)
{
    if (index < m_objects.size())
        m_objects.erase(m_objects.begin() + std::ptrdiff_t(index));
}

std::string Array::description() const
{
    DescriptionWriter writer;
    appendDescription(writer);
    return writer.take();
}

void Array::appendDescription(DescriptionWriter& writer) const
{
    writer.append("(");
    // A full writer ends the loop early, so the remaining members are not visited.
    for (size_t i = 0; i < m_objects.size() && !writer.isFull(); ++i) {
        writer.append(i ? ",\n    " : "\n    ");
        m_objects[i]->appendDescription(writer);
    }
    writer.append(m_objects.empty() ? ")" : "\n)");
}

bool Array::isEqual(Object const& other) const
{
    if (this == &other)
        return true;
    auto const* array = dynamic_cast<Array const*>(&other);
    if (!array || array->m_objects.size() != m_objects.size())
        return false;
    for (size_t i = 0; i < m_objects.size(); ++i) {
        // Indexing the other list is in range because the sizes matched above; order matters.
        if (!m_objects[i]->isEqual(*array->m_objects[i]))
            return false;
    }
    return true;
}

} // namespace Base
