#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Base {

// One value in the body of a D-Bus message, with its type signature: a
// basic value (byte, boolean, integers, double, string, object path,
// signature, or the index of a unix file descriptor among the message's),
// or a container (array, struct, dict entry, variant) of other values.
// The factories do not check their arguments (an object path that is none,
// an array element of another type than the array's): a message holding
// such a value is refused with an Error when it is written. The to...()
// accessors answer nothing for a value of another type. A value type.
class DBusValue {
public:
    enum class Type : char {
        Byte = 'y',
        Boolean = 'b',
        Int16 = 'n',
        UInt16 = 'q',
        Int32 = 'i',
        UInt32 = 'u',
        Int64 = 'x',
        UInt64 = 't',
        Double = 'd',
        String = 's',
        ObjectPath = 'o',
        Signature = 'g',
        UnixFd = 'h',
        Array = 'a',
        Struct = '(',
        DictEntry = '{',
        Variant = 'v',
    };

    static DBusValue byte(uint8_t);
    static DBusValue boolean(bool);
    static DBusValue int16(int16_t);
    static DBusValue uint16(uint16_t);
    static DBusValue int32(int32_t);
    static DBusValue uint32(uint32_t);
    static DBusValue int64(int64_t);
    static DBusValue uint64(uint64_t);
    static DBusValue floating(double);
    static DBusValue string(std::string);
    static DBusValue objectPath(std::string);
    static DBusValue signature(std::string);
    // The descriptor's index among those of the message (see
    // DBusMessage::appendFileDescriptor()).
    static DBusValue unixFd(uint32_t index);
    static DBusValue array(std::string elementSignature, std::vector<DBusValue> elements = {});
    static DBusValue structure(std::vector<DBusValue> fields);
    static DBusValue dictEntry(DBusValue key, DBusValue value);
    static DBusValue variant(DBusValue);
    // An array of strings ("as").
    static DBusValue strings(std::vector<std::string> const&);
    // A dictionary ("a{KV}") of the entries given, in their order.
    static DBusValue dictionary(std::string const& keySignature, std::string const& valueSignature,
        std::vector<std::pair<DBusValue, DBusValue>> entries = {});

    Type type() const { return Type(m_signature.front()); }
    // The value's complete type, such as "u" or "a{sv}".
    std::string const& typeSignature() const { return m_signature; }

    std::optional<uint8_t> toByte() const;
    std::optional<bool> toBool() const;
    std::optional<int16_t> toInt16() const;
    std::optional<uint16_t> toUInt16() const;
    std::optional<int32_t> toInt32() const;
    std::optional<uint32_t> toUInt32() const;
    std::optional<int64_t> toInt64() const;
    std::optional<uint64_t> toUInt64() const;
    std::optional<double> toDouble() const;
    // The text of a string, an object path or a signature.
    std::optional<std::string_view> toString() const;
    std::optional<uint32_t> toUnixFdIndex() const;
    // An array's elements, a struct's fields, a dict entry's key and value,
    // or the one value a variant holds; nothing for a basic value.
    std::vector<DBusValue> const& children() const { return m_children; }
    // The value a variant holds; null for any other value.
    DBusValue const* variantValue() const;

    // Equal when written the same: doubles compare by their bits, so that a
    // NaN equals itself.
    bool operator==(DBusValue const&) const;

private:
    DBusValue(std::string signature)
        : m_signature(std::move(signature))
    { }
    template<typename T> std::optional<T> integer(Type) const;

    std::string m_signature;
    // Integers, booleans and descriptor indices, as their 64 bits.
    uint64_t m_bits { 0 };
    double m_double { 0 };
    std::string m_text;
    std::vector<DBusValue> m_children;

    friend class DBusWire;
};

} // namespace Base
