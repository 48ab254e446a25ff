#include "MachineFacts.h"
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace {

// The files we read are a few kilobytes; the cap keeps a huge file in a
// fixture tree from filling memory.
constexpr size_t maximumFileSize = 4 * 1024 * 1024;

struct FileContents {
    std::optional<std::vector<uint8_t>> bytes;
    int error { 0 };
};

// Only regular files are read (files of /proc and /sys are regular too): a
// FIFO or a device in their place would hang or flood the reader. The open
// does not block, as opening a FIFO would.
FileContents readFile(std::string const& path)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return { std::nullopt, errno };
    struct stat info { };
    int flags = 0;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || (flags = ::fcntl(fd, F_GETFL)) < 0
        || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        int error = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
        ::close(fd);
        return { std::nullopt, error };
    }
    std::vector<uint8_t> bytes;
    uint8_t buffer[4096];
    while (bytes.size() < maximumFileSize) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            int error = errno;
            ::close(fd);
            return { std::nullopt, error };
        }
        if (n == 0)
            break;
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    ::close(fd);
    return { std::move(bytes), 0 };
}

std::optional<std::string> readText(std::string const& path)
{
    auto contents = readFile(path);
    if (!contents.bytes)
        return std::nullopt;
    return std::string(contents.bytes->begin(), contents.bytes->end());
}

// True also when the path cannot be examined for a reason other than its
// absence (a folder on the way we may not search): then it is there, but
// unreadable to us.
bool itemExists(std::string const& path)
{
    struct stat info { };
    if (::lstat(path.c_str(), &info) == 0)
        return true;
    return errno != ENOENT && errno != ENOTDIR;
}

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && isSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

std::optional<std::string> readTrimmed(std::string const& path)
{
    auto text = readText(path);
    if (!text)
        return std::nullopt;
    return std::string(trimmed(*text));
}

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
    std::string result;
    size_t i = 0;
    while (i < value.size()) {
        char c = value[i];
        if (c == '\'') {
            for (++i; i < value.size() && value[i] != '\''; ++i)
                result += value[i];
            ++i;
        } else if (c == '"') {
            for (++i; i < value.size() && value[i] != '"'; ++i) {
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
        if (equals == std::string_view::npos || trimmed(line.substr(0, equals)) != key)
            continue;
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
    if (machine == "x86" || (machine.size() == 4 && machine.front() == 'i' && machine.ends_with("86")))
        return MachineFacts::CPUTypeX86;
    if (machine.starts_with("aarch64") || machine == "arm64")
        return MachineFacts::CPUTypeARM64;
    if (machine.starts_with("arm"))
        return MachineFacts::CPUTypeARM;
    if (machine.starts_with("ppc") || machine.starts_with("powerpc"))
        return MachineFacts::CPUTypePowerPC;
    return std::nullopt;
}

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

std::optional<double> leadingNumber(std::string_view text)
{
    double value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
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

std::optional<std::string> nonEmpty(std::optional<std::string> text)
{
    if (text && text->empty())
        return std::nullopt;
    return text;
}

template<typename T> bool parseWhole(std::string_view text, T& value, int base = 10)
{
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    return !text.empty() && error == std::errc {} && end == text.data() + text.size();
}

struct HardwareAddress {
    std::optional<std::array<uint8_t, 6>> bytes;
    int error { 0 };
};

// "00:0a:95:b1:c2:d3"; longer link-layer addresses give their first six bytes.
HardwareAddress readHardwareAddress(std::string const& path)
{
    auto contents = readFile(path);
    if (!contents.bytes)
        return { std::nullopt, contents.error };
    std::string text(contents.bytes->begin(), contents.bytes->end());
    auto rest = trimmed(text);
    std::array<uint8_t, 6> bytes {};
    for (auto& byte : bytes) {
        auto colon = rest.find(':');
        auto part = rest.substr(0, colon);
        if (part.size() > 2 || !parseWhole(part, byte, 16))
            return { std::nullopt, EINVAL };
        rest.remove_prefix(colon == std::string_view::npos ? rest.size() : colon + 1);
        if (colon == std::string_view::npos && &byte != &bytes.back())
            return { std::nullopt, EINVAL };
    }
    return { bytes, 0 };
}

// The interface of the default route with the lowest metric; the first one
// listed among equals.
std::optional<std::string> defaultRouteInterface(std::string const& path)
{
    constexpr unsigned routeIsUp = 1;
    auto text = readText(path);
    if (!text)
        return std::nullopt;
    std::optional<std::string> best;
    uint64_t bestMetric = 0;
    auto routes = lines(*text);
    // The first line names the columns: Iface, Destination, Gateway, Flags,
    // RefCnt, Use, Metric, ...
    for (size_t i = 1; i < routes.size(); ++i) {
        auto fields = words(routes[i]);
        unsigned flags = 0;
        uint64_t metric = 0;
        if (fields.size() < 7 || fields[1] != "00000000" || !parseWhole(fields[3], flags, 16)
            || !parseWhole(fields[6], metric) || !(flags & routeIsUp))
            continue;
        if (!best || metric < bestMetric) {
            best = std::string(fields[0]);
            bestMetric = metric;
        }
    }
    return best;
}

} // namespace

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
        model->resize(std::min(model->size(), model->find('\0')));
        return nonEmpty(std::string(trimmed(*model)));
    }
    return std::nullopt;
}

std::optional<std::string> MachineFacts::productFamily()
{
    return readTrimmed(rootFolder() + "sys/class/dmi/id/product_family");
}

MachineFacts::SerialNumber MachineFacts::serialNumber()
{
    auto root = rootFolder();
    auto deviceTreePath = root + "proc/device-tree/serial-number";
    auto firmwarePath = root + "sys/class/dmi/id/product_serial";
    if (auto contents = readFile(deviceTreePath); contents.bytes)
        return { SerialNumber::Status::Found, std::move(*contents.bytes) };
    if (auto contents = readFile(firmwarePath); contents.bytes) {
        if (!contents.bytes->empty() && contents.bytes->back() == '\n')
            contents.bytes->pop_back();
        return { SerialNumber::Status::Found, std::move(*contents.bytes) };
    }
    if (itemExists(deviceTreePath) || itemExists(firmwarePath))
        return { SerialNumber::Status::Unreadable, {} };
    return { SerialNumber::Status::Missing, {} };
}

MachineFacts::MACAddress MachineFacts::primaryMACAddress()
{
    auto root = rootFolder();
    auto interfacesFolder = root + "sys/class/net";
    MACAddress result;

    DIR* folder = ::opendir(interfacesFolder.c_str());
    if (!folder) {
        result.status = MACAddress::Status::NoInterfacesFolder;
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

    // FIXME: An IPv6-only machine's default route (in ipv6_route) is not
    // consulted; such a machine falls back to its first physical interface.
    std::vector<std::string> candidates;
    if (auto name = defaultRouteInterface(root + "proc/net/route");
        name && std::find(names.begin(), names.end(), *name) != names.end())
        candidates.push_back(*name);
    for (auto const& name : names) {
        if (itemExists(interfacesFolder + "/" + name + "/device")) {
            if (candidates.empty() || candidates.front() != name)
                candidates.push_back(name);
            break;
        }
    }
    if (candidates.empty())
        return result;

    // A default route through a tunnel has no hardware address (or a zero
    // one); then the physical interface stands in.
    std::optional<MACAddress> zeroAddress;
    for (auto const& name : candidates) {
        auto address = readHardwareAddress(interfacesFolder + "/" + name + "/address");
        result.interfaceName = name;
        if (!address.bytes) {
            result.status = MACAddress::Status::AddressUnreadable;
            result.error = address.error;
            continue;
        }
        MACAddress found { MACAddress::Status::Found, *address.bytes, name, 0 };
        if (std::all_of(found.bytes.begin(), found.bytes.end(), [](uint8_t byte) { return byte == 0; })) {
            if (!zeroAddress)
                zeroAddress = found;
            continue;
        }
        return found;
    }
    return zeroAddress ? *zeroAddress : result;
}

MachineFacts::Processor MachineFacts::processor()
{
    auto root = rootFolder();
    Processor processor;
    auto text = readText(root + "proc/cpuinfo");
    auto fields = text ? cpuInfoFields(*text) : std::vector<CPUInfoField> {};

    auto type = text ? processorTypeFromCPUInfo(fields) : std::nullopt;
    if (!type)
        type = processorTypeFromUname();
    processor.type = type.value_or(0);
    if (processor.type == CPUTypePowerPC) {
        if (auto cpu = firstValue(fields, "cpu"))
            processor.subtype = powerPCSubtype(*cpu);
    }

    auto count = std::count_if(
        fields.begin(), fields.end(), [](auto const& field) { return field.key == "processor"; });
    if (count == 0 && root == "/")
        count = std::max(::sysconf(_SC_NPROCESSORS_CONF), 0L);
    processor.count = count > 0 ? int32_t(std::min<long>(count, INT32_MAX)) : 1;
    return processor;
}

std::optional<int64_t> MachineFacts::processorClockSpeed()
{
    auto root = rootFolder();
    if (auto text = readTrimmed(root + "sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq")) {
        int64_t kilohertz = 0;
        if (parseWhole(*text, kilohertz) && kilohertz > 0 && kilohertz < INT64_MAX / 1000)
            return kilohertz * 1000;
    }
    auto text = readText(root + "proc/cpuinfo");
    if (!text)
        return std::nullopt;
    auto fields = cpuInfoFields(*text);
    // x86 lists "cpu MHz : 2801.000" (the current speed); PowerPC
    // "clock : 1666.666000MHz".
    for (auto key : { "cpu MHz", "clock" }) {
        auto value = firstValue(fields, key);
        if (auto megahertz = value ? leadingNumber(*value) : std::nullopt; megahertz && *megahertz < 1e9)
            return std::llround(*megahertz * 1e6);
    }
    return std::nullopt;
}

std::optional<std::string> MachineFacts::computerName()
{
    auto root = rootFolder();
    if (auto text = readText(root + "etc/machine-info")) {
        if (auto name = nonEmpty(assignment(*text, "PRETTY_HOSTNAME")))
            return name;
    }
    if (auto text = readText(root + "etc/hostname")) {
        for (auto line : lines(*text)) {
            line = trimmed(line);
            if (!line.empty() && line.front() != '#')
                return std::string(line);
        }
    }
    if (root == "/") {
        char name[256] = {};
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
        if (!text)
            continue;
        if (auto pretty = nonEmpty(assignment(*text, "PRETTY_NAME")))
            return pretty;
        auto name = nonEmpty(assignment(*text, "NAME"));
        auto version = nonEmpty(assignment(*text, "VERSION"));
        if (name && version)
            return *name + " " + *version;
        return name;
    }
    return std::nullopt;
}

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
