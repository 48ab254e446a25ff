/*
 * Hands each call on the writer to a property-list buffer held behind a pointer, so code that
 * includes the writer's header need not see the buffer. The add calls return the references the
 * buffer gives; these go back in through addArray(), addDictionary() and finish(), so members have
 * to be added before the collection that names them.
 */
#include "BinaryPropertyListWriter.h"
#include <platform/base/archive/internal/BinaryPropertyListBuffer.h>

namespace Base {

// Adds nothing to the buffer; being a type of its own lets the header declare it by name alone.
struct [[gnu::visibility("hidden")]] BinaryPropertyListWriter::State : BinaryPropertyListBuffer {};

BinaryPropertyListWriter::BinaryPropertyListWriter()
    : m_state(std::make_unique<State>())
{ }

// Defined here because destroying the unique_ptr needs the complete State, which the header only
// declares.
BinaryPropertyListWriter::~BinaryPropertyListWriter() = default;

BinaryPropertyListWriter::Ref BinaryPropertyListWriter::addBoolean(bool value)
{
    return m_state->addBoolean(value);
}

BinaryPropertyListWriter::Ref BinaryPropertyListWriter::addInteger(int64_t value)
{
    return m_state->addInteger(value);
}

BinaryPropertyListWriter::Ref BinaryPropertyListWriter::addReal(double value)
{
    return m_state->addReal(value);
}

BinaryPropertyListWriter::Ref BinaryPropertyListWriter::addDate(double secondsSince2001)
{
    return m_state->addDate(secondsSince2001);
}

BinaryPropertyListWriter::Ref BinaryPropertyListWriter::addString(std::string_view text)
{
    return m_state->addString(text);
}

BinaryPropertyListWriter::Ref BinaryPropertyListWriter::addData(std::span<uint8_t const> data)
{
    return m_state->addData(data);
}

BinaryPropertyListWriter::Ref BinaryPropertyListWriter::addUid(uint64_t value)
{
    return m_state->addUid(value);
}

BinaryPropertyListWriter::Ref BinaryPropertyListWriter::addArray(std::span<Ref const> members)
{
    return m_state->addArray(members);
}

BinaryPropertyListWriter::Ref BinaryPropertyListWriter::addDictionary(
    std::span<Ref const> keys, std::span<Ref const> values)
{
    return m_state->addDictionary(keys, values);
}

std::vector<uint8_t> BinaryPropertyListWriter::finish(Ref top)
{
    return m_state->takeFile(top);
}

} // namespace Base
