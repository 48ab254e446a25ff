/*
 * Collects facts about the machine and its system (model, serial number, hardware address,
 * processor, names and versions) from text files under proc, sys and etc. Each public method asks
 * rootFolder() where that tree begins, reads a file there, and falls back to another file or to a
 * system call when the first source gives nothing. The helpers split text into views of the
 * caller's string, so that string must outlive them. No state is kept between calls: every call
 * reads the sources again.
 */
#include "MachineFacts.h"
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/ethtool.h>
#include <linux/sockios.h>
#include <net/if.h>
#include <platform/base/FileManager.h>
#include <platform/base/StringUtils.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <tuple>
#include <unistd.h>

using namespace Base;

namespace HW {

namespace {

// The files we read are a few kilobytes; the cap keeps a huge file in a
// fixture tree from filling memory.
constexpr uint64_t maximumFileSize = 4 * 1024 * 1024;

ErrorOr<std::vector<uint8_t>> readFile(std::string const& path)
{
    return FileManager::readFile(path, maximumFileSize);
}

// A file that cannot be read gives nothing, while an empty one gives an empty string; callers that
// want both treated alike add nonEmpty().
std::optional<std::string> readText(std::string const& path)
{
    auto contents = readFile(path);
    if (contents.isError())
        return std::nullopt;
    return std::string(contents->begin(), contents->end());
}

// True also when the path cannot be examined for a reason other than its
// absence (a folder on the way we may not search): then it is there, but
// unreadable to us.
bool itemExists(std::string const& path)
{
    struct stat info { };
    // lstat() does not follow a final link, so a link whose target is gone still counts as
    // present.
    if (::lstat(path.c_str(), &info) == 0)
        return true;
    return errno != ENOENT && errno != ENOTDIR;
}

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

std::optional<std::string> readTrimmed(std::string const& path)
{
    auto text = readText(path);
    if (!text)
        return std::nullopt;
    return std::string(trimmed(*text));
}

// The views point into text and leave out the newline. Blank lines are kept, but a final newline
// adds no extra line: "a\n\nb\n" gives "a", "" and "b".
std::vector<std::string_view> lines(std::string_view text)
{
    std::vector<std::string_view> result;
    while (!text.empty()) {
        auto end = text.find('\n');
        result.push_back(text.substr(0, end));
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
    return result;
}

// Runs of blanks count as one separator, and blanks at either end give no empty words. The views
// point into text.
std::vector<std::string_view> words(std::string_view text)
{
    std::vector<std::string_view> result;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && isSpace(text[i]))
            ++i;
        size_t start = i;
        while (i < text.size() && !isSpace(text[i]))
            ++i;
        if (i > start)
            result.push_back(text.substr(start, i - start));
    }
    return result;
}

// A value as the shell reads it: quotes removed, escapes resolved. This is
// how machine-info and os-release store their values. Unquoted blanks are
// kept rather than ending the value, to be lenient with hand-edited files.
std::string unquoted(std::string_view value)
{
    // Quoted and bare stretches are joined as they come, so a"b c"d gives ab cd.
    std::string result;
    size_t i = 0;
    while (i < value.size()) {
        char c = value[i];
        if (c == '\'') {
            for (++i; i < value.size() && value[i] != '\''; ++i)
                result += value[i];
            // Steps over the closing quote. When the quote is not closed, i ends up one past the
            // size, which the outer loop's test still handles.
            ++i;
        } else if (c == '"') {
            for (++i; i < value.size() && value[i] != '"'; ++i) {
                // Inside double quotes a backslash is dropped before these four characters alone;
                // before anything else it stays in the value, so "a\nb" keeps its backslash and n.
                if (value[i] == '\\' && i + 1 < value.size()
                    && std::string_view("\"\\$`").find(value[i + 1]) != std::string_view::npos)
                    ++i;
                result += value[i];
            }
            ++i;
        } else if (c == '\\' && i + 1 < value.size()) {
            result += value[i + 1];
            i += 2;
        } else {
            result += c;
            ++i;
        }
    }
    return result;
}

// The value of KEY=VALUE in an environment-style file; the last assignment
// wins, as it would in the shell.
std::optional<std::string> assignment(std::string_view text, std::string_view key)
{
    std::optional<std::string> result;
    for (auto line : lines(text)) {
        line = trimmed(line);
        if (line.empty() || line.front() == '#')
            continue;
        auto equals = line.find('=');
        // Blanks around '=' are tolerated, unlike in the shell, so "NAME = x" still assigns NAME.
        if (equals == std::string_view::npos || trimmed(line.substr(0, equals)) != key)
            continue;
        // Overwrites any earlier match instead of returning, which is what lets the last
        // assignment win. An empty value gives an empty string, not nothing.
        result = unquoted(trimmed(line.substr(equals + 1)));
    }
    return result;
}

struct CPUInfoField {
    std::string_view key;
    std::string_view value;
};

// The "key : value" lines of the processor table. The views point into text.
std::vector<CPUInfoField> cpuInfoFields(std::string const& text)
{
    std::vector<CPUInfoField> fields;
    for (auto line : lines(text)) {
        // Splits at the first colon, so a value may hold further colons. Lines without one, such
        // as the blank lines between processors, are dropped, and the fields of all processors end
        // up in one list.
        auto colon = line.find(':');
        if (colon == std::string_view::npos)
            continue;
        fields.push_back({ trimmed(line.substr(0, colon)), trimmed(line.substr(colon + 1)) });
    }
    return fields;
}

std::optional<std::string_view> firstValue(std::vector<CPUInfoField> const& fields, std::string_view key)
{
    for (auto const& field : fields) {
        if (field.key == key)
            return field.value;
    }
    return std::nullopt;
}

// Compares whole words: a plain substring search for "lm" would also hit "lahf_lm", which does not
// mean a 64-bit processor.
bool hasWord(std::string_view text, std::string_view word)
{
    auto list = words(text);
    return std::find(list.begin(), list.end(), word) != list.end();
}

// The part name of a "cpu" line: "7447A, altivec supported" gives "7447A",
// "740/750" gives "740", "PPC970FX, altivec supported" gives "PPC970FX".
std::string_view partName(std::string_view value)
{
    auto end = value.find_first_of(", \t/(");
    return value.substr(0, end);
}

// Tells a PowerPC "cpu" line from other uses of that key: the part name must begin with a digit,
// as "7447A" does, or with one of the known prefixes.
bool namesPowerPCPart(std::string_view value)
{
    auto part = partName(value);
    if (part.empty())
        return false;
    if (part.front() >= '0' && part.front() <= '9')
        return true;
    for (std::string_view prefix : { "PPC", "POWER", "Power", "e200", "e300", "e500", "e5500", "e6500",
             "Cell", "PA6T", "Broadway", "Gekko" }) {
        if (part.starts_with(prefix))
            return true;
    }
    return false;
}

bool namesPowerPCPlatform(std::string_view value)
{
    for (std::string_view name : { "PowerMac", "PowerBook", "iBook", "RackMac", "CHRP", "PReP", "pSeries",
             "PowerNV", "iSeries", "Maple", "Pegasos", "AmigaOne" }) {
        if (value.find(name) != std::string_view::npos)
            return true;
    }
    return false;
}

// Gathers hints from all the lines first and decides afterwards, so the order of the lines does
// not matter. Gives nothing when no family is recognised, and processor() then asks uname.
std::optional<int32_t> processorTypeFromCPUInfo(std::vector<CPUInfoField> const& fields)
{
    bool isX86 = false;
    bool hasLongMode = false;
    bool isPowerPC = false;
    bool isARM = false;
    bool hasARM64Features = false;
    for (auto const& [key, value] : fields) {
        if (key == "vendor_id" && !value.starts_with("IBM/S390"))
            isX86 = true;
        else if (key == "flags")
            hasLongMode = hasLongMode || hasWord(value, "lm");
        else if (key == "cpu")
            isPowerPC = isPowerPC || namesPowerPCPart(value);
        else if (key == "platform" || key == "machine")
            isPowerPC = isPowerPC || namesPowerPCPlatform(value);
        else if (key == "CPU architecture")
            isARM = true;
        // A 64-bit kernel lists "fp" and "asimd"; a 32-bit one says "vfp"
        // and "neon" even on a 64-bit processor.
        else if (key == "Features")
            hasARM64Features = hasARM64Features || hasWord(value, "asimd") || hasWord(value, "fp");
    }
    // The order settles mixed hints: a PowerPC name outweighs a vendor_id line, and that outweighs
    // the ARM lines.
    if (isPowerPC)
        return MachineFacts::CPUTypePowerPC;
    if (isX86)
        return hasLongMode ? MachineFacts::CPUTypeX86_64 : MachineFacts::CPUTypeX86;
    if (isARM)
        return hasARM64Features ? MachineFacts::CPUTypeARM64 : MachineFacts::CPUTypeARM;
    return std::nullopt;
}

std::optional<int32_t> processorTypeFromUname()
{
    struct utsname names { };
    if (::uname(&names) != 0)
        return std::nullopt;
    std::string_view machine = names.machine;
    if (machine == "x86_64" || machine == "amd64")
        return MachineFacts::CPUTypeX86_64;
    // Takes the four-letter names from "i386" to "i686".
    if (machine == "x86" || (machine.size() == 4 && machine.front() == 'i' && machine.ends_with("86")))
        return MachineFacts::CPUTypeX86;
    // Must come before the test for the "arm" prefix, which "arm64" would also pass and so be
    // reported as 32-bit.
    if (machine.starts_with("aarch64") || machine == "arm64")
        return MachineFacts::CPUTypeARM64;
    if (machine.starts_with("arm"))
        return MachineFacts::CPUTypeARM;
    if (machine.starts_with("ppc") || machine.starts_with("powerpc"))
        return MachineFacts::CPUTypePowerPC;
    return std::nullopt;
}

// Drops a leading "PPC", reads the digits and keeps the letters after them as the suffix:
// "PPC970FX, altivec supported" becomes 970 with "FX". Names without a number at that place, such
// as "POWER9", give 0, as do numbers not listed below.
int32_t powerPCSubtype(std::string_view cpuLine)
{
    auto part = partName(cpuLine);
    if (part.starts_with("PPC"))
        part.remove_prefix(3);
    unsigned number = 0;
    auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), number);
    if (error != std::errc {})
        return 0;
    std::string_view suffix(end, size_t(part.data() + part.size() - end));
    switch (number) {
    case 740:
    case 745:
    case 750:
    case 755:
        return MachineFacts::PowerPCSubtype750;
    case 7400:
    case 7410:
        return MachineFacts::PowerPCSubtype7400;
    case 7441:
    case 7445:
    case 7447:
    case 7448:
    case 7450:
    case 7451:
    case 7455:
    case 7457:
        return MachineFacts::PowerPCSubtype7450;
    case 970:
        return MachineFacts::PowerPCSubtype970;
    case 601:
        return 1;
    case 602:
        return 2;
    case 603:
        // The suffix separates the variants: "603e" gives 4, "603ev" gives 5, and a plain "603" or
        // any other suffix gives 3.
        if (suffix == "e")
            return 4;
        return suffix == "ev" ? 5 : 3;
    case 604:
        return suffix.empty() ? 6 : 7;
    case 620:
        return 8;
    default:
        return 0;
    }
}

// Reads the number at the start and ignores what follows, so "1666.666000MHz" gives 1666.666. Zero
// and negative numbers give nothing.
std::optional<double> leadingNumber(std::string_view text)
{
    double value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars also accepts "inf" and "nan". The finite test is needed for "nan" in particular,
    // since comparing it with zero is false.
    if (error != std::errc {} || !std::isfinite(value) || value <= 0)
        return std::nullopt;
    return value;
}

std::optional<std::string> systemName(bool release)
{
    struct utsname names { };
    if (::uname(&names) != 0)
        return std::nullopt;
    std::string name = release ? names.release : names.sysname;
    if (name.empty())
        return std::nullopt;
    return name;
}

// Turns an empty string into nothing, so that callers move on to their next source instead of
// returning a blank answer.
std::optional<std::string> nonEmpty(std::optional<std::string> text)
{
    if (text && text->empty())
        return std::nullopt;
    return text;
}

// When bytes is empty, error holds the code of the failed read, or EINVAL for text that is not an
// address.
struct HardwareAddress {
    std::optional<std::array<uint8_t, 6>> bytes;
    int error { 0 };
};

// "00:0a:95:b1:c2:d3"; longer link-layer addresses give their first six bytes.
HardwareAddress readHardwareAddress(std::string const& path)
{
    auto contents = readFile(path);
    if (contents.isError())
        return { std::nullopt, contents.error().code() };
    std::string text(contents->begin(), contents->end());
    auto rest = trimmed(text);
    std::array<uint8_t, 6> bytes {};
    for (auto& byte : bytes) {
        auto colon = rest.find(':');
        auto part = rest.substr(0, colon);
        // Accepts at most two hexadecimal digits for each byte; the length is checked first, so a
        // longer part such as "00a" is refused whatever its value.
        auto value = part.size() <= 2 ? parseWholeNumber<uint8_t>(part, 16) : std::nullopt;
        if (!value)
            return { std::nullopt, EINVAL };
        byte = *value;
        rest.remove_prefix(colon == std::string_view::npos ? rest.size() : colon + 1);
        // The text ended before the sixth byte: "00:0a:95" fails here at its third. After the
        // sixth byte a missing colon is the normal end.
        if (colon == std::string_view::npos && &byte != &bytes.back())
            return { std::nullopt, EINVAL };
    }
    return { bytes, 0 };
}

// An interface chosen for the machine's address: backed by a device of the
// machine, so not loopback, a bridge, a tunnel, a VPN or a container's pair.
struct InterfaceCandidate {
    std::string name;
    // Attached through USB: a dock's or an adaptor's, which comes and goes.
    bool isRemovable { false };
    bool isWireless { false };

    // Built in before attached, wired before wireless, then by name: an
    // order that routing, docking and switching networks leave alone.
    auto rank() const { return std::tie(isRemovable, isWireless, name); }
};

std::optional<std::string> linkTarget(std::string const& path)
{
    char target[4096];
    // readlink() adds no final zero, so the string is built from the length it returns. A target
    // longer than 4095 bytes is cut short.
    auto length = ::readlink(path.c_str(), target, sizeof target - 1);
    if (length < 0)
        return std::nullopt;
    return std::string(target, size_t(length));
}

std::vector<InterfaceCandidate> physicalInterfaces(
    std::string const& interfacesFolder, std::vector<std::string> const& names)
{
    std::vector<InterfaceCandidate> candidates;
    for (auto const& name : names) {
        auto folder = interfacesFolder + "/" + name;
        // The "device" link is what marks an interface as backed by hardware; interfaces made by
        // software have none and are left out.
        if (!itemExists(folder + "/device"))
            continue;
        InterfaceCandidate candidate { name };
        auto bus = linkTarget(folder + "/device/subsystem");
        // The link's target is a path that ends in the name of the bus, for example
        // "../../../../bus/usb". An interface without that link counts as built in.
        candidate.isRemovable = bus && (bus->ends_with("/usb") || *bus == "usb");
        candidate.isWireless = itemExists(folder + "/wireless") || itemExists(folder + "/phy80211");
        candidates.push_back(std::move(candidate));
    }
    std::sort(candidates.begin(), candidates.end(),
        [](auto const& a, auto const& b) { return a.rank() < b.rank(); });
    return candidates;
}

// The address burnt into the interface, which the kernel keeps when the
// address in use is random (as Wi-Fi privacy gives) or set by hand. Only the
// live system can be asked; the question needs no privilege.
std::optional<std::array<uint8_t, 6>> permanentAddress(std::string const& name)
{
    constexpr size_t maximumAddressLength = 32;
    // The name needs room for a final zero in ifr_name; the zeroed ifreq below supplies it once
    // this check has passed.
    if (name.size() >= IFNAMSIZ)
        return std::nullopt;
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return std::nullopt;
    // The kernel writes the address right after the structure, so the buffer has room for both and
    // is aligned for the structure.
    alignas(ethtool_perm_addr) uint8_t buffer[sizeof(ethtool_perm_addr) + maximumAddressLength] {};
    auto* request = reinterpret_cast<ethtool_perm_addr*>(buffer);
    request->cmd = ETHTOOL_GPERMADDR;
    request->size = maximumAddressLength;
    ifreq interface { };
    std::memcpy(interface.ifr_name, name.data(), name.size());
    interface.ifr_data = reinterpret_cast<char*>(buffer);
    // size goes in as the room available and comes back as the length of the address. Fewer than
    // six bytes would leave part of the copy below without an answer.
    bool answered = ::ioctl(fd, SIOCETHTOOL, &interface) == 0 && request->size >= 6;
    ::close(fd);
    if (!answered)
        return std::nullopt;
    std::array<uint8_t, 6> bytes {};
    std::memcpy(bytes.data(), buffer + sizeof(ethtool_perm_addr), bytes.size());
    // A driver that knows no permanent address may answer with zeros; giving nothing makes
    // primaryMACAddress() read the address file instead.
    if (std::all_of(bytes.begin(), bytes.end(), [](uint8_t byte) { return byte == 0; }))
        return std::nullopt;
    return bytes;
}

} // namespace

// The result ends in exactly one slash, so callers append paths without a leading one:
// "/tmp/tree//" gives "/tmp/tree/". An unset or empty variable and "/" all give "/", which other
// methods compare with to recognise the real root.
std::string MachineFacts::rootFolder()
{
    char const* variable = std::getenv("QUORVEL_ROOT");
    std::string root = variable ? variable : "";
    while (!root.empty() && root.back() == '/')
        root.pop_back();
    return root + "/";
}

std::optional<std::string> MachineFacts::modelIdentifier()
{
    auto root = rootFolder();
    if (auto name = nonEmpty(readTrimmed(root + "sys/class/dmi/id/product_name")))
        return name;
    // Device-tree strings end with a zero byte.
    if (auto model = readText(root + "proc/device-tree/model")) {
        // Cuts at the first zero byte. Without one, find() gives npos and the smaller of the two
        // is the full size, so nothing is cut.
        model->resize(std::min(model->size(), model->find('\0')));
        return nonEmpty(std::string(trimmed(*model)));
    }
    return std::nullopt;
}

// Unlike modelIdentifier(), an empty file gives an empty string here, and nothing means the file
// could not be read.
std::optional<std::string> MachineFacts::productFamily()
{
    return readTrimmed(rootFolder() + "sys/class/dmi/id/product_family");
}

// Tries the device tree first and the firmware table second. When neither can be used, the outcome
// tells a serial that is there but closed to us from one that does not exist.
MachineFacts::SerialNumber MachineFacts::serialNumber()
{
    auto root = rootFolder();
    auto deviceTreePath = root + "proc/device-tree/serial-number";
    auto firmwarePath = root + "sys/class/dmi/id/product_serial";
    if (auto contents = readFile(deviceTreePath); !contents.isError())
        return { SerialNumber::Outcome::Found, std::move(contents).value() };
    // The firmware's serial is read only where every user may read it, so
    // that root and the users get the same answer, and with it the same
    // machine identifier and store folders. Most firmware tables are
    // readable by root only: then it is unreadable for everyone.
    struct stat info { };
    // Looks at the permission bits instead of trying to open the file, because root could open it
    // even where other users cannot.
    bool everyoneMayRead = ::stat(firmwarePath.c_str(), &info) == 0 && (info.st_mode & S_IROTH);
    if (everyoneMayRead) {
        if (auto contents = readFile(firmwarePath); !contents.isError()) {
            // Drops the one newline that sysfs puts after the value; any other byte is part of the
            // serial and stays.
            if (!contents->empty() && contents->back() == '\n')
                contents->pop_back();
            return { SerialNumber::Outcome::Found, std::move(contents).value() };
        }
    }
    if (itemExists(deviceTreePath) || itemExists(firmwarePath))
        return { SerialNumber::Outcome::Unreadable, {} };
    return { SerialNumber::Outcome::Missing, {} };
}

// Goes through the physical interfaces in rank order and returns the first address that is not
// zero. Failing that it returns the first zero address, and failing that the error of the last
// interface tried.
MachineFacts::MACAddress MachineFacts::primaryMACAddress()
{
    auto root = rootFolder();
    auto interfacesFolder = root + "sys/class/net";
    MACAddress result;

    DIR* folder = ::opendir(interfacesFolder.c_str());
    if (!folder) {
        result.status = MACAddress::Outcome::NoInterfacesFolder;
        // errno is saved before any other call can change it.
        result.error = errno;
        return result;
    }
    std::vector<std::string> names;
    while (auto* entry = ::readdir(folder)) {
        std::string_view name = entry->d_name;
        if (name != "." && name != "..")
            names.emplace_back(name);
    }
    ::closedir(folder);
    std::sort(names.begin(), names.end());

    auto candidates = physicalInterfaces(interfacesFolder, names);
    if (candidates.empty())
        return result;

    // An interface without a hardware address (or with a zero one) gives way
    // to the next.
    std::optional<MACAddress> zeroAddress;
    for (auto const& candidate : candidates) {
        auto const& name = candidate.name;
        result.interfaceName = name;
        std::optional<std::array<uint8_t, 6>> bytes;
        // The ioctl asks the running kernel whatever the root folder is, so with another tree it
        // would mix this machine's address into that tree's facts.
        if (isLiveSystem())
            bytes = permanentAddress(name);
        if (!bytes) {
            auto address = readHardwareAddress(interfacesFolder + "/" + name + "/address");
            if (!address.bytes) {
                // Kept as the answer in case no later interface does better; a usable or zero
                // address found afterwards replaces it.
                result.status = MACAddress::Outcome::AddressUnreadable;
                result.error = address.error;
                continue;
            }
            bytes = address.bytes;
        }
        MACAddress found { MACAddress::Outcome::Found, *bytes, name, 0 };
        if (std::all_of(found.bytes.begin(), found.bytes.end(), [](uint8_t byte) { return byte == 0; })) {
            if (!zeroAddress)
                zeroAddress = found;
            continue;
        }
        return found;
    }
    return zeroAddress ? *zeroAddress : result;
}

std::string_view MachineFacts::architectureName(int32_t type)
{
    switch (type) {
    case CPUTypeX86_64:
        return "x86-64";
    case CPUTypeX86:
        return "x86";
    case CPUTypeARM64:
        return "ARM64";
    case CPUTypeARM:
        return "ARM";
    case CPUTypePowerPC:
        return "PowerPC";
    default:
        return "unknown";
    }
}

MachineFacts::Processor MachineFacts::processor()
{
    auto root = rootFolder();
    Processor processor;
    auto text = readText(root + "proc/cpuinfo");
    // The fields are views into text, which therefore has to stay alive and unchanged until the
    // end of the method.
    auto fields = text ? cpuInfoFields(*text) : std::vector<CPUInfoField> {};

    auto type = text ? processorTypeFromCPUInfo(fields) : std::nullopt;
    if (!type)
        type = processorTypeFromUname();
    processor.type = type.value_or(0);
    // The subtype is set for PowerPC alone; for other types it keeps its initial value.
    if (processor.type == CPUTypePowerPC) {
        if (auto cpu = firstValue(fields, "cpu"))
            processor.subtype = powerPCSubtype(*cpu);
    }

    // Each logical processor has its own "processor" line, so two cores with two threads each
    // count as 4.
    auto count = std::count_if(
        fields.begin(), fields.end(), [](auto const& field) { return field.key == "processor"; });
    // Asks the running system only at the real root, so that another tree does not get this
    // machine's count. sysconf() gives -1 on failure, which becomes 0 here and 1 below.
    if (count == 0 && root == "/")
        count = std::max(::sysconf(_SC_NPROCESSORS_CONF), 0L);
    processor.count = count > 0 ? int32_t(std::min<long>(count, INT32_MAX)) : 1;
    return processor;
}

std::optional<int64_t> MachineFacts::processorClockSpeed()
{
    auto root = rootFolder();
    if (auto text = readTrimmed(root + "sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq")) {
        auto kilohertz = parseWholeNumber<int64_t>(*text);
        // The upper bound keeps the multiplication from overflowing. The file holds kilohertz:
        // 3600000 gives 3600000000 hertz.
        if (kilohertz && *kilohertz > 0 && *kilohertz < INT64_MAX / 1000)
            return *kilohertz * 1000;
    }
    auto text = readText(root + "proc/cpuinfo");
    if (!text)
        return std::nullopt;
    auto fields = cpuInfoFields(*text);
    // x86 lists "cpu MHz : 2801.000" (the current speed); PowerPC
    // "clock : 1666.666000MHz".
    for (auto key : { "cpu MHz", "clock" }) {
        auto value = firstValue(fields, key);
        // The limit of 1e9 MHz keeps the product below 1e15, well within what llround() can
        // return. "2801.000" gives 2801000000 hertz.
        if (auto megahertz = value ? leadingNumber(*value) : std::nullopt; megahertz && *megahertz < 1e9)
            return std::llround(*megahertz * 1e6);
    }
    return std::nullopt;
}

std::optional<std::string> MachineFacts::computerName()
{
    auto root = rootFolder();
    // The descriptive name comes first, then the host name on file, and last the running system's
    // own, which is asked only at the real root.
    if (auto text = readText(root + "etc/machine-info")) {
        if (auto name = nonEmpty(assignment(*text, "PRETTY_HOSTNAME")))
            return name;
    }
    if (auto text = readText(root + "etc/hostname")) {
        for (auto line : lines(*text)) {
            line = trimmed(line);
            // The first line that is neither blank nor a comment is the name.
            if (!line.empty() && line.front() != '#')
                return std::string(line);
        }
    }
    if (root == "/") {
        char name[256] = {};
        // One byte less than the buffer is offered, so the last stays zero and a name cut to fit
        // still ends properly.
        if (::gethostname(name, sizeof name - 1) == 0 && name[0])
            return std::string(name);
    }
    return std::nullopt;
}

std::optional<std::string> MachineFacts::operatingSystemName()
{
    if (auto name = nonEmpty(readTrimmed(rootFolder() + "proc/sys/kernel/ostype")))
        return name;
    return systemName(false);
}

std::optional<std::string> MachineFacts::kernelRelease()
{
    if (auto release = nonEmpty(readTrimmed(rootFolder() + "proc/sys/kernel/osrelease")))
        return release;
    return systemName(true);
}

std::optional<std::string> MachineFacts::distributionName()
{
    auto root = rootFolder();
    // The first file that exists is the whole answer, as for every reader
    // of os-release.
    for (auto const* file : { "etc/os-release", "usr/lib/os-release" }) {
        auto text = readText(root + file);
        // A file that cannot be read is passed over; once one has been read the loop ends in a
        // return, even if that file names nothing.
        if (!text)
            continue;
        if (auto pretty = nonEmpty(assignment(*text, "PRETTY_NAME")))
            return pretty;
        auto name = nonEmpty(assignment(*text, "NAME"));
        auto version = nonEmpty(assignment(*text, "VERSION"));
        // NAME "Example" with VERSION "12" gives "Example 12". A version without a name is not
        // used, and the answer is then nothing.
        if (name && version)
            return *name + " " + *version;
        return name;
    }
    return std::nullopt;
}

// Joins what is known: both parts give "Example 12, kernel 6.1.0", the release alone "kernel
// 6.1.0", and the distribution alone just its name. Nothing is returned only when both are absent.
std::optional<std::string> MachineFacts::operatingSystemVersion()
{
    auto distribution = distributionName();
    auto release = kernelRelease();
    if (distribution && release)
        return *distribution + ", kernel " + *release;
    if (release)
        return "kernel " + *release;
    return distribution;
}

} // namespace HW
