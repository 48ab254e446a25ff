#include "Dictionary.h"

ClassInfo const& Dictionary::staticClassInfo()
{
    static ClassInfo const info { "NSDictionary", &Object::staticClassInfo(), nullptr };
    return info;
}

ClassInfo const& Dictionary::mutableClassInfo()
{
    static ClassInfo const info { "NSMutableDictionary", &staticClassInfo(), nullptr };
    return info;
}

Object* Dictionary::find(std::string_view key) const
{
    for (auto const& entry : m_entries) {
        if (entry.key->text() == key)
            return entry.value.get();
    }
    return nullptr;
}

std::shared_ptr<Object> Dictionary::objectForKey(std::string_view key) const
{
    for (auto const& entry : m_entries) {
        if (entry.key->text() == key)
            return entry.value;
    }
    return nullptr;
}

void Dictionary::setObject(std::shared_ptr<Object> value, std::string_view key)
{
    for (auto& entry : m_entries) {
        if (entry.key->text() == key) {
            if (value)
                entry.value = std::move(value);
            else
                removeObjectForKey(key);
            return;
        }
    }
    if (value)
        m_entries.push_back({ String::create(std::string(key)), std::move(value) });
}

void Dictionary::setObject(std::shared_ptr<Object> value, std::shared_ptr<String> key)
{
    if (!key)
        return;
    for (auto& entry : m_entries) {
        if (entry.key->text() == key->text()) {
            if (value)
                entry.value = std::move(value);
            else
                removeObjectForKey(key->text());
            return;
        }
    }
    if (value)
        m_entries.push_back({ std::move(key), std::move(value) });
}

void Dictionary::removeObjectForKey(std::string_view key)
{
    std::erase_if(m_entries, [&](Entry const& entry) { return entry.key->text() == key; });
}

std::string Dictionary::description() const
{
    std::string text = "{";
    for (auto const& entry : m_entries) {
        text += "\n    ";
        text += entry.key->text();
        text += " = ";
        text += entry.value->description();
        text += ";";
    }
    text += m_entries.empty() ? "}" : "\n}";
    return text;
}

bool Dictionary::isEqual(Object const& other) const
{
    auto const* dictionary = dynamic_cast<Dictionary const*>(&other);
    if (!dictionary || dictionary->m_entries.size() != m_entries.size())
        return false;
    for (auto const& entry : m_entries) {
        auto* value = dictionary->find(entry.key->text());
        if (!value || !entry.value->isEqual(*value))
            return false;
    }
    return true;
}
