#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace Base {
class Dictionary;
}

namespace Model {

// Answers about the machine we run on, in the forms the battery model and
// stored data expect: the model identifier and its human-readable name, the
// processor family, clock speed and count, the computer name, the hardware
// serial number, the primary network address, the operating system, all of
// these as one profile, and the machine's unique identifier, which names the
// per-machine folders of stored sessions and snapshots.
//
// Class operations only. Every answer is read afresh from the machine (see
// MachineFacts) on each call, except the translation table of model names,
// which is loaded on first use and kept, and retried while loading fails.
// Everything may be called from any thread; the table is shared and must
// not be changed. Nothing throws: what cannot be found gives the texts or
// zeros documented below.
class ZRSystemInformation {
public:
    ZRSystemInformation() = delete;

    // Ten entries: MachineType, HumanMachineType, ProcessorType,
    // ProcessorClockSpeed, ProcessorClockSpeedInMHz, CountProcessors,
    // ComputerName, ComputerSerialNumber, OperatingSystem, SystemVersion.
    static std::shared_ptr<Base::Dictionary> miniSystemProfile();

    // The model identifier behind a length character: the character whose
    // code is the identifier's length in bytes (the identifier is cut to 255
    // bytes), then the identifier, e.g. "\x0cPowerBook5,8". Callers that want
    // the bare identifier drop that first character; it is one byte for every
    // identifier shorter than 128 bytes, and always a whole UTF-8 character.
    // "machineType: machine name cannot be determined" when there is none.
    static std::string machineType();
    // A machine type without its first character, the length character
    // (two bytes for identifiers of 128 bytes or more); empty stays empty.
    static std::string withoutLengthCharacter(std::string_view machineType);

    // Model-identifier fragments to human-readable names, or nothing.
    static std::shared_ptr<Base::Dictionary> translationDictionary();
    static std::string humanMachineType();
    // The name under the last of the table's keys, in byte order, that occurs
    // in machine (so a full identifier beats its family name); machine itself
    // when no key does.
    static std::string humanMachineTypeForMachine(std::string const& machine);
    static std::string humanMachineTypeForMachine(
        std::string const& machine, Base::Dictionary const* translations);
    // The product family with a length character as in machineType, or
    // "humanMachineTypeAlternate: machine name cannot be determined".
    static std::string humanMachineTypeAlternate();

    // Hertz, 0 when unknown.
    static int64_t processorClockSpeed();
    // Whole megahertz, truncated.
    static int64_t processorClockSpeedInMHz();
    static int32_t countProcessors();

    static bool isPowerPC();
    static bool isG3();
    static bool isG4();
    static bool isG5();
    // "G3", "G4", "G5", "PowerPC pre-G3" or "Non-PowerPC".
    static std::string powerPCTypeString();
    static std::string powerPCTypeStringForProcessor(int32_t type, int32_t subtype);

    // Empty when the machine has no name.
    static std::string computerName();

    // "null" when the machine has no serial number; "" when it cannot be read
    // or is empty.
    static std::string computerSerialNumber();
    // The serial-number text of a device-tree style property: the part after
    // the first run of zero bytes, then the part before it.
    static std::string serialNumberFromBytes(std::span<uint8_t const>);

    static std::string operatingSystemString();
    static std::string systemVersionString();

    // Twelve lower-case hexadecimal digits; "000000000000" when no address
    // can be read. Why not is told on standard error.
    static std::string mainMACAddress();
    static std::string macAddressString(std::span<uint8_t const, 6>);

    // The MD5 digest, as 32 lower-case hexadecimal digits, of mainMACAddress
    // followed by computerSerialNumber.
    static std::string systemUniqueID();
    static std::string uniqueIDFor(std::string_view macAddress, std::string_view serialNumber);
};

} // namespace Model
