#pragma once

#include <cstdint>
#include <optional>
#include <platform/base/archive/BinaryPropertyListReader.h>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

// Writes a keyed archive as an indented tree, straight from the property
// list and without decoding any class: "$top" is walked from its UIDs into
// "$objects", each archived object shown by its class name and UID with its
// keys below, dictionaries ("NS.keys" with "NS.objects") as their entries
// and lists ("NS.objects") as numbered members. Scalars are written as they
// are stored. Every container is shown once; a later reference to it says
// so, and a reference back into an object being shown is marked as a cycle,
// so that the output stays in proportion to the file whatever it holds.
// Nesting stops at maxDepth, and the tree says it was cut. The same holds for every path through the
// tree, a UID stored in "$objects" that names another included, and what an
// archived object is (its class, its kind of entries) is worked out once
// however many UIDs name it.
class ArchiveDumper {
public:
    static constexpr size_t maxDepth = 200;

    struct Tree {
        std::string text;
        // Whether something nested deeper than maxDepth was left out.
        bool cutAtMaxDepth { false };
    };
    // Nothing when the bytes are not a keyed archive.
    static std::optional<Tree> dump(std::span<uint8_t const> bytes);

private:
    using Reader = Base::BinaryPropertyListReader;
    using Ref = Reader::Ref;

    ArchiveDumper(Reader reader, Reader::RefList objects)
        : m_reader(reader)
        , m_objects(objects)
        , m_visits(reader.objectCount(), Visit::New)
    { }

    enum class Visit : uint8_t {
        New,
        Open,
        Done,
    };

    void writeEntry(size_t depth, std::string_view label, Ref value);
    void writeValue(Ref, size_t depth, std::string_view label);
    void writeUid(uint64_t uid, size_t depth);
    // What a dictionary of "$objects" is, found on its first visit.
    struct Instance {
        bool isInstance { false };
        bool isDictionary { false };
        bool isList { false };
        std::string className;
        Reader::RefList keys;
        Reader::RefList values;
    };
    Instance const& instanceAt(Ref, Reader::DictionaryView const&);
    void writeInstance(uint64_t uid, Ref, Instance const&, size_t depth);
    // Answers whether the container should be written out now; else the
    // line has been finished with why not.
    bool enter(Ref, size_t depth);
    std::string keyText(Ref) const;
    std::string className(Reader::DictionaryView const&) const;
    std::string scalarText(Ref) const;

    Reader m_reader;
    Reader::RefList m_objects;
    std::vector<Visit> m_visits;
    bool m_cutAtMaxDepth { false };
    std::unordered_map<Ref, Instance> m_instances;
    std::string m_text;
};
