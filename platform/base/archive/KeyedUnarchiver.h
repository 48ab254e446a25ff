#pragma once

#include "ArchiveKey.h"
#include "BinaryPropertyListReader.h"
#include "Decoder.h"
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <platform/base/Dictionary.h>
#include <platform/base/Object.h>
#include <platform/base/String.h>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace Base {

// Reads a keyed archive back into objects. Decoding is defensive: only
// registered classes (and the platform's own value classes) are made; an
// unknown class, a value of the wrong kind, a UID out of range, a reference
// back to an object still being decoded (a cycle) or nesting deeper than
// maxDepth gives nothing for that object, and a file that is not a keyed
// archive gives nothing at all. No exception escapes. An object referred to
// several times is decoded once and shared, also when several UIDs name one
// object of the property list, so the work stays in proportion to the file
// however its objects are shared; for the same reason the members decoded
// for arrays and dictionaries, all told, may not outnumber the file's
// bytes. An archive decodes whole when every object reached from its root
// was decoded and every decoder kept what it was given. Not thread-safe;
// one unarchiver per archive, alive only while it decodes.
//
// Classes made empty first (ClassInfo's allocate) are entered under their
// UID before they read their keys, so a reference back to such an object
// while it decodes (a subview's superview) is the object itself, not a cycle.
//
// Archives repeat themselves, and decoding leans on that: each key name
// looked up is remembered with the reference of the string that matched it
// (an archive stores each string once), so later lookups compare references
// before text; each decoded UID remembers what kind of value it became; and
// dictionaries whose "NS.keys" lists hold the same references share one key
// list. When two keys of one object have equal text, which of their values
// a lookup answers is not defined.
//
// Decoding lazily, the unarchiver offers the archive's bytes to the objects
// it decodes: a class that holds a long list (a session's events) may keep
// the bytes, decode only the members it needs now through
// decodeArrayMembersForKey(), and decode the whole archive again when the
// rest is asked for. Classes that do not look at lazyArchive() decode as
// they always do.
class KeyedUnarchiver final : public Decoder {
public:
    static constexpr size_t maxDepth = 200;

    enum class Decoding : uint8_t {
        Eager,
        Lazy,
    };

    enum class Wholeness : uint8_t {
        Whole,
        Partial,
    };

    // The root object of an archive; the error says why there is none and
    // where: the byte of the property list, or the object ("$objects[12]")
    // that could not be decoded. `wholeness`, when given, tells whether the
    // archive decoded whole.
    static ErrorOr<std::shared_ptr<Object>> unarchive(
        std::span<uint8_t const>, Wholeness* wholeness = nullptr);
    // Decodes an archive whose bytes objects may keep (see lazyArchive()).
    static ErrorOr<std::shared_ptr<Object>> unarchive(
        std::shared_ptr<std::vector<uint8_t> const> archive, Decoding);
    // The same for a file of at most `limit` bytes; the error names the file.
    static ErrorOr<std::shared_ptr<Object>> unarchiveFile(
        std::string const& path, uint64_t limit = uint64_t(256) << 20);

    // Nothing when the archive cannot be read.
    static std::shared_ptr<Object> unarchiveObjectWithData(std::span<uint8_t const> bytes)
    {
        return unarchive(bytes).valueOr(nullptr);
    }
    static std::shared_ptr<Object> unarchiveObjectWithFile(std::string const& path)
    {
        return unarchiveFile(path).valueOr(nullptr);
    }

    template<typename T> static std::shared_ptr<T> unarchiveObjectOfClassWithFile(std::string const& path)
    {
        return std::dynamic_pointer_cast<T>(unarchiveObjectWithFile(path));
    }

    // For decoders: the keys of the object being decoded.
    bool containsValueForKey(std::string_view key) const override;
    std::shared_ptr<Object> decodeObjectForKey(std::string_view key) override { return objectForKey(key); }
    // A value of another kind is nothing, and the archive no longer reads whole.
    template<typename T> std::shared_ptr<T> decodeObjectOfClassForKey(std::string_view key)
    {
        auto const& object = objectForKey(key);
        auto cast = std::dynamic_pointer_cast<T>(object);
        if (object && !cast)
            m_wholeness = Wholeness::Partial;
        return cast;
    }
    // Missing keys read as 0 or false; integers that do not fit saturate.
    int32_t decodeInt32ForKey(std::string_view key) const override;
    int64_t decodeInt64ForKey(std::string_view key) const override;
    bool decodeBoolForKey(std::string_view key) const override;
    double decodeDoubleForKey(std::string_view key) const override;
    std::optional<std::vector<uint8_t>> decodeBytesForKey(std::string_view key) const override;
    // A value a decoder was given and left out (of the wrong kind): the
    // archive still reads, but no longer whole.
    void failWithError(Error error) override
    {
        m_wholeness = Wholeness::Partial;
        noteFailure(std::move(error));
    }

    // The archive's bytes when decoding lazily, else nothing.
    std::shared_ptr<std::vector<uint8_t> const> const& lazyArchive() const { return m_lazyArchive; }
    // Decodes chosen members of the array under the key, each as decoding
    // the whole array would have decoded it: `visit` is given the number of
    // members and a function that decodes member i (nothing past the end or
    // for a member that decodes to nothing). False, with nothing visited,
    // when the value is not an array that decodeObjectOfClassForKey<Array>
    // would give.
    using MemberDecoder = std::function<std::shared_ptr<Object>(size_t index)>;
    bool decodeArrayMembersForKey(
        std::string_view key, std::function<void(size_t count, MemberDecoder const&)> const& visit);

private:
    using Reader = BinaryPropertyListReader;
    using Ref = Reader::Ref;
    using KeyList = Dictionary::KeyList;

    KeyedUnarchiver(Reader reader, size_t memberBudget);
    ~KeyedUnarchiver() override;
    bool takeMembers(size_t count);
    ErrorOr<std::shared_ptr<Object>> decodeRoot();
    // Remembers the first reason an object could not be decoded, with the
    // object being decoded, for the error of an archive without a root.
    [[gnu::cold]] void noteFailure(Error);
    [[gnu::cold]] void noteFailure(std::string message) { noteFailure(Error(std::move(message))); }

    // What became of a UID of "$objects". The decoded kinds let the decoder
    // use a value it knows the class of without a cast.
    // The decoded states come last, so that one comparison tells them.
    enum class State : uint8_t {
        NotDecoded,
        Decoding,
        Decoded,
        DecodedString,
        DecodedTimeZone,
    };

    // The object of a UID, decoded on first use; the reference stays valid
    // while the unarchiver lives.
    std::shared_ptr<Object> const& objectForUid(uint64_t uid, State* state = nullptr);
    std::shared_ptr<Object> const& objectForValue(Ref, State* state = nullptr);
    std::shared_ptr<Object> const& objectForKey(std::string_view key);
    std::shared_ptr<Object> decodeObjectAt(uint64_t uid, State&);
    std::shared_ptr<Object> decodeScalar(Ref, State&);
    std::shared_ptr<Object> allocateAndDecode(uint64_t uid, ClassInfo const&);
    // Defined with the caches in KeyedUnarchiver.cpp.
    enum class Kind : uint8_t;
    struct ClassEntry;
    ClassEntry classForUid(uint64_t uid);
    ClassEntry describeClass(uint64_t uid);
    std::string unknownClass(uint64_t classUid);
    // The key names the unarchiver looks up itself, each with a slot of its own.
    using Name = ArchiveKey;

    // The value under a key of the object being decoded. `ref` remembers the
    // reference of the string that matched the key last.
    std::optional<Ref> lookUp(std::string_view key, Ref& ref) const;
    [[gnu::noinline]] std::optional<Ref> lookUpText(std::string_view key, Ref& ref) const;
    std::optional<Ref> valueForKey(std::string_view key) const;
    std::optional<Ref> valueForName(Name name);
    static std::shared_ptr<String> stringOf(std::shared_ptr<Object> const&, State);
    std::shared_ptr<String> stringForName(Name);
    std::optional<int64_t> integerForKey(std::string_view key) const;

    std::shared_ptr<Object> decodeArray(bool isMutable);
    std::shared_ptr<Object> decodeDictionary(bool isMutable);
    std::shared_ptr<Object> decodeDate();
    std::shared_ptr<Object> decodeCalendarDate();
    std::shared_ptr<Object> decodeTimeZone();
    std::shared_ptr<Object> decodeWrappedString(bool isMutable);
    std::shared_ptr<Object> decodeWrappedData(bool isMutable);

    // The key list of a dictionary's "NS.keys", shared with every dictionary
    // of the archive whose list holds the same references.
    enum class KeysResult : uint8_t {
        Shared,
        EqualKeys,
        NotStrings,
    };
    KeysResult keyListFor(Reader::RefList const& keys, std::shared_ptr<KeyList const>& list);

    struct KeySlot;
    KeySlot& keySlotFor(std::string_view key) const;
    // What the unarchiver remembers while it decodes: the classes met, the
    // references of key names, shared key lists and which property-list
    // objects the UIDs named.
    struct Caches;

    Reader m_reader;
    Reader::RefList m_objects;
    std::vector<std::shared_ptr<Object>> m_decoded;
    std::vector<State> m_states;
    std::shared_ptr<Object> const m_nothing;
    std::optional<Reader::DictionaryView> m_current;
    size_t m_depth { 0 };
    void rememberDecodedRefs();
    size_t m_memberBudget { 0 };
    Wholeness m_wholeness { Wholeness::Whole };
    std::optional<Error> m_failure;
    uint64_t m_currentUid { 0 };
    std::unique_ptr<Caches> m_caches;
    std::shared_ptr<std::vector<uint8_t> const> m_lazyArchive;
    // References met lately and the UIDs they hold, by the reference's low bits.
    static constexpr size_t uidCacheSize = 4096;
    struct KnownUid {
        uint32_t ref { 0 };
        uint32_t uidPlusOne { 0 }; // 0 marks an empty entry
    };
    std::vector<KnownUid> m_uidOfRef = std::vector<KnownUid>(uidCacheSize);
};

} // namespace Base
