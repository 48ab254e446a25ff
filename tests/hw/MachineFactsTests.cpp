/*
 * Checks what MachineFacts reports about a computer by letting it read small made-up file trees in
 * place of the real /proc, /sys and /etc. The queries take no argument for this: they look below a
 * root folder, which ScopedMachineRoot or ScratchMachine sets while it is in scope. Most tests
 * walk a table of cases, give each its own machine, fill it with files and compare the answers.
 * The tables thereby record which source wins, what counts as missing and what as unreadable. The
 * last test asks the running system itself.
 */
#include <cerrno>
#include <gtest/gtest.h>
#include <platform/hw/MachineFacts.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <tests/hw/MachineFixture.h>
#include <unistd.h>
#include <vector>

using namespace Base;
using namespace HW;

namespace {

using Bytes = std::vector<uint8_t>;
using MAC = MachineFacts::MACAddress;
using Serial = MachineFacts::SerialNumber;

// Takes a view so that text with zero bytes survives, provided the caller states its length; a
// bare literal would end at the first zero.
Bytes bytesOf(std::string_view text)
{
    return Bytes(text.begin(), text.end());
}

std::string hostSystemName()
{
    // Zeroed first, so a failing call yields an empty name rather than garbage.
    struct utsname names { };
    ::uname(&names);
    return names.sysname;
}

// A path ending in "/" asks for a folder, and its contents are then ignored.
struct File {
    std::string path;
    std::string contents;
};

// Returns nothing because ASSERT_TRUE demands it. A failed write ends this function but not the
// test that called it.
void fill(ScratchMachine const& machine, std::vector<File> const& files)
{
    for (auto const& file : files) {
        bool made = file.path.ends_with("/") ? machine.makeFolder(file.path)
                                             : machine.write(file.path, file.contents);
        ASSERT_TRUE(made) << file.path;
    }
}

} // namespace

TEST(MachineFacts, RootFolderFromEnvironment)
{
    struct Case {
        char const* variable;
        char const* root;
    };
    // Unset and empty both mean the live root. Any other value comes back with exactly one slash
    // at its end, so "/tmp/machine//" becomes "/tmp/machine/".
    Case const cases[] = {
        { nullptr, "/" },
        { "", "/" },
        { "/", "/" },
        { "/tmp/machine", "/tmp/machine/" },
        { "/tmp/machine//", "/tmp/machine/" },
    };
    ScopedMachineRoot restore("/");
    for (auto const& testCase : cases) {
        if (testCase.variable)
            ::setenv("QUORVEL_ROOT", testCase.variable, 1);
        else
            ::unsetenv("QUORVEL_ROOT");
        // The variable changes on each turn and the answer must follow, so rootFolder() may not
        // keep its first result.
        EXPECT_EQ(MachineFacts::rootFolder(), testCase.root)
            << (testCase.variable ? testCase.variable : "unset");
    }
}

TEST(MachineFacts, FixtureMachines)
{
    struct Case {
        char const* machine;
        std::optional<std::string> model;
        std::optional<std::string> family;
        Serial::Outcome serialStatus;
        Bytes serial;
        MAC::Outcome macStatus;
        std::string interfaceName;
        std::array<uint8_t, 6> mac;
        MachineFacts::Processor processor;
        // Needs 64 bits: 2'800'000'000 is more than the 2'147'483'647 that fit in a signed 32-bit
        // number.
        std::optional<int64_t> hertz;
        std::optional<std::string> computerName;
        std::string systemName;
        std::optional<std::string> version;
    };
    // The second serial number is 28 bytes long: "6J9" with ten zeros, eleven characters, then
    // four zeros. It is compared with its padding, hence the stated length. An empty optional
    // means that the machine does not state the fact.
    Case const cases[] = {
        { "intel-laptop", "Latitude E6420", "Latitude", Serial::Outcome::Found, bytesOf("7XK2Q1J"),
            MAC::Outcome::Found,
            // Wired before wireless, although the default route of lower
            // metric goes through wlan0.
            "eth0", { 0xf0, 0x4d, 0xa2, 0x3b, 0x5c, 0x7e }, { MachineFacts::CPUTypeX86_64, 0, 4 },
            // From cpufreq, not the current 800 MHz of the table; beyond 32 bits.
            2'800'000'000, "Ada's \"work\" Latitude", "Linux",
            "Debian GNU/Linux 12 (bookworm), kernel 6.1.0-18-amd64" },
        { "powerbook-g4", "PowerBook5,8", std::nullopt, Serial::Outcome::Found,
            bytesOf(std::string_view("6J9\0\0\0\0\0\0\0\0\0\0W86031ABSDG\0\0\0\0", 28)), MAC::Outcome::Found,
            // Wired before wireless; the zero address of lo does not count.
            "eth0", { 0x00, 0x14, 0x51, 0x6e, 0x2f, 0xa0 },
            { MachineFacts::CPUTypePowerPC, MachineFacts::PowerPCSubtype7450, 1 }, 1'666'666'000, "powerbook",
            "Linux", "Debian GNU/Linux 8 (jessie), kernel 3.16.0-6-powerpc" },
        { "virtual-machine", "Standard PC (Q35 + ICH9, 2009)", std::nullopt, Serial::Outcome::Missing, {},
            MAC::Outcome::NoInterface, "", {}, { MachineFacts::CPUTypeX86_64, 0, 2 }, 2'099'998'000,
            "debian-vm",
            // No ostype file: the running kernel's name.
            hostSystemName(), "Debian GNU/Linux 12 (bookworm), kernel 6.1.0-18-cloud-amd64" },
    };
    for (auto const& testCase : cases) {
        SCOPED_TRACE(testCase.machine);
        // Lives for one turn of the loop, and has to be made before the first query below.
        ScopedMachineRoot root(fixtureMachine(testCase.machine));
        EXPECT_EQ(MachineFacts::modelIdentifier(), testCase.model);
        EXPECT_EQ(MachineFacts::productFamily(), testCase.family);
        auto serial = MachineFacts::serialNumber();
        EXPECT_EQ(serial.status, testCase.serialStatus);
        EXPECT_EQ(serial.bytes, testCase.serial);
        auto mac = MachineFacts::primaryMACAddress();
        EXPECT_EQ(mac.status, testCase.macStatus);
        EXPECT_EQ(mac.interfaceName, testCase.interfaceName);
        EXPECT_EQ(mac.bytes, testCase.mac);
        auto processor = MachineFacts::processor();
        EXPECT_EQ(processor.type, testCase.processor.type);
        EXPECT_EQ(processor.subtype, testCase.processor.subtype);
        EXPECT_EQ(processor.count, testCase.processor.count);
        EXPECT_EQ(MachineFacts::processorClockSpeed(), testCase.hertz);
        EXPECT_EQ(MachineFacts::computerName(), testCase.computerName);
        EXPECT_EQ(MachineFacts::operatingSystemName(), testCase.systemName);
        EXPECT_EQ(MachineFacts::operatingSystemVersion(), testCase.version);
    }
}

TEST(MachineFacts, ProcessorFromCPUTable)
{
    struct Case {
        std::string cpuinfo;
        int32_t type;
        int32_t subtype;
        int32_t count;
    };
    constexpr auto PowerPC = MachineFacts::CPUTypePowerPC;
    // Suffixes do not matter to the subtype: 7447A, 7448, 7450 and 7455 all give 11, and both
    // PPC970 variants 100. A PowerPC model without a known subtype gives 0. The count is the
    // number of "processor" lines, two for the 7447A table, but at least one, as many of these
    // tables have no such line. "lm" has to stand as a word of its own among the flags to make an
    // x86 processor 64-bit.
    Case const cases[] = {
        { "processor\t: 0\ncpu\t\t: 740/750\n", PowerPC, 9, 1 },
        { "cpu\t\t: 745/755\n", PowerPC, 9, 1 },
        { "cpu\t\t: 750CXe\n", PowerPC, 9, 1 },
        { "cpu\t\t: 750FX\n", PowerPC, 9, 1 },
        { "cpu\t\t: 7400, altivec supported\n", PowerPC, 10, 1 },
        { "cpu\t\t: 7410, altivec supported\n", PowerPC, 10, 1 },
        { "processor\t: 0\ncpu\t\t: 7447A, altivec supported\nprocessor\t: 1\ncpu\t\t: 7447A, altivec "
          "supported\n",
            PowerPC, 11, 2 },
        { "cpu\t\t: 7448, altivec supported\n", PowerPC, 11, 1 },
        { "cpu\t\t: 7450, altivec supported\n", PowerPC, 11, 1 },
        { "cpu\t\t: 7455, altivec supported\n", PowerPC, 11, 1 },
        { "cpu\t\t: PPC970FX, altivec supported\n", PowerPC, 100, 1 },
        { "cpu\t\t: PPC970MP, altivec supported\n", PowerPC, 100, 1 },
        { "cpu\t\t: 601\n", PowerPC, 1, 1 },
        { "cpu\t\t: 603e\n", PowerPC, 4, 1 },
        { "cpu\t\t: 604\n", PowerPC, 6, 1 },
        { "cpu\t\t: 604r\n", PowerPC, 7, 1 },
        { "cpu\t\t: POWER5 (gr)\n", PowerPC, 0, 1 },
        // Known by its platform alone.
        { "cpu\t\t: unknown (00000000)\nplatform\t: CHRP\n", PowerPC, 0, 1 },
        { "cpu\t\t: unknown (00000000)\nmachine\t\t: PowerBook6,5\n", PowerPC, 0, 1 },
        // "cpu family" and "cpu MHz" are not a "cpu" line, and "lahf_lm" is
        // not the long-mode flag.
        { "processor\t: 0\nvendor_id\t: GenuineIntel\ncpu family\t: 6\ncpu MHz\t\t: 800.000\nflags\t\t: fpu "
          "pae "
          "lahf_lm\n",
            MachineFacts::CPUTypeX86, 0, 1 },
        { "processor\t: 0\nvendor_id\t: AuthenticAMD\ncpu family\t: 23\nflags\t\t: fpu lm sse2\n"
          "processor\t: 1\nvendor_id\t: AuthenticAMD\ncpu family\t: 23\nflags\t\t: fpu lm sse2\n",
            MachineFacts::CPUTypeX86_64, 0, 2 },
        { "processor\t: 0\nBogoMIPS\t: 108.00\nFeatures\t: fp asimd evtstrm crc32 cpuid\nCPU implementer\t: "
          "0x41\n"
          "CPU architecture: 8\n",
            MachineFacts::CPUTypeARM64, 0, 1 },
        { "processor\t: 0\nmodel name\t: ARMv7 Processor rev 4 (v7l)\nFeatures\t: half thumb fastmult vfp "
          "edsp neon "
          "vfpv3 tls vfpv4 idiva idivt\nCPU architecture: 7\n",
            MachineFacts::CPUTypeARM, 0, 1 },
    };
    for (auto const& testCase : cases) {
        // Puts the table into the failure message, as the cases have no names.
        SCOPED_TRACE(testCase.cpuinfo);
        ScratchMachine machine;
        ASSERT_TRUE(machine.write("proc/cpuinfo", testCase.cpuinfo));
        auto processor = MachineFacts::processor();
        EXPECT_EQ(processor.type, testCase.type);
        EXPECT_EQ(processor.subtype, testCase.subtype);
        EXPECT_EQ(processor.count, testCase.count);
    }
}

TEST(MachineFacts, ProcessorCountOfAnotherRootWithoutTableIsOne)
{
    // The live system's count would be wrong for a copied machine.
    ScratchMachine machine;
    // Nothing is written to the machine, so there is no table to count in.
    EXPECT_EQ(MachineFacts::processor().count, 1);
}

TEST(MachineFacts, ClockSpeedSources)
{
    struct Case {
        std::vector<File> files;
        std::optional<int64_t> hertz;
    };
    std::string const maximum = "sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq";
    // The cpufreq file is in kHz, so 3500000 becomes 3'500'000'000 Hz and beats the 800 MHz of the
    // table. If it holds no number, the table is used: 2799.999999 MHz must give 2'799'999'999 Hz,
    // exact to the last digit. Zero does not count as a speed. The PowerPC "clock" line has its
    // unit attached, with or without a fraction.
    Case const cases[] = {
        { { { maximum, "3500000\n" }, { "proc/cpuinfo", "cpu MHz\t\t: 800.000\n" } }, 3'500'000'000 },
        { { { maximum, "fast\n" }, { "proc/cpuinfo", "cpu MHz\t\t: 2799.999999\n" } }, 2'799'999'999 },
        { { { maximum, "0\n" } }, std::nullopt },
        { { { "proc/cpuinfo", "processor\t: 0\ncpu\t\t: 7447A\nclock\t\t: 1666.666000MHz\n" } },
            1'666'666'000 },
        { { { "proc/cpuinfo", "clock\t\t: 1000MHz\n" } }, 1'000'000'000 },
        { { { "proc/cpuinfo", "clock\t\t: unknown\n" } }, std::nullopt },
        { {}, std::nullopt },
    };
    for (auto const& testCase : cases) {
        // A new machine for each case, so that files of the one before cannot answer for this one.
        ScratchMachine machine;
        fill(machine, testCase.files);
        // The last file tells the cases apart in a failure message; the case without files has
        // none to show.
        EXPECT_EQ(MachineFacts::processorClockSpeed(), testCase.hertz)
            << (testCase.files.empty() ? "" : testCase.files.back().contents);
    }
}

TEST(MachineFacts, SerialNumberSources)
{
    std::string const deviceTree = "proc/device-tree/serial-number";
    std::string const firmware = "sys/class/dmi/id/product_serial";
    struct Case {
        char const* name;
        std::vector<File> files;
        Serial::Outcome status;
        Bytes bytes;
    };
    // The device tree wins over the firmware and its zero bytes are kept, the last one too, while
    // the firmware's text loses its line end. An empty firmware file is Found with no bytes, which
    // differs from Missing, where neither source exists. A source that exists but cannot be read
    // gives Unreadable, even if the other one is absent.
    Case const cases[] = {
        { "device tree first, bytes as they are",
            { { deviceTree, std::string("AB\0CD\0", 6) }, { firmware, "PC1\n" } }, Serial::Outcome::Found,
            bytesOf(std::string_view("AB\0CD\0", 6)) },
        { "firmware without its line end", { { firmware, "C02XK1ABCDEF\n" } }, Serial::Outcome::Found,
            bytesOf("C02XK1ABCDEF") },
        { "empty firmware serial", { { firmware, "" } }, Serial::Outcome::Found, {} },
        // A folder where a file should be stands in for a root-only file,
        // which root itself (running the tests) could read.
        { "unreadable firmware serial", { { firmware + "/", "" } }, Serial::Outcome::Unreadable, {} },
        { "unreadable device tree, no firmware serial", { { deviceTree + "/", "" } },
            Serial::Outcome::Unreadable, {} },
        { "neither", { { "sys/class/dmi/id/product_name", "KVM\n" } }, Serial::Outcome::Missing, {} },
    };
    for (auto const& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        ScratchMachine machine;
        fill(machine, testCase.files);
        auto serial = MachineFacts::serialNumber();
        EXPECT_EQ(serial.status, testCase.status);
        EXPECT_EQ(serial.bytes, testCase.bytes);
    }
}

TEST(MachineFacts, SerialNumberIsTheSameForRootAndUsers)
{
    // Firmware tables are usually readable by root only. The tests run as
    // root, who could read the file, yet must get what a user gets.
    ScratchMachine machine;
    fill(machine, { { "sys/class/dmi/id/product_serial", "PC1\n" } });
    // Needed for chmod below, which works on the real path and not on one relative to the machine.
    auto path = machine.root() + "/sys/class/dmi/id/product_serial";
    struct Case {
        mode_t mode;
        Serial::Outcome status;
    };
    // What decides is the read permission for others, the last octal digit: 0400 and 0440 lack it,
    // 0444 and 0644 have it. Group access is not enough.
    for (auto [mode, status] :
        { Case { 0400, Serial::Outcome::Unreadable }, Case { 0440, Serial::Outcome::Unreadable },
            Case { 0444, Serial::Outcome::Found }, Case { 0644, Serial::Outcome::Found } }) {
        // Stops at a failed chmod, as the status would then belong to the previous mode.
        ASSERT_EQ(::chmod(path.c_str(), mode), 0);
        EXPECT_EQ(MachineFacts::serialNumber().status, status) << std::oct << mode;
    }
}

TEST(MachineFacts, PrimaryInterfaceChoice)
{
    auto address = [](std::string const& name, std::string const& text) {
        return File { "sys/class/net/" + name + "/address", text + "\n" };
    };
    // A "device" folder marks an interface with hardware behind it; those without one, like
    // docker0 or tun0 below, are passed over.
    auto physical = [](std::string const& name) { return File { "sys/class/net/" + name + "/device/", "" }; };
    auto wireless = [](std::string const& name) {
        return File { "sys/class/net/" + name + "/wireless/", "" };
    };
    struct Case {
        char const* name;
        std::vector<File> files;
        MAC::Outcome status;
        std::string interfaceName;
        std::array<uint8_t, 6> bytes;
        // An errno value that explains a failure; 0 when an address was found and also when there
        // is simply no interface to use.
        int error;
    };
    // Wired comes before wireless, then the name decides: enp3s0 is chosen over enp5s0 although it
    // is listed later. docker0 has a proper address but no device folder. Of a 20-byte address the
    // first six bytes are kept, while three bytes are too few and give EINVAL. With an unreadable
    // address the interface is still named, but its bytes stay zero. A missing interfaces folder
    // gives ENOENT, and a file in its place ENOTDIR.
    Case const cases[] = {
        { "wired before wireless, whatever the names",
            { address("wlan0", "00:00:00:00:00:0a"), physical("wlan0"), wireless("wlan0"),
                address("eth1", "00:00:00:00:00:0e"), physical("eth1") },
            MAC::Outcome::Found, "eth1", { 0, 0, 0, 0, 0, 0x0e }, 0 },
        { "then by name, not lo or a bridge",
            { address("lo", "00:00:00:00:00:00"), address("docker0", "02:42:ac:11:00:02"),
                address("enp5s0", "00:00:00:00:00:0b"), physical("enp5s0"),
                address("enp3s0", "00:00:00:00:00:0c"), physical("enp3s0") },
            MAC::Outcome::Found, "enp3s0", { 0, 0, 0, 0, 0, 0x0c }, 0 },
        { "a tunnel or VPN has no device",
            { address("tun0", ""), address("eth1", "00:00:00:00:00:01"), physical("eth1") },
            MAC::Outcome::Found, "eth1", { 0, 0, 0, 0, 0, 1 }, 0 },
        { "a zero address gives way to the next interface",
            { address("eth0", "00:00:00:00:00:00"), physical("eth0"), address("wlan0", "00:00:00:00:00:0a"),
                physical("wlan0"), wireless("wlan0") },
            MAC::Outcome::Found, "wlan0", { 0, 0, 0, 0, 0, 0x0a }, 0 },
        { "first six bytes of a longer address",
            { address("ib0", "80:00:02:08:fe:80:00:00:00:00:00:00:00:02:c9:03:00:0a:bc:de"),
                physical("ib0") },
            MAC::Outcome::Found, "ib0", { 0x80, 0x00, 0x02, 0x08, 0xfe, 0x80 }, 0 },
        { "only loopback", { address("lo", "00:00:00:00:00:00") }, MAC::Outcome::NoInterface, "", {}, 0 },
        { "address is a folder", { File { "sys/class/net/eth0/address/", "" }, physical("eth0") },
            MAC::Outcome::AddressUnreadable, "eth0", {}, EISDIR },
        { "address is no address", { address("eth0", "00:0a:95"), physical("eth0") },
            MAC::Outcome::AddressUnreadable, "eth0", {}, EINVAL },
        { "interfaces folder is a file", { File { "sys/class/net", "" } }, MAC::Outcome::NoInterfacesFolder,
            "", {}, ENOTDIR },
        { "no interfaces folder", {}, MAC::Outcome::NoInterfacesFolder, "", {}, ENOENT },
    };
    for (auto const& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        ScratchMachine machine;
        fill(machine, testCase.files);
        auto mac = MachineFacts::primaryMACAddress();
        EXPECT_EQ(mac.status, testCase.status);
        EXPECT_EQ(mac.interfaceName, testCase.interfaceName);
        EXPECT_EQ(mac.bytes, testCase.bytes);
        EXPECT_EQ(mac.error, testCase.error);
    }
}

TEST(MachineFacts, PrimaryInterfaceStaysWhenTheDefaultRouteMovesOrADockComes)
{
    // A laptop with a wired and a wireless interface, whose default route
    // goes over the cable, then over Wi-Fi, then nowhere.
    ScratchMachine machine;
    // Here a phy80211 folder marks the wireless interface, where the test above uses a wireless
    // folder.
    fill(machine,
        { { "sys/class/net/wlp2s0/address", "00:00:00:00:00:0a\n" }, { "sys/class/net/wlp2s0/device/", "" },
            { "sys/class/net/wlp2s0/phy80211/", "" },
            { "sys/class/net/enp0s31f6/address", "00:00:00:00:00:0e\n" },
            { "sys/class/net/enp0s31f6/device/", "" } });
    std::string const header
        = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
    // The three routing tables: over the cable, over Wi-Fi, and the header alone.
    for (auto const* route : { "enp0s31f6\t00000000\t0100A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n",
             "wlp2s0\t00000000\t0101A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n", "" }) {
        SCOPED_TRACE(route);
        // Replaces the table of the previous turn while the interfaces stay as they are, so the
        // route is all that changes.
        ASSERT_TRUE(machine.write("proc/net/route", header + route));
        auto mac = MachineFacts::primaryMACAddress();
        EXPECT_EQ(mac.interfaceName, "enp0s31f6");
        EXPECT_EQ(mac.bytes, (std::array<uint8_t, 6> { 0, 0, 0, 0, 0, 0x0e }));
    }

    // A dock's wired interface, attached through USB, comes after the built-in ones.
    fill(machine,
        { { "sys/class/net/eth9/address", "00:00:00:00:00:99\n" }, { "sys/class/net/eth9/device/", "" } });
    // The link dangles, as this test makes no sys/bus/usb. Its text alone has to tell that the
    // interface hangs on USB.
    ASSERT_EQ(
        ::symlink("../../../../bus/usb", (machine.root() + "/sys/class/net/eth9/device/subsystem").c_str()),
        0);
    // This would hold by name as well, since "enp" sorts before "eth"; the check after the removal
    // is the telling one.
    EXPECT_EQ(MachineFacts::primaryMACAddress().interfaceName, "enp0s31f6");
    // Leaves the USB interface and the wireless one. eth9 is wired and comes first by name, yet
    // wlp2s0 must win: being built in counts for more than being wired.
    ASSERT_TRUE(FileManager::removeItemAtPath(machine.root() + "/sys/class/net/enp0s31f6"));
    EXPECT_EQ(MachineFacts::primaryMACAddress().interfaceName, "wlp2s0") << "built in before attached";
}

TEST(MachineFacts, ComputerNameSources)
{
    struct Case {
        std::vector<File> files;
        std::optional<std::string> name;
    };
    // Double quotes let a backslash escape a quote or another backslash, single quotes keep their
    // content as it is, and an unquoted value can escape a space. Of two assignments the last one
    // holds. A longer variable name or a commented line does not count, and an empty pretty name
    // falls back to etc/hostname, where comments, blank lines and surrounding spaces are skipped.
    // If nothing is left there is no name.
    Case const cases[] = {
        { { { "etc/machine-info", "PRETTY_HOSTNAME=\"Ada's \\\"work\\\" \\\\ Latitude\"\n" } },
            "Ada's \"work\" \\ Latitude" },
        { { { "etc/machine-info", "PRETTY_HOSTNAME='Bob \"B\" PC'\n" } }, "Bob \"B\" PC" },
        { { { "etc/machine-info", "PRETTY_HOSTNAME=Plain\\ Name\n" } }, "Plain Name" },
        { { { "etc/machine-info", "PRETTY_HOSTNAME=first\nPRETTY_HOSTNAME=\"second\"\n" } }, "second" },
        { { { "etc/machine-info", "PRETTY_HOSTNAME_OLD=old\n# PRETTY_HOSTNAME=commented\n" },
              { "etc/hostname", "box\n" } },
            "box" },
        { { { "etc/machine-info", "PRETTY_HOSTNAME=\"\"\n" }, { "etc/hostname", "# comment\n\n  box  \n" } },
            "box" },
        { { { "etc/hostname", "\n" } }, std::nullopt },
        { {}, std::nullopt },
    };
    for (auto const& testCase : cases) {
        ScratchMachine machine;
        fill(machine, testCase.files);
        EXPECT_EQ(MachineFacts::computerName(), testCase.name)
            << (testCase.files.empty() ? "" : testCase.files.front().contents);
    }
}

TEST(MachineFacts, OperatingSystemVersionText)
{
    // Shared by all the cases, so that the kernel part stays the same and just the distribution's
    // part varies.
    File const release { "proc/sys/kernel/osrelease", "6.5.0-1-arm64\n" };
    struct Case {
        std::vector<File> files;
        std::string version;
    };
    // etc/os-release wins over the copy in usr/lib. Without a PRETTY_NAME the text is put together
    // from NAME and VERSION, and without either file the kernel part stands alone, with no comma
    // before it.
    Case const cases[] = {
        { { release, { "etc/os-release", "NAME=Debian\nPRETTY_NAME=\"Debian GNU/Linux trixie/sid\"\n" } },
            "Debian GNU/Linux trixie/sid, kernel 6.5.0-1-arm64" },
        { { release, { "etc/os-release", "PRETTY_NAME='From etc'\n" },
              { "usr/lib/os-release", "PRETTY_NAME=lib\n" } },
            "From etc, kernel 6.5.0-1-arm64" },
        { { release, { "usr/lib/os-release", "PRETTY_NAME=\"From lib\"\n" } },
            "From lib, kernel 6.5.0-1-arm64" },
        { { release, { "etc/os-release", "NAME=\"Fedora Linux\"\nVERSION=\"39 (Workstation Edition)\"\n" } },
            "Fedora Linux 39 (Workstation Edition), kernel 6.5.0-1-arm64" },
        { { release }, "kernel 6.5.0-1-arm64" },
    };
    for (auto const& testCase : cases) {
        ScratchMachine machine;
        fill(machine, testCase.files);
        EXPECT_EQ(MachineFacts::operatingSystemVersion(), testCase.version);
    }
}

TEST(MachineFacts, ModelIdentifierSources)
{
    struct Case {
        std::vector<File> files;
        std::optional<std::string> model;
    };
    // The firmware's product name comes first, trimmed of spaces. If it is blank, the device tree
    // is asked, whose text ends at the first zero byte: of the 35 bytes given for the Raspberry
    // Pi, 30 are the name and "junk" is dropped. A text of a single zero byte is no model.
    Case const cases[] = {
        { { { "sys/class/dmi/id/product_name", "  MacBookPro5,1 \n" },
              { "proc/device-tree/model", "Other" } },
            "MacBookPro5,1" },
        { { { "sys/class/dmi/id/product_name", "\n" },
              { "proc/device-tree/model", std::string("PowerBook5,8\0", 13) } },
            "PowerBook5,8" },
        { { { "proc/device-tree/model", std::string("Raspberry Pi 4 Model B Rev 1.4\0junk", 35) } },
            "Raspberry Pi 4 Model B Rev 1.4" },
        { { { "proc/device-tree/model", std::string("\0", 1) } }, std::nullopt },
        { {}, std::nullopt },
    };
    for (auto const& testCase : cases) {
        ScratchMachine machine;
        fill(machine, testCase.files);
        EXPECT_EQ(MachineFacts::modelIdentifier(), testCase.model) << testCase.files.size();
    }

    ScratchMachine machine;
    // No file means no answer, whereas a file with just a line end gives an empty answer. This
    // differs from the model above, where a blank name counts as none.
    EXPECT_EQ(MachineFacts::productFamily(), std::nullopt);
    ASSERT_TRUE(machine.write("sys/class/dmi/id/product_family", "\n"));
    EXPECT_EQ(MachineFacts::productFamily(), "") << "stated, though empty";
}

TEST(MachineFacts, LiveSystemAnswersWithoutFailing)
{
    // The values depend on the computer that runs the tests, so the checks ask merely whether
    // there is an answer. The model, serial number and network address are left out, because a
    // machine may well lack them, as the virtual machine above does.
    ScopedMachineRoot live("/");
    EXPECT_TRUE(MachineFacts::isLiveSystem());
    EXPECT_GE(MachineFacts::processor().count, 1);
    EXPECT_TRUE(MachineFacts::computerName().has_value());
    EXPECT_TRUE(MachineFacts::operatingSystemName().has_value());
    EXPECT_TRUE(MachineFacts::kernelRelease().has_value());
}
