#pragma once

#include <cstdint>
#include <memory>
#include <platform/base/Mutability.h>
#include <platform/base/Object.h>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace Base {

struct ArchiveShape;

// Writes a graph of objects as a keyed archive: a binary property list with
// "$archiver", "$version", "$top" and "$objects", where every object is one
// entry of "$objects" and objects refer to each other by UID. An object met
// twice is written once; equal strings and numbers are written once; each
// class's description is written once. Objects write their own keys through
// encodeWithCoder(); strings, numbers, data, arrays, dictionaries, dates and
// time zones are written by the archiver in the platform's own forms, so the
// files read back on the desktop platform too. Not thread-safe; one archiver
// per archive.
//
// Objects are told apart by their addresses, so an object given to the
// archiver lives until the archive is written: a list made for the moment
// goes through encodeArray(), never through a temporary Array, whose place a
// later one could take.
//
// Archives repeat themselves, and writing leans on that: an object's kind is
// known from its ClassInfo (looked up once per class), the property-list
// reference of each UID and of each key name is remembered once made, a
// shared text (a String's, a date's format) finds its UID by its address,
// checked against the text, a number finds its UID in the entry of its value
// in the property-list buffer, and a dictionary with the keys of the one
// before takes their references whole, and those of the values it repeats.
// The archiver writes into that buffer directly, objects as their final
// bytes. What it builds an archive with (the buffer, its tables and the
// scratch lists of each nesting level) is kept by the thread for its next
// archive, so that saving a session again reuses memory instead of asking
// the system for fresh pages.
class KeyedArchiver {
public:
    static std::vector<uint8_t> archivedDataWithRootObject(Object const* root);
    // Whether archiving what the archive decodes to would give back its very
    // bytes, found without decoding it: the archive is written again from
    // its own objects, as archiving the decoded ones would write it, and
    // compared. The root must be of the shape's class, and every object of
    // the shapes it describes, decoded with nothing dropped or made anew;
    // false otherwise, which says only that decoding and archiving would
    // tell. An archive a program of this kind wrote from its objects
    // rewrites unchanged.
    static bool rewritesUnchanged(std::span<uint8_t const> archive, ArchiveShape const& root);
    // Writes the archive to the path, replacing any file there atomically.
    static bool archiveRootObject(Object const* root, std::string const& path);

    void encodeObject(Object const*, std::string_view key);
    void encodeObject(std::shared_ptr<Object> const& object, std::string_view key)
    {
        encodeObject(object.get(), key);
    }
    void encodeInt32(int32_t, std::string_view key);
    void encodeInt64(int64_t, std::string_view key);
    void encodeBool(bool, std::string_view key);
    void encodeDouble(double, std::string_view key);
    // Bytes stored in the object itself rather than as a data object.
    void encodeBytes(std::span<uint8_t const>, std::string_view key);
    // The objects as an array of their own, written as an Array of them
    // would be (NSMutableArray, or NSArray when immutable): for a list an
    // object keeps in a vector, without copying it into an Array first.
    // Each call writes another array.
    template<typename T>
    void encodeArray(std::vector<std::shared_ptr<T>> const& objects, std::string_view key,
        Mutability mutability = Mutability::Mutable)
    {
        encodeArray(
            objects.size(),
            [](void const* list, size_t index) -> Object const* {
                return (*static_cast<std::vector<std::shared_ptr<T>> const*>(list))[index].get();
            },
            &objects, key, mutability);
    }

private:
    // Everything an archive is built with; defined in KeyedArchiver.cpp.
    struct State;
    static std::unique_ptr<State>& spareState();
    using MemberAt = Object const* (*)(void const* list, size_t index);
    void encodeArray(size_t count, MemberAt, void const* list, std::string_view key, Mutability);

    KeyedArchiver();
    ~KeyedArchiver();

    std::unique_ptr<State> m_state;
};

} // namespace Base
