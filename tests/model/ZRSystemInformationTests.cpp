/*
 * Checks what the program reports about the machine it runs on: model and its readable name,
 * processor, serial number, MAC address, unique ID, clock speed and the profile that gathers them.
 * The pure conversions are called with tables of input and expected text. The functions that read
 * the machine take no argument for it, so those tests first set up a machine root, either a
 * recorded fixture or a scratch tree with a few files, and keep it alive while they call. Model
 * identifiers carry a leading length character through most of these calls, which lengthPrefixed()
 * builds for the expectations.
 */
#include <gtest/gtest.h>
#include <model/ZRSystemInformation.h>
#include <platform/base/Dictionary.h>
#include <platform/base/Number.h>
#include <platform/base/String.h>
#include <sys/utsname.h>
#include <tests/hw/MachineFixture.h>
#include <vector>

using namespace Base;
using namespace Model;

namespace {

// The length character, then the text. Kept apart from the text so that a
// hexadecimal escape never swallows its first letters ("\x07B...").
std::string lengthPrefixed(std::string_view text)
{
    // One byte holds the length, which matches the real prefix only up to 127; from 128 on the
    // prefix takes two bytes, and the tests spell it out instead.
    return std::string(1, char(text.size())) + std::string(text);
}

// The view carries its own length, so zero bytes inside the text are copied like any others.
std::vector<uint8_t> bytesOf(std::string_view text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

} // namespace

TEST(ZRSystemInformation, TranslationTakesLastMatchingKeyInByteOrder)
{
    // The table is a list of pairs rather than a map because the order of insertion is part of the
    // test.
    struct Case {
        char const* name;
        std::vector<std::pair<std::string, std::shared_ptr<Object>>> table;
        std::string machine;
        std::string expected;
    };
    auto text = [](char const* value) -> std::shared_ptr<Object> { return String::create(value); };
    // A key matches anywhere in the identifier, not just at its start: the length character comes
    // first in each of them, and "book" is found at the end of "Book5,book". Among matching keys
    // the last in byte order wins, so "Book5" beats "Book", and "book" beats "Book5" because 'b'
    // is 0x62 and 'B' is 0x42.
    Case const cases[] = {
        // Inserted in reverse so that walking in insertion order fails.
        { "longer key wins", { { "Book5", text("five") }, { "Book", text("book") } },
            lengthPrefixed("Book5,6"), "five" },
        { "no key matches", { { "Book6", text("six") } }, lengthPrefixed("Book5,6"),
            lengthPrefixed("Book5,6") },
        { "full identifier beats family",
            { { "Book5,6", text("exact") }, { "Book", text("b") }, { "Book5", text("5") } },
            lengthPrefixed("Book5,6"), "exact" },
        // Upper case sorts before lower case: "book" is the later key.
        { "case-sensitive order", { { "book", text("lower") }, { "Book5", text("five") } },
            lengthPrefixed("Book5,book"), "lower" },
        { "an empty key matches nothing", { { "", text("empty") } }, lengthPrefixed("Book5,6"),
            lengthPrefixed("Book5,6") },
        { "a value that is no text is skipped", { { "Book", text("book") }, { "Book5", Number::create(5) } },
            lengthPrefixed("Book5,6"), "book" },
    };
    for (auto const& testCase : cases) {
        auto table = Dictionary::create();
        for (auto const& [key, value] : testCase.table)
            table->setObject(value, key);
        EXPECT_EQ(
            ZRSystemInformation::humanMachineTypeForMachine(testCase.machine, table.get()), testCase.expected)
            << testCase.name;
    }
    EXPECT_EQ(ZRSystemInformation::humanMachineTypeForMachine("\x07Book5,6", nullptr), "\x07Book5,6");
}

TEST(ZRSystemInformation, ShippedTranslations)
{
    ASSERT_TRUE(ZRSystemInformation::translationDictionary());
    EXPECT_EQ(ZRSystemInformation::translationDictionary(), ZRSystemInformation::translationDictionary())
        << "loaded once";
    // The text "PowerMac1" begins four of these identifiers, PowerMac1,1, PowerMac10,1,
    // PowerMac11,2 and PowerMac12,1, and each must get a different name. A key added to the
    // shipped table that is too short or sorts too late would show up here.
    struct Case {
        char const* model;
        char const* name;
    };
    // Families whose members share a prefix with other families are the risk:
    // some PowerBook identifiers are iBooks, some PowerMac ones are iMacs.
    Case const cases[] = {
        { "MacBookPro5,1", "MacBook Pro (15-inch, Late 2008)" },
        { "MacBookPro8,2", "MacBook Pro" },
        { "MacBook7,1", "MacBook (13-inch, Mid 2010)" },
        { "MacBookAir6,2", "MacBook Air" },
        { "PowerBook5,8", "PowerBook G4 (15-inch, Double-Layer SD)" },
        { "PowerBook5,4", "PowerBook G4" },
        { "PowerBook6,5", "iBook G4" },
        { "PowerBook6,8", "PowerBook G4 (12-inch)" },
        { "PowerMac1,1", "Power Macintosh G3 (Blue & White)" },
        { "PowerMac11,2", "Power Mac G5" },
        { "PowerMac12,1", "iMac G5" },
        { "PowerMac10,1", "Mac mini G4" },
        { "iMacPro1,1", "iMac Pro" },
        { "Latitude E6420", "Dell Latitude" },
        { "HP EliteBook 840 G8 Notebook PC", "HP EliteBook" },
        { "Surface Laptop 3", "Microsoft Surface Laptop" },
        { "Standard PC (Q35 + ICH9, 2009)", "Virtual machine" },
        { "VMware7,1", "Virtual machine" },
    };
    for (auto const& testCase : cases)
        EXPECT_EQ(
            ZRSystemInformation::humanMachineTypeForMachine(lengthPrefixed(testCase.model)), testCase.name)
            << testCase.model;
    // A model that no key matches comes back as it went in, length character included, so a caller
    // that shows it has to take that character off.
    EXPECT_EQ(ZRSystemInformation::humanMachineTypeForMachine(lengthPrefixed("Unknown Box 9000")),
        lengthPrefixed("Unknown Box 9000"));
}

TEST(ZRSystemInformation, ProcessorTypeStrings)
{
    struct Case {
        int32_t type;
        int32_t subtype;
        char const* text;
    };
    // The subtype counts only under type 18: there 11 means G4, while under type 7 the same 11
    // gives "Non-PowerPC". Under type 18 the subtypes without a generation of their own, such as
    // 12 and 0, fall to "PowerPC pre-G3".
    Case const cases[] = {
        { 18, 9, "G3" },
        { 18, 10, "G4" },
        { 18, 11, "G4" },
        { 18, 100, "G5" },
        { 18, 12, "PowerPC pre-G3" },
        { 18, 0, "PowerPC pre-G3" },
        { 7, 11, "Non-PowerPC" },
        { 0x01000007, 100, "Non-PowerPC" },
        { 0, 0, "Non-PowerPC" },
    };
    for (auto const& testCase : cases)
        EXPECT_EQ(ZRSystemInformation::powerPCTypeStringForProcessor(testCase.type, testCase.subtype),
            testCase.text)
            << testCase.type << "/" << testCase.subtype;
}

TEST(ZRSystemInformation, ProcessorTestsReadTheMachine)
{
    struct Case {
        char const* cpuinfo;
        bool isPowerPC, isG3, isG4, isG5;
        char const* text;
    };
    // The 604e is a PowerPC for which all three generation tests are false, so isPowerPC() cannot
    // be replaced by asking for G3, G4 or G5.
    Case const cases[] = {
        { "cpu\t\t: 740/750\n", true, true, false, false, "G3" },
        { "cpu\t\t: 7400, altivec supported\n", true, false, true, false, "G4" },
        { "cpu\t\t: 7447A, altivec supported\n", true, false, true, false, "G4" },
        { "cpu\t\t: PPC970FX, altivec supported\n", true, false, false, true, "G5" },
        { "cpu\t\t: 604e\n", true, false, false, false, "PowerPC pre-G3" },
        { "vendor_id\t: GenuineIntel\nflags\t\t: fpu lm\n", false, false, false, false, "Non-PowerPC" },
    };
    for (auto const& testCase : cases) {
        SCOPED_TRACE(testCase.cpuinfo);
        // Each case gets a machine of its own, declared before the calls because they read its
        // cpuinfo.
        ScratchMachine machine;
        ASSERT_TRUE(machine.write("proc/cpuinfo", testCase.cpuinfo));
        EXPECT_EQ(ZRSystemInformation::isPowerPC(), testCase.isPowerPC);
        EXPECT_EQ(ZRSystemInformation::isG3(), testCase.isG3);
        EXPECT_EQ(ZRSystemInformation::isG4(), testCase.isG4);
        EXPECT_EQ(ZRSystemInformation::isG5(), testCase.isG5);
        EXPECT_EQ(ZRSystemInformation::powerPCTypeString(), testCase.text);
    }
}

TEST(ZRSystemInformation, SerialNumberFromBytes)
{
    struct Case {
        std::string bytes;
        std::string text;
    };
    // The data holds two parts divided by zero bytes, and the second is put in front of the first.
    // In "ABC\0\0XYZ\0" the first part ends at the first zero, further zeros are skipped, and XYZ
    // goes before ABC. Anything after the second part is ignored, as with ZZZ. Data without a zero
    // is all first part and keeps its last byte. The lengths are given explicitly because a
    // literal would otherwise end at its first zero.
    Case const cases[] = {
        { std::string("ABC\0\0XYZ\0", 9), "XYZABC" },
        // The second part never takes the data's last byte.
        { std::string("ABC\0\0XYZ", 8), "XYABC" },
        { std::string("ABC\0X", 5), "ABC" },
        { "C02XK1ABCDEF", "C02XK1ABCDEF" },
        { std::string("\0\0\0", 3), "" },
        { "", "" },
        { std::string("\0XYZ\0", 5), "XYZ" },
        { std::string("ABC\0XY\0ZZZ\0", 11), "XYABC" },
        // Parts are cut to 63 bytes each.
        { std::string(70, 'A') + std::string("\0", 1) + std::string(70, 'B') + std::string("\0", 1),
            std::string(63, 'B') + std::string(63, 'A') },
        // Bytes that are not UTF-8 are read as Latin-1; UTF-8 stays as it is.
        { std::string("\xe9t\xe9\0", 4), "\xc3\xa9t\xc3\xa9" },
        { std::string("\xc3\xa9\0", 3), "\xc3\xa9" },
    };
    for (auto const& testCase : cases) {
        auto bytes = bytesOf(testCase.bytes);
        EXPECT_EQ(ZRSystemInformation::serialNumberFromBytes(bytes), testCase.text) << testCase.text;
    }
}

TEST(ZRSystemInformation, SerialNumberOfMachines)
{
    // The virtual machine's serial number really is the text "null", which is passed on like any
    // other and must not be confused with the empty text for a number that cannot be read.
    std::pair<char const*, char const*> const machines[] = {
        { "powerbook-g4", "W86031ABSDG6J9" },
        { "intel-laptop", "7XK2Q1J" },
        { "virtual-machine", "null" },
    };
    for (auto [machine, serial] : machines) {
        ScopedMachineRoot root(fixtureMachine(machine));
        EXPECT_EQ(ZRSystemInformation::computerSerialNumber(), serial) << machine;
    }
    struct Case {
        char const* name;
        std::string path;
        std::string contents;
    };
    // A missing number gives the empty text, whether the file cannot be read, has no bytes or has
    // only zero bytes.
    Case const cases[] = {
        { "unreadable", "sys/class/dmi/id/product_serial/", "" },
        { "empty", "proc/device-tree/serial-number", "" },
        { "only zeros", "proc/device-tree/serial-number", std::string(8, '\0') },
    };
    for (auto const& testCase : cases) {
        ScratchMachine scratch;
        // A path ending in a slash becomes a folder where a file is expected. Reading it then
        // fails for every user, even one whom file permissions would not stop.
        ASSERT_TRUE(testCase.path.ends_with("/") ? scratch.makeFolder(testCase.path)
                                                 : scratch.write(testCase.path, testCase.contents));
        EXPECT_EQ(ZRSystemInformation::computerSerialNumber(), "") << testCase.name;
    }
}

TEST(ZRSystemInformation, MACAddressText)
{
    struct Case {
        std::array<uint8_t, 6> bytes;
        char const* text;
    };
    // Each byte gives two lower-case digits with no separator, so a leading zero must stay: 0x0a
    // is "0a". The empty braces set all six bytes to zero.
    Case const cases[] = {
        { { 0x00, 0x0a, 0x95, 0xb1, 0xc2, 0xd3 }, "000a95b1c2d3" },
        { { 0xff, 0xfe, 0x01, 0x10, 0xab, 0xcd }, "fffe0110abcd" },
        { {}, "000000000000" },
    };
    for (auto const& testCase : cases)
        EXPECT_EQ(ZRSystemInformation::macAddressString(testCase.bytes), testCase.text);
}

TEST(ZRSystemInformation, MainMACAddressTellsWhyOnStandardError)
{
    struct Case {
        char const* name;
        std::string path;
        std::string contents;
        std::string address;
        std::string diagnostic;
    };
    // Three cases give the same address of zeros, so the diagnostic is what tells them apart: a
    // failed read leaves a line on standard error, while a machine without a usable interface is
    // no error and stays silent.
    Case const cases[] = {
        { "found", "sys/class/net/eth0/address", "00:0a:95:b1:c2:d3\n", "000a95b1c2d3", "" },
        { "interfaces folder unreadable", "sys/class/net", "not a folder", "000000000000",
            "IOServiceGetMatchingServices returned 0x00000014\n" },
        { "address unreadable", "sys/class/net/eth0/address/", "", "000000000000",
            "IORegistryEntryGetParentEntry returned 0x00000015\n" },
        { "no interface", "sys/class/net/lo/address", "00:00:00:00:00:00\n", "000000000000", "" },
    };
    for (auto const& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        ScratchMachine machine;
        // Each case starts with a network interface eth0 that has a device. The branches below
        // then remove what is in the way of the case.
        ASSERT_TRUE(machine.makeFolder("sys/class/net/eth0/device"));
        if (testCase.path == "sys/class/net") {
            // The folder has to go before a plain file can be written under the same name.
            ASSERT_TRUE(FileManager::removeItemAtPath(machine.root() + "/sys/class/net"));
        } else if (testCase.path.starts_with("sys/class/net/lo")) {
            // With eth0 gone, lo is the only interface left, and it must not be taken for the main
            // one.
            ASSERT_TRUE(FileManager::removeItemAtPath(machine.root() + "/sys/class/net/eth0"));
        }
        ASSERT_TRUE(testCase.path.ends_with("/") ? machine.makeFolder(testCase.path)
                                                 : machine.write(testCase.path, testCase.contents));
        // Capturing starts after the set-up and ends right after the call, so the texts hold only
        // what mainMACAddress() printed.
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        auto address = ZRSystemInformation::mainMACAddress();
        auto errors = testing::internal::GetCapturedStderr();
        auto output = testing::internal::GetCapturedStdout();
        EXPECT_EQ(address, testCase.address);
        EXPECT_EQ(errors, testCase.diagnostic);
        EXPECT_EQ(output, "") << "standard output carries the tool's data";
    }
}

TEST(ZRSystemInformation, UniqueIDIsDigestOfAddressThenSerial)
{
    struct Case {
        char const* machine;
        char const* identifier;
    };
    // MD5 of "f04da23b5c7e" "7XK2Q1J", of "0014516e2fa0" "W86031ABSDG6J9" and
    // of "000000000000" "null".
    Case const cases[] = {
        { "intel-laptop", "6c96358757fa735a92c008002fe3a696" },
        { "powerbook-g4", "4e47f8440c09378fc18feae89290756d" },
        { "virtual-machine", "300d195c287fd553d250c846554caa5a" },
    };
    for (auto const& testCase : cases) {
        // The address and the serial number are both read from the fixture, so this also covers
        // the way from the machine's files to the digest. The virtual machine shows that zeros and
        // "null" are digested like real values, which means that machines lacking both share one
        // ID.
        ScopedMachineRoot root(fixtureMachine(testCase.machine));
        EXPECT_EQ(ZRSystemInformation::systemUniqueID(), testCase.identifier) << testCase.machine;
    }
    // The same two texts in the other order give another digest. Swapping the arguments would
    // therefore change the ID of every machine whose two texts differ.
    EXPECT_EQ(
        ZRSystemInformation::uniqueIDFor("000a95b1c2d3", "7XK2Q1J"), "a89b68ea33d5108c8337bd9191419109");
    EXPECT_EQ(
        ZRSystemInformation::uniqueIDFor("7XK2Q1J", "000a95b1c2d3"), "9c02a713e288db545ccc8e5149d6d6b0");
}

TEST(ZRSystemInformation, ClockSpeedIsSixtyFourBitHertzAndTruncatedMegahertz)
{
    struct Case {
        std::string path;
        std::string contents;
        int64_t hertz;
        int64_t megahertz;
    };
    std::string const maximum = "sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq";
    // The cpufreq file counts in kilohertz, so 2800000 becomes 2,800,000,000 hertz; cpuinfo counts
    // in megahertz with decimals, with or without the unit behind the number. A signed 32-bit
    // number ends at 2,147,483,647, and 4,700,000,000 is too large for an unsigned one as well. A
    // cpuinfo that names no speed gives 0.
    Case const cases[] = {
        // Beyond what 32 signed bits hold.
        { maximum, "2800000\n", 2'800'000'000, 2800 },
        { maximum, "4700000\n", 4'700'000'000, 4700 },
        // One hertz short of 2800 MHz is 2799 MHz, not 2800.
        { "proc/cpuinfo", "cpu MHz\t\t: 2799.999999\n", 2'799'999'999, 2799 },
        { "proc/cpuinfo", "clock\t\t: 1666.666000MHz\n", 1'666'666'000, 1666 },
        { "proc/cpuinfo", "processor\t: 0\n", 0, 0 },
    };
    for (auto const& testCase : cases) {
        ScratchMachine machine;
        ASSERT_TRUE(machine.write(testCase.path, testCase.contents));
        EXPECT_EQ(ZRSystemInformation::processorClockSpeed(), testCase.hertz) << testCase.contents;
        // Megahertz are cut, not rounded: 2,799,999,999 / 1,000,000 leaves 2799.
        EXPECT_EQ(ZRSystemInformation::processorClockSpeedInMHz(), testCase.megahertz) << testCase.contents;
    }
}

TEST(ZRSystemInformation, MachineTypeAndAlternateHaveLengthCharacter)
{
    std::string const productName = "sys/class/dmi/id/product_name";
    std::string const productFamily = "sys/class/dmi/id/product_family";
    struct Case {
        char const* name;
        std::string path;
        std::string contents;
        std::string machineType;
        std::string alternate;
    };
    // When the name cannot be found, these messages are returned as the value itself, so a caller
    // that tests for an empty text will not notice the failure.
    std::string const noMachineType = "machineType: machine name cannot be determined";
    std::string const noAlternate = "humanMachineTypeAlternate: machine name cannot be determined";
    // Each case writes a single file, so at most one of the two functions can find its name. A
    // family file that is there but blank gives an empty text without a length character, unlike a
    // missing one, which gives the message. For the cut between characters, 254 letters and a
    // two-byte character make 256 bytes; cutting at 255 would split the character, so it is
    // dropped whole and the length becomes 254, written as c3 be.
    Case const cases[] = {
        { "identifier", productName, "MacBookPro5,1\n", lengthPrefixed("MacBookPro5,1"), noAlternate },
        { "family", productFamily, "ThinkPad X220\n", noMachineType, lengthPrefixed("ThinkPad X220") },
        { "empty family", productFamily, "\n", noMachineType, "" },
        // The length character is a character, in UTF-8 two bytes from 128 on.
        { "long identifier cut to 255 bytes", productName, std::string(300, 'x'),
            "\xc3\xbf" + std::string(255, 'x'), noAlternate },
        { "cut between characters", productName, std::string(254, 'x') + "\xc3\xa9",
            "\xc3\xbe" + std::string(254, 'x'), noAlternate },
        { "nothing", "etc/hostname", "box\n", noMachineType, noAlternate },
    };
    for (auto const& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        ScratchMachine machine;
        ASSERT_TRUE(machine.write(testCase.path, testCase.contents));
        EXPECT_EQ(ZRSystemInformation::machineType(), testCase.machineType);
        EXPECT_EQ(ZRSystemInformation::humanMachineTypeAlternate(), testCase.alternate);
    }
}

TEST(ZRSystemInformation, ProfilesOfFixtureMachines)
{
    // The virtual machine's case expects the name of the system the test really runs on, so it is
    // asked for before the table is built.
    struct utsname names { };
    ::uname(&names);
    struct Case {
        char const* machine;
        std::string machineType;
        char const* humanMachineType;
        char const* processorType;
        int64_t hertz;
        int64_t megahertz;
        int count;
        char const* computerName;
        char const* serialNumber;
        std::string operatingSystem;
        char const* systemVersion;
    };
    Case const cases[] = {
        { "intel-laptop", lengthPrefixed("Latitude E6420"), "Dell Latitude", "Non-PowerPC", 2'800'000'000,
            2800, 4, "Ada's \"work\" Latitude", "7XK2Q1J", "Linux",
            "Debian GNU/Linux 12 (bookworm), kernel 6.1.0-18-amd64" },
        { "powerbook-g4", lengthPrefixed("PowerBook5,8"), "PowerBook G4 (15-inch, Double-Layer SD)", "G4",
            1'666'666'000, 1666, 1, "powerbook", "W86031ABSDG6J9", "Linux",
            "Debian GNU/Linux 8 (jessie), kernel 3.16.0-6-powerpc" },
        { "virtual-machine", lengthPrefixed("Standard PC (Q35 + ICH9, 2009)"), "Virtual machine",
            "Non-PowerPC", 2'099'998'000, 2099, 2, "debian-vm", "null", names.sysname,
            "Debian GNU/Linux 12 (bookworm), kernel 6.1.0-18-cloud-amd64" },
    };
    for (auto const& testCase : cases) {
        SCOPED_TRACE(testCase.machine);
        // The root must outlive the profile call, which reads all its values from the fixture
        // below it.
        ScopedMachineRoot root(fixtureMachine(testCase.machine));
        auto profile = ZRSystemInformation::miniSystemProfile();
        ASSERT_TRUE(profile);
        // Ten keys are checked below, so a key added to the profile fails here until it gets a
        // check of its own.
        EXPECT_EQ(profile->count(), 10u);
        // A missing key, or one whose value is no text, gives a marker with its name, so the
        // failure message says which key it was.
        auto text = [&](char const* key) {
            auto value = profile->objectForKey<String>(key);
            return value ? value->text() : "<missing " + std::string(key) + ">";
        };
        // The kind is checked as well as the value: a clock speed stored as a real would compare
        // equal after conversion but gives no number here.
        auto number = [&](char const* key) -> std::optional<int64_t> {
            auto value = profile->objectForKey<Number>(key);
            if (!value || value->kind() != Number::Kind::Integer)
                return std::nullopt;
            return value->longLongValue();
        };
        EXPECT_EQ(text("MachineType"), testCase.machineType);
        EXPECT_EQ(text("HumanMachineType"), testCase.humanMachineType);
        EXPECT_EQ(text("ProcessorType"), testCase.processorType);
        EXPECT_EQ(number("ProcessorClockSpeed"), testCase.hertz);
        EXPECT_EQ(number("ProcessorClockSpeedInMHz"), testCase.megahertz);
        EXPECT_EQ(number("CountProcessors"), testCase.count);
        EXPECT_EQ(text("ComputerName"), testCase.computerName);
        EXPECT_EQ(text("ComputerSerialNumber"), testCase.serialNumber);
        EXPECT_EQ(text("OperatingSystem"), testCase.operatingSystem);
        EXPECT_EQ(text("SystemVersion"), testCase.systemVersion);
    }
}

TEST(ZRSystemInformation, TheLengthCharacterComesOffWhole)
{
    // From 128 bytes on, the length character takes two bytes of UTF-8.
    for (size_t length : { 1, 127, 128, 200, 255 }) {
        // The lengths lie on both sides of the change from one byte to two and end at 255, the
        // most that machineType() keeps. At 128 the prefix is c2 80; taking off one byte would
        // leave 80 in front of the identifier.
        SCOPED_TRACE(length);
        std::string identifier(length, 'M');
        ScratchMachine machine;
        ASSERT_TRUE(machine.write("sys/class/dmi/id/product_name", identifier + "\n"));
        EXPECT_EQ(
            ZRSystemInformation::withoutLengthCharacter(ZRSystemInformation::machineType()), identifier);
    }
    // An empty text has no length character to take off and must come back empty.
    EXPECT_EQ(ZRSystemInformation::withoutLengthCharacter(""), "");
}
