/*
 * Turns what MachineFacts reports about the computer into the texts and numbers used elsewhere,
 * with a fixed fallback where a fact is missing. miniSystemProfile() gathers most of them in one
 * dictionary. The machine type is translated to a readable name through a table loaded from the
 * bundle. systemUniqueID() hashes the MAC address together with the serial number, so the exact
 * form of those two texts, fallbacks included, decides the identifier.
 */
#include "ZRSystemInformation.h"
#include "DataDigests.h"
#include <algorithm>
#include <cstdio>
#include <mutex>
#include <platform/base/Bundle.h>
#include <platform/base/Data.h>
#include <platform/base/Dictionary.h>
#include <platform/base/Number.h>
#include <platform/base/String.h>
#include <platform/base/archive/PropertyList.h>
#include <platform/hw/MachineFacts.h>
#include <vector>

using namespace Base;
using namespace HW;

namespace Model {

namespace {

constexpr std::string_view noMachineType = "machineType: machine name cannot be determined";
constexpr std::string_view noMachineTypeAlternate
    = "humanMachineTypeAlternate: machine name cannot be determined";
constexpr std::string_view noMACAddress = "000000000000";

// Text behind the character whose code is its length in bytes; the text is
// cut to 255 bytes, at a character boundary. Empty text stays empty.
std::string withLengthCharacter(std::string_view text)
{
    if (text.empty())
        return {};
    size_t length = std::min<size_t>(text.size(), 255);
    // Runs only when the text was cut. It steps back while the first byte left out is a
    // continuation byte, so no character is split.
    while (length < text.size() && (uint8_t(text[length]) & 0xc0) == 0x80)
        --length;
    std::string result;
    if (length < 0x80) {
        result += char(length);
    } else {
        // Codes from 0x80 up take two bytes in UTF-8. A length of 200 is 0xC8 and becomes 0xC3
        // 0x88.
        result += char(0xc0 | (length >> 6));
        result += char(0x80 | (length & 0x3f));
    }
    result += text.substr(0, length);
    return result;
}

// Decodes each sequence to its code point, so that besides broken bytes it can refuse values UTF-8
// does not allow. Empty text is valid.
bool isValidUTF8(std::string_view text)
{
    size_t i = 0;
    while (i < text.size()) {
        auto lead = uint8_t(text[i]);
        if (lead < 0x80) {
            ++i;
            continue;
        }
        size_t length = 0;
        uint32_t codePoint = 0;
        uint32_t minimum = 0;
        if ((lead & 0xe0) == 0xc0) {
            length = 2, codePoint = lead & 0x1f, minimum = 0x80;
        } else if ((lead & 0xf0) == 0xe0) {
            length = 3, codePoint = lead & 0x0f, minimum = 0x800;
        } else if ((lead & 0xf8) == 0xf0) {
            length = 4, codePoint = lead & 0x07, minimum = 0x10000;
        } else {
            return false;
        }
        // Refuses a sequence cut off by the end of the text, and so keeps the loop below within
        // it.
        if (i + length > text.size())
            return false;
        for (size_t j = 1; j < length; ++j) {
            auto byte = uint8_t(text[i + j]);
            if ((byte & 0xc0) != 0x80)
                return false;
            codePoint = (codePoint << 6) | (byte & 0x3f);
        }
        // The minimum catches characters written with more bytes than they need: 0xC0 0x80 decodes
        // to 0, which is below 0x80. The last range is the surrogates.
        if (codePoint < minimum || codePoint > 0x10ffff || (codePoint >= 0xd800 && codePoint < 0xe000))
            return false;
        i += length;
    }
    return true;
}

// Serial numbers are ASCII in practice; other bytes are taken as Latin-1 so
// that the text stays valid UTF-8 and the same bytes always give the same
// text.
std::string textFromBytes(std::string bytes)
{
    // One invalid byte is enough to have the whole text converted, including sequences that were
    // valid by themselves.
    if (isValidUTF8(bytes))
        return bytes;
    std::string text;
    for (char c : bytes) {
        auto byte = uint8_t(c);
        if (byte < 0x80) {
            text += c;
        } else {
            // The byte is taken as the code point of the same number: 0xE9 becomes 0xC3 0xA9.
            text += char(0xc0 | (byte >> 6));
            text += char(0x80 | (byte & 0x3f));
        }
    }
    return text;
}

bool isPowerPCProcessor(MachineFacts::Processor const& processor)
{
    return processor.type == MachineFacts::CPUTypePowerPC;
}

} // namespace

std::shared_ptr<Dictionary> ZRSystemInformation::miniSystemProfile()
{
    // Read once and used for both entries, so that the type and its readable name belong together.
    // The type keeps its leading length character.
    auto machine = machineType();
    auto profile = Dictionary::create();
    profile->setObject(String::create(machine), "MachineType");
    profile->setObject(String::create(humanMachineTypeForMachine(machine)), "HumanMachineType");
    profile->setObject(String::create(powerPCTypeString()), "ProcessorType");
    // Hertz no longer fit in 32 bits on processors above 2.147 GHz, so both
    // clock speeds are 64-bit numbers.
    auto hertz = processorClockSpeed();
    profile->setObject(Number::create(hertz), "ProcessorClockSpeed");
    profile->setObject(Number::create(hertz / 1000000), "ProcessorClockSpeedInMHz");
    profile->setObject(Number::create(int(countProcessors())), "CountProcessors");
    profile->setObject(String::create(computerName()), "ComputerName");
    profile->setObject(String::create(computerSerialNumber()), "ComputerSerialNumber");
    profile->setObject(String::create(operatingSystemString()), "OperatingSystem");
    profile->setObject(String::create(systemVersionString()), "SystemVersion");
    return profile;
}

std::string ZRSystemInformation::machineType()
{
    if (auto identifier = MachineFacts::modelIdentifier())
        return withLengthCharacter(*identifier);
    return std::string(noMachineType);
}

std::string ZRSystemInformation::withoutLengthCharacter(std::string_view machineType)
{
    if (machineType.empty())
        return {};
    // A first byte of the form 110xxxxx begins a two-byte character, which is how lengths from 128
    // up are written. Nothing checks that the text has a length character, so other text loses its
    // first character.
    size_t skip = (uint8_t(machineType[0]) & 0xe0) == 0xc0 && machineType.size() > 1 ? 2 : 1;
    return std::string(machineType.substr(skip));
}

std::shared_ptr<Dictionary> ZRSystemInformation::translationDictionary()
{
    static std::mutex mutex;
    static std::shared_ptr<Dictionary> table;
    std::lock_guard lock(mutex);
    // A failed load leaves the table null and is tried again on the next call. The lock is held
    // while the file is read, so other callers wait for the result.
    if (!table) {
        if (auto path = Bundle::mainBundle().pathForResource("hardwarenames", "plist"))
            table = objectCast<Dictionary>(PropertyList::readFile(*path).valueOr(nullptr));
    }
    return table;
}

std::string ZRSystemInformation::humanMachineType()
{
    return humanMachineTypeForMachine(machineType());
}

std::string ZRSystemInformation::humanMachineTypeForMachine(std::string const& machine)
{
    // Held in a local for the whole call, because the overload below works with plain pointers
    // into the dictionary.
    auto translations = translationDictionary();
    return humanMachineTypeForMachine(machine, translations.get());
}

// Gives the name for a key that occurs anywhere in the machine text, so the length character in
// front does no harm. Without a table or a matching key the machine text comes back unchanged.
std::string ZRSystemInformation::humanMachineTypeForMachine(
    std::string const& machine, Dictionary const* translations)
{
    if (!translations)
        return machine;
    std::vector<std::pair<std::string const*, Object const*>> entries;
    entries.reserve(translations->count());
    for (auto const& [key, value] : *translations)
        entries.emplace_back(&key->text(), value.get());
    // Sorting makes the answer independent of the dictionary's own order. The last match wins, so
    // of "MacBook" and "MacBook5,1" the longer key decides, because it sorts after its own
    // beginning.
    std::sort(
        entries.begin(), entries.end(), [](auto const& a, auto const& b) { return *a.first < *b.first; });
    std::string const* answer = &machine;
    for (auto const& [key, value] : entries) {
        // An empty key is found nowhere.
        if (key->empty() || machine.find(*key) == std::string::npos)
            continue;
        // A matching key whose value is no String is passed over, and an earlier match stands.
        if (auto const* name = dynamic_cast<String const*>(value))
            answer = &name->text();
    }
    return *answer;
}

std::string ZRSystemInformation::humanMachineTypeAlternate()
{
    if (auto family = MachineFacts::productFamily())
        return withLengthCharacter(*family);
    return std::string(noMachineTypeAlternate);
}

int64_t ZRSystemInformation::processorClockSpeed()
{
    // An unknown speed is 0, and the value in MHz is then 0 too.
    return MachineFacts::processorClockSpeed().value_or(0);
}

int64_t ZRSystemInformation::processorClockSpeedInMHz()
{
    return processorClockSpeed() / 1000000;
}

int32_t ZRSystemInformation::countProcessors()
{
    return MachineFacts::processor().count;
}

bool ZRSystemInformation::isPowerPC()
{
    return isPowerPCProcessor(MachineFacts::processor());
}

bool ZRSystemInformation::isG3()
{
    auto processor = MachineFacts::processor();
    // A subtype number has meaning only within its processor type, so the type is tested first
    // here and in the two tests that follow.
    return isPowerPCProcessor(processor) && processor.subtype == MachineFacts::PowerPCSubtype750;
}

bool ZRSystemInformation::isG4()
{
    auto processor = MachineFacts::processor();
    return isPowerPCProcessor(processor)
        && (processor.subtype == MachineFacts::PowerPCSubtype7400
            || processor.subtype == MachineFacts::PowerPCSubtype7450);
}

bool ZRSystemInformation::isG5()
{
    auto processor = MachineFacts::processor();
    return isPowerPCProcessor(processor) && processor.subtype == MachineFacts::PowerPCSubtype970;
}

std::string ZRSystemInformation::powerPCTypeString()
{
    auto processor = MachineFacts::processor();
    return powerPCTypeStringForProcessor(processor.type, processor.subtype);
}

std::string ZRSystemInformation::powerPCTypeStringForProcessor(int32_t type, int32_t subtype)
{
    if (type != MachineFacts::CPUTypePowerPC)
        return "Non-PowerPC";
    switch (subtype) {
    case MachineFacts::PowerPCSubtype750:
        return "G3";
    case MachineFacts::PowerPCSubtype7400:
    case MachineFacts::PowerPCSubtype7450:
        return "G4";
    case MachineFacts::PowerPCSubtype970:
        return "G5";
    // Takes every PowerPC subtype not listed above, whatever it is.
    default:
        return "PowerPC pre-G3";
    }
}

std::string ZRSystemInformation::computerName()
{
    return MachineFacts::computerName().value_or("");
}

// An unreadable number gives empty text, a missing one the word "null". Both go into the unique
// identifier, so changing either text would change the identifier of such a machine.
std::string ZRSystemInformation::computerSerialNumber()
{
    auto serial = MachineFacts::serialNumber();
    switch (serial.status) {
    case MachineFacts::SerialNumber::Outcome::Found:
        return serialNumberFromBytes(serial.bytes);
    case MachineFacts::SerialNumber::Outcome::Unreadable:
        return "";
    case MachineFacts::SerialNumber::Outcome::Missing:
        break;
    }
    return "null";
}

// Splits the data at its first run of zeros and joins the parts in reverse: "ABC", two zeros,
// "W8123" and a final zero give "W8123ABC". Without the final zero the 3 would be lost, giving
// "W812ABC".
std::string ZRSystemInformation::serialNumberFromBytes(std::span<uint8_t const> bytes)
{
    // Each part is kept to 63 bytes. The second part never takes the data's
    // last byte, which is its terminating zero when the data is well formed:
    // stored identifiers were made that way, so it stays that way.
    constexpr size_t partLimit = 63;
    std::string first;
    std::string second;
    size_t i = 0;
    for (; i < bytes.size() && bytes[i] != 0; ++i) {
        // Bytes past the limit are dropped, but the loop still runs on to the zero, where the
        // second part is looked for.
        if (first.size() < partLimit)
            first += char(bytes[i]);
    }
    while (i < bytes.size() && bytes[i] == 0)
        ++i;
    for (; i + 1 < bytes.size() && bytes[i] != 0; ++i) {
        if (second.size() < partLimit)
            second += char(bytes[i]);
    }
    // Each part is made valid by itself after the cut, since a cut at 63 bytes can split a
    // character.
    return textFromBytes(std::move(second)) + textFromBytes(std::move(first));
}

std::string ZRSystemInformation::operatingSystemString()
{
    return MachineFacts::operatingSystemName().value_or("");
}

std::string ZRSystemInformation::systemVersionString()
{
    return MachineFacts::operatingSystemVersion().value_or("");
}

// Gives the address as text, or the fixed fallback for each kind of failure. A machine with no
// interface at all gets the fallback without a message.
std::string ZRSystemInformation::mainMACAddress()
{
    // Diagnostics go to standard error: standard output carries the data of
    // the command-line tool.
    auto address = MachineFacts::primaryMACAddress();
    switch (address.status) {
    case MachineFacts::MACAddress::Outcome::Found:
        return macAddressString(address.bytes);
    case MachineFacts::MACAddress::Outcome::NoInterfacesFolder:
        std::fprintf(stderr, "IOServiceGetMatchingServices returned 0x%08x\n", unsigned(address.error));
        break;
    case MachineFacts::MACAddress::Outcome::AddressUnreadable:
        std::fprintf(stderr, "IORegistryEntryGetParentEntry returned 0x%08x\n", unsigned(address.error));
        break;
    case MachineFacts::MACAddress::Outcome::NoInterface:
        break;
    }
    return std::string(noMACAddress);
}

std::string ZRSystemInformation::macAddressString(std::span<uint8_t const, 6> bytes)
{
    // Room for twelve digits and the terminating zero. Each byte takes two lower-case digits, 0x0a
    // giving "0a", so the length does not vary.
    char text[13];
    std::snprintf(text, sizeof text, "%02x%02x%02x%02x%02x%02x", bytes[0], bytes[1], bytes[2], bytes[3],
        bytes[4], bytes[5]);
    return text;
}

std::string ZRSystemInformation::systemUniqueID()
{
    return uniqueIDFor(mainMACAddress(), computerSerialNumber());
}

// Hashes the address followed directly by the serial number. Their order, the lower-case digits
// and the lack of a separator all enter the MD5 hash, so a change to any of them gives every
// machine a new identifier.
std::string ZRSystemInformation::uniqueIDFor(std::string_view macAddress, std::string_view serialNumber)
{
    std::string text(macAddress);
    text += serialNumber;
    return md5HashAsString(*Data::fromString(text));
}

} // namespace Model
