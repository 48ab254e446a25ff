#pragma once

#include "Mutability.h"
#include "Object.h"
#include "String.h"
#include <cassert>
#include <cstddef>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace Base {

class KeyedUnarchiver;

// A map from text keys to shared objects, kept in insertion order. Archived
// as {"NS.keys": [...], "NS.objects": [...]} under NSDictionary or
// NSMutableDictionary. Dictionaries here are mostly small (a battery reading
// has about fifteen entries), so lookups scan a flat list; a key list of
// more than indexedCount keys, which only an odd file gives, keeps an index
// of them as well, so that a lookup never costs the dictionary's size.
//
// Keys and values are kept apart: the values in the dictionary's own vector,
// the keys (shared String objects) in a key list. The dictionaries that the
// unarchiver makes from one archive with the same keys share one immutable
// key list, so ten thousand readings keep their fifteen keys once; a
// dictionary copies a shared list before it first changes its keys. A
// dictionary built with setObject() owns its list.
class Dictionary final : public Object {
    QUORVEL_CLASS_WITH_MUTABLE_FORM(Dictionary, Object)

    friend class KeyedUnarchiver;
    struct SharedKeysTag { };

public:
    static constexpr size_t indexedCount = 32;

    // The keys of a dictionary in order, with an index of them when there
    // are more than indexedCount. Whoever changes a list calls reindex().
    class KeyList : public std::vector<std::shared_ptr<String>> {
    public:
        KeyList() = default;
        KeyList(KeyList const& other)
            : vector(other)
        {
            reindex();
        }
        KeyList& operator=(KeyList const&) = delete;

        // The position of the first of the first `count` keys with the text.
        size_t find(std::string_view key, size_t count) const;
        void reindex();
        // After a key was added at the end.
        void indexLast();

    private:
        struct TextHash {
            using is_transparent = void;
            size_t operator()(std::string_view text) const { return std::hash<std::string_view> {}(text); }
        };
        using Index = std::unordered_map<std::string, size_t, TextHash, std::equal_to<>>;
        std::unique_ptr<Index> m_index;
    };

    // Where one key text was found in the last dictionary it was looked up
    // in, for find(key, probe). Dictionaries decoded from one archive share
    // their key list, and readings built alike hold the same key objects in
    // the same places, so over a run of them a probe answers with a
    // comparison instead of a search. A probe serves one key text, always the
    // same; it keeps the list and the key it saw last alive, so that their
    // addresses cannot come back for others.
    class Probe {
    public:
        Probe() = default;

    private:
        friend class Dictionary;
        std::shared_ptr<KeyList const> m_list; // A shared list, which no one changes.
        std::shared_ptr<String> m_key;
        size_t m_index { notFound };
    };

    // One entry, seen in place: valid while the dictionary is not changed.
    // Copy the key or the value to keep it; an entry has no address of its own.
    struct Entry {
        std::shared_ptr<String> const& key;
        std::shared_ptr<Object> const& value;

        Entry const* operator&() const = delete;
    };

    class Iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = Entry;
        using difference_type = std::ptrdiff_t;
        using reference = Entry;

        Iterator() = default;
        Entry operator*() const { return { *m_key, *m_value }; }
        Iterator& operator++()
        {
            ++m_key;
            ++m_value;
            return *this;
        }
        Iterator operator++(int)
        {
            auto old = *this;
            ++*this;
            return old;
        }
        bool operator==(Iterator const& other) const { return m_value == other.m_value; }

    private:
        friend class Dictionary;
        Iterator(std::shared_ptr<String> const* key, std::shared_ptr<Object> const* value)
            : m_key(key)
            , m_value(value)
        { }

        std::shared_ptr<String> const* m_key { nullptr };
        std::shared_ptr<Object> const* m_value { nullptr };
    };

    explicit Dictionary(Mutability mutability = Mutability::Mutable)
        : m_mutability(mutability)
    { }
    // For the unarchiver: a dictionary sharing `keys`, which are distinct,
    // not null and as many as the values, none of which is null.
    Dictionary(SharedKeysTag, std::shared_ptr<KeyList const> keys,
        std::vector<std::shared_ptr<Object>> values, Mutability mutability)
        : m_keys(std::move(keys))
        , m_values(std::move(values))
        , m_mutability(mutability)
        , m_sharesKeys(true)
    { }
    Dictionary(Dictionary const&);
    Dictionary& operator=(Dictionary const&) = delete;
    static std::shared_ptr<Dictionary> create(Mutability mutability = Mutability::Mutable)
    {
        return std::make_shared<Dictionary>(mutability);
    }

    size_t count() const { return m_values.size(); }
    Iterator begin() const { return { m_keys ? m_keys->data() : nullptr, m_values.data() }; }
    Iterator end() const
    {
        return { m_keys ? m_keys->data() + m_values.size() : nullptr, m_values.data() + m_values.size() };
    }

    // The value under the key, or null. find() does not touch reference counts.
    Object* find(std::string_view key) const;
    // The same, faster for a run of dictionaries with the same keys.
    Object* find(std::string_view key, Probe& probe) const
    {
        // A shared list holds as many keys as the dictionary has values, and
        // no one changes it: the place found once in it holds for every
        // dictionary sharing it, and so does the absence of a key.
        if (m_keys == probe.m_list && probe.m_list && m_sharesKeys)
            return probe.m_index == notFound ? nullptr : m_values[probe.m_index].get();
        // Keys are distinct, so the key object itself in its old place is
        // the place a search would find.
        if (probe.m_index < m_values.size() && (*m_keys)[probe.m_index] == probe.m_key) {
            assert(probe.m_key->text() == key);
            return m_values[probe.m_index].get();
        }
        return findAndRemember(key, probe);
    }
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
    void reserve(size_t count);

    std::string description() const override;
    void appendDescription(DescriptionWriter&) const override;
    bool isEqual(Object const& other) const override;

private:
    static constexpr size_t notFound = size_t(-1);
    size_t indexOf(std::string_view key) const;
    Object* findAndRemember(std::string_view key, Probe&) const;
    // The key list, made the dictionary's own first.
    KeyList& ownKeys();
    void append(std::shared_ptr<String> key, std::shared_ptr<Object> value);
    void removeAt(size_t index);

    std::shared_ptr<KeyList const> m_keys;
    std::vector<std::shared_ptr<Object>> m_values;
    Mutability m_mutability { Mutability::Mutable };
    bool m_sharesKeys { false };
};

} // namespace Base
