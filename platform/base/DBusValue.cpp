/*
 * Builds single D-Bus values and reads them back. A factory sets the type signature and fills the
 * one storage member that suits it: m_bits, m_double, m_text or m_children. The rest keep their
 * defaults, so operator== can compare the members without asking which one is in use. The
 * accessors test the first signature character through type() before they hand anything out.
 * Containers take over the values passed to them, and structs and dict entries derive their
 * signature from those values.
 */
#include "DBusValue.h"
#include <bit>

namespace Base {

DBusValue DBusValue::byte(uint8_t value)
{
    DBusValue result("y");
    result.m_bits = value;
    return result;
}

DBusValue DBusValue::boolean(bool value)
{
    DBusValue result("b");
    result.m_bits = value;
    return result;
}

DBusValue DBusValue::int16(int16_t value)
{
    DBusValue result("n");
    // Sign-extends before storing, so -2 becomes 0xFFFFFFFFFFFFFFFE. DBusWire's reader stores
    // signed values in the same form, which lets a decoded value equal a built one.
    result.m_bits = uint64_t(int64_t(value));
    return result;
}

DBusValue DBusValue::uint16(uint16_t value)
{
    DBusValue result("q");
    result.m_bits = value;
    return result;
}

DBusValue DBusValue::int32(int32_t value)
{
    DBusValue result("i");
    result.m_bits = uint64_t(int64_t(value));
    return result;
}

DBusValue DBusValue::uint32(uint32_t value)
{
    DBusValue result("u");
    result.m_bits = value;
    return result;
}

DBusValue DBusValue::int64(int64_t value)
{
    DBusValue result("x");
    result.m_bits = uint64_t(value);
    return result;
}

DBusValue DBusValue::uint64(uint64_t value)
{
    DBusValue result("t");
    result.m_bits = value;
    return result;
}

DBusValue DBusValue::floating(double value)
{
    DBusValue result("d");
    result.m_double = value;
    return result;
}

DBusValue DBusValue::string(std::string text)
{
    DBusValue result("s");
    result.m_text = std::move(text);
    return result;
}

DBusValue DBusValue::objectPath(std::string path)
{
    DBusValue result("o");
    result.m_text = std::move(path);
    return result;
}

DBusValue DBusValue::signature(std::string signature)
{
    DBusValue result("g");
    result.m_text = std::move(signature);
    return result;
}

DBusValue DBusValue::unixFd(uint32_t index)
{
    DBusValue result("h");
    result.m_bits = index;
    return result;
}

DBusValue DBusValue::array(std::string elementSignature, std::vector<DBusValue> elements)
{
    // The element type has to be given because an empty array has no element to take it from: "s"
    // with no elements still makes "as".
    DBusValue result("a" + elementSignature);
    result.m_children = std::move(elements);
    return result;
}

DBusValue DBusValue::structure(std::vector<DBusValue> fields)
{
    std::string signature = "(";
    for (auto const& field : fields)
        signature += field.m_signature;
    // Fields of types "u" and "s" give "(us)". The signatures are gathered before the fields are
    // moved away.
    DBusValue result(signature + ")");
    result.m_children = std::move(fields);
    return result;
}

DBusValue DBusValue::dictEntry(DBusValue key, DBusValue value)
{
    DBusValue result("{" + key.m_signature + value.m_signature + "}");
    result.m_children.push_back(std::move(key));
    result.m_children.push_back(std::move(value));
    return result;
}

DBusValue DBusValue::variant(DBusValue value)
{
    // The held value's type does not show in this signature; it is found only on the child itself.
    DBusValue result("v");
    result.m_children.push_back(std::move(value));
    return result;
}

DBusValue DBusValue::strings(std::vector<std::string> const& texts)
{
    std::vector<DBusValue> elements;
    elements.reserve(texts.size());
    for (auto const& text : texts)
        elements.push_back(string(text));
    return array("s", std::move(elements));
}

DBusValue DBusValue::dictionary(std::string const& keySignature, std::string const& valueSignature,
    std::vector<std::pair<DBusValue, DBusValue>> entries)
{
    std::vector<DBusValue> elements;
    elements.reserve(entries.size());
    for (auto& [key, value] : entries)
        elements.push_back(dictEntry(std::move(key), std::move(value)));
    return array("{" + keySignature + valueSignature + "}", std::move(elements));
}

template<typename T> std::optional<T> DBusValue::integer(Type wanted) const
{
    if (type() != wanted)
        return std::nullopt;
    // The match above is exact: a uint16 asked for as a uint32 gives nullopt. The cast keeps the
    // low bits, so a stored 0xFFFFFFFFFFFFFFFE comes back as the int16 -2.
    return T(m_bits);
}

std::optional<uint8_t> DBusValue::toByte() const
{
    return integer<uint8_t>(Type::Byte);
}

std::optional<bool> DBusValue::toBool() const
{
    return integer<bool>(Type::Boolean);
}

std::optional<int16_t> DBusValue::toInt16() const
{
    return integer<int16_t>(Type::Int16);
}

std::optional<uint16_t> DBusValue::toUInt16() const
{
    return integer<uint16_t>(Type::UInt16);
}

std::optional<int32_t> DBusValue::toInt32() const
{
    return integer<int32_t>(Type::Int32);
}

std::optional<uint32_t> DBusValue::toUInt32() const
{
    return integer<uint32_t>(Type::UInt32);
}

std::optional<int64_t> DBusValue::toInt64() const
{
    return integer<int64_t>(Type::Int64);
}

std::optional<uint64_t> DBusValue::toUInt64() const
{
    return integer<uint64_t>(Type::UInt64);
}

std::optional<double> DBusValue::toDouble() const
{
    if (type() != Type::Double)
        return std::nullopt;
    return m_double;
}

std::optional<std::string_view> DBusValue::toString() const
{
    if (type() != Type::String && type() != Type::ObjectPath && type() != Type::Signature)
        return std::nullopt;
    // The view points into m_text, so it must not outlive this value or a change to it.
    return std::string_view(m_text);
}

std::optional<uint32_t> DBusValue::toUnixFdIndex() const
{
    return integer<uint32_t>(Type::UnixFd);
}

DBusValue const* DBusValue::variantValue() const
{
    if (type() != Type::Variant || m_children.size() != 1)
        return nullptr;
    // The pointer leads into m_children and is good only while this value lives unchanged.
    return &m_children.front();
}

bool DBusValue::operator==(DBusValue const& other) const
{
    // Comparing bits also makes 0.0 and -0.0 unequal. Children compare recursively, and the
    // signature keeps empty arrays of different element types apart.
    return m_signature == other.m_signature && m_bits == other.m_bits
        && std::bit_cast<uint64_t>(m_double) == std::bit_cast<uint64_t>(other.m_double)
        && m_text == other.m_text && m_children == other.m_children;
}

} // namespace Base
