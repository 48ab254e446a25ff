/*
 * Opens two shared libraries with dlopen and checks what they make available to a running program.
 * The first adds a class entry to ClassRegistry and exports C functions that work on a record of
 * eight floats; the second exports a C++ function.
 */
#include <cstdlib>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <platform/base/ClassRegistry.h>

using namespace Base;

// The view libraries are loaded as an application loads them: by their
// soname, with dlopen, into a program that does not link them.

TEST(LibraryLoading, TheGradientLibraryExportsItsClassAndFunctions)
{
    // Fails before dlopen, so that the later success shows it was the loading that registered the
    // class.
    EXPECT_FALSE(ClassRegistry::find("QMFlatGradientView"));
    void* library = dlopen(QM_LIBRARY_DIR "/libQMToolkitFramework.so.1", RTLD_NOW | RTLD_LOCAL);
    ASSERT_TRUE(library) << dlerror();
    auto const* info = ClassRegistry::find("QMFlatGradientView");
    ASSERT_TRUE(info);
    EXPECT_TRUE(info->allocate);

    using Evaluate = void (*)(void*, float const*, float*);
    using Release = void (*)(void*);
    auto blend = reinterpret_cast<Evaluate>(dlsym(library, "_linearColorBlendFunction"));
    auto release = reinterpret_cast<Release>(dlsym(library, "_linearColorReleaseInfoFunction"));
    ASSERT_TRUE(blend && release) << "C names, as a C program looks them up";
    auto* record = static_cast<float*>(std::malloc(8 * sizeof(float)));
    float const colors[8] = { 0.2f, 0.4f, 0.6f, 1.0f, 1.0f, 0.8f, 0.0f, 0.5f };
    std::copy(std::begin(colors), std::end(colors), record);
    // At t = 0.25 the first component is 0.75 * 0.2 + 0.25 * 1.0 = 0.4.
    for (float t : { 0.0f, 0.25f, 1.0f }) {
        float out[4];
        blend(record, &t, out);
        for (int i = 0; i < 4; ++i)
            EXPECT_FLOAT_EQ(out[i], float((1.0 - t) * colors[i] + t * colors[4 + i])) << t << " " << i;
    }
    release(record); // frees it; the address sanitizer sees a leak otherwise
}

TEST(LibraryLoading, TheHUDLibraryLoadsBySoname)
{
    void* library = dlopen(ZRHUD_LIBRARY_DIR "/libZRHUDControls.so.1", RTLD_NOW | RTLD_LOCAL);
    ASSERT_TRUE(library) << dlerror();
    // The mangled form of bezierPathWithRoundedRect(Gfx::Rect const&, float): changing a parameter
    // type changes the symbol and fails the lookup.
    EXPECT_TRUE(dlsym(library, "_Z25bezierPathWithRoundedRectRKN3Gfx4RectEf"))
        << "the rounded-rectangle factory";
}
