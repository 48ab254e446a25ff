/*
 * Runs the tool's status command on fixture machines and on roots built here, and checks the
 * printed report. Most checks turn the report into a map of section title, row label and value,
 * and look fields up by name, so the order of rows does not matter to them. Other tests watch side
 * effects of a run: how many reads it costs, whether odd files make it hang, and whether it
 * connects to the system bus. Roots that a test changes are copies or temporary folders.
 */
#include "ToolTest.h"
#include "tests/support/TemporaryFolder.h"
#include <filesystem>
#include <model/Battery.h>
#include <model/ZRSystemInformation.h>
#include <platform/base/CalendarDate.h>
#include <platform/base/FileManager.h>
#include <platform/base/String.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace Base;
using namespace Model;

namespace {

using Fields = std::map<std::string, std::string>;
using Sections = std::map<std::string, Fields>;

// Gives the tests a parsed report, so that they need not know column widths or row order.
class StatusTest : public ToolTest {
protected:
    // Titles start a section; its rows are "  Label   value".
    static Sections parse(std::string const& text)
    {
        Sections sections;
        std::string title;
        for (auto const& line : lines(text)) {
            if (line.empty())
                continue;
            if (!line.starts_with("  ")) {
                title = line;
                // The subscript creates the section even if no rows follow. A lone sentence such
                // as the one about a missing battery thus counts as a section too.
                sections[title];
                continue;
            }
            // The search starts behind the indentation and wants three blanks, so a label may
            // contain single ones. In "  Cycle count   187" the gap is at 13, the label is the 11
            // characters from 2 on, and the value starts at 16. A row without a gap becomes a
            // label with an empty value.
            auto gap = line.find("   ", 2);
            auto value = line.find_first_not_of(' ', gap);
            sections[title][line.substr(2, gap - 2)] = value == std::string::npos ? "" : line.substr(value);
        }
        return sections;
    }
};

} // namespace

TEST_F(StatusTest, ShowsEachBatteryAndTheMachine)
{
    // expected names just the fields that matter to a case; others in the report are not compared,
    // but the number of sections is.
    struct Case {
        std::string name;
        std::string root;
        Sections expected;
    };
    // The discharging case can be worked out by hand: 2400 of 4000 mAh is 60 %, 4000 of 4400 is
    // 90.9 and shown as 91 %, and 2400 mAh at 1200 mA last 2 h 00 min. The current is negative
    // while discharging. Titles carry a number when there are several batteries, and a single one
    // is plain "Battery".
    std::vector<Case> const cases = {
        { "energy units, charging on mains", sampleMachine(),
            { { "Battery",
                  { { "Charge", "79 %" }, { "Capacity", "3238 mAh" }, { "Maximum capacity", "4048 mAh" },
                      { "Design capacity", "4497 mAh" }, { "Health", "90 %" }, { "Cycle count", "187" },
                      { "Voltage", "12450 mV" }, { "Amperage", "800 mA" }, { "Plugged in", "yes" },
                      { "Charging", "yes" }, { "Manufacturer", "Brightcell" },
                      { "Device name", "BC-56 Li-ion" }, { "Serial number", "4711" },
                      { "Manufacture date", "2021-03-14" } } },
                { "Machine",
                    { { "Computer name", "Sample Laptop" }, { "Model identifier", "Tessera 14 G2" },
                        { "Processors", "4 at 3400 MHz" }, { "Processor type", "x86-64" },
                        { "Serial number", "TS14-0042-7781" }, { "Operating system", "Linux" },
                        { "System version", "Debian GNU/Linux 12 (bookworm), kernel 6.1.0-21-amd64" } } } } },
        { "charge units, discharging", testMachine("on-battery"),
            { { "Battery",
                  { { "Charge", "60 %" }, { "Capacity", "2400 mAh" }, { "Maximum capacity", "4000 mAh" },
                      { "Design capacity", "4400 mAh" }, { "Health", "91 %" }, { "Cycle count", "321" },
                      { "Voltage", "11100 mV" }, { "Amperage", "-1200 mA" }, { "Plugged in", "no" },
                      { "Charging", "no" }, { "Time to empty", "2 h 00 min" },
                      { "Time to full charge", "not available" }, { "Manufacturer", "Lumacell" },
                      { "Device name", "LC-44" }, { "Serial number", "unknown" },
                      { "Manufacture date", "unknown" } } },
                { "Machine", { { "Computer name", "slate" }, { "Processors", "2 at 1600 MHz" } } } } },
        { "two batteries", testMachine("two-batteries"),
            { { "Battery 0",
                  { { "Charge", "100 %" }, { "Cycle count", "30" }, { "Amperage", "not available" },
                      { "Plugged in", "yes" }, { "Charging", "no" } } },
                { "Battery 1",
                    { { "Charge", "50 %" }, { "Cycle count", "700" }, { "Amperage", "500 mA" },
                        { "Plugged in", "yes" }, { "Charging", "yes" } } },
                { "Machine", { { "Model identifier", "Dock 2" } } } } },
        { "no battery", hwMachine("virtual-machine"),
            { { "Machine",
                { { "Computer name", "debian-vm" }, { "Model identifier", "Standard PC (Q35 + ICH9, 2009)" },
                    { "Serial number", "none" }, { "Processor type", "x86-64" } } } } },
        // The architecture, with the generation where the stored profile
        // names one.
        { "PowerPC", hwMachine("powerbook-g4"), { { "Machine", { { "Processor type", "PowerPC G4" } } } } },
    };
    for (auto const& [name, root, expected] : cases) {
        SCOPED_TRACE(name);
        auto result = run({ "status", "--root", root });
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.err, "");
        // On the machine without a battery the parser finds two sections, the sentence and
        // "Machine". The count at the end of the loop takes the sentence off again, which leaves
        // the one expected.
        auto sections = parse(result.out);
        for (auto const& [title, fields] : expected) {
            // Has to come before the subscript below, which would add a missing section and so
            // spoil the count. A missing label is added with an empty value and fails the
            // comparison, without changing the number of sections.
            ASSERT_TRUE(sections.contains(title)) << result.out;
            for (auto const& [label, value] : fields)
                EXPECT_EQ(sections[title][label], value) << title << ": " << label;
        }
        // Every battery and the machine, nothing else.
        EXPECT_EQ(sections.size() - sections.count("No battery found on this machine."), expected.size())
            << result.out;
    }
}

TEST_F(StatusTest, SaysSoWhenThereIsNoBattery)
{
    auto result = run({ "status", "--root", hwMachine("virtual-machine") });
    // For status a missing battery is a valid answer, whereas snapshot exits with 1 on the same
    // machine.
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(result.out.starts_with("No battery found on this machine.\n\nMachine\n")) << result.out;
}

TEST_F(StatusTest, ShowsTheSampleLaptopWhenTheMachineInUseHasNoBattery)
{
    // Without --root, a machine without a battery is shown the sample laptop,
    // as the HUD does, with the HUD's sentence.
    auto result = run({ "status" }, { { "QUORVEL_ROOT", hwMachine("virtual-machine") } });
    EXPECT_EQ(result.status, 0) << result.err;
    // The start and the end of the message are checked apart because the folder between them
    // depends on where the tool lies.
    EXPECT_TRUE(
        result.err.starts_with("quorvel status: this machine has no battery; showing the sample laptop in /"))
        << result.err;
    EXPECT_TRUE(result.err.ends_with("/sample-machine\n")) << result.err;
    // The path must be shown with its parent steps resolved.
    EXPECT_EQ(result.err.find("/../"), std::string::npos) << result.err;
    auto sections = parse(result.out);
    ASSERT_TRUE(sections.contains("Battery")) << result.out;
    EXPECT_EQ(sections["Battery"]["Charge"], "79 %");
    // The machine section comes from the sample as well, so the report does not mix two machines.
    EXPECT_EQ(sections["Machine"]["Computer name"], "Sample Laptop");
}

TEST_F(StatusTest, ReadsGrowWithTheNumberOfPowerSuppliesNotItsSquare)
{
    // The reads of a child that was waited for count among ours
    // (/proc/self/io). A machine of 4 times the supplies must cost about 4
    // times the reads: each battery is read once, and the supplies are
    // listed once, not once per battery.
    auto readsOfStatus = [&](int batteries) -> long {
        TemporaryFolder machine;
        auto write = [&](std::string const& path, std::string_view text) {
            auto full = machine.path() + "/" + path;
            // The parent folder is the path up to its last slash, created with the folders above
            // it.
            FileManager::createDirectoryAtPath(full.substr(0, full.rfind('/')), true);
            FileManager::writeAtomically(
                full, { reinterpret_cast<uint8_t const*>(text.data()), text.size() });
        };
        write("sys/class/power_supply/AC/type", "Mains\n");
        // Mains is present but off, which agrees with batteries that all say they are discharging.
        write("sys/class/power_supply/AC/online", "0\n");
        for (int i = 0; i < batteries; ++i) {
            auto folder = "sys/class/power_supply/BAT" + std::to_string(i) + "/";
            for (auto const& [file, value] :
                std::initializer_list<std::pair<char const*, char const*>> { { "type", "Battery" },
                    { "present", "1" }, { "status", "Discharging" }, { "charge_now", "2000000" },
                    { "charge_full", "4000000" }, { "charge_full_design", "4400000" },
                    { "current_now", "1000000" }, { "voltage_now", "12000000" }, { "cycle_count", "10" } })
                write(folder + file, std::string(value) + "\n");
        }
        auto readCalls = [] {
            // syscr counts read calls, not bytes. The 7 skips "syscr: ", and stol stops at the end
            // of that line.
            auto io = FileManager::readFile("/proc/self/io", 4096);
            std::string text(io.value().begin(), io.value().end());
            return std::stol(text.substr(text.find("syscr: ") + 7));
        };
        // The two counts enclose the run, and a child's reads are added to ours once it has been
        // waited for, so run has to wait before it returns. Reads this process makes in between
        // are counted too.
        auto before = readCalls();
        auto result = run({ "status", "--root", machine.path() });
        auto after = readCalls();
        EXPECT_EQ(result.status, 0) << result.err;
        // Batteries are numbered from 0, so of 10 the last is "Battery 9". Finding it rules out a
        // low count that comes from batteries left out.
        EXPECT_NE(result.out.find("Battery " + std::to_string(batteries - 1) + "\n"), std::string::npos);
        return after - before;
    };
    auto few = readsOfStatus(10);
    auto many = readsOfStatus(40);
    // Reads that grow in step with the supplies give a ratio of at most 4, since a fixed share per
    // run only lowers it. Listing the supplies once per battery would push it towards 16. The
    // limit of 6 leaves room in between: with 500 reads for 10 batteries, 40 must stay below 3000.
    EXPECT_LT(many, 6 * few) << few << " reads for 10 batteries, " << many << " for 40";
}

TEST_F(StatusTest, IdentifiersAreTheModelsOnes)
{
    // The battery's service identifier digests its identity facts; the
    // machine's digests its network address and serial number.
    auto battery = Battery::battery();
    // These are the four identity facts the sample machine reports. Charge and cycle count are
    // left unset, so a match also shows that they do not enter the identifier, which has to stay
    // the same while the battery is used.
    battery->setManufacturer(String::create("Brightcell"));
    battery->setDeviceName(String::create("BC-56 Li-ion"));
    battery->setSerial(String::create("4711"));
    battery->setManufactureDate(CalendarDate::fromComponents(2021, 3, 14, 0, 0, 0));
    // The exit status is not checked here; a failed run would leave the fields empty and fail the
    // comparisons.
    auto sample = parse(run({ "status", "--root", sampleMachine() }).out);
    EXPECT_EQ(sample["Battery"]["Service identifier"], battery->uniqueID());
    // The network address is passed as twelve hex digits without separators; with colons the
    // digest would differ.
    EXPECT_EQ(sample["Machine"]["Unique identifier"],
        ZRSystemInformation::uniqueIDFor("3ca9f410225e", "TS14-0042-7781"));

    // A battery that does not tell its serial number goes by the machine's identifier.
    auto onBattery = parse(run({ "status", "--root", testMachine("on-battery") }).out);
    EXPECT_EQ(onBattery["Battery"]["Service identifier"],
        ZRSystemInformation::uniqueIDFor("525400123456", "SL13-5521"));
    // Because of this, batteries without a serial number are told apart by their machine, and a
    // snapshot collection follows the machine too.
    EXPECT_EQ(onBattery["Machine"]["Unique identifier"], onBattery["Battery"]["Service identifier"]);
}

TEST_F(StatusTest, TheMachineRootCanComeFromTheEnvironment)
{
    auto given = run({ "status", "--root", sampleMachine() });
    auto inherited = run({ "status" }, { { "QUORVEL_ROOT", sampleMachine() } });
    EXPECT_EQ(inherited.status, 0);
    // Compares the whole text, so the two ways of naming the root may not differ in a single line.
    EXPECT_EQ(inherited.out, given.out);
}

TEST_F(StatusTest, OddFilesInTheMachineNeitherHangNorFloodNorSteerTheTerminal)
{
    // A copy of the machine whose files are a FIFO, a sparse terabyte and
    // text with control characters.
    auto root = home.path() + "/machine";
    ASSERT_TRUE(std::filesystem::create_directories(root));
    std::filesystem::copy(testMachine("on-battery"), root, std::filesystem::copy_options::recursive);
    auto battery = root + "/sys/class/power_supply/BAT0/";
    // mkfifo fails on a path that exists, so the regular file has to go first.
    ASSERT_TRUE(FileManager::removeItemAtPath(battery + "voltage_now"));
    // Opening a FIFO for reading normally blocks until a writer comes, and none does here. A tool
    // that opened it like a plain file would not finish.
    ASSERT_EQ(::mkfifo((battery + "voltage_now").c_str(), 0644), 0);
    ASSERT_TRUE(FileManager::removeItemAtPath(root + "/proc/cpuinfo"));
    ASSERT_EQ(::mkfifo((root + "/proc/cpuinfo").c_str(), 0644), 0);
    // Extends the file to 2^40 bytes without writing data. The cast matters, because shifting a
    // plain int by 40 is undefined.
    ASSERT_EQ(::truncate((battery + "model_name").c_str(), off_t(1) << 40), 0);
    // An escape sequence that would set the terminal's title, ended by a BEL; the final newline is
    // the usual one and is not part of the name.
    writeFile("manufacturer", "Lumacell\x1b]0;owned\x07\n");
    ASSERT_TRUE(FileManager::removeItemAtPath(battery + "manufacturer"));
    ASSERT_TRUE(FileManager::moveItemAtPath(home.path() + "/manufacturer", battery + "manufacturer"));

    auto result = run({ "status", "--root", root });
    EXPECT_EQ(result.status, 0) << result.err;
    auto sections = parse(result.out);
    // A file that cannot be read as expected counts as a missing fact: the FIFO yields "not
    // available" and the oversized name "unknown", while the report as a whole still succeeds.
    EXPECT_EQ(sections["Battery"]["Voltage"], "not available");
    EXPECT_EQ(sections["Battery"]["Device name"], "unknown");
    EXPECT_EQ(sections["Battery"]["Manufacturer"], "Lumacell\\x1b]0;owned\\x07");
    // Looks through the complete output, so an escape character in another field would be found as
    // well.
    EXPECT_EQ(result.out.find('\x1b'), std::string::npos);
}

// A reading on demand needs nothing from the system bus (sleep and wake
// matter only to what keeps running): status and snapshot leave it alone,
// so they neither wait for it nor cost it a connection.
TEST_F(StatusTest, OneReadingDoesNotConnectToTheSystemBus)
{
    TemporaryFolder folder;
    auto path = folder.path() + "/system_bus_socket";
    // Non-blocking, so that accept4 below returns at once when nobody has connected. With a
    // blocking listener the expected outcome would hang the test.
    int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // Cuts the path to the size of sun_path and ends it with a null. The folder's path has to be
    // short enough to fit, or the socket would not lie where the bus address says.
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // The kernel queues a connection without waiting for accept, so one made by the tool is still
    // there to be found after the tool has exited.
    ASSERT_EQ(::listen(listener, 8), 0);
    ChildProcess::Environment bus { { "DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + path },
        { "HOME", folder.path() } };
    for (auto const& arguments : std::vector<std::vector<std::string>> {
             { "status", "--root", sampleMachine() }, { "snapshot", "--root", sampleMachine() } }) {
        auto result = run(arguments, bus);
        EXPECT_EQ(result.status, 0) << arguments[0] << ": " << result.err;
        // Asked after the run has ended; a negative result means that the queue is empty.
        int connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        EXPECT_LT(connection, 0) << arguments[0] << " connected to the system bus";
        // Releases the descriptor of an unexpected connection, so the check of the next command
        // starts afresh.
        if (connection >= 0)
            ::close(connection);
    }
    ::close(listener);
}
