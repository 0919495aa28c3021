#pragma once
// One light source as the client describes it: kind, position, direction,
// three colours, attenuation and the spotlight cone. The engine only stores
// and returns the values.
#include <morvane/Export.h>
#include <morvane/Color4.h>
#include <morvane/Radian.h>
#include <morvane/Vector3.h>

#include <cstdint>
#include <string>

namespace qel {

enum LightType {
    LT_POINT = 0,
    LT_DIRECTIONAL = 1,
    LT_SPOTLIGHT = 2,
};

class MORVANE_API Light {
public:
    // A white point light at the origin facing +z, spotlight cone 30 to 40
    // degrees, range 25, constant attenuation 1, enabled.
    Light();
    explicit Light(const std::string& name);
    // Out of line with the constructors: the name belongs to the library's
    // heap in the older build, whichever side copies or destroys the light.
    Light(const Light& other);
    Light& operator=(const Light& other);
    ~Light();

    // Takes the LightType codes; any other value is refused and the kind
    // stays as it was, since no light of another kind exists to describe.
    void setType(int type);
    LightType getType() const { return m_type; }

    void setPosition(float x, float y, float z) { m_position = Vector3(x, y, z); }
    void setPosition(const Vector3& position) { m_position = position; }
    const Vector3& getPosition() const { return m_position; }
    void setDirection(float x, float y, float z) { m_direction = Vector3(x, y, z); }
    void setDirection(const Vector3& direction) { m_direction = direction; }
    const Vector3& getDirection() const { return m_direction; }

    // The (r, g, b) forms keep the alpha; the Color4 forms replace all four.
    void setAmbientColor(float r, float g, float b);
    void setAmbientColor(const Color4& color) { m_ambient = color; }
    const Color4& getAmbientColor() const { return m_ambient; }
    void setDiffuseColor(float r, float g, float b);
    void setDiffuseColor(const Color4& color) { m_diffuse = color; }
    const Color4& getDiffuseColor() const { return m_diffuse; }
    void setSpecularColor(float r, float g, float b);
    void setSpecularColor(const Color4& color) { m_specular = color; }
    const Color4& getSpecularColor() const { return m_specular; }

    void setAttenuation(float range, float constant, float linear, float quadric);
    float getAttenuationRange() const { return m_range; }
    float getAttenuationConstant() const { return m_attenuationConstant; }
    float getAttenuationLinear() const { return m_attenuationLinear; }
    float getAttenuationQuadric() const { return m_attenuationQuadric; }

    // Spotlights only: any other kind keeps its values and writes an ERROR line.
    void setSpotlightRange(const Radian& innerAngle, const Radian& outerAngle, float falloff = 1.0f);
    const Radian& getSpotlightInnerAngle() const { return m_spotInner; }
    const Radian& getSpotlightOuterAngle() const { return m_spotOuter; }
    float getSpotlightFalloff() const { return m_spotFalloff; }

    const std::string& getName() const { return m_name; }
    void enable(bool on) { m_enabled = on; }
    bool isEnabled() const { return m_enabled; }

private:
    LightType m_type;
    Vector3 m_position;
    Color4 m_ambient;
    Color4 m_diffuse;
    Color4 m_specular;
    Vector3 m_direction;
    Radian m_spotOuter;
    Radian m_spotInner;
    float m_spotFalloff;
    float m_range;
    float m_attenuationConstant;
    float m_attenuationLinear;
    float m_attenuationQuadric;
    std::string m_name;
    bool m_enabled;
};

}  // namespace qel
