/*
 * The constructor starts from an all-zero 72-byte record and sets an 800 by 600, 85 Hz, 32-bit
 * default. The static assertions at the end pin the size and every named field's offset, so a
 * change to the field list fails the build instead of shifting what the modules read. The two
 * builds differ only in the three bytes after moduleFlag68 and in the default resourceMode.
 */
#pragma once
// The creation record passed to createMorvane and on to the render-system
// module by pointer: its layout is shared with the modules, fixed to the byte.
#include <morvane/Export.h>
#include <morvane/ModuleText.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace qel {

struct MORVANE_API RenderSystemParams {
    std::int32_t renderSystemType;  // 0 Zintaro (OpenGL), 1 Obrenta (Direct3D)
    std::uint8_t moduleFlag4;
    std::uint8_t moduleFlag5;
    // Explicit padding, so moduleValue8 lands at offset 8 without relying on the compiler's
    // alignment.
    std::uint8_t pad6[2];
    std::int32_t moduleValue8;
    std::int32_t width;
    std::int32_t height;
    std::int32_t refreshRate;
    std::int32_t colorDepth;
    std::uint8_t moduleFlag28;
    // Brings moduleText to offset 32; the assertions place resourceMode at 60, so moduleText
    // occupies 28 bytes.
    std::uint8_t pad29[3];
    ModuleText moduleText;
    std::int32_t resourceMode;  // non-zero: usage 1, lock 0; zero: usage 6, lock 3
    std::uint8_t moduleFlag64;
    std::uint8_t moduleFlag65;
    std::uint8_t singleStreamGeometry;
    std::uint8_t hardwareSkinning;
    std::uint8_t moduleFlag68;
#ifndef MORVANE_OLDER_BUILD
    std::uint8_t skipAlphaTextureProbe;
    std::uint8_t moduleFlag70;
    std::uint8_t pad71;
#else
    // The older build keeps these three bytes as padding, so the record is 72 bytes either way.
    std::uint8_t pad69[3];
#endif

    // Zeroes the whole record, padding included, then sets the defaults.
    RenderSystemParams() {
        // Clearing first means every field not set below, and each pad byte, reaches the module as
        // zero.
        std::memset(static_cast<void*>(this), 0, sizeof *this);
        width = 800;
        height = 600;
        refreshRate = 85;
        colorDepth = 32;
        moduleFlag28 = 1;
#ifndef MORVANE_OLDER_BUILD
        // The newer build defaults to a non-zero resourceMode and the older to zero; the field's
        // comment says which usage and lock each picks.
        resourceMode = 1;
#else
        resourceMode = 0;
#endif
    }
};

static_assert(sizeof(RenderSystemParams) == 72, "the creation record is 72 bytes");
static_assert(offsetof(RenderSystemParams, renderSystemType) == 0, "layout");
static_assert(offsetof(RenderSystemParams, moduleFlag4) == 4, "layout");
static_assert(offsetof(RenderSystemParams, moduleFlag5) == 5, "layout");
static_assert(offsetof(RenderSystemParams, moduleValue8) == 8, "layout");
static_assert(offsetof(RenderSystemParams, width) == 12, "layout");
static_assert(offsetof(RenderSystemParams, height) == 16, "layout");
static_assert(offsetof(RenderSystemParams, refreshRate) == 20, "layout");
static_assert(offsetof(RenderSystemParams, colorDepth) == 24, "layout");
static_assert(offsetof(RenderSystemParams, moduleFlag28) == 28, "layout");
static_assert(offsetof(RenderSystemParams, moduleText) == 32, "layout");
static_assert(offsetof(RenderSystemParams, resourceMode) == 60, "layout");
static_assert(offsetof(RenderSystemParams, moduleFlag64) == 64, "layout");
static_assert(offsetof(RenderSystemParams, moduleFlag65) == 65, "layout");
static_assert(offsetof(RenderSystemParams, singleStreamGeometry) == 66, "layout");
static_assert(offsetof(RenderSystemParams, hardwareSkinning) == 67, "layout");
static_assert(offsetof(RenderSystemParams, moduleFlag68) == 68, "layout");
#ifndef MORVANE_OLDER_BUILD
static_assert(offsetof(RenderSystemParams, skipAlphaTextureProbe) == 69, "layout");
static_assert(offsetof(RenderSystemParams, moduleFlag70) == 70, "layout");
#endif

}  // namespace qel
