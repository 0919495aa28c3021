/*
 * Stores a light's type, colours, direction, spot cone and attenuation, starting as a point light
 * with white diffuse, range 25 and constant attenuation 1. Setters store their values as given,
 * except that setType rejects out-of-range types and setSpotlightRange acts only on spotlights.
 */
#include <morvane/Light.h>

#include "core/Trace.h"

#include <morvane/Math.h>

namespace qel {

namespace {
const char* const TRACE_FILE = "..\\Src\\Morvane\\Light";
}

Light::Light() : Light(std::string()) {}

Light::Light(const std::string& name)
    : m_type(LT_POINT),
      m_position(0.0f, 0.0f, 0.0f),
      m_ambient(0.0f, 0.0f, 0.0f, 1.0f),
      m_diffuse(1.0f, 1.0f, 1.0f, 1.0f),
      m_specular(0.0f, 0.0f, 0.0f, 1.0f),
      m_direction(0.0f, 0.0f, 1.0f),
      m_spotOuter(Math::fDeg2Rad * 40),
      m_spotInner(Math::fDeg2Rad * 30),
      m_spotFalloff(1.0f),
      m_range(25.0f),
      m_attenuationConstant(1.0f),
      m_attenuationLinear(0.0f),
      m_attenuationQuadric(0.0f),
      m_name(name),
      m_enabled(true) {}

Light::Light(const Light& other) = default;
Light& Light::operator=(const Light& other) = default;
Light::~Light() = default;

void Light::setType(int type) {
    // A value outside LT_POINT..LT_SPOTLIGHT leaves the type unchanged without tracing.
    if (type < LT_POINT || type > LT_SPOTLIGHT) return;
    m_type = static_cast<LightType>(type);
}

void Light::setAmbientColor(float r, float g, float b) {
    // Only r, g and b are set; alpha keeps its earlier value.
    m_ambient.r = r;
    m_ambient.g = g;
    m_ambient.b = b;
}

void Light::setDiffuseColor(float r, float g, float b) {
    m_diffuse.r = r;
    m_diffuse.g = g;
    m_diffuse.b = b;
}

void Light::setSpecularColor(float r, float g, float b) {
    m_specular.r = r;
    m_specular.g = g;
    m_specular.b = b;
}

void Light::setAttenuation(float range, float constant, float linear, float quadric) {
    m_range = range;
    m_attenuationConstant = constant;
    m_attenuationLinear = linear;
    m_attenuationQuadric = quadric;
}

void Light::setSpotlightRange(const Radian& innerAngle, const Radian& outerAngle, float falloff) {
    // The type must be set to spotlight before the cone is set. Otherwise an error is traced and
    // the angles and falloff stay as they were. The inner angle is not checked against the outer
    // one.
    if (m_type != LT_SPOTLIGHT) {
        traceLine(TRACE_ERROR, TRACE_FILE, 114, {"setSpotlightRange is only valid for spotlights"});
        return;
    }
    m_spotInner = innerAngle;
    m_spotOuter = outerAngle;
    m_spotFalloff = falloff;
}

}  // namespace qel
