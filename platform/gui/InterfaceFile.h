#pragma once

#include <map>
#include <memory>
#include <platform/base/Error.h>
#include <platform/base/Object.h>
#include <string>
#include <string_view>
#include <vector>

namespace GUI {

class View;
class Window;

// A program's interface: a graph of objects (views, windows, controls and
// the objects connected to them) described in an XML file and made from it
// through the same Decoder interface as keyed archives, so one
// initWithCoder() serves both. Every object is made empty before its keys
// are read, so back-references (a subview's superview, an outlet that
// points back) resolve; once the whole graph exists, every object made is
// sent awakeFromNib(), in the order of the file.
//
// The file:
//
//   <interface version="1">
//     <object class="NSView" id="root">              a registered class
//       <rect key="NSFrame" x="0" y="0" width="200" height="100"/>
//       <int key="NSvFlags" value="18"/>
//       <array key="NSSubviews">
//         <customView class="ZRHUDView" id="hud">    made with initWithFrame()
//           <rect key="NSFrame" x="0" y="0" width="100" height="50"/>
//         </customView>
//       </array>
//       <reference key="NSSuperview" ref="someId"/>  an object of the file
//     </object>
//     <connections>
//       <outlet source="application" key="delegate" destination="root"/>
//     </connections>
//   </interface>
//
// Outlets connect objects after all of them are made, through
// Object::setOutlet(); a source or destination may be an external object.
//
// Values, each under a `key` inside an object (or in an <array> without
// one): <object>, <customView>, <reference ref>, <string>text</string>,
// <int value>, <real value>, <bool value="YES|NO">, <rect x y width height>,
// <point x y>, <size width height> (geometry reads as its archived text),
// <color space="calibratedRGB|deviceRGB" red green blue alpha> or
// <color space="calibratedWhite|deviceWhite" white alpha>, <image name>,
// <array> and <nil>. Objects with an `id` can be referred to from anywhere
// in the file; ids given by the caller (external objects) too.
//
// A file that is not well-formed, declares a document type, names an
// unknown class, holds a value of the wrong kind, refers to an id that does
// not exist, repeats a key or an id, nests too deeply, is too large or holds
// absurd numbers loads nothing: load() answers the error, with the line. Keys
// no object read are listed as warnings.
class InterfaceFile {
public:
    using ExternalObjects = std::map<std::string, std::shared_ptr<Base::Object>, std::less<>>;

    // The file's objects; the error names the file and the line.
    static Base::ErrorOr<std::unique_ptr<InterfaceFile>> load(
        std::string const& path, ExternalObjects const& = {});
    // The same for text in memory; `name` stands for the file in errors.
    static Base::ErrorOr<std::unique_ptr<InterfaceFile>> loadFromText(
        std::string_view xml, std::string const& name, ExternalObjects const& = {});

    // The objects standing directly in <interface>, in the file's order.
    std::vector<std::shared_ptr<Base::Object>> const& topLevelObjects() const { return m_topLevelObjects; }
    // The windows and the views among them, in the file's order; the file
    // keeps them alive.
    std::vector<Window*> topLevelWindows() const;
    std::vector<View*> topLevelViews() const;
    // Every object made, in the file's order.
    std::vector<std::shared_ptr<Base::Object>> const& allObjects() const { return m_allObjects; }
    std::shared_ptr<Base::Object> objectWithIdentifier(std::string_view) const;
    std::vector<std::string> const& warnings() const { return m_warnings; }

private:
    friend class InterfaceDecoder;
    InterfaceFile() = default;

    std::vector<std::shared_ptr<Base::Object>> m_topLevelObjects;
    std::vector<std::shared_ptr<Base::Object>> m_allObjects;
    std::map<std::string, std::shared_ptr<Base::Object>, std::less<>> m_identified;
    std::vector<std::string> m_warnings;
};

} // namespace GUI
