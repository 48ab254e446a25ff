/*
 * Loads interface files from text and from disk and checks the objects made, the order of making
 * and waking them, and the message for each kind of bad input. RecordingView is registered under a
 * name that files can use, and writes each initialisation and awakening into the shared journal.
 * load clears that journal and wraps a body in the <interface> element, so a test sees the entries
 * of its own load. Refused files must yield no objects, name the file in the error and wake
 * nothing.
 */
#include "tests/support/TemporaryFolder.h"
#include <fcntl.h>
#include <gtest/gtest.h>
#include <platform/base/ClassRegistry.h>
#include <platform/base/String.h>
#include <platform/base/archive/Decoder.h>
#include <platform/gfx/Color.h>
#include <platform/gui/InterfaceFile.h>
#include <platform/gui/View.h>
#include <string>
#include <unistd.h>
#include <vector>

using namespace Base;
using namespace Gfx;
using namespace GUI;

namespace {

// The file's objects, or nothing with the error's text in `error`.
std::unique_ptr<InterfaceFile> loadText(std::string_view xml, std::string const& name, std::string& error,
    InterfaceFile::ExternalObjects const& externals = {})
{
    // Null tells the caller that loading failed and that `error` holds the reason. `error` is not
    // cleared on success, so a caller that reuses it should read it after a failed load.
    auto loaded = InterfaceFile::loadFromText(xml, name, externals);
    if (loaded.isError()) {
        error = loaded.error().text();
        return nullptr;
    }
    return std::move(loaded).value();
}

// Shared by all RecordingViews and emptied by load, not by loadText. Its order is the evidence for
// the order of construction and waking.
std::vector<std::string> journal;

// Writes down how it was made and woken, under the name it is given.
class RecordingView : public View {
    QUORVEL_CLASS(RecordingView, View)

public:
    // A <customView> is made through this method and an <object> through initWithCoder, so the
    // journal tells which way a view came into being.
    bool initWithFrame(Rect const& frame) override
    {
        journal.push_back("initWithFrame " + frame.toString());
        return View::initWithFrame(frame);
    }
    bool initWithCoder(Decoder& coder) override
    {
        // The base class decodes first, and that includes the subviews. Children therefore write
        // their entries before their parent does, as the parent's entry comes at the end of this
        // method.
        if (!View::initWithCoder(coder))
            return false;
        // A missing or unsuitable name leaves the string empty and is no error.
        if (auto text = coder.decodeObjectOfClassForKey<String>("name"))
            name = text->text();
        buddy = coder.decodeObjectOfClassForKey<View>("buddy");
        color = coder.decodeObjectOfClassForKey<Color>("color");
        count = coder.decodeInt32ForKey("count");
        enabled = coder.decodeBoolForKey("enabled");
        journal.push_back("initWithCoder " + name);
        return true;
    }
    // The suffix shows that the view already has its superview when it is woken. With no name the
    // entry has two spaces, as in "awake  in a view".
    void awakeFromNib() override { journal.push_back("awake " + name + (superview() ? " in a view" : "")); }

    std::string name;
    // A back-reference, as outlets between views are: the file owns both.
    std::weak_ptr<View> buddy;
    std::shared_ptr<Color> color;
    int32_t count { 0 };
    bool enabled { false };
};

QUORVEL_DEFINE_CLASS(RecordingView, "QuorvelTestRecordingView", Allocated)

ClassRegistry::ClassEntry const testClasses[] = { &RecordingView::staticClassInfo };
// Runs during static initialisation, so that the class is known by name before the first test
// loads a file.
ClassListRegistration const registration { testClasses };

std::unique_ptr<InterfaceFile> load(
    std::string const& body, std::string& error, InterfaceFile::ExternalObjects const& externals = {})
{
    journal.clear();
    return loadText("<?xml version=\"1.0\"?>\n<interface version=\"1\">\n" + body + "</interface>\n",
        "test.xml", error, externals);
}

} // namespace

TEST(InterfaceFile, MakesTheGraphAndWakesEveryObjectInFileOrder)
{
    std::string error;
    // Stands for an object that exists outside the file. The file refers to it as "owner", the
    // name it gets in the externals passed at the end of the call.
    auto external = String::create("the owner");
    auto file = load(R"(
<object class="QuorvelTestRecordingView" id="root">
  <string key="name">root</string>
  <rect key="NSFrame" x="0" y="0" width="200" height="100"/>
  <reference key="buddy" ref="child"/>
  <int key="count" value="7"/>
  <bool key="enabled" value="YES"/>
  <color key="color" space="calibratedWhite" white="0.5" alpha="0.25"/>
  <array key="NSSubviews">
    <object class="QuorvelTestRecordingView" id="child">
      <string key="name">child</string>
      <rect key="NSFrame" x="10" y="20" width="30" height="40"/>
      <reference key="NSSuperview" ref="root"/>
      <reference key="buddy" ref="root"/>
    </object>
    <customView class="QuorvelTestRecordingView" id="custom">
      <rect key="NSFrame" x="50" y="0" width="10" height="10"/>
      <int key="NSvFlags" value="2147483906"/>
    </customView>
  </array>
</object>
<object class="NSView" id="second">
  <reference key="owner" ref="owner"/>
</object>
)",
        error, { { "owner", external } });
    ASSERT_TRUE(file) << error;
    // Making goes from the inside out: both subviews are finished while root is still decoding.
    // Waking goes in file order, root first, once the whole graph exists. The NSView called
    // "second" leaves no entry, as it is not a RecordingView.
    EXPECT_EQ(journal,
        std::vector<std::string>({ "initWithCoder child", "initWithFrame {{50, 0}, {10, 10}}",
            "initWithCoder root", "awake root", "awake child in a view", "awake  in a view" }));

    // The subviews are reachable by their ids but are not top-level, so root and "second" make
    // two.
    ASSERT_EQ(file->topLevelObjects().size(), 2u);
    auto root = std::dynamic_pointer_cast<RecordingView>(file->objectWithIdentifier("root"));
    auto child = std::dynamic_pointer_cast<RecordingView>(file->objectWithIdentifier("child"));
    auto custom = std::dynamic_pointer_cast<RecordingView>(file->objectWithIdentifier("custom"));
    ASSERT_TRUE(root && child && custom);
    EXPECT_EQ(file->topLevelObjects()[0], root);
    // The buddies are weak, so lock() finds them because `file` still owns both views.
    EXPECT_EQ(root->buddy.lock(), child) << "a reference to an object further down";
    EXPECT_EQ(child->buddy.lock(), root) << "a reference back to an object still being made";
    EXPECT_EQ(child->superview(), root.get());
    EXPECT_EQ(child->frame(), Rect(10, 20, 30, 40));
    EXPECT_EQ(root->count, 7);
    EXPECT_TRUE(root->enabled);
    ASSERT_TRUE(root->color);
    EXPECT_TRUE(root->color->isEqual(*Color::colorWithCalibratedWhite(0.5f, 0.25f)));
    EXPECT_EQ(custom->superview(), root.get());
    // The flags value 2147483906 is greater than the largest signed 32-bit number, 2147483647, so
    // it must be taken as unsigned for the hidden state and the resizing mask both to come out.
    EXPECT_TRUE(custom->isHidden());
    EXPECT_EQ(custom->autoresizingMask(), uint32_t(View::WidthSizable));
    // A key that the class does not read gives a warning, and the file still loads.
    ASSERT_EQ(file->warnings().size(), 1u) << "NSView reads no \"owner\"";
    EXPECT_NE(file->warnings()[0].find("\"owner\""), std::string::npos) << file->warnings()[0];
}

TEST(InterfaceFile, MalformedAndHostileFilesLoadNothing)
{
    struct Case {
        char const* name;
        std::string body;
        char const* reason;
    };
    // One keyed array and 150 plain ones make 151, and 151 end tags match them. The text is well
    // formed, so the depth itself is what must be refused.
    std::string deep = "<array key=\"a\">";
    for (int i = 0; i < 150; ++i)
        deep += "<array>";
    for (int i = 0; i < 151; ++i)
        deep += "</array>";
    // With these definitions &b; would expand to six times ten letters. The loader refuses the
    // document type that declares them, however small the expansion.
    std::string const entities
        = R"(<!DOCTYPE interface [<!ENTITY a "aaaaaaaaaa"><!ENTITY b "&a;&a;&a;&a;&a;&a;">]>)";
    // Each case pairs a body with a piece of the message it must cause, so that a file refused for
    // some other reason fails the test. Neighbouring cases keep limits apart: 99999999999 fits 64
    // bits but not 32, while the number of 23 digits does not fit 64, and the two give different
    // messages.
    Case const cases[] = {
        { "unknown class", R"(<object class="NoSuchView"/>)", "unknown class \"NoSuchView\"" },
        { "value class", R"(<object class="NSColor"/>)", "cannot be made from an interface file" },
        { "unknown element", R"(<object class="NSView"><widget key="x"/></object>)",
            "unknown element <widget>" },
        { "wrong kind of frame", R"(<object class="NSView"><int key="NSFrame" value="3"/></object>)",
            "wrong kind" },
        { "wrong kind of flags", R"(<object class="NSView"><string key="NSvFlags">12</string></object>)",
            "must be an <int>" },
        { "subviews not views",
            R"(<object class="NSView"><array key="NSSubviews"><string>x</string></array></object>)",
            "not a view" },
        { "dangling reference",
            R"(<object class="NSView"><reference key="NSSuperview" ref="nobody"/></object>)",
            "no object has the id \"nobody\"" },
        { "duplicate id", R"(<object class="NSView" id="a"/><object class="NSView" id="a"/>)",
            "is empty or taken" },
        { "duplicate key",
            R"(<object class="NSView"><rect key="NSFrame" x="0" y="0" width="1" height="1"/><rect key="NSFrame" x="0" y="0" width="1" height="1"/></object>)",
            "given twice" },
        { "absurd size",
            R"(<object class="NSView"><rect key="NSFrame" x="0" y="0" width="1e9" height="1"/></object>)",
            "is not a number from" },
        { "not a number",
            R"(<object class="NSView"><rect key="NSFrame" x="nan" y="0" width="1" height="1"/></object>)",
            "is not a number from" },
        { "negative width",
            R"(<object class="NSView"><rect key="NSFrame" x="0" y="0" width="-1" height="1"/></object>)",
            "is not a number from" },
        { "flags beyond 32 bits",
            R"(<object class="NSView"><int key="NSvFlags" value="99999999999"/></object>)",
            "does not fit 32 bits" },
        { "bad bool",
            R"(<object class="QuorvelTestRecordingView"><bool key="enabled" value="maybe"/></object>)",
            "YES or NO" },
        { "bad colour space",
            R"(<object class="QuorvelTestRecordingView"><color key="color" space="cmyk"/></object>)",
            "a colour's space" },
        { "own ancestor",
            R"(<object class="NSView" id="a"><array key="NSSubviews"><reference ref="a"/></array></object>)",
            "its own ancestor" },
        { "deep nesting", "<object class=\"NSView\">" + deep + "</object>", "nest more than" },
        { "object in a string",
            R"(<object class="NSView"><string key="s"><object class="NSView"/></string></object>)",
            "cannot stand in <string>" },
        { "missing key", R"(<object class="NSView"><int value="1"/></object>)", "needs a key" },
        { "custom view of a value class", R"(<customView class="NSColor"/>)", "cannot be made" },
        // Geometry written as archived text is held to the limits of <rect>.
        { "absurd frame as text",
            R"(<object class="NSView"><string key="NSFrame">{{0, 0}, {3e38, 3e38}}</string></object>)",
            "not a rectangle within" },
        { "negative frame as text",
            R"(<object class="NSView"><string key="NSFrame">{{0, 0}, {-5, 10}}</string></object>)",
            "not a rectangle within" },
        { "absurd custom view frame as text",
            R"(<customView class="NSView"><string key="NSFrame">{{-1e7, 0}, {1, 1}}</string></customView>)",
            "not a rectangle within" },
        { "custom view frame that is no rectangle",
            R"(<customView class="NSView"><string key="NSFrame">wide</string></customView>)",
            "not a rectangle within" },
        { "absurd window as text",
            R"(<object class="NSWindow"><string key="contentRect">{{0, 0}, {3e38, 3e38}}</string></object>)",
            "not a rectangle within" },
        { "absurd minimum size as text",
            R"(<object class="NSWindow"><string key="minSize">{1e9, 1}</string></object>)",
            "not a size from 0 to" },
        { "int beyond 64 bits",
            R"(<object class="NSView"><int key="NSvFlags" value="99999999999999999999999"/></object>)",
            "at most 64 bits" },
        { "negative int beyond 64 bits",
            R"(<object class="QuorvelTestRecordingView"><int key="count" value="-99999999999999999999"/></object>)",
            "at most 64 bits" },
    };
    // One bad element is enough for the whole load to give null, even where other objects in the
    // body are sound.
    for (auto const& c : cases) {
        std::string error;
        auto file = load(c.body, error);
        EXPECT_FALSE(file) << c.name;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.name << ": " << error;
        EXPECT_TRUE(error.starts_with("test.xml")) << c.name << ": " << error;
        // Objects may have been made before the fault was found, so the journal need not be empty.
        // rfind with position 0 asks whether the last entry starts with "awake". Waking comes
        // after all making, so the last entry would show it.
        EXPECT_TRUE(journal.empty() || journal.back().rfind("awake", 0) != 0)
            << c.name << ": nothing is woken";
    }

    std::string error;
    EXPECT_FALSE(loadText("<interface><object", "broken.xml", error));
    // The name is followed by the number of the line where the parser stopped, here the first.
    EXPECT_NE(error.find("broken.xml:1"), std::string::npos) << error;
    EXPECT_FALSE(
        loadText("<?xml version=\"1.0\"?>" + entities + "<interface>&b;</interface>", "entities.xml", error));
    EXPECT_NE(error.find("document type"), std::string::npos) << error;
    // Well-formed XML with another root element is refused too, and the message names the element
    // that was wanted.
    EXPECT_FALSE(loadText("<views/>", "root.xml", error));
    EXPECT_NE(error.find("<interface>"), std::string::npos) << error;
    // load reads from a path and reports a missing file in the same way as bad contents, with the
    // path in front of the reason.
    auto missing = InterfaceFile::load("/nonexistent/file.xml");
    ASSERT_TRUE(missing.isError());
    EXPECT_EQ(missing.error().text(), "/nonexistent/file.xml: no such file");
    // 9 << 20 is 9,437,184 bytes, 9 MiB of spaces, which is over the limit of 8 MiB. The spaces
    // are no XML either, so the message shows that the size is judged before any parsing.
    EXPECT_FALSE(loadText(std::string(9 << 20, ' '), "huge.xml", error));
    EXPECT_NE(error.find("larger than"), std::string::npos) << error;
}

TEST(InterfaceFile, TheSizeIsCheckedBeforeAnythingIsRead)
{
    // A sparse file of 64 GiB costs no disk; read whole, it would take the
    // memory it claims before the limit refused it.
    TemporaryFolder folder;
    auto path = folder.path() + "/huge.xml";
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    // The cast comes before the shift because 64 << 30 is 68,719,476,736, too large for a 32-bit
    // int. ftruncate sets the length without writing any data.
    ASSERT_EQ(::ftruncate(fd, off_t(64) << 30), 0);
    ::close(fd);
    auto loaded = InterfaceFile::load(path);
    ASSERT_TRUE(loaded.isError());
    // The whole message is compared, so the refusal must be for size and not for a failed read or
    // for contents that are no XML.
    EXPECT_EQ(loaded.error().text(), path + ": larger than 8 MiB");
}
