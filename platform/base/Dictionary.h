#pragma once

#include "Mutability.h"
#include "Object.h"
#include "String.h"
#include <memory>
#include <string_view>
#include <vector>

// A map from text keys to shared objects, kept in insertion order. Archived
// as {"NS.keys": [...], "NS.objects": [...]} under NSDictionary or
// NSMutableDictionary. Dictionaries here are small (a battery reading has
// about fifteen entries), so lookups scan a flat list; keys are shared
// String objects so that thousands of readings share one copy of each key.
class Dictionary final : public Object {
public:
    struct Entry {
        std::shared_ptr<String> key;
        std::shared_ptr<Object> value;
    };

    static ClassInfo const& staticClassInfo();
    static ClassInfo const& mutableClassInfo();
    ClassInfo const& classInfo() const override
    {
        return m_mutability == Mutability::Mutable ? mutableClassInfo() : staticClassInfo();
    }

    explicit Dictionary(Mutability mutability = Mutability::Mutable)
        : m_mutability(mutability)
    { }
    static std::shared_ptr<Dictionary> create(Mutability mutability = Mutability::Mutable)
    {
        return std::make_shared<Dictionary>(mutability);
    }

    size_t count() const { return m_entries.size(); }
    std::vector<Entry> const& entries() const { return m_entries; }
    auto begin() const { return m_entries.begin(); }
    auto end() const { return m_entries.end(); }

    // The value under the key, or null. find() does not touch reference counts.
    Object* find(std::string_view key) const;
    std::shared_ptr<Object> objectForKey(std::string_view key) const;
    template<typename T> std::shared_ptr<T> objectForKey(std::string_view key) const
    {
        return std::dynamic_pointer_cast<T>(objectForKey(key));
    }

    // Replaces the value of an existing key, else appends; a null value
    // removes the key.
    void setObject(std::shared_ptr<Object> value, std::string_view key);
    void setObject(std::shared_ptr<Object> value, std::shared_ptr<String> key);
    void removeObjectForKey(std::string_view key);
    void reserve(size_t count) { m_entries.reserve(count); }

    std::string description() const override;
    bool isEqual(Object const& other) const override;

private:
    std::vector<Entry> m_entries;
    Mutability m_mutability { Mutability::Mutable };
};
