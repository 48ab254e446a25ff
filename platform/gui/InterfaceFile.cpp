/*
 * Turns an XML interface file into live objects. The decoder first checks the whole tree and
 * indexes the ids, then makes the top-level objects, connects their outlets, collects warnings and
 * wakes the objects. Objects are made on demand and once for each element: a nested element or a
 * reference leads to objectFor, and an object being made reads its own keys back from the decoder.
 * The first error is kept and ends the load, so the caller gets either a whole InterfaceFile or an
 * error.
 */
#include "InterfaceFile.h"
#include "View.h"
#include "Window.h"
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <libxml/parser.h>
#include <limits>
#include <platform/base/Array.h>
#include <platform/base/ClassRegistry.h>
#include <platform/base/FileManager.h>
#include <platform/base/Number.h>
#include <platform/base/String.h>
#include <platform/base/archive/Decoder.h>
#include <platform/gfx/Color.h>
#include <platform/gfx/Image.h>
#include <platform/gfx/Rect.h>
#include <platform/gfx/internal/AttributeOf.h>
#include <set>
#include <unordered_map>

using namespace Base;
using namespace Gfx;

namespace GUI {

namespace {

// 8 MiB, which also keeps the size within the int that the parser takes.
constexpr size_t maxFileBytes = 8 << 20;
constexpr size_t maxElements = 100000;
// Bounds both the depth of elements and, in objectFor, the chain of objects being made one inside
// another.
constexpr int maxNesting = 100;

// The view points into the document's memory and must not outlive it.
std::string_view nameOf(xmlNode const* node)
{
    return reinterpret_cast<char const*>(node->name);
}

bool isObjectElement(std::string_view name)
{
    return name == "object" || name == "customView";
}

// Silences libxml2's own printing; errors are read from the parser context.
void ignoreErrors(void*, xmlError*) { }

} // namespace

// Reads the keys of one object element at a time; see InterfaceFile.
class InterfaceDecoder final : public Decoder {
public:
    InterfaceDecoder(std::string name, InterfaceFile::ExternalObjects const& externals)
        : m_name(std::move(name))
        , m_externals(externals)
    { }

    bool index(xmlNode* root);
    std::shared_ptr<Object> objectFor(xmlNode*);
    void connect(xmlNode* connections);
    void awakeAll(xmlNode* root, InterfaceFile&);
    void collectWarnings(xmlNode* root, InterfaceFile&);
    bool failed() const { return m_error.has_value(); }
    // Needs failed() to be true, as it reads the optional without a test.
    Error const& error() const { return *m_error; }
    void fail(xmlNode* node, std::string const& message);

    bool containsValueForKey(std::string_view key) const override { return childForKey(key) != nullptr; }
    std::shared_ptr<Object> decodeObjectForKey(std::string_view key) override;
    int32_t decodeInt32ForKey(std::string_view key) const override;
    int64_t decodeInt64ForKey(std::string_view key) const override;
    bool decodeBoolForKey(std::string_view key) const override;
    double decodeDoubleForKey(std::string_view key) const override;
    void failWithError(Error error) override { fail(m_current, error.message()); }

private:
    enum class State : uint8_t {
        Making,
        Made,
    };
    xmlNode* childForKey(std::string_view key) const;
    std::shared_ptr<Object> valueOf(xmlNode*);
    std::shared_ptr<Object> makeObject(xmlNode*);
    std::optional<double> numberAttribute(xmlNode*, char const* name, double low, double high) const;
    std::optional<int64_t> integerOf(xmlNode*) const;
    std::shared_ptr<Object> makeColor(xmlNode*);
    // Errors found by const readers of keys.
    void failLater(xmlNode* node, std::string const& message) const
    {
        // Casting const away is defined here because loadFromText makes the decoder as a non-const
        // local.
        const_cast<InterfaceDecoder*>(this)->fail(node, message);
    }

    std::string m_name;
    // Held by reference, so the caller's map must outlive the decoder.
    InterfaceFile::ExternalObjects const& m_externals;
    std::unordered_map<std::string, xmlNode*> m_ids;
    // Objects by the element they were made from; a null entry marks one that could not be made.
    std::unordered_map<xmlNode*, std::shared_ptr<Object>> m_objects;
    std::unordered_map<xmlNode*, State> m_states;
    // Elements that a lookup or an array has reached; collectWarnings reports keys left out.
    // Mutable because the const key readers add to it.
    mutable std::set<xmlNode*> m_read;
    // The object element whose keys are being read; childForKey looks among its children only.
    xmlNode* m_current { nullptr };
    int m_depth { 0 };
    std::optional<Error> m_error;
};

// Keeps the first error and drops later ones, so that a cause is not hidden by the failures it
// leads to.
void InterfaceDecoder::fail(xmlNode* node, std::string const& message)
{
    if (m_error)
        return;
    m_error = Error(message);
    m_error->inFile(m_name);
    // libxml2 gives -1 when it knows no line, which the cast to size_t would turn into a huge
    // number.
    if (node)
        m_error->atLine(size_t(std::max(1L, xmlGetLineNo(node))));
}

// Must succeed before objectFor or connect is used: they count on known element names, on m_ids
// being filled and on unique keys within an object. Attribute values other than ids and keys are
// checked later, when they are read.
bool InterfaceDecoder::index(xmlNode* root)
{
    size_t elements = 0;
    // Walks the tree without recursion, checking nesting, size, element
    // names, ids and keys before anything is made.
    struct Entry {
        xmlNode* node;
        int depth;
    };
    std::vector<Entry> stack { { root, 0 } };
    while (!stack.empty()) {
        auto [node, depth] = stack.back();
        stack.pop_back();
        if (++elements > maxElements) {
            fail(node, "the file holds more than " + std::to_string(maxElements) + " elements");
            return false;
        }
        // The root counts as 0, so an element at depth 100 passes and one at 101 fails.
        if (depth > maxNesting) {
            fail(node, "elements nest more than " + std::to_string(maxNesting) + " deep");
            return false;
        }
        auto name = nameOf(node);
        static constexpr std::string_view known[]
            = { "interface", "object", "customView", "reference", "string", "int", "real", "bool", "rect",
                  "point", "size", "color", "image", "array", "nil", "connections", "outlet" };
        if (std::find(std::begin(known), std::end(known), name) == std::end(known)) {
            fail(node, "unknown element <" + std::string(name) + ">");
            return false;
        }
        if (auto id = attributeOf(node, "id")) {
            if (!isObjectElement(name)) {
                fail(node, "only objects have ids");
                return false;
            }
            // An id may not repeat an external one, since references look among the externals
            // first. The emplace both records the id and tells whether it was already there.
            if (id->empty() || m_externals.contains(*id) || !m_ids.emplace(*id, node).second) {
                fail(node, "the id \"" + *id + "\" is empty or taken");
                return false;
            }
        }
        std::set<std::string> keys;
        for (auto* child = node->children; child; child = child->next) {
            if (child->type == XML_TEXT_NODE || child->type == XML_COMMENT_NODE)
                continue;
            if (child->type != XML_ELEMENT_NODE) {
                fail(child, "unexpected content");
                return false;
            }
            auto childName = nameOf(child);
            bool container
                = isObjectElement(name) || name == "interface" || name == "array" || name == "connections";
            // The root takes objects and connections, and connections take outlets; objects and
            // arrays take neither outlets nor connections. Elements that are not containers, such
            // as <string>, take no child elements.
            bool fits = name == "interface" ? isObjectElement(childName) || childName == "connections"
                : name == "connections"     ? childName == "outlet"
                                            : childName != "outlet" && childName != "connections";
            if (!container || !fits) {
                fail(child,
                    "<" + std::string(nameOf(child)) + "> cannot stand in <" + std::string(name) + ">");
                return false;
            }
            auto key = attributeOf(child, "key");
            bool needsKey = isObjectElement(name);
            if (needsKey && !key) {
                fail(child, "<" + std::string(nameOf(child)) + "> in an object needs a key");
                return false;
            }
            // An outlet's key names the outlet on its source, so it is exempt here and from the
            // duplicate check below: one <connections> may set "target" on many controls.
            if (!needsKey && key && childName != "outlet") {
                fail(child,
                    "<" + std::string(nameOf(child)) + "> in <" + std::string(name) + "> takes no key");
                return false;
            }
            if (key && childName != "outlet" && !keys.insert(*key).second) {
                fail(child, "the key \"" + *key + "\" is given twice");
                return false;
            }
            stack.push_back({ child, depth + 1 });
        }
    }
    return true;
}

// Finds the child of the current object that has the key and marks it as read. containsValueForKey
// comes through here too, so merely asking for a key is enough to keep it out of the warnings.
xmlNode* InterfaceDecoder::childForKey(std::string_view key) const
{
    if (!m_current)
        return nullptr;
    for (auto* child = m_current->children; child; child = child->next) {
        if (child->type != XML_ELEMENT_NODE)
            continue;
        xmlChar* value = xmlGetProp(child, reinterpret_cast<xmlChar const*>("key"));
        // Compared before xmlFree, because the key points at a copy that xmlGetProp made for the
        // caller.
        bool match = value && key == reinterpret_cast<char const*>(value);
        xmlFree(value);
        if (match) {
            m_read.insert(child);
            return child;
        }
    }
    return nullptr;
}

std::optional<double> InterfaceDecoder::numberAttribute(
    xmlNode* node, char const* name, double low, double high) const
{
    auto text = attributeOf(node, name);
    if (!text) {
        failLater(node, "<" + std::string(nameOf(node)) + "> needs " + name);
        return std::nullopt;
    }
    double value = 0;
    auto result = std::from_chars(text->data(), text->data() + text->size(), value);
    // The whole text must be the number: "12px" stops the scan early and is refused. "inf" and
    // "nan" do parse, and the isfinite test turns them away. Both bounds are allowed values.
    if (result.ec != std::errc() || result.ptr != text->data() + text->size() || !std::isfinite(value)
        || value < low || value > high) {
        failLater(node,
            std::string(name) + " \"" + *text + "\" is not a number from " + std::to_string(low) + " to "
                + std::to_string(high));
        return std::nullopt;
    }
    return value;
}

std::optional<int64_t> InterfaceDecoder::integerOf(xmlNode* node) const
{
    auto text = attributeOf(node, "value");
    int64_t value = 0;
    auto result = text ? std::from_chars(text->data(), text->data() + text->size(), value)
                       : std::from_chars_result {};
    // "1.5" stops at the point and 9223372036854775808 is one past the largest value, so both are
    // refused.
    if (!text || text->empty() || result.ec != std::errc() || result.ptr != text->data() + text->size()) {
        failLater(node, "<int> needs a whole number of at most 64 bits as its value");
        return std::nullopt;
    }
    return value;
}

std::shared_ptr<Object> InterfaceDecoder::makeColor(xmlNode* node)
{
    auto space = attributeOf(node, "space").value_or("");
    // A missing optional component, here alpha, counts as 1. One that is present but not a number
    // from 0 to 1 fails the colour instead of falling back to 1.
    auto component = [&](char const* name, bool optional = false) -> std::optional<float> {
        if (optional && !attributeOf(node, name))
            return 1.0f;
        auto value = numberAttribute(node, name, 0, 1);
        return value ? std::optional<float>(float(*value)) : std::nullopt;
    };
    if (space == "calibratedRGB" || space == "deviceRGB") {
        auto red = component("red");
        auto green = component("green");
        auto blue = component("blue");
        auto alpha = component("alpha", true);
        if (!red || !green || !blue || !alpha)
            return nullptr;
        return space == "deviceRGB" ? Color::colorWithDeviceRed(*red, *green, *blue, *alpha)
                                    : Color::colorWithCalibratedRed(*red, *green, *blue, *alpha);
    }
    if (space == "calibratedWhite" || space == "deviceWhite") {
        auto white = component("white");
        auto alpha = component("alpha", true);
        if (!white || !alpha)
            return nullptr;
        return space == "deviceWhite" ? Color::colorWithDeviceWhite(*white, *alpha)
                                      : Color::colorWithCalibratedWhite(*white, *alpha);
    }
    fail(node,
        "a colour's space is calibratedRGB, deviceRGB, calibratedWhite or deviceWhite, not \"" + space
            + "\"");
    return nullptr;
}

// A <nil> gives null with no error set, so a caller that must tell it from a failure has to ask
// failed().
std::shared_ptr<Object> InterfaceDecoder::valueOf(xmlNode* node)
{
    auto name = nameOf(node);
    if (isObjectElement(name))
        return objectFor(node);
    if (name == "reference") {
        auto ref = attributeOf(node, "ref").value_or("");
        if (auto external = m_externals.find(ref); external != m_externals.end())
            return external->second;
        auto it = m_ids.find(ref);
        if (it == m_ids.end()) {
            fail(node, "no object has the id \"" + ref + "\"");
            return nullptr;
        }
        // The object may stand further on in the file and not be made yet, in which case it is
        // made now.
        return objectFor(it->second);
    }
    if (name == "string") {
        xmlChar* content = xmlNodeGetContent(node);
        std::string text = content ? reinterpret_cast<char const*>(content) : "";
        xmlFree(content);
        return String::create(std::move(text));
    }
    if (name == "int") {
        auto value = integerOf(node);
        return value ? Number::create(*value) : nullptr;
    }
    if (name == "real") {
        auto value = numberAttribute(
            node, "value", -std::numeric_limits<double>::max(), std::numeric_limits<double>::max());
        return value ? Number::create(*value) : nullptr;
    }
    if (name == "bool") {
        auto value = attributeOf(node, "value").value_or("");
        if (value == "YES" || value == "true")
            return Number::createBoolean(true);
        if (value == "NO" || value == "false")
            return Number::createBoolean(false);
        fail(node, "<bool> takes the value YES or NO");
        return nullptr;
    }
    // Geometry is handed on as a String in the toString form, which makeObject reads back with
    // Rect::fromString for "NSFrame". Coordinates may be negative, extents may not.
    if (name == "rect" || name == "point" || name == "size") {
        auto coordinate = [&](char const* attributeName) {
            return numberAttribute(node, attributeName, -Point::maxCoordinate, Point::maxCoordinate);
        };
        auto extent = [&](char const* attributeName) {
            return numberAttribute(node, attributeName, 0, Size::maxExtent);
        };
        if (name == "rect") {
            auto x = coordinate("x");
            auto y = coordinate("y");
            auto width = extent("width");
            auto height = extent("height");
            if (!x || !y || !width || !height)
                return nullptr;
            return String::create(Rect(float(*x), float(*y), float(*width), float(*height)).toString());
        }
        if (name == "point") {
            auto x = coordinate("x");
            auto y = coordinate("y");
            if (!x || !y)
                return nullptr;
            return String::create(Point { float(*x), float(*y) }.toString());
        }
        auto width = extent("width");
        auto height = extent("height");
        if (!width || !height)
            return nullptr;
        return String::create(Size { float(*width), float(*height) }.toString());
    }
    if (name == "color")
        return makeColor(node);
    if (name == "image") {
        auto imageName = attributeOf(node, "name").value_or("");
        auto image = Image::imageNamed(imageName);
        if (!image)
            fail(node, "no image is named \"" + imageName + "\"");
        return image;
    }
    if (name == "array") {
        std::vector<std::shared_ptr<Object>> members;
        for (auto* child = node->children; child; child = child->next) {
            if (child->type != XML_ELEMENT_NODE)
                continue;
            m_read.insert(child);
            // A <nil> member is left out, so <int>, <nil>, <int> gives an array of two. Any other
            // member that comes to nothing, such as a reference to a null external, is an error.
            if (auto member = valueOf(child))
                members.push_back(std::move(member));
            else if (nameOf(child) != "nil" && !failed())
                fail(child, "a member of an array is nothing");
        }
        return Array::create(std::move(members));
    }
    return nullptr;
}

std::shared_ptr<Object> InterfaceDecoder::objectFor(xmlNode* node)
{
    // Also finds an object that is still being made. That ends cycles, such as a child that refers
    // to its parent, but the child then gets a parent whose keys are not all read.
    if (auto state = m_states.find(node); state != m_states.end())
        return m_objects[node];
    if (failed())
        return nullptr;
    // This counts objects on the call stack, not elements: a chain of references can run through
    // objects that stand side by side in the file, which index does not measure.
    if (m_depth >= maxNesting) {
        fail(node, "objects refer to each other more than " + std::to_string(maxNesting) + " deep");
        return nullptr;
    }
    ++m_depth;
    auto object = makeObject(node);
    --m_depth;
    return object;
}

// Allocates the object, enters it in m_objects and then lets it read its keys, which may come back
// here for other objects.
std::shared_ptr<Object> InterfaceDecoder::makeObject(xmlNode* node)
{
    auto className = attributeOf(node, "class").value_or("");
    auto const* info = ClassRegistry::find(className);
    if (!info) {
        fail(node, "unknown class \"" + className + "\"");
        return nullptr;
    }
    if (!info->allocate) {
        fail(node, "objects of class \"" + className + "\" cannot be made from an interface file");
        return nullptr;
    }
    auto object = info->allocate();
    bool custom = nameOf(node) == "customView";
    auto view = objectCast<View>(object);
    if (custom && !view) {
        fail(node, "a custom view's class \"" + className + "\" is not a view");
        return nullptr;
    }
    // Entered before its keys are read, so references back to it resolve.
    m_objects[node] = object;
    m_states[node] = State::Making;
    // Nested objects move m_current to their own element, so it is put back afterwards for the
    // outer object to go on with its keys.
    auto* saved = m_current;
    m_current = node;
    bool made;
    if (custom) {
        // Starts with a default rectangle, so a missing "NSFrame" is accepted. Only a bad one
        // empties the optional and stops the making below.
        std::optional<Rect> frame = Rect {};
        if (auto text = decodeObjectOfClassForKey<String>("NSFrame")) {
            frame = Rect::fromString(text->text());
            if (!frame || !frame->isWithinLimits()) {
                fail(node, "\"NSFrame\" is not a rectangle within ±1000000: " + text->text());
                frame.reset();
            }
        }
        // The order matters: the view is initialised with its frame before it reads its hierarchy
        // keys. initWithCoder is not called here for a custom view.
        made = frame && view->initWithFrame(*frame) && view->decodeHierarchyKeys(*this);
    } else {
        made = object->initWithCoder(*this);
    }
    m_current = saved;
    m_states[node] = State::Made;
    if (!made && !failed())
        fail(node, "an object of class \"" + className + "\" could not be made from its keys");
    // An error in a nested object fails the outer one too, even if its own init returned true. The
    // entry becomes null, so that later lookups get nothing and not a half-made object.
    if (!made || failed()) {
        m_objects[node] = nullptr;
        return nullptr;
    }
    return object;
}

std::shared_ptr<Object> InterfaceDecoder::decodeObjectForKey(std::string_view key)
{
    auto* child = childForKey(key);
    return child ? valueOf(child) : nullptr;
}

// A missing key gives 0 without an error; a key on another kind of element gives 0 and fails the
// load.
int64_t InterfaceDecoder::decodeInt64ForKey(std::string_view key) const
{
    auto* child = childForKey(key);
    if (!child)
        return 0;
    if (nameOf(child) != "int") {
        failLater(child, "\"" + std::string(key) + "\" must be an <int>");
        return 0;
    }
    return integerOf(child).value_or(0);
}

int32_t InterfaceDecoder::decodeInt32ForKey(std::string_view key) const
{
    auto value = decodeInt64ForKey(key);
    // Flags are written as unsigned 32-bit numbers too.
    if (value < std::numeric_limits<int32_t>::min()
        || value > int64_t(std::numeric_limits<uint32_t>::max())) {
        failLater(childForKey(key), "\"" + std::string(key) + "\" does not fit 32 bits");
        return 0;
    }
    // Going through uint32_t keeps the bits: 4294967295 comes out as -1, just as a written -1
    // does. 4294967296 has been refused above.
    return int32_t(uint32_t(value));
}

bool InterfaceDecoder::decodeBoolForKey(std::string_view key) const
{
    auto* child = childForKey(key);
    if (!child)
        return false;
    if (nameOf(child) != "bool") {
        failLater(child, "\"" + std::string(key) + "\" must be a <bool>");
        return false;
    }
    auto value = attributeOf(child, "value").value_or("");
    // The spelling must match exactly, so "yes" or "1" is an error. A missing key returned false
    // earlier and is none.
    if (value != "YES" && value != "NO" && value != "true" && value != "false")
        failLater(child, "<bool> takes the value YES or NO");
    return value == "YES" || value == "true";
}

double InterfaceDecoder::decodeDoubleForKey(std::string_view key) const
{
    auto* child = childForKey(key);
    if (!child)
        return 0;
    // An <int> is taken as well, so a whole number need not be written as a <real>.
    if (nameOf(child) == "int")
        return double(integerOf(child).value_or(0));
    if (nameOf(child) != "real") {
        failLater(child, "\"" + std::string(key) + "\" must be a <real>");
        return 0;
    }
    return numberAttribute(
        child, "value", -std::numeric_limits<double>::max(), std::numeric_limits<double>::max())
        .value_or(0);
}

void InterfaceDecoder::connect(xmlNode* connections)
{
    // Has three outcomes: an empty optional means that an error is set, a null pointer inside it
    // means that the attribute is absent or the external is null, and otherwise it holds the
    // object.
    auto resolve = [&](xmlNode* outlet, char const* attributeName) -> std::optional<std::shared_ptr<Object>> {
        auto id = attributeOf(outlet, attributeName);
        if (!id)
            return std::shared_ptr<Object>();
        if (auto external = m_externals.find(*id); external != m_externals.end())
            return external->second;
        auto it = m_ids.find(*id);
        if (it == m_ids.end()) {
            fail(outlet, "no object has the id \"" + *id + "\"");
            return std::nullopt;
        }
        // An object nested under a key that its parent did not read has not been made so far; an
        // outlet that names it makes it here.
        auto object = objectFor(it->second);
        if (!object)
            return std::nullopt;
        return object;
    };
    for (auto* outlet = connections->children; outlet && !failed(); outlet = outlet->next) {
        if (outlet->type != XML_ELEMENT_NODE)
            continue;
        auto key = attributeOf(outlet, "key").value_or("");
        if (!attributeOf(outlet, "source") || key.empty()) {
            fail(outlet, "an outlet needs a source and a key");
            return;
        }
        auto source = resolve(outlet, "source");
        auto destination = resolve(outlet, "destination");
        if (!source || !destination || failed())
            return;
        // An outlet without a destination passes a null pointer on, which for a Control's "target"
        // means no target. A source that is missing is an error.
        if (!*source || !(*source)->setOutlet(key, *destination)) {
            fail(outlet,
                "an object of class \"" + std::string(*source ? (*source)->className() : "nothing")
                    + "\" has no outlet \"" + key + "\" that takes this value");
            return;
        }
    }
}

// Lists the made objects in file order, each before those nested in it, and records them all
// before the first one wakes. Runs after connect, so awakeFromNib finds the outlets set.
void InterfaceDecoder::awakeAll(xmlNode* root, InterfaceFile& file)
{
    std::vector<xmlNode*> stack { root };
    std::vector<xmlNode*> order;
    while (!stack.empty()) {
        auto* node = stack.back();
        stack.pop_back();
        if (auto it = m_objects.find(node); it != m_objects.end() && it->second)
            order.push_back(node);
        std::vector<xmlNode*> children;
        for (auto* child = node->children; child; child = child->next) {
            if (child->type == XML_ELEMENT_NODE)
                children.push_back(child);
        }
        // Pushed in reverse so that the first child is popped first: A, B go on as B, A.
        stack.insert(stack.end(), children.rbegin(), children.rend());
    }
    for (auto* node : order) {
        file.m_allObjects.push_back(m_objects[node]);
        // The ids are copied out because the elements are freed when the load ends.
        if (auto id = attributeOf(node, "id"))
            file.m_identified.emplace(*id, m_objects[node]);
    }
    for (auto* node : order)
        m_objects[node]->awakeFromNib();
}

// Reports children of made objects that no reader asked for, such as a misspelt key. Subtrees are
// taken from the end of the stack, so the warnings do not come strictly in line order.
void InterfaceDecoder::collectWarnings(xmlNode* root, InterfaceFile& file)
{
    std::vector<xmlNode*> stack { root };
    while (!stack.empty()) {
        auto* node = stack.back();
        stack.pop_back();
        // Elements that were never made are passed over, so an unread key that holds an object
        // gives one warning and not more for each key inside it.
        bool made = m_objects.contains(node);
        for (auto* child = node->children; child; child = child->next) {
            if (child->type != XML_ELEMENT_NODE)
                continue;
            if (made && !m_read.contains(child)) {
                file.m_warnings.push_back(m_name + ":" + std::to_string(xmlGetLineNo(child)) + ": the key \""
                    + attributeOf(child, "key").value_or("") + "\" of class \""
                    + attributeOf(node, "class").value_or("") + "\" was not read");
            }
            stack.push_back(child);
        }
    }
}

ErrorOr<std::unique_ptr<InterfaceFile>> InterfaceFile::load(
    std::string const& path, ExternalObjects const& externals)
{
    // The size is checked before anything is read.
    auto bytes = FileManager::readFile(path, maxFileBytes);
    if (bytes.isError())
        return std::move(bytes).error();
    return loadFromText(
        std::string_view(reinterpret_cast<char const*>(bytes->data()), bytes->size()), path, externals);
}

ErrorOr<std::unique_ptr<InterfaceFile>> InterfaceFile::loadFromText(
    std::string_view xml, std::string const& name, ExternalObjects const& externals)
{
    auto fail = [&](std::string message, size_t line = 0) {
        Error error(std::move(message));
        error.inFile(name);
        if (line)
            error.atLine(line);
        return error;
    };
    // Checked again because text can be given without load; the cast to int below relies on it.
    if (xml.size() > maxFileBytes)
        return fail("larger than " + FileManager::describeSize(maxFileBytes));
    auto* parser = xmlNewParserCtxt();
    if (!parser)
        return fail("out of memory");
    // libxml2 keeps this handler outside the parser context, so every path from here on must reach
    // the reset at the end.
    xmlSetStructuredErrorFunc(nullptr, ignoreErrors);
    // No network, no entity expansion, no DTD loading: the file is data.
    auto* document
        = xmlCtxtReadMemory(parser, xml.data(), int(xml.size()), name.c_str(), nullptr, XML_PARSE_NONET);
    // The branches assign the result and do not return, so that each of them passes through the
    // clean-up below.
    ErrorOr<std::unique_ptr<InterfaceFile>> result = fail("not loaded");
    if (!document || !parser->wellFormed) {
        auto* last = xmlCtxtGetLastError(parser);
        if (last) {
            std::string message = last->message ? last->message : "not well-formed";
            // libxml2 ends its messages with a newline, which does not belong in the error text.
            while (!message.empty() && message.back() == '\n')
                message.pop_back();
            result = fail(message, size_t(std::max(1, last->line)));
        } else {
            result = fail("not an XML file");
        }
    } else if (document->intSubset || document->extSubset) {
        // Entities are declared in a document type, so without one only XML's built-in entities
        // and character references can occur.
        result = fail("document type declarations are not accepted");
    } else if (auto* root = xmlDocGetRootElement(document); !root || nameOf(root) != "interface") {
        result = fail("the root element must be <interface>");
    } else {
        // Holds pointers into the document, so it is confined to this block and gone before
        // xmlFreeDoc.
        InterfaceDecoder decoder(name, externals);
        auto file = std::unique_ptr<InterfaceFile>(new InterfaceFile);
        if (decoder.index(root)) {
            for (auto* child = root->children; child && !decoder.failed(); child = child->next) {
                if (child->type != XML_ELEMENT_NODE || nameOf(child) == "connections")
                    continue;
                if (auto object = decoder.objectFor(child))
                    file->m_topLevelObjects.push_back(std::move(object));
            }
            // A second pass, so that outlets are set on objects that have finished reading their
            // keys, wherever <connections> stands in the file.
            for (auto* child = root->children; child && !decoder.failed(); child = child->next) {
                if (child->type == XML_ELEMENT_NODE && nameOf(child) == "connections")
                    decoder.connect(child);
            }
        }
        if (decoder.failed()) {
            result = decoder.error();
        } else {
            // Reached only without an error, so no object of a refused file is woken.
            decoder.collectWarnings(root, *file);
            decoder.awakeAll(root, *file);
            result = std::move(file);
        }
    }
    // Freeing the parser context does not free the document, so each is released by itself.
    if (document)
        xmlFreeDoc(document);
    xmlFreeParserCtxt(parser);
    xmlSetStructuredErrorFunc(nullptr, nullptr);
    return result;
}

// Knows the ids of objects made from this file only; an external object's id gives null, as does
// an unknown one.
std::shared_ptr<Object> InterfaceFile::objectWithIdentifier(std::string_view identifier) const
{
    auto it = m_identified.find(identifier);
    return it == m_identified.end() ? nullptr : it->second;
}

namespace {

// The cast takes derived classes too, so a top-level Button is listed as a View. The pointers are
// borrowed from the shared ones in the list and do not keep the objects alive.
template<typename T> std::vector<T*> topLevel(std::vector<std::shared_ptr<Base::Object>> const& objects)
{
    std::vector<T*> found;
    for (auto const& object : objects) {
        if (auto* each = dynamic_cast<T*>(object.get()))
            found.push_back(each);
    }
    return found;
}

} // namespace

std::vector<Window*> InterfaceFile::topLevelWindows() const
{
    return topLevel<Window>(m_topLevelObjects);
}

std::vector<View*> InterfaceFile::topLevelViews() const
{
    return topLevel<View>(m_topLevelObjects);
}

} // namespace GUI
