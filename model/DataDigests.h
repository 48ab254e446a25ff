#pragma once

#include <memory>
#include <string>

class Data;

// Digests of a byte buffer, as raw bytes (16 for MD5, 20 for SHA-1) or as
// lower-case hexadecimal text, two digits a byte, first byte first. Every
// buffer has a digest, the empty one included. Safe on any thread.
std::shared_ptr<Data> md5Hash(Data const&);
std::string md5HashAsString(Data const&);
std::shared_ptr<Data> sha1Hash(Data const&);
std::string sha1HashAsString(Data const&);
