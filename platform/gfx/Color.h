#pragma once

#include <atomic>
#include <memory>
#include <platform/base/Object.h>
#include <string>

namespace Base {
class KeyedUnarchiver;
}

namespace Gfx {

class Image;

// A colour in one of the platform's colour spaces: calibrated or device RGB,
// calibrated or device white, or a pattern of an image. Components are single
// precision, as they are handed to colour functions. Colours are immutable
// and may be shared between threads.
//
// Converting to device RGB keeps RGB components as they are and spreads a
// white over red, green and blue; a pattern cannot be converted. Setting a
// colour that cannot be converted where components are needed paints
// nothing, and the first such use of each colour writes one log line.
//
// Archived as the platform's NSColor: "NSColorSpace" (1 calibrated RGB,
// 2 device RGB, 3 calibrated white, 4 device white) and "NSRGB" or "NSWhite",
// the components as decimal text separated by spaces and ended by a NUL byte.
class Color final : public Base::Object {
    QUORVEL_CLASS(Color, Base::Object)

public:
    enum class Space : uint8_t {
        CalibratedRGB = 1,
        DeviceRGB = 2,
        CalibratedWhite = 3,
        DeviceWhite = 4,
        Pattern = 10,
    };

    static std::shared_ptr<Color> colorWithCalibratedRed(float red, float green, float blue, float alpha);
    static std::shared_ptr<Color> colorWithDeviceRed(float red, float green, float blue, float alpha);
    static std::shared_ptr<Color> colorWithCalibratedWhite(float white, float alpha);
    static std::shared_ptr<Color> colorWithDeviceWhite(float white, float alpha);
    static std::shared_ptr<Color> colorWithPatternImage(std::shared_ptr<Image>);

    // The platform's named colours, all in calibrated white.
    static std::shared_ptr<Color> clearColor();
    static std::shared_ptr<Color> blackColor();
    static std::shared_ptr<Color> whiteColor();
    static std::shared_ptr<Color> grayColor();
    static std::shared_ptr<Color> darkGrayColor();
    static std::shared_ptr<Color> lightGrayColor();

    Space colorSpace() const { return m_space; }
    bool isRGB() const { return m_space == Space::CalibratedRGB || m_space == Space::DeviceRGB; }
    bool isWhite() const { return m_space == Space::CalibratedWhite || m_space == Space::DeviceWhite; }

    // The colour in another space; nothing when it cannot be converted.
    std::shared_ptr<Color> colorUsingColorSpace(Space) const;
    std::shared_ptr<Color> colorWithAlphaComponent(float alpha) const;

    // The RGB components as they are; false (and nothing written) for a
    // colour that is not an RGB colour.
    bool getRed(float* red, float* green, float* blue, float* alpha) const;
    float redComponent() const { return m_components[0]; }
    float greenComponent() const { return m_components[1]; }
    float blueComponent() const { return m_components[2]; }
    float whiteComponent() const { return m_components[0]; }
    float alphaComponent() const { return m_alpha; }
    std::shared_ptr<Image> const& patternImage() const { return m_patternImage; }

    // Makes the colour the current graphics context's fill and stroke colour,
    // or only one of them.
    void set() const;
    void setFill() const;
    void setStroke() const;

    // Writes the log line of a colour that cannot be converted to device
    // RGB, the first time it is asked to for this colour.
    void reportUnconvertible() const;

    std::string description() const override;
    bool isEqual(Base::Object const& other) const override;
    void encodeWithCoder(Base::KeyedArchiver&) const override;
    static std::shared_ptr<Base::Object> decode(Base::KeyedUnarchiver&);

    Color(Space space, float c0, float c1, float c2, float alpha)
        : m_space(space)
        , m_components { c0, c1, c2 }
        , m_alpha(alpha)
    { }
    explicit Color(std::shared_ptr<Image> pattern);

private:
    Space m_space { Space::DeviceRGB };
    float m_components[3] { 0, 0, 0 };
    float m_alpha { 1 };
    std::shared_ptr<Image> m_patternImage;
    mutable std::atomic<bool> m_reported { false };
};

} // namespace Gfx
