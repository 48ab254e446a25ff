#pragma once

#include <memory>
#include <string>

namespace Base {
class Data;
}

namespace Model {

// Digests of a byte buffer, as raw bytes (16 for MD5, 20 for SHA-1) or as
// lower-case hexadecimal text, two digits a byte, first byte first. Every
// buffer has a digest, the empty one included. Safe on any thread.
std::shared_ptr<Base::Data> md5Hash(Base::Data const&);
std::string md5HashAsString(Base::Data const&);
std::shared_ptr<Base::Data> sha1Hash(Base::Data const&);
std::string sha1HashAsString(Base::Data const&);

} // namespace Model
