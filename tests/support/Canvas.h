#pragma once

#include <cmath>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <platform/gfx/Bitmap.h>
#include <platform/gfx/GraphicsContext.h>
#include <string>

// A transparent bitmap made the current graphics context for the life of
// the object, with its user space in points, y upward. Set
// QUORVEL_TEST_PICTURES to a folder to keep what a test drew as PNG files.
class Canvas {
public:
    explicit Canvas(Gfx::Size size, float scale = 1)
        : m_bitmap(Gfx::Bitmap::create(size, scale))
        , m_context(m_bitmap->createContext())
        , m_current(std::make_unique<Gfx::GraphicsContext::ScopedCurrent>(*m_context))
    { }
    ~Canvas()
    {
        m_current.reset();
        if (char const* folder = std::getenv("QUORVEL_TEST_PICTURES")) {
            auto const* test = ::testing::UnitTest::GetInstance()->current_test_info();
            std::string name = test ? std::string(test->test_suite_name()) + "." + test->name() : "canvas";
            for (auto& c : name) {
                if (c == '/')
                    c = '_';
            }
            (void)m_bitmap->writePNG(std::string(folder) + "/" + name + ".png");
        }
    }

    Gfx::Bitmap& bitmap() { return *m_bitmap; }
    Gfx::GraphicsContext& context() { return *m_context; }
    Gfx::Bitmap::Pixel at(int x, int y) const { return m_bitmap->pixelAt(x, y); }

private:
    std::unique_ptr<Gfx::Bitmap> m_bitmap;
    std::unique_ptr<Gfx::GraphicsContext> m_context;
    std::unique_ptr<Gfx::GraphicsContext::ScopedCurrent> m_current;
};

// An expected colour, components 0 to 1, compared with a pixel within one
// 8-bit step (rounding differs between blending paths).
struct ExpectedColor {
    double red { 0 };
    double green { 0 };
    double blue { 0 };
    double alpha { 1 };
};

inline ::testing::AssertionResult pixelIs(Gfx::Bitmap::Pixel pixel, ExpectedColor expected, int tolerance = 1)
{
    auto close = [&](uint8_t actual, double wanted) {
        return std::abs(int(actual) - int(std::lround(wanted * 255))) <= tolerance;
    };
    bool colorMatters = expected.alpha > 0;
    if (close(pixel.alpha, expected.alpha)
        && (!colorMatters
            || (close(pixel.red, expected.red) && close(pixel.green, expected.green)
                && close(pixel.blue, expected.blue))))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
        << "pixel (" << int(pixel.red) << ", " << int(pixel.green) << ", " << int(pixel.blue) << ", "
        << int(pixel.alpha) << ") is not (" << expected.red * 255 << ", " << expected.green * 255 << ", "
        << expected.blue * 255 << ", " << expected.alpha * 255 << ")";
}
