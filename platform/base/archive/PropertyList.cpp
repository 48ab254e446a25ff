/*
 * Translates between property-list bytes and the library's objects, with libplist's node tree as
 * the step between. Reading parses the bytes into a tree, converts it recursively from the root
 * and frees it; reading from a path loads the file first and then goes the same way. Writing
 * builds a tree from the objects, prints it as XML and frees it. No state outlives a call, and
 * both recursions share one depth limit.
 */
#include "PropertyList.h"
#include <cstdlib>
#include <limits>
#include <platform/base/Array.h>
#include <platform/base/Data.h>
#include <platform/base/Date.h>
#include <platform/base/Dictionary.h>
#include <platform/base/FileManager.h>
#include <platform/base/Number.h>
#include <platform/base/String.h>
#include <plist/plist.h>

namespace Base {

namespace {

// The root counts as depth 0, so nodes at depth 200 are still converted and those at 201 give
// null. This bounds the stack that nested input can use.
constexpr size_t maxDepth = 200;

std::shared_ptr<Object> convert(plist_t node, size_t depth)
{
    if (!node || depth > maxDepth)
        return nullptr;
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        uint8_t value = 0;
        plist_get_bool_val(node, &value);
        return Number::createBoolean(value != 0);
    }
    case PLIST_UINT: {
        uint64_t value = 0;
        plist_get_uint_val(node, &value);
        // Keeps the bits: 2^64 - 1 becomes -1, and the opposite cast in toNode() turns -1 back
        // into 2^64 - 1.
        return Number::create(static_cast<int64_t>(value));
    }
    case PLIST_REAL: {
        double value = 0;
        plist_get_real_val(node, &value);
        return Number::create(value);
    }
    case PLIST_STRING: {
        char* value = nullptr;
        plist_get_string_val(node, &value);
        auto string = String::create(value ? value : "");
        // libplist hands out a buffer the caller must free, so the String is made first.
        std::free(value);
        return string;
    }
    case PLIST_DATA: {
        char* value = nullptr;
        uint64_t length = 0;
        plist_get_data_val(node, &value, &length);
        auto data = Data::create({ reinterpret_cast<uint8_t const*>(value), size_t(length) });
        std::free(value);
        return data;
    }
    case PLIST_DATE: {
        int32_t seconds = 0;
        int32_t microseconds = 0;
        plist_get_date_val(node, &seconds, &microseconds);
        return std::make_shared<Date>(double(seconds) + double(microseconds) / 1e6);
    }
    case PLIST_ARRAY: {
        auto array = Array::create();
        uint32_t count = plist_array_get_size(node);
        array->reserve(count);
        for (uint32_t i = 0; i < count; ++i)
            array->addObject(convert(plist_array_get_item(node, i), depth + 1));
        return array;
    }
    case PLIST_DICT: {
        auto dictionary = Dictionary::create();
        plist_dict_iter iterator = nullptr;
        plist_dict_new_iter(node, &iterator);
        while (iterator) {
            char* key = nullptr;
            plist_t value = nullptr;
            plist_dict_next_item(node, iterator, &key, &value);
            // A null key marks the end of the entries; the iterator itself stays set, so the
            // loop's condition does not end it.
            if (!key)
                break;
            dictionary->setObject(convert(value, depth + 1), key);
            // The key is the caller's to free, but the value still belongs to the tree and goes
            // with its root.
            std::free(key);
        }
        std::free(iterator);
        return dictionary;
    }
    default:
        return nullptr;
    }
}

// The caller owns the node returned. Adding it to an array or dictionary node hands it over, so
// freeing the root frees the whole tree.
plist_t toNode(Object const& object, size_t depth)
{
    if (depth > maxDepth)
        return nullptr;
    if (auto const* string = dynamic_cast<String const*>(&object))
        return plist_new_string(string->text().c_str());
    if (auto const* number = dynamic_cast<Number const*>(&object)) {
        switch (number->kind()) {
        case Number::Kind::Boolean:
            return plist_new_bool(number->boolValue());
        case Number::Kind::Integer:
            return plist_new_uint(static_cast<uint64_t>(number->longLongValue()));
        case Number::Kind::Real:
            return plist_new_real(number->doubleValue());
        }
    }
    if (auto const* data = dynamic_cast<Data const*>(&object))
        return plist_new_data(reinterpret_cast<char const*>(data->bytes().data()), data->length());
    // A CalendarDate is a Date too, so it is written here as its time alone, without zone or
    // format.
    if (auto const* date = dynamic_cast<Date const*>(&object)) {
        double seconds = date->timeIntervalSinceReferenceDate();
        // Truncates toward zero, so both parts have the same sign: -1.5 becomes -1 and -500000
        // microseconds, which convert() adds up to -1.5 again.
        auto whole = static_cast<int32_t>(seconds);
        return plist_new_date(whole, static_cast<int32_t>((seconds - whole) * 1e6));
    }
    if (auto const* array = dynamic_cast<Array const*>(&object)) {
        plist_t node = plist_new_array();
        for (auto const& member : *array) {
            // A member without a node is left out and later ones move up: three members with an
            // unsupported second make an array of two.
            if (auto item = toNode(*member, depth + 1))
                plist_array_append_item(node, item);
        }
        return node;
    }
    if (auto const* dictionary = dynamic_cast<Dictionary const*>(&object)) {
        plist_t node = plist_new_dict();
        for (auto const& entry : *dictionary) {
            if (auto item = toNode(*entry.value, depth + 1))
                plist_dict_set_item(node, entry.key->text().c_str(), item);
        }
        return node;
    }
    return nullptr;
}

} // namespace

ErrorOr<std::shared_ptr<Object>> PropertyList::read(std::span<uint8_t const> bytes)
{
    if (bytes.empty())
        return Error("empty, not a property list");
    // The parser takes a 32-bit length; without this test, 2^32 + 10 bytes would be parsed as 10.
    if (bytes.size() > std::numeric_limits<uint32_t>::max())
        return Error("too large for a property list");
    plist_t root = nullptr;
    plist_from_memory(reinterpret_cast<char const*>(bytes.data()), uint32_t(bytes.size()), &root);
    if (!root)
        return Error("not a property list");
    auto object = convert(root, 0);
    plist_free(root);
    if (!object)
        return Error("the property list holds values of kinds that are not read (or nests too deeply)");
    return object;
}

ErrorOr<std::shared_ptr<Object>> PropertyList::readFile(std::string const& path)
{
    auto bytes = FileManager::readFile(path);
    // A failure to load is passed on as it came; only errors from read() get the path added below.
    if (bytes.isError())
        return std::move(bytes).error();
    auto object = read(*bytes);
    if (object.isError())
        object.error().inFile(path);
    return object;
}

std::string PropertyList::toXML(Object const& object)
{
    plist_t node = toNode(object, 0);
    // An object of an unsupported kind at the root gives an empty string, not an error.
    if (!node)
        return {};
    char* xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(node, &xml, &length);
    // Copied by length before the buffer is released.
    std::string text = xml ? std::string(xml, length) : std::string {};
    plist_to_xml_free(xml);
    plist_free(node);
    return text;
}

} // namespace Base
