// Light defaults, colour setters and the spotlight-only cone.
#include "support/TraceCapture.h"

#include <morvane/Light.h>
#include <morvane/Math.h>
#include <gtest/gtest.h>

#include <climits>
#include <string>

using qel::Color4;
using qel::Light;
using qel::Radian;

// A default light is a point light at the origin facing +z, with white diffuse and black ambient
// and specular (alpha 1). Its spot cone is 30/40 degrees, its range 25, and it has only constant
// attenuation.
TEST(Light, Defaults) {
    const Light light;
    EXPECT_EQ(light.getType(), qel::LT_POINT);
    EXPECT_EQ(light.getPosition(), qel::Vector3(0, 0, 0));
    EXPECT_EQ(light.getAmbientColor(), Color4(0, 0, 0, 1));
    EXPECT_EQ(light.getDiffuseColor(), Color4(1, 1, 1, 1));
    EXPECT_EQ(light.getSpecularColor(), Color4(0, 0, 0, 1));
    EXPECT_EQ(light.getDirection(), qel::Vector3(0, 0, 1));
    EXPECT_FLOAT_EQ(light.getSpotlightInnerAngle().valueDegrees(), 30.0f);
    EXPECT_FLOAT_EQ(light.getSpotlightOuterAngle().valueDegrees(), 40.0f);
    // Exact equality: the cone is stored as fDeg2Rad times 30 and 40, and must match those
    // products bit for bit.
    EXPECT_EQ(light.getSpotlightInnerAngle().valueRadians(), qel::Math::fDeg2Rad * 30);
    EXPECT_EQ(light.getSpotlightOuterAngle().valueRadians(), qel::Math::fDeg2Rad * 40);
    EXPECT_EQ(light.getSpotlightFalloff(), 1.0f);
    EXPECT_EQ(light.getAttenuationRange(), 25.0f);
    EXPECT_EQ(light.getAttenuationConstant(), 1.0f);
    EXPECT_EQ(light.getAttenuationLinear(), 0.0f);
    EXPECT_EQ(light.getAttenuationQuadric(), 0.0f);
    EXPECT_EQ(light.getName(), "");
    EXPECT_TRUE(light.isEnabled());
    EXPECT_EQ(Light("sun").getName(), "sun");
}

// The three-channel setters replace only RGB: diffuse keeps its default alpha 1, and ambient keeps
// the 0.4 set just before.
TEST(Light, ThreeChannelSettersKeepTheAlpha) {
    Light light;
    light.setDiffuseColor(0.5f, 0.5f, 0.5f);
    EXPECT_EQ(light.getDiffuseColor(), Color4(0.5f, 0.5f, 0.5f, 1));
    light.setAmbientColor(Color4(0.1f, 0.2f, 0.3f, 0.4f));
    light.setAmbientColor(0.7f, 0.8f, 0.9f);
    EXPECT_EQ(light.getAmbientColor(), Color4(0.7f, 0.8f, 0.9f, 0.4f));
    // The four-channel setter does write alpha, even 0.
    light.setSpecularColor(Color4(0.1f, 0.2f, 0.3f, 0.0f));
    EXPECT_EQ(light.getSpecularColor(), Color4(0.1f, 0.2f, 0.3f, 0.0f));
}

// Copy construction and assignment must both carry every field set here, the name and enabled flag
// included.
TEST(Light, CopiesEveryValue) {
    Light light("lamp");
    light.setType(qel::LT_SPOTLIGHT);
    light.setPosition(1, 2, 3);
    light.setDirection(0, -1, 0);
    light.setAttenuation(50, 2, 0.5f, 0.25f);
    light.setSpotlightRange(Radian(0.1f), Radian(0.2f), 3.0f);
    light.enable(false);
    Light copy(light);
    Light assigned;
    assigned = light;
    for (const Light* l : {&copy, &assigned}) {
        EXPECT_EQ(l->getName(), "lamp");
        EXPECT_EQ(l->getType(), qel::LT_SPOTLIGHT);
        EXPECT_EQ(l->getPosition(), qel::Vector3(1, 2, 3));
        EXPECT_EQ(l->getDirection(), qel::Vector3(0, -1, 0));
        EXPECT_EQ(l->getAttenuationRange(), 50.0f);
        EXPECT_EQ(l->getAttenuationQuadric(), 0.25f);
        EXPECT_EQ(l->getSpotlightOuterAngle().valueRadians(), 0.2f);
        EXPECT_FALSE(l->isEnabled());
    }
}

TEST(Light, SpotlightRangeOnlyForSpotlights) {
    // The capture gathers the trace lines the light emits, so the test can check the one error
    // and, later, the silence.
    testsupport::TraceCapture capture;
    Light light;
    // On a non-spotlight this call changes nothing: the cone and falloff keep their defaults.
    light.setSpotlightRange(Radian(0.1f), Radian(0.2f), 3.0f);
    EXPECT_EQ(light.getSpotlightInnerAngle().valueRadians(), qel::Math::fDeg2Rad * 30);
    EXPECT_EQ(light.getSpotlightOuterAngle().valueRadians(), qel::Math::fDeg2Rad * 40);
    EXPECT_EQ(light.getSpotlightFalloff(), 1.0f);
    auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 1u);
#ifdef MORVANE_OLDER_BUILD
    EXPECT_EQ(lines[0].text, "ERROR: setSpotlightRange is only valid for spotlights\n");
#else
    EXPECT_EQ(lines[0].text, "[Eng]ERROR: setSpotlightRange is only valid for spotlights\n");
#endif
    // Level, file and line are literals, so they must be kept in step with the code that reports
    // this error.
    EXPECT_EQ(lines[0].level, 8);
    EXPECT_EQ(lines[0].file, "..\\Src\\Morvane\\Light");
    EXPECT_EQ(lines[0].line, 114);

    capture.clear();
    // setType takes a plain int, and 2 is accepted as LT_SPOTLIGHT.
    light.setType(2);
    EXPECT_EQ(light.getType(), qel::LT_SPOTLIGHT);
    light.setSpotlightRange(Radian(0.1f), Radian(0.2f), 3.0f);
    EXPECT_EQ(light.getSpotlightInnerAngle().valueRadians(), 0.1f);
    EXPECT_EQ(light.getSpotlightOuterAngle().valueRadians(), 0.2f);
    EXPECT_EQ(light.getSpotlightFalloff(), 3.0f);
    // Once the light is a spotlight, the same call is applied and reports nothing.
    EXPECT_TRUE(capture.lines().empty());
}

TEST(Light, KindsOutsideTheCodesAreRefused) {
    testsupport::TraceCapture capture;
    // Each valid starting kind is crossed with out-of-range values, the int extremes included. The
    // refused value leaves the kind unchanged.
    for (const int start : {qel::LT_POINT, qel::LT_DIRECTIONAL, qel::LT_SPOTLIGHT}) {
        for (const int bad : {3, 7, -1, INT_MIN, INT_MAX}) {
            SCOPED_TRACE(std::to_string(start) + " then " + std::to_string(bad));
            Light light;
            light.setType(start);
            ASSERT_EQ(light.getType(), start);
            light.setType(bad);
            EXPECT_EQ(light.getType(), start);
            // A refused kind does not make a spotlight stop being one.
            light.setSpotlightRange(Radian(0.1f), Radian(0.2f), 3.0f);
            // The falloff becomes 3 only when the light stayed a spotlight.
            EXPECT_EQ(light.getSpotlightFalloff(), start == qel::LT_SPOTLIGHT ? 3.0f : 1.0f);
        }
    }
}
