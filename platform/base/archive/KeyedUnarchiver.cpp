/*
 * Rebuilds a graph of objects from a keyed archive, decoding entries of "$objects" on demand from
 * the root down. objectForUid() is the centre: it keeps each result in m_decoded, tracks progress
 * in m_states, and calls decodeObjectAt(), which picks a decoder by class and comes back for the
 * members. The key lookups read m_current, the dictionary of the object being decoded, so whoever
 * replaces it must put it back. What cannot be decoded reads as null and marks the result Partial;
 * the first failure noted becomes the error if the root itself fails.
 */
#include "KeyedUnarchiver.h"
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <platform/base/Array.h>
#include <platform/base/CalendarDate.h>
#include <platform/base/ClassRegistry.h>
#include <platform/base/Data.h>
#include <platform/base/Date.h>
#include <platform/base/Dictionary.h>
#include <platform/base/FileManager.h>
#include <platform/base/Number.h>
#include <platform/base/String.h>
#include <platform/base/TimeZone.h>
#include <platform/base/archive/internal/ArchiveSlots.h>
#include <unordered_map>
#include <unordered_set>

namespace Base {

namespace {

using Ref = BinaryPropertyListReader::Ref;

// Names at more addresses than this are compared as text every time.
constexpr size_t maxKeySlots = 1024;
// Few enough to scan one by one, which classForUid() does before it asks the hash map.
constexpr size_t classSlotCount = 8;
constexpr size_t maxSharedKeyLists = 256;

} // namespace

// What a class name in the archive leads to; decodeObjectAt() chooses the decoder by it. Unknown
// is the default, so a description that cannot be read ends there too.
enum class KeyedUnarchiver::Kind : uint8_t {
    Unknown,
    Array,
    MutableArray,
    Dictionary,
    MutableDictionary,
    Date,
    CalendarDate,
    TimeZone,
    String,
    MutableString,
    Data,
    MutableData,
    Null,
    Registered,
};

// The info is set for Registered alone, and decodeObjectAt() dereferences it for that kind without
// a check.
struct KeyedUnarchiver::ClassEntry {
    Kind kind { Kind::Unknown };
    ClassInfo const* info { nullptr };
};

// A key name met at an address, and the reference of the string in this
// file that has its text. The name is kept to check against, as another name
// may take the same address later.
struct KeyedUnarchiver::KeySlot {
    char const* address { nullptr };
    // Part of the identity: two views may start at the same address and differ in length.
    size_t size { 0 };
    std::string text;
    // The last string object that matched, or Ref(-1) for none yet. It is a hint: an object may
    // use another string with the same text, and lookUp() then compares text again.
    Ref ref { Ref(-1) };
};

// Lookup tables for one unarchiving. They sit behind a pointer, so the const lookup methods can
// still fill them.
struct KeyedUnarchiver::Caches {
    // The classes of the archive, the last few found kept at hand.
    struct ClassSlot {
        // 0 marks an unused slot, which is why classForUid() does not accept a match on UID 0.
        uint64_t uid { 0 };
        ClassEntry entry;
    };
    std::array<ClassSlot, classSlotCount> classSlots {};
    size_t nextClassSlot { 0 };
    std::unordered_map<uint64_t, ClassEntry> classes;
    // One reference for each fixed key name, indexed by Name. They start at Ref(-1) because 0 is a
    // valid reference.
    std::array<Ref, std::size(archiveKeyNames)> nameRefs = [] {
        std::array<Ref, std::size(archiveKeyNames)> refs;
        refs.fill(Ref(-1));
        return refs;
    }();
    // The size must stay a power of two, as probing wraps with a mask; it starts at 32 and
    // doubles.
    std::vector<KeySlot> keySlots = std::vector<KeySlot>(32);
    size_t keyCount { 0 };
    // Lent out for a new key once the table is full, and overwritten by the next such key.
    KeySlot spareKeySlot;
    // Key lists by the bytes of their "NS.keys" references, which live in the
    // file; the last one used is tried first.
    std::unordered_map<std::string_view, std::shared_ptr<KeyList const>> keyLists;
    // Points into the archive's bytes, and means something only while lastKeyList is set.
    std::string_view lastKeyBytes;
    std::shared_ptr<KeyList const> lastKeyList;
    // Which objects of the property list a UID has named; from the first met
    // twice on, for each, 1 + the UID decoded from it, or 0.
    std::vector<bool> refSeen;
    // Stays empty until some object is named a second time, so archives without sharing do not pay
    // for it.
    std::vector<uint32_t> uidOfRef;
};

// The budget is the number of collection members that may be decoded in total; takeMembers() draws
// on it.
KeyedUnarchiver::KeyedUnarchiver(Reader reader, size_t memberBudget)
    : m_reader(reader)
    , m_memberBudget(memberBudget)
    , m_caches(std::make_unique<Caches>())
{ }

KeyedUnarchiver::~KeyedUnarchiver() = default;

// The fixed names have a reference slot each, so they bypass the address table that keySlotFor()
// searches.
std::optional<KeyedUnarchiver::Ref> KeyedUnarchiver::valueForName(Name name)
{
    return lookUp(nameOf(name), m_caches->nameRefs[size_t(name)]);
}

ErrorOr<std::shared_ptr<Object>> KeyedUnarchiver::unarchive(
    std::span<uint8_t const> bytes, Wholeness* wholeness)
{
    // Set before anything can fail, so that an early return or an exception leaves the answer at
    // Partial.
    if (wholeness)
        *wholeness = Wholeness::Partial;
    try {
        auto reader = Reader::create(bytes);
        if (reader.isError())
            return std::move(reader).error();
        // An archive that does not share lists spends a reference, one byte
        // at least, on each member.
        KeyedUnarchiver unarchiver(*reader, bytes.size());
        auto root = unarchiver.decodeRoot();
        // A root can decode while something below it did not, so success alone does not mean
        // Whole; the unarchiver's own tally is passed on.
        if (!root.isError() && wholeness)
            *wholeness = unarchiver.m_wholeness;
        return root;
    } catch (...) {
        // Running out of memory on an absurd archive is one more way of not
        // being an archive we can read.
        return Error("the archive cannot be decoded in the memory there is");
    }
}

ErrorOr<std::shared_ptr<Object>> KeyedUnarchiver::unarchive(
    std::shared_ptr<std::vector<uint8_t> const> archive, Decoding decoding)
{
    if (!archive)
        return Error("there is no archive");
    try {
        auto reader = Reader::create(*archive);
        if (reader.isError())
            return std::move(reader).error();
        KeyedUnarchiver unarchiver(*reader, archive->size());
        // Moved only after the reader and the budget have been taken from it. The vector itself
        // stays where it is, so the reader's view of the bytes remains valid.
        if (decoding == Decoding::Lazy)
            unarchiver.m_lazyArchive = std::move(archive);
        return unarchiver.decodeRoot();
    } catch (...) {
        return Error("the archive cannot be decoded in the memory there is");
    }
}

ErrorOr<std::shared_ptr<Object>> KeyedUnarchiver::unarchiveFile(std::string const& path, uint64_t limit)
{
    auto bytes = FileManager::readFile(path, limit);
    if (bytes.isError())
        return std::move(bytes).error();
    auto root = unarchive(*bytes);
    // Only decoding errors get the path added here; a reading error was returned above as
    // readFile() made it.
    if (root.isError())
        root.error().inFile(path);
    return root;
}

// Keeps the first failure and drops later ones, since those often follow from it. With
// m_currentUid at 7 the error gains the context "$objects[7]"; 0 means no object is being decoded,
// because UID 0 names nothing.
void KeyedUnarchiver::noteFailure(Error error)
{
    if (m_failure)
        return;
    if (m_currentUid)
        error.withContext("$objects[" + std::to_string(m_currentUid) + "]");
    m_failure = std::move(error);
}

// Lets the visitor decode an array's members one by one, without an Array being built. Returns
// false, without calling the visitor, when the key holds no array. The visitor must accept null
// members: for stored members A, nothing, B the direct path reports a count of 3 with null at
// index 1, while an array decoded whole has already dropped the gap and reports 2.
bool KeyedUnarchiver::decodeArrayMembersForKey(
    std::string_view key, std::function<void(size_t count, MemberDecoder const&)> const& visit)
{
    auto valueRef = valueForKey(key);
    if (!valueRef)
        return false;
    auto uid = m_reader.uidValue(*valueRef);
    if (!uid || *uid == 0 || *uid >= m_decoded.size())
        return false;
    // An array decoded before, or one whose object another UID names too,
    // is decoded whole, as the eager path does.
    auto ref = m_objects.at(*uid);
    // Direct visiting needs an entry nobody has asked for yet, so that no finished or
    // half-finished object is bypassed, and room for one more level of nesting.
    bool plain = m_states[*uid] == State::NotDecoded && ref < m_caches->refSeen.size()
        && !m_caches->refSeen[ref] && m_depth < maxDepth;
    if (!plain) {
        auto array = decodeObjectOfClassForKey<Array>(key);
        if (!array)
            return false;
        // The callback refers to locals of this call, so the visitor must not keep it after
        // returning.
        visit(array->count(), [&](size_t index) -> std::shared_ptr<Object> {
            return index < array->count() ? array->objectAtIndex(index) : nullptr;
        });
        return true;
    }

    // The caller is in the middle of reading its own keys from m_current, and goes on doing so
    // after this call.
    auto saved = m_current;
    auto restore = [&] {
        m_current = saved;
        --m_depth;
        // No Array was stored, so the entry counts as not decoded. Its refSeen mark stays, which
        // sends a later request for it down the whole-array path.
        m_states[*uid] = State::NotDecoded;
    };
    m_caches->refSeen[ref] = true;
    // A member that refers back to this array now meets the Decoding state and reads as nothing,
    // instead of recursing without end.
    m_states[*uid] = State::Decoding;
    ++m_depth;
    // Makes the array's own dictionary current, so that valueForName() below reads its class and
    // member list.
    m_current = m_reader.dictionaryValue(ref);
    std::optional<Reader::RefList> members;
    bool isArray = false;
    if (m_current) {
        auto classRef = valueForName(Name::Class);
        auto classUid = classRef ? m_reader.uidValue(*classRef) : std::nullopt;
        auto kind = classUid ? classForUid(*classUid).kind : Kind::Unknown;
        if (kind == Kind::Array || kind == Kind::MutableArray) {
            if (auto membersRef = valueForName(Name::Objects)) {
                members = m_reader.arrayValue(*membersRef);
                isArray = members && takeMembers(members->count());
            } else {
                // An array without a member list is an empty one, as in decodeArray(); members
                // stays unset and the count is 0.
                isArray = true;
            }
        }
    }
    if (!isArray) {
        // Whatever it decodes to, it is not an array of members.
        restore();
        m_wholeness = Wholeness::Partial;
        return false;
    }
    size_t count = members ? members->count() : 0;
    // Each member is decoded when the visitor asks for it, and objectForUid() puts m_current back
    // after each.
    visit(count, [&](size_t index) -> std::shared_ptr<Object> {
        if (index >= count)
            return nullptr;
        return objectForValue(members->at(index));
    });
    restore();
    return true;
}

// Bounds the work a small file can cause by having many collections share one long list. With a
// 1000-byte file, a list of 600 leaves 400, and a following list of 500 is refused. A refusal
// leaves the budget as it was, so shorter lists may still pass.
bool KeyedUnarchiver::takeMembers(size_t count)
{
    if (count > m_memberBudget) {
        m_wholeness = Wholeness::Partial;
        noteFailure("its lists hold more members, all told, than the file has bytes");
        return false;
    }
    m_memberBudget -= count;
    return true;
}

// Walks from the property list's top dictionary to "$top", takes the UID under "root", and sizes
// the tables before the first object is decoded. The checks before that return their own errors;
// only a failure inside objectForUid() draws on m_failure.
ErrorOr<std::shared_ptr<Object>> KeyedUnarchiver::decodeRoot()
{
    auto root = m_reader.dictionaryValue(m_reader.topObject());
    if (!root)
        return Error("not a keyed archive (the property list is no dictionary)");
    auto objects = m_reader.find(*root, "$objects");
    auto top = m_reader.find(*root, "$top");
    if (!objects || !top)
        return Error("not a keyed archive (it has no \"$objects\" or no \"$top\")");
    auto objectList = m_reader.arrayValue(*objects);
    auto topDictionary = m_reader.dictionaryValue(*top);
    if (!objectList || !topDictionary)
        return Error("not a keyed archive (its \"$objects\" is no list or its \"$top\" no dictionary)");
    auto rootRef = m_reader.find(*topDictionary, "root");
    auto rootUid = rootRef ? m_reader.uidValue(*rootRef) : std::nullopt;
    if (!rootUid)
        return Error("the archive names no root object");
    m_objects = *objectList;
    // The tables keep 1 + UID in 32 bits, with 0 for none, so the largest UID plus one has to fit.
    if (m_objects.count() >= std::numeric_limits<uint32_t>::max())
        return Error("the archive holds more objects than can be decoded");
    // Sized once here: objectForUid() hands out references to these slots, which a later resize
    // would leave dangling.
    m_decoded.resize(m_objects.count());
    m_states.resize(m_objects.count(), State::NotDecoded);
    // Indexed by the property list's object references, not by UID; the two numberings differ.
    m_caches->refSeen.resize(m_reader.objectCount());
    if (*rootUid == 0)
        return Error("the archive's root is nothing");
    auto object = objectForUid(*rootUid);
    if (object)
        return object;
    auto where = "its root object ($objects[" + std::to_string(*rootUid) + "]) cannot be decoded";
    if (!m_failure)
        return Error(where);
    // Wraps the first cause in the root's context, so the message names both the entry that failed
    // and the root it spoiled.
    return std::move(m_failure->withContext(where));
}

// Answers the object of a UID, decoding it at the first request. The result refers to a slot of
// m_decoded or to m_nothing, so it can be null. State is written only when a finished entry is
// found; on a failure it keeps the caller's value, which is why callers start it at NotDecoded.
std::shared_ptr<Object> const& KeyedUnarchiver::objectForUid(uint64_t uid, State* state)
{
    if (uid == 0)
        return m_nothing;
    if (uid >= m_decoded.size()) {
        m_wholeness = Wholeness::Partial;
        noteFailure("it refers to $objects[" + std::to_string(uid) + "], past the end of the list");
        return m_nothing;
    }
    switch (m_states[uid]) {
    case State::NotDecoded:
        break;
    case State::Decoding:
        // A reference back to an object that is still being decoded.
        m_wholeness = Wholeness::Partial;
        noteFailure("it refers back to $objects[" + std::to_string(uid) + "], which contains it");
        return m_nothing;
    // A finished entry may hold null; its state still keeps it from being tried again.
    default:
        if (state)
            *state = m_states[uid];
        return m_decoded[uid];
    }
    // Another UID naming the same object of the property list shares what
    // that one decoded to.
    auto ref = m_objects.at(uid);
    if (ref < m_caches->refSeen.size()) {
        // Most archives name each object once, so the UIDs of objects are
        // only kept from the first object met a second time.
        if (m_caches->refSeen[ref] && m_caches->uidOfRef.empty())
            rememberDecodedRefs();
        m_caches->refSeen[ref] = true;
        if (!m_caches->uidOfRef.empty()) {
            // With $objects[5] and $objects[9] both naming property-list object 12, uidOfRef[12]
            // holds 6 once 5 is decoded, and 9 takes the object of 6 - 1 = 5. An entry can also
            // find itself here, after a visit by decodeArrayMembersForKey() for instance, and then
            // has to be decoded normally.
            if (auto other = m_caches->uidOfRef[ref]; other != 0 && other - 1 != uid) {
                auto const& object = objectForUid(other - 1, state);
                // While the other entry is still being decoded the answer is a passing null. It is
                // not recorded, so this UID can be asked for again later.
                if (m_states[other - 1] != State::Decoding) {
                    m_states[uid] = m_states[other - 1];
                    m_decoded[uid] = object;
                }
                return object;
            }
            m_caches->uidOfRef[ref] = uint32_t(uid + 1);
        }
    }
    // Decoding recurses, so depth costs stack. The entry stays NotDecoded and can still be decoded
    // if a shorter path reaches it.
    if (m_depth >= maxDepth) {
        m_wholeness = Wholeness::Partial;
        noteFailure("its objects nest more than " + std::to_string(maxDepth) + " deep");
        return m_nothing;
    }
    // Has to be set before descending, as it is how a reference back to this entry is recognised.
    m_states[uid] = State::Decoding;
    ++m_depth;
    // decodeObjectAt() replaces m_current, and the object that asked still has keys to read from
    // its own dictionary.
    auto saved = m_current;
    auto savedUid = m_currentUid;
    m_currentUid = uid;
    // The decoder may narrow this to DecodedString or DecodedTimeZone, which lets callers use a
    // static cast.
    State decoded = State::Decoded;
    // m_decoded never grows while decoding, so the slot stays where it is.
    m_decoded[uid] = decodeObjectAt(uid, decoded);
    m_current = saved;
    m_currentUid = savedUid;
    --m_depth;
    // Any null result counts, a stored NSNull included, because the graph then lacks something the
    // archive named.
    if (!m_decoded[uid])
        m_wholeness = Wholeness::Partial;
    m_states[uid] = decoded;
    if (state)
        *state = decoded;
    return m_decoded[uid];
}

// Builds the table late, from the states alone. Entries still being decoded are included, so that
// a second name for an enclosing object is recognised as a reference back. When several UIDs name
// one object, the lowest is kept. UID 0 is left out, as it stands for nothing.
void KeyedUnarchiver::rememberDecodedRefs()
{
    m_caches->uidOfRef.assign(m_caches->refSeen.size(), 0);
    for (uint64_t uid = 1; uid < m_states.size(); ++uid) {
        auto ref = m_objects.at(uid);
        if (m_states[uid] != State::NotDecoded && ref < m_caches->uidOfRef.size()
            && m_caches->uidOfRef[ref] == 0)
            m_caches->uidOfRef[ref] = uint32_t(uid + 1);
    }
}

std::shared_ptr<Object> const& KeyedUnarchiver::objectForValue(Ref ref, State* state)
{
    // The UID a reference names, kept in a small table: values refer to the
    // same few UID objects again and again, scattered over the file.
    auto& known = m_uidOfRef[size_t(ref) & (uidCacheSize - 1)];
    uint64_t uid = 0;
    // The slot is picked by the low bits of the reference, so different references can share one
    // and replace each other; the full reference is compared for that reason. A zero uidPlusOne
    // marks an empty slot.
    if (known.uidPlusOne != 0 && known.ref == ref) {
        uid = known.uidPlusOne - 1;
    } else {
        auto value = m_reader.uidValue(ref);
        // Members and object values must be UIDs; an inline value in their place reads as nothing.
        if (!value) {
            m_wholeness = Wholeness::Partial;
            return m_nothing;
        }
        uid = *value;
        // Slots hold 32-bit numbers. Larger ones go uncached, as a truncated reference could match
        // the wrong one.
        if (ref < UINT32_MAX && uid < UINT32_MAX - 1)
            known = { uint32_t(ref), uint32_t(uid + 1) };
    }
    // Answers finished entries without the full call. The comparison relies on State listing its
    // finished values from Decoded upwards.
    if (uid < m_states.size() && m_states[uid] >= State::Decoded) {
        if (state)
            *state = m_states[uid];
        return m_decoded[uid];
    }
    return objectForUid(uid, state);
}

KeyedUnarchiver::ClassEntry KeyedUnarchiver::classForUid(uint64_t uid)
{
    for (auto const& slot : m_caches->classSlots) {
        if (slot.uid == uid && uid != 0)
            return slot.entry;
    }
    ClassEntry entry;
    if (auto it = m_caches->classes.find(uid); it != m_caches->classes.end()) {
        entry = it->second;
    } else {
        // An Unknown result is stored as well, so a bad class description is examined once,
        // however many objects name it.
        entry = describeClass(uid);
        m_caches->classes.emplace(uid, entry);
    }
    // Slots are overwritten in turn: after eight insertions the ninth replaces the first.
    m_caches->classSlots[m_caches->nextClassSlot] = { uid, entry };
    m_caches->nextClassSlot = (m_caches->nextClassSlot + 1) % classSlotCount;
    return entry;
}

// Words the failure for noteFailure(): with the class's name when one can be read, otherwise with
// the number of the entry that should have described it.
std::string KeyedUnarchiver::unknownClass(uint64_t classUid)
{
    if (classUid < m_objects.count()) {
        if (auto description = m_reader.dictionaryValue(m_objects.at(classUid))) {
            if (auto nameRef = m_reader.find(*description, "$classname")) {
                if (auto name = m_reader.stringValue(*nameRef))
                    return "it is of class \"" + *name + "\", which this program does not make";
            }
        }
    }
    return "its class ($objects[" + std::to_string(classUid) + "]) is no class description";
}

// Each early return leaves the kind at Unknown. Only "$classname" is consulted, so an unknown
// subclass of a known class is not decoded as its parent.
KeyedUnarchiver::ClassEntry KeyedUnarchiver::describeClass(uint64_t uid)
{
    ClassEntry entry;
    if (uid >= m_objects.count())
        return entry;
    auto description = m_reader.dictionaryValue(m_objects.at(uid));
    if (!description)
        return entry;
    auto nameRef = m_reader.find(*description, "$classname");
    if (!nameRef)
        return entry;
    auto name = m_reader.stringValue(*nameRef);
    if (!name)
        return entry;
    // Built once and shared by all unarchivers; the keys are literals, so the views stay valid.
    static std::unordered_map<std::string_view, Kind> const platformKinds {
        { "NSArray", Kind::Array },
        { "NSMutableArray", Kind::MutableArray },
        { "NSDictionary", Kind::Dictionary },
        { "NSMutableDictionary", Kind::MutableDictionary },
        { "NSDate", Kind::Date },
        { "NSCalendarDate", Kind::CalendarDate },
        { "NSTimeZone", Kind::TimeZone },
        { "NSLocalTimeZone", Kind::TimeZone },
        { "NSString", Kind::String },
        { "NSMutableString", Kind::MutableString },
        { "NSData", Kind::Data },
        { "NSMutableData", Kind::MutableData },
        { "NSNull", Kind::Null },
    };
    // The platform's names are tried first, so a registered class of the same name would not be
    // reached.
    if (auto it = platformKinds.find(*name); it != platformKinds.end()) {
        entry.kind = it->second;
    } else if (auto const* info = ClassRegistry::find(*name); info && info->isDecodable()) {
        entry.kind = Kind::Registered;
        entry.info = info;
    }
    return entry;
}

// Decodes an entry that is no dictionary: a bare string, number, boolean or data. Other types read
// as nothing.
std::shared_ptr<Object> KeyedUnarchiver::decodeScalar(Ref ref, State& state)
{
    switch (m_reader.typeOf(ref)) {
    case Reader::Type::String:
        if (auto text = m_reader.stringValue(ref)) {
            // Dictionary keys are accepted by this state, so it is set only once a String is
            // certain to be returned.
            state = State::DecodedString;
            return std::make_shared<String>(std::move(*text));
        }
        return nullptr;
    case Reader::Type::Integer:
        if (auto value = m_reader.integerValue(ref))
            return Number::create(*value);
        return nullptr;
    case Reader::Type::Real:
        if (auto value = m_reader.realValue(ref))
            return Number::create(*value);
        return nullptr;
    case Reader::Type::Boolean:
        if (auto value = m_reader.booleanValue(ref))
            return Number::createBoolean(*value);
        return nullptr;
    case Reader::Type::Data:
        if (auto bytes = m_reader.dataValue(ref))
            return Data::create(*bytes);
        return nullptr;
    default:
        return nullptr;
    }
}

std::shared_ptr<Object> KeyedUnarchiver::decodeObjectAt(uint64_t uid, State& state)
{
    auto ref = m_objects.at(uid);
    // Current from here until objectForUid() restores the previous one; the decoders below read
    // their keys through it.
    m_current = m_reader.dictionaryValue(ref);
    if (!m_current)
        return decodeScalar(ref, state);
    auto classRef = valueForName(Name::Class);
    if (!classRef)
        return nullptr;
    auto classUid = m_reader.uidValue(*classRef);
    if (!classUid)
        return nullptr;
    auto entry = classForUid(*classUid);
    switch (entry.kind) {
    case Kind::Unknown:
        noteFailure(unknownClass(*classUid));
        return nullptr;
    // Reads as null, so collections leave it out just as they do a member that failed.
    case Kind::Null:
        return nullptr;
    case Kind::Array:
    case Kind::MutableArray:
        return decodeArray(entry.kind == Kind::MutableArray);
    case Kind::Dictionary:
    case Kind::MutableDictionary:
        return decodeDictionary(entry.kind == Kind::MutableDictionary);
    case Kind::Date:
        return decodeDate();
    case Kind::CalendarDate:
        return decodeCalendarDate();
    case Kind::TimeZone:
        // Tells decodeCalendarDate() that a static cast to TimeZone is enough.
        state = State::DecodedTimeZone;
        return decodeTimeZone();
    case Kind::String:
    case Kind::MutableString:
        if (auto string = decodeWrappedString(entry.kind == Kind::MutableString)) {
            state = State::DecodedString;
            return string;
        }
        return nullptr;
    case Kind::Data:
    case Kind::MutableData:
        return decodeWrappedData(entry.kind == Kind::MutableData);
    case Kind::Registered:
        // Without allocate, the object exists only once decode() returns, so a reference back to
        // it from its own members reads as nothing.
        if (!entry.info->allocate)
            return entry.info->decode(*this);
        return allocateAndDecode(uid, *entry.info);
    }
    return nullptr;
}

// Makes the object first and fills it second, which is what lets a child point at its parent.
std::shared_ptr<Object> KeyedUnarchiver::allocateAndDecode(uint64_t uid, ClassInfo const& info)
{
    auto object = info.allocate();
    if (!object)
        return nullptr;
    // From here on, references to the UID are the object itself.
    m_decoded[uid] = object;
    m_states[uid] = State::Decoded;
    // On a refusal objectForUid() stores the null over the slot, so later references find nothing;
    // objects that already took the pointer keep it.
    if (!object->initWithCoder(*this))
        return nullptr;
    return object;
}

// A missing member list means an empty array, while a malformed or over-budget one means no array
// at all.
std::shared_ptr<Object> KeyedUnarchiver::decodeArray(bool isMutable)
{
    auto membersRef = valueForName(Name::Objects);
    if (!membersRef)
        return Array::create({}, isMutable ? Mutability::Mutable : Mutability::Immutable);
    auto members = m_reader.arrayValue(*membersRef);
    // The budget is checked before reserve(), so the reservation cannot exceed the number of bytes
    // in the file.
    if (!members || !takeMembers(members->count()))
        return nullptr;
    std::vector<std::shared_ptr<Object>> objects;
    objects.reserve(members->count());
    for (size_t i = 0; i < members->count(); ++i) {
        // Members that read as nothing are left out, so positions can shift: A, nothing, B becomes
        // A, B.
        if (auto const& object = objectForValue(members->at(i)))
            objects.push_back(object);
    }
    return Array::create(std::move(objects), isMutable ? Mutability::Mutable : Mutability::Immutable);
}

// Finds or makes the key list that dictionaries with the same key references share. The raw
// reference bytes serve as the hash key, so a repeated list is recognised without decoding one
// key.
KeyedUnarchiver::KeysResult KeyedUnarchiver::keyListFor(
    Reader::RefList const& keys, std::shared_ptr<KeyList const>& list)
{
    auto bytes = keys.bytes();
    std::string_view references(reinterpret_cast<char const*>(bytes.data()), bytes.size());
    if (m_caches->lastKeyList && references == m_caches->lastKeyBytes) {
        list = m_caches->lastKeyList;
        return KeysResult::Shared;
    }
    if (auto it = m_caches->keyLists.find(references); it != m_caches->keyLists.end()) {
        m_caches->lastKeyBytes = it->first;
        m_caches->lastKeyList = it->second;
        list = it->second;
        return KeysResult::Shared;
    }

    auto made = std::make_shared<KeyList>();
    made->reserve(keys.count());
    for (size_t i = 0; i < keys.count(); ++i) {
        // Reset for each key, because a failed lookup leaves it untouched and the previous key's
        // DecodedString would pass for this one.
        State state = State::NotDecoded;
        auto const& key = objectForValue(keys.at(i), &state);
        if (state != State::DecodedString)
            return KeysResult::NotStrings;
        made->push_back(std::static_pointer_cast<String>(key));
    }
    // Keys with equal text are left to setObject(), which keeps the first
    // key's place and the last value.
    if (made->size() <= 16) {
        // Comparing pairs takes at most 120 comparisons for 16 keys and allocates nothing; longer
        // lists use a set.
        for (size_t i = 0; i < made->size(); ++i) {
            for (size_t j = 0; j < i; ++j) {
                if ((*made)[i]->text() == (*made)[j]->text())
                    return KeysResult::EqualKeys;
            }
        }
    } else {
        // The views point into the strings that the new list holds, which outlive the set.
        std::unordered_set<std::string_view> seen;
        seen.reserve(made->size());
        for (auto const& key : *made) {
            if (!seen.insert(key->text()).second)
                return KeysResult::EqualKeys;
        }
    }
    made->reindex();
    // Only so many lists are kept for sharing, whatever a file holds.
    if (m_caches->keyLists.size() < maxSharedKeyLists)
        m_caches->keyLists.emplace(references, made);
    // Remembered even when the map is full, so a run of dictionaries with the same keys still
    // shares its list.
    m_caches->lastKeyBytes = references;
    m_caches->lastKeyList = made;
    list = std::move(made);
    return KeysResult::Shared;
}

// With neither keys nor values the dictionary is empty; with only one of them it is malformed.
// Values are decoded after the keys are settled, and a shared key list is used whole only if no
// value is missing.
std::shared_ptr<Object> KeyedUnarchiver::decodeDictionary(bool isMutable)
{
    auto mutability = isMutable ? Mutability::Mutable : Mutability::Immutable;
    auto keysRef = valueForName(Name::Keys);
    auto valuesRef = valueForName(Name::Objects);
    if (!keysRef && !valuesRef)
        return Dictionary::create(mutability);
    if (!keysRef || !valuesRef)
        return nullptr;
    auto keys = m_reader.arrayValue(*keysRef);
    auto values = m_reader.arrayValue(*valuesRef);
    // The budget comes last in the condition, so a malformed dictionary spends none of it. Keys
    // and values count as one member per pair.
    if (!keys || !values || keys->count() != values->count() || !takeMembers(keys->count()))
        return nullptr;
    if (keys->count() == 0)
        return Dictionary::create(mutability);

    std::shared_ptr<KeyList const> keyList;
    switch (keyListFor(*keys, keyList)) {
    case KeysResult::Shared:
        break;
    case KeysResult::NotStrings:
        return nullptr;
    case KeysResult::EqualKeys: {
        auto dictionary = Dictionary::create(mutability);
        for (size_t i = 0; i < keys->count(); ++i) {
            State state = State::NotDecoded;
            // The keys were decoded by keyListFor() already, so this mostly reads them back from
            // m_decoded.
            auto const& key = objectForValue(keys->at(i), &state);
            if (state != State::DecodedString)
                return nullptr;
            if (auto const& value = objectForValue(values->at(i)))
                dictionary->setObject(value, std::static_pointer_cast<String>(key));
        }
        return dictionary;
    }
    }

    std::vector<std::shared_ptr<Object>> objects;
    objects.reserve(values->count());
    size_t missing = 0;
    for (size_t i = 0; i < values->count(); ++i) {
        // Nulls are kept for now, so that positions in objects still match those in keyList.
        objects.push_back(objectForValue(values->at(i)));
        if (!objects.back())
            ++missing;
    }
    if (missing == 0)
        return std::make_shared<Dictionary>(
            Dictionary::SharedKeysTag {}, std::move(keyList), std::move(objects), mutability);
    // A value that decodes to nothing takes its key with it; the keys left
    // are still distinct, so they go in without a search.
    auto dictionary = Dictionary::create(mutability);
    dictionary->reserve(objects.size() - missing);
    for (size_t i = 0; i < objects.size(); ++i) {
        if (objects[i])
            dictionary->append((*keyList)[i], std::move(objects[i]));
    }
    return dictionary;
}

std::shared_ptr<Object> KeyedUnarchiver::decodeDate()
{
    auto time = valueForName(Name::Time);
    if (!time)
        return nullptr;
    // Only a stored real is accepted; a time written as an integer yields no date.
    auto seconds = m_reader.realValue(*time);
    if (!seconds || !std::isfinite(*seconds))
        return nullptr;
    return std::make_shared<Date>(*seconds);
}

std::shared_ptr<Object> KeyedUnarchiver::decodeCalendarDate()
{
    auto time = valueForName(Name::Time);
    if (!time)
        return nullptr;
    auto seconds = m_reader.realValue(*time);
    if (!seconds || !std::isfinite(*seconds))
        return nullptr;
    std::shared_ptr<TimeZone> zone;
    // A zone that is absent or cannot be decoded does not cost the date: it falls back to GMT
    // below.
    if (auto zoneRef = valueForName(Name::TimeZone)) {
        State state = State::NotDecoded;
        auto const& object = objectForValue(*zoneRef, &state);
        if (state == State::DecodedTimeZone)
            zone = std::static_pointer_cast<TimeZone>(object);
        else if (state == State::Decoded)
            zone = std::dynamic_pointer_cast<TimeZone>(object);
    }
    std::shared_ptr<std::string const> format;
    if (auto text = stringForName(Name::Format)) {
        // The format string lives as long as the String that was decoded
        // once for every date sharing it.
        auto const* string = &text->text();
        // Shares ownership with the String but points at its text. The address was taken first,
        // since text is empty after the move.
        format = std::shared_ptr<std::string const>(std::move(text), string);
    }
    if (!zone)
        zone = TimeZone::gmt();
    return std::make_shared<CalendarDate>(*seconds, std::move(zone), std::move(format));
}

// Turns a decoded object into a String or null. NotDecoded, the value left by a failed lookup,
// ends in null.
std::shared_ptr<String> KeyedUnarchiver::stringOf(std::shared_ptr<Object> const& object, State state)
{
    if (state == State::DecodedString)
        return std::static_pointer_cast<String>(object);
    // A registered class may decode to a string too.
    if (state == State::Decoded)
        return std::dynamic_pointer_cast<String>(object);
    return nullptr;
}

std::shared_ptr<String> KeyedUnarchiver::stringForName(Name name)
{
    // The platform refers to these strings by UID; other writers put them inline.
    auto ref = valueForName(name);
    if (!ref)
        return nullptr;
    State state = State::NotDecoded;
    // A string reached by UID is shared with its other users; an inline one becomes a new String
    // at each call.
    if (auto uid = m_reader.uidValue(*ref)) {
        auto const& object = objectForUid(*uid, &state);
        return stringOf(object, state);
    }
    if (auto text = m_reader.stringValue(*ref))
        return std::make_shared<String>(std::move(*text));
    return nullptr;
}

std::shared_ptr<Object> KeyedUnarchiver::decodeTimeZone()
{
    auto name = stringForName(Name::ZoneName);
    std::vector<uint8_t> data;
    if (auto dataRef = valueForName(Name::Data)) {
        // Data of another kind, or none, leaves the bytes empty, and the zone is then asked for
        // with its name and no data.
        if (auto bytes = std::dynamic_pointer_cast<Data>(objectForValue(*dataRef)))
            data.assign(bytes->bytes().begin(), bytes->bytes().end());
    }
    // Without a name the data is not used, and the zone is GMT.
    if (!name)
        return TimeZone::gmt();
    return TimeZone::named(name->text(), std::move(data));
}

std::shared_ptr<Object> KeyedUnarchiver::decodeWrappedString(bool isMutable)
{
    auto textRef = valueForName(Name::String);
    if (!textRef)
        return nullptr;
    // The text has to be inline in the wrapper; a UID in its place is not followed.
    auto text = m_reader.stringValue(*textRef);
    if (!text)
        return nullptr;
    return std::make_shared<String>(
        std::move(*text), isMutable ? Mutability::Mutable : Mutability::Immutable);
}

std::shared_ptr<Object> KeyedUnarchiver::decodeWrappedData(bool isMutable)
{
    auto bytesRef = valueForName(Name::Data);
    if (!bytesRef)
        return nullptr;
    auto bytes = m_reader.dataValue(*bytesRef);
    if (!bytes)
        return nullptr;
    // Copies the bytes, so the object does not depend on the archive's memory.
    return std::make_shared<Data>(std::vector<uint8_t>(bytes->begin(), bytes->end()),
        isMutable ? Mutability::Mutable : Mutability::Immutable);
}

namespace { } // namespace

// Finds or adds the slot for a key name. The reference returned is good only until the next call,
// which may grow the table or reuse the spare slot.
KeyedUnarchiver::KeySlot& KeyedUnarchiver::keySlotFor(std::string_view key) const
{
    // The table marks an empty slot by its null address, which a key
    // without storage (a default string view) would have too.
    if (!key.data())
        key = std::string_view("", 0);
    // Key names are mostly literals, so they are found by where they live,
    // in an open-addressed table.
    auto address = key.data();
    size_t mask = m_caches->keySlots.size() - 1;
    size_t index = slotIndex(reinterpret_cast<uintptr_t>(address) ^ key.size(), m_caches->keySlots.size());
    // Probing ends because at most half the slots are in use, so an empty one is always met.
    for (; m_caches->keySlots[index].address; index = (index + 1) & mask) {
        auto& slot = m_caches->keySlots[index];
        if (slot.address == address && slot.size == key.size()) {
            // Memory at a known address may hold another name by now. The slot is then given the
            // new text and its old reference dropped, which would otherwise select the wrong
            // value.
            if (!sameShortText(slot.text, key)) {
                slot.text.assign(key);
                slot.ref = Ref(-1);
            }
            return slot;
        }
    }
    if (m_caches->keyCount >= maxKeySlots) {
        m_caches->spareKeySlot = { address, key.size(), std::string(key), Ref(-1) };
        return m_caches->spareKeySlot;
    }
    m_caches->keySlots[index] = { address, key.size(), std::string(key), Ref(-1) };
    // The table doubles when more than half full: 16 keys fit in 32 slots, and the 17th makes it
    // 64.
    if (++m_caches->keyCount * 2 <= m_caches->keySlots.size())
        return m_caches->keySlots[index];
    std::vector<KeySlot> old(m_caches->keySlots.size() * 2);
    old.swap(m_caches->keySlots);
    mask = m_caches->keySlots.size() - 1;
    KeySlot* found = nullptr;
    // Positions depend on the table's size, so each key is placed again. The slot of the requested
    // key is noted on the way, as its old position no longer holds.
    for (auto& slot : old) {
        if (!slot.address)
            continue;
        size_t at
            = slotIndex(reinterpret_cast<uintptr_t>(slot.address) ^ slot.size, m_caches->keySlots.size());
        while (m_caches->keySlots[at].address)
            at = (at + 1) & mask;
        if (slot.address == address && slot.size == key.size())
            found = &m_caches->keySlots[at];
        m_caches->keySlots[at] = std::move(slot);
    }
    return *found;
}

// Finds the value of a key in the current object. keyRef is read and written: a reference that
// worked before is searched for as a number, which is cheaper than comparing text.
std::optional<KeyedUnarchiver::Ref> KeyedUnarchiver::lookUp(std::string_view key, Ref& keyRef) const
{
    if (!m_current)
        return std::nullopt;
    auto const& keys = m_current->keys;
    if (keyRef != Ref(-1)) {
        if (size_t i = keys.indexOf(keyRef); i < keys.count())
            return m_current->values.at(i);
    }
    return lookUpText(key, keyRef);
}

// Out of line, so that the common lookup of a key met before stays small.
std::optional<KeyedUnarchiver::Ref> KeyedUnarchiver::lookUpText(std::string_view key, Ref& keyRef) const
{
    auto const& keys = m_current->keys;
    // Another string with the same text, or none.
    for (size_t i = 0; i < keys.count(); ++i) {
        Ref ref = keys.at(i);
        if (m_reader.stringEquals(ref, key)) {
            // Remembered for the next object, which often names the key by the same string. A
            // missing key leaves the old hint in place.
            keyRef = ref;
            return m_current->values.at(i);
        }
    }
    return std::nullopt;
}

// Answers where the value is, without decoding it. The slot's reference is passed on by reference,
// so lookUp() can update the table.
std::optional<KeyedUnarchiver::Ref> KeyedUnarchiver::valueForKey(std::string_view key) const
{
    if (!m_current)
        return std::nullopt;
    return lookUp(key, keySlotFor(key).ref);
}

bool KeyedUnarchiver::containsValueForKey(std::string_view key) const
{
    // True for a key that is present even if its value then reads as nothing.
    return valueForKey(key).has_value();
}

std::shared_ptr<Object> const& KeyedUnarchiver::objectForKey(std::string_view key)
{
    auto ref = valueForKey(key);
    return ref ? objectForValue(*ref) : m_nothing;
}

// Reads any stored number as an integer: integers as they are, booleans as 1 or 0, reals cut
// toward zero, so 2.9 gives 2 and -2.9 gives -2.
std::optional<int64_t> KeyedUnarchiver::integerForKey(std::string_view key) const
{
    auto ref = valueForKey(key);
    if (!ref)
        return std::nullopt;
    if (auto value = m_reader.integerValue(*ref))
        return value;
    if (auto value = m_reader.booleanValue(*ref))
        return *value ? 1 : 0;
    if (auto value = m_reader.realValue(*ref)) {
        // NaN fails both range tests below, and converting it to an integer is undefined, so it is
        // handled first.
        if (std::isnan(*value))
            return 0;
        // As a double this constant is 2 to the 63rd, one more than an int64_t can hold, so
        // equality has to clamp as well.
        if (*value >= 9223372036854775807.0)
            return std::numeric_limits<int64_t>::max();
        if (*value <= -9223372036854775808.0)
            return std::numeric_limits<int64_t>::min();
        return static_cast<int64_t>(*value);
    }
    return std::nullopt;
}

// Clamps instead of wrapping: a stored 3000000000 reads as 2147483647.
int32_t KeyedUnarchiver::decodeInt32ForKey(std::string_view key) const
{
    auto value = integerForKey(key).value_or(0);
    if (value > std::numeric_limits<int32_t>::max())
        return std::numeric_limits<int32_t>::max();
    if (value < std::numeric_limits<int32_t>::min())
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

int64_t KeyedUnarchiver::decodeInt64ForKey(std::string_view key) const
{
    return integerForKey(key).value_or(0);
}

bool KeyedUnarchiver::decodeBoolForKey(std::string_view key) const
{
    // Goes through the integer form, so a stored real of 0.5 is cut to 0 and reads as false.
    return integerForKey(key).value_or(0) != 0;
}

std::optional<std::vector<uint8_t>> KeyedUnarchiver::decodeBytesForKey(std::string_view key) const
{
    auto ref = valueForKey(key);
    if (!ref)
        return std::nullopt;
    // Accepts only data stored inline; a UID naming a data object reads as nothing here.
    auto bytes = m_reader.dataValue(*ref);
    if (!bytes)
        return std::nullopt;
    return std::vector<uint8_t>(bytes->begin(), bytes->end());
}

// Tries the real form first, then the integer one. Unlike integerForKey() it does not take
// booleans, which read as 0.
double KeyedUnarchiver::decodeDoubleForKey(std::string_view key) const
{
    auto ref = valueForKey(key);
    if (!ref)
        return 0;
    if (auto value = m_reader.realValue(*ref))
        return *value;
    if (auto value = m_reader.integerValue(*ref))
        return double(*value);
    return 0;
}

} // namespace Base
