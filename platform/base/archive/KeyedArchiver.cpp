#include "KeyedArchiver.h"
#include <algorithm>
#include <platform/base/FileManager.h>
#include <platform/base/archive/internal/ArchiveRewrite.h>
#include <platform/base/archive/internal/ArchiveWriter.h>

namespace Base {

using namespace ArchiveWriting;

// Its own type, so that the archiver's header need not name the writer.
struct [[gnu::visibility("hidden")]] KeyedArchiver::State : Archive {};

std::unique_ptr<KeyedArchiver::State>& KeyedArchiver::spareState()
{
    static thread_local std::unique_ptr<State> spare;
    return spare;
}

KeyedArchiver::KeyedArchiver()
    : m_state(spareState() ? std::move(spareState()) : std::make_unique<State>())
{ }

KeyedArchiver::~KeyedArchiver()
{
    // An archiver made while another writes on this thread (an object
    // archiving something of its own) makes its own state, and the first to
    // end keeps its state for the next.
    auto& spare = spareState();
    if (spare || m_state->heldBytes() > maxSpareBytes)
        return;
    m_state->clear();
    spare = std::move(m_state);
}

std::vector<uint8_t> KeyedArchiver::archivedDataWithRootObject(Object const* root)
{
    KeyedArchiver archiver;
    return archiver.m_state->finish(root, archiver);
}

bool KeyedArchiver::rewritesUnchanged(std::span<uint8_t const> archive, ArchiveShape const& root)
{
    try {
        auto reader = BinaryPropertyListReader::create(archive);
        if (!reader)
            return false;
        KeyedArchiver archiver;
        // The unarchiver's budget of members: one per byte of the file.
        auto written = rewriteArchive(*archiver.m_state, *reader, archiver, archive.size(), root);
        return written && std::equal(written->begin(), written->end(), archive.begin(), archive.end());
    } catch (...) {
        return false;
    }
}

bool KeyedArchiver::archiveRootObject(Object const* root, std::string const& path)
{
    return FileManager::writeAtomically(path, archivedDataWithRootObject(root));
}

void KeyedArchiver::encodeObject(Object const* object, std::string_view key)
{
    auto& state = *m_state;
    // An object's own objects are mostly of their own (a date, a list):
    // asking the table for them early hides part of the wait for both.
    state.objectUids.prefetch(reinterpret_cast<uintptr_t>(object));
    state.addValue(key, state.refFor(object, *this));
}

void KeyedArchiver::encodeArray(
    size_t count, MemberAt memberAt, void const* list, std::string_view key, Mutability mutability)
{
    auto& state = *m_state;
    auto member = [&](size_t index) { return memberAt(list, index); };
    state.addValue(key, state.refForList(count, member, mutability, *this));
}

void KeyedArchiver::encodeInt32(int32_t value, std::string_view key)
{
    m_state->addValue(key, m_state->out.addInteger(value));
}

void KeyedArchiver::encodeInt64(int64_t value, std::string_view key)
{
    m_state->addValue(key, m_state->out.addInteger(value));
}

void KeyedArchiver::encodeBool(bool value, std::string_view key)
{
    m_state->addValue(key, m_state->out.addBoolean(value));
}

void KeyedArchiver::encodeDouble(double value, std::string_view key)
{
    m_state->addValue(key, m_state->out.addReal(value));
}

void KeyedArchiver::encodeBytes(std::span<uint8_t const> bytes, std::string_view key)
{
    m_state->addValue(key, m_state->out.addData(bytes));
}

} // namespace Base
