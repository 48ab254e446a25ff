#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace HW {

// Facts about the machine we run on, read from the files the kernel and the
// system publish (sysfs, procfs, the device tree, /etc). Every path is taken
// under a root folder: "/" unless the environment variable QUORVEL_ROOT names
// another, read afresh on each call, so that tests and demonstrations can
// point us at a copy of a machine's files. The live system (uname, sysconf,
// gethostname) is asked only where noted, and for the processor count and
// the host name only when the root is "/".
//
// Nothing is cached. Every function may be called from any thread (as long
// as nobody changes the environment meanwhile) and none throws: a missing or
// unreadable file gives nothing, an empty result or a status saying why.
class MachineFacts {
public:
    // Processor types and subtypes, in the numbering of the host information
    // the rest of the program speaks.
    static constexpr int32_t CPUTypeX86 = 7;
    static constexpr int32_t CPUTypeX86_64 = 0x01000007;
    static constexpr int32_t CPUTypeARM = 12;
    static constexpr int32_t CPUTypeARM64 = 0x0100000C;
    static constexpr int32_t CPUTypePowerPC = 18;
    static constexpr int32_t PowerPCSubtype750 = 9;
    static constexpr int32_t PowerPCSubtype7400 = 10;
    static constexpr int32_t PowerPCSubtype7450 = 11;
    static constexpr int32_t PowerPCSubtype970 = 100;

    struct Processor {
        // 0 when the architecture is none of the above.
        int32_t type { 0 };
        int32_t subtype { 0 };
        int32_t count { 1 };
    };

    struct SerialNumber {
        enum class Outcome {
            Found,
            // Neither the device tree nor the firmware tables have one.
            Missing,
            // There is one, but we may not read it (the firmware's serial is
            // usually readable by root only).
            Unreadable,
        };
        Outcome status { Outcome::Missing };
        std::vector<uint8_t> bytes;
    };

    struct MACAddress {
        enum class Outcome {
            Found,
            // The folder of network interfaces cannot be listed; error says why.
            NoInterfacesFolder,
            // No physical interface.
            NoInterface,
            // The chosen interface's address cannot be read or is not a
            // hardware address; error says why.
            AddressUnreadable,
        };
        Outcome status { Outcome::NoInterface };
        std::array<uint8_t, 6> bytes {};
        std::string interfaceName;
        int error { 0 };
    };

    // The root folder in use, always ending in "/".
    static std::string rootFolder();
    static bool isLiveSystem() { return rootFolder() == "/"; }

    // The firmware's product name (e.g. "MacBookPro5,1", "Latitude E6420"),
    // else the device tree's model (e.g. "PowerBook5,8").
    static std::optional<std::string> modelIdentifier();
    // The firmware's product family; empty when the machine states an empty
    // one.
    static std::optional<std::string> productFamily();

    // The device tree's "serial-number" property as raw bytes where the
    // machine has one, else the firmware's product serial without its line
    // end, when its file grants reading to everyone. A file readable by root
    // only is Unreadable for root too: root and the users must agree.
    static SerialNumber serialNumber();

    // The hardware address of a physical interface (one backed by a device),
    // chosen by a rule that routing, docking and Wi-Fi leave alone: built in
    // before attached through USB, wired before wireless, then by name; the
    // first of them with a non-zero address. On the live system the
    // interface's permanent address is taken where the kernel knows it, so
    // that a random or hand-set address does not count.
    static MACAddress primaryMACAddress();

    // Architecture from the processor table's content when it can be read,
    // else from uname(); the PowerPC subtype from the table's "cpu" line;
    // the count from its "processor" entries.
    static Processor processor();
    // A processor type's name as Linux users know it: "x86-64", "x86",
    // "ARM64", "ARM", "PowerPC", else "unknown".
    static std::string_view architectureName(int32_t type);

    // The highest clock speed in hertz: from cpufreq, else from the
    // processor table ("cpu MHz" or "clock").
    static std::optional<int64_t> processorClockSpeed();

    // The pretty host name of machine-info, else /etc/hostname, else (on the
    // live system) gethostname().
    static std::optional<std::string> computerName();

    // The kernel's name, e.g. "Linux".
    static std::optional<std::string> operatingSystemName();
    // The distribution's PRETTY_NAME and the kernel release, as
    // "Debian GNU/Linux 12 (bookworm), kernel 6.1.0-18-amd64"; either part
    // alone when the other is unknown ("kernel 6.1.0-18-amd64").
    static std::optional<std::string> operatingSystemVersion();
    static std::optional<std::string> distributionName();
    static std::optional<std::string> kernelRelease();
};

} // namespace HW
