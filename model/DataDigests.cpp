#include "DataDigests.h"
#include <openssl/evp.h>
#include <platform/base/Data.h>

using namespace Base;

namespace Model {

namespace {

std::shared_ptr<Data> digest(Data const& data, EVP_MD const* kind)
{
    unsigned char bytes[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(data.bytes().data(), data.length(), bytes, &length, kind, nullptr) != 1)
        length = 0;
    return Data::create({ bytes, length });
}

std::string hexadecimal(Data const& digest)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(digest.length() * 2);
    for (uint8_t byte : digest.bytes()) {
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

} // namespace

std::shared_ptr<Data> md5Hash(Data const& data)
{
    return digest(data, EVP_md5());
}

std::string md5HashAsString(Data const& data)
{
    return hexadecimal(*md5Hash(data));
}

std::shared_ptr<Data> sha1Hash(Data const& data)
{
    return digest(data, EVP_sha1());
}

std::string sha1HashAsString(Data const& data)
{
    return hexadecimal(*sha1Hash(data));
}

} // namespace Model
