/*
 * Looks up, changes, prints and compares a map held as two parallel lists, where the key at a
 * position belongs to the value at the same position. Lookups go through indexOf(), which scans
 * the keys or asks their index; changes to the keys go through ownKeys(), which first gives the
 * dictionary a list no other one sees. Adding or removing an entry changes both lists and brings
 * the index up to date.
 */
#include "Dictionary.h"
#include "DescriptionWriter.h"

namespace Base {

QUORVEL_DEFINE_CLASS_WITH_MUTABLE_FORM(Dictionary, "NSDictionary", "NSMutableDictionary")

Dictionary::Dictionary(Dictionary const& other)
    : Object(other)
    , m_values(other.m_values)
    , m_mutability(other.m_mutability)
    , m_sharesKeys(other.m_sharesKeys)
{
    // A list the other dictionary owns may change under it; only a shared one
    // can be shared again.
    if (other.m_sharesKeys || !other.m_keys)
        m_keys = other.m_keys;
    else
        m_keys = std::make_shared<KeyList>(*other.m_keys);
}

size_t Dictionary::KeyList::find(std::string_view key, size_t count) const
{
    if (m_index) {
        auto found = m_index->find(key);
        // A position at or past count is treated as absent, to match the scan below, which stops
        // there.
        return found == m_index->end() || found->second >= count ? notFound : found->second;
    }
    auto const* keys = data();
    for (size_t i = 0; i < count && i < size(); ++i) {
        if (keys[i]->text() == key)
            return i;
    }
    return notFound;
}

void Dictionary::KeyList::reindex()
{
    // Few enough keys to scan: removing one of 33 leaves 32 and drops the index.
    if (size() <= indexedCount) {
        m_index.reset();
        return;
    }
    m_index = std::make_unique<Index>();
    m_index->reserve(size());
    // The first of keys with equal text wins, as in the scan.
    for (size_t i = 0; i < size(); ++i)
        m_index->emplace((*this)[i]->text(), i);
}

void Dictionary::KeyList::indexLast()
{
    // The 33rd key builds the index over the whole list; later ones add only themselves.
    if (m_index)
        m_index->emplace(back()->text(), size() - 1);
    else if (size() > indexedCount)
        reindex();
}

size_t Dictionary::indexOf(std::string_view key) const
{
    return m_keys ? m_keys->find(key, m_values.size()) : notFound;
}

Dictionary::KeyList& Dictionary::ownKeys()
{
    if (!m_keys) {
        m_keys = std::make_shared<KeyList>();
    } else if (m_sharesKeys) {
        // Copies the pointers, not the strings, and builds a new index; the other dictionaries
        // keep the old list.
        m_keys = std::make_shared<KeyList>(*m_keys);
        m_sharesKeys = false;
    }
    // Made here as a mutable list, and no other dictionary sees it.
    return const_cast<KeyList&>(*m_keys);
}

void Dictionary::append(std::shared_ptr<String> key, std::shared_ptr<Object> value)
{
    auto& keys = ownKeys();
    keys.push_back(std::move(key));
    keys.indexLast();
    m_values.push_back(std::move(value));
}

void Dictionary::removeAt(size_t index)
{
    auto& keys = ownKeys();
    keys.erase(keys.begin() + std::ptrdiff_t(index));
    m_values.erase(m_values.begin() + std::ptrdiff_t(index));
    // Positions after the removed one have moved.
    keys.reindex();
}

void Dictionary::reserve(size_t count)
{
    m_values.reserve(count);
    // Reserving in a shared list would force a copy of it, even if no key is then added.
    if (!m_sharesKeys)
        ownKeys().reserve(count);
}

Object* Dictionary::find(std::string_view key) const
{
    auto index = indexOf(key);
    return index == notFound ? nullptr : m_values[index].get();
}

Object* Dictionary::findAndRemember(std::string_view key, Probe& probe) const
{
    auto index = indexOf(key);
    // Only a shared list is remembered, since an own list can change and make the place found in
    // it stale. Comparing before assigning spares the reference counts when nothing has changed.
    if (m_sharesKeys) {
        if (probe.m_list != m_keys)
            probe.m_list = m_keys;
    } else {
        probe.m_list.reset();
    }
    if (index == notFound)
        probe.m_key.reset();
    else if (probe.m_key != (*m_keys)[index])
        probe.m_key = (*m_keys)[index];
    // For a missing key this is notFound, larger than any position, so the probe's key check fails
    // and only a shared list can answer for the absence.
    probe.m_index = index;
    return index == notFound ? nullptr : m_values[index].get();
}

std::shared_ptr<Object> Dictionary::objectForKey(std::string_view key) const
{
    auto index = indexOf(key);
    return index == notFound ? nullptr : m_values[index];
}

void Dictionary::setObject(std::shared_ptr<Object> value, std::string_view key)
{
    if (auto index = indexOf(key); index != notFound) {
        if (value)
            m_values[index] = std::move(value);
        else
            removeAt(index);
        return;
    }
    if (value)
        append(String::create(std::string(key)), std::move(value));
}

void Dictionary::setObject(std::shared_ptr<Object> value, std::shared_ptr<String> key)
{
    if (!key)
        return;
    // An existing entry keeps its old key object and its position; the given key is not stored.
    if (auto index = indexOf(key->text()); index != notFound) {
        if (value)
            m_values[index] = std::move(value);
        else
            removeAt(index);
        return;
    }
    if (value)
        append(std::move(key), std::move(value));
}

void Dictionary::removeObjectForKey(std::string_view key)
{
    if (auto index = indexOf(key); index != notFound)
        removeAt(index);
}

std::string Dictionary::description() const
{
    DescriptionWriter writer;
    appendDescription(writer);
    return writer.take();
}

void Dictionary::appendDescription(DescriptionWriter& writer) const
{
    writer.append("{");
    for (auto const& entry : *this) {
        if (writer.isFull())
            break;
        writer.append("\n    ");
        writer.append(entry.key->text());
        writer.append(" = ");
        entry.value->appendDescription(writer);
        writer.append(";");
    }
    writer.append(m_values.empty() ? "}" : "\n}");
}

bool Dictionary::isEqual(Object const& other) const
{
    if (this == &other)
        return true;
    auto const* dictionary = dynamic_cast<Dictionary const*>(&other);
    if (!dictionary || dictionary->count() != count())
        return false;
    // Counts match and keys are distinct, so looking up one side's keys in the other is enough.
    // Order does not matter: a = 1, b = 2 equals b = 2, a = 1.
    for (auto const& entry : *this) {
        auto* value = dictionary->find(entry.key->text());
        if (!value || !entry.value->isEqual(*value))
            return false;
    }
    return true;
}

} // namespace Base
