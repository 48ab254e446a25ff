#pragma once

#include "ArchiveShape.h"
#include <cstddef>
#include <cstdint>
#include <optional>
#include <platform/base/archive/BinaryPropertyListReader.h>
#include <vector>

namespace Base {

class KeyedArchiver;

#pragma GCC visibility push(hidden)

namespace ArchiveWriting {

struct Archive;

// The archive written again from its own objects by `archive`, the state of
// `coder`, taking the steps that archiving what it decodes to would take;
// nothing when it holds anything the shape does not describe or decoding
// would not keep as it is. The archive is in the form the archiver writes
// when the result equals it. Takes at most `memberBudget` members, as the
// unarchiver would.
std::optional<std::vector<uint8_t>> rewriteArchive(Archive& archive, BinaryPropertyListReader const& reader,
    KeyedArchiver& coder, size_t memberBudget, ArchiveShape const& root);

} // namespace ArchiveWriting

#pragma GCC visibility pop

} // namespace Base
