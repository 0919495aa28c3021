// The two records that cross to the render system: the capability record a
// render system fills and the material colours exchanged around passes.
#include <morvane/MaterialColors.h>
#include <morvane/RenderSystemCapabilities.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

namespace {

using qel::MaterialColors;
using qel::RenderSystemCapabilities;

TEST(RenderSystemCapabilities, DefaultsAreZeroAndEmpty) {
    const RenderSystemCapabilities caps;
    EXPECT_EQ(caps.getNumWorldMatricies(), 0);
    EXPECT_EQ(caps.getNumTextureUnits(), 0);
    EXPECT_EQ(caps.getStencilBufferBitDepth(), 0);
    EXPECT_EQ(caps.numVertexBlendMatrices(), 0);
    EXPECT_TRUE(caps.hasCapability(0));
    EXPECT_FALSE(caps.hasCapability(qel::RSC_NON_POWER_OF_2_TEXTURES));
    EXPECT_EQ(caps.getMaxVertexProgramVersion(), "");
    EXPECT_EQ(caps.getMaxFragmentProgramVersion(), "");
}

// Each setter stores into its own member: a table of distinct values shows a
// setter that writes the wrong member or a getter that reads one.
TEST(RenderSystemCapabilities, EachSetterFeedsItsOwnGetter) {
    RenderSystemCapabilities caps;
    caps.setNumWorldMatricies(1);
    caps.setNumTextureUnits(2);
    caps.setStencilBufferBitDepth(3);
    caps.setNumVertexBlendMatrices(4);
    caps.setVertexProgramConstantFloatCount(5);
    caps.setVertexProgramConstantIntCount(6);
    caps.setVertexProgramConstantBoolCount(7);
    caps.setFragmentProgramConstantFloatCount(8);
    caps.setFragmentProgramConstantIntCount(9);
    caps.setFragmentProgramConstantBoolCount(10);
    caps.setMaxTextureSize(4096);
    caps.setMaxVertexProgramVersion("vs_3_0");
    caps.setMaxFragmentProgramVersion("ps_3_0");
    // Setters without getters must not disturb the others.
    caps.setMaxVertexAttribs(11);
    caps.setMaxVertexUniformComponents(12);
    caps.setMaxVaryingFloats(13);
    caps.setMaxCombinedTextureImageUnits(14);
    caps.setMaxVertexTextureImageUnits(15);
    caps.setMaxTextureCoords(16);
    caps.setMaxFragmentUniformComponents(17);

    const RenderSystemCapabilities copy = caps;
    const RenderSystemCapabilities* const both[] = {&caps, &copy};
    for (const RenderSystemCapabilities* c : both) {
        EXPECT_EQ(c->getNumWorldMatricies(), 1);
        EXPECT_EQ(c->getNumTextureUnits(), 2);
        EXPECT_EQ(c->getStencilBufferBitDepth(), 3);
        EXPECT_EQ(c->numVertexBlendMatrices(), 4);
        EXPECT_EQ(c->getVertexProgramConstantFloatCount(), 5);
        EXPECT_EQ(c->getVertexProgramConstantIntCount(), 6);
        EXPECT_EQ(c->getVertexProgramConstantBoolCount(), 7);
        EXPECT_EQ(c->getFragmentProgramConstantFloatCount(), 8);
        EXPECT_EQ(c->getFragmentProgramConstantIntCount(), 9);
        EXPECT_EQ(c->getFragmentProgramConstantBoolCount(), 10);
        EXPECT_EQ(c->getMaxTextureSize(), 4096u);
        EXPECT_EQ(c->getMaxVertexProgramVersion(), "vs_3_0");
        EXPECT_EQ(c->getMaxFragmentProgramVersion(), "ps_3_0");
    }
}

TEST(RenderSystemCapabilities, SetCapabilityAddsBitsAndHasCapabilityWantsThemAll) {
    RenderSystemCapabilities caps;
    caps.setCapability(0x1);
    caps.setCapability(qel::RSC_NON_POWER_OF_2_TEXTURES);
    EXPECT_TRUE(caps.hasCapability(0x1));
    EXPECT_TRUE(caps.hasCapability(0x800000));
    EXPECT_TRUE(caps.hasCapability(0x800001));
    // One bit of the argument missing is enough to say no.
    EXPECT_FALSE(caps.hasCapability(0x800003));
    EXPECT_FALSE(caps.hasCapability(0x2));
    // Setting bits never clears others.
    caps.setCapability(0);
    EXPECT_TRUE(caps.hasCapability(0x800001));
}

TEST(MaterialColors, ConstructorMakesEveryColourWhite) {
    // Garbage underneath shows a component the constructor forgot.
    alignas(MaterialColors) unsigned char storage[sizeof(MaterialColors)];
    std::memset(storage, 0xCD, sizeof storage);
    const MaterialColors* colors = new (storage) MaterialColors;
    for (const qel::Color4* c : {&colors->diffuse, &colors->ambient, &colors->specular, &colors->emissive}) {
        EXPECT_EQ(c->r, 1.0f);
        EXPECT_EQ(c->g, 1.0f);
        EXPECT_EQ(c->b, 1.0f);
        EXPECT_EQ(c->a, 1.0f);
    }
    EXPECT_EQ(sizeof(MaterialColors), 68u);
    EXPECT_EQ(offsetof(MaterialColors, ambient), 16u);
    EXPECT_EQ(offsetof(MaterialColors, emissive), 48u);
    EXPECT_EQ(offsetof(MaterialColors, power), 64u);
    colors->~MaterialColors();
}

}  // namespace
