/*
 * Records what a device offers as plain counts, version strings and a capability bit set, filled
 * through the setters and read back through the getters. Each setter call overwrites its count or
 * string, but capability bits only accumulate. The maxima from setMaxVertexAttribs onward have
 * setters but no getters in this class, and setMaxVertexUniformComponents stores nothing.
 */
#pragma once
#include <morvane/Export.h>
#include <cstdint>
#include <string>

namespace qel {

// Capability bits.
enum Capabilities : std::uint32_t {
    // A texture may have the size of its image (no power-of-two sides needed).
    RSC_NON_POWER_OF_2_TEXTURES = 0x800000,
};

// What the device can do, filled by the render system.
class MORVANE_API RenderSystemCapabilities {
public:
    // Relies on the in-class initialisers: every count starts at zero, both version strings start
    // empty and no capability bit is set, so a query made before the render system fills the
    // object reports nothing available.
    RenderSystemCapabilities() = default;

    // The parameter is 16 bits wide, so a wider count is converted on the way in; 70000 arrives as
    // 4464, because 70000 - 65536 = 4464.
    void setNumWorldMatricies(std::uint16_t n) { m_numWorldMatrices = n; }
    std::uint16_t getNumWorldMatricies() const { return m_numWorldMatrices; }
    void setNumTextureUnits(std::uint16_t n) { m_numTextureUnits = n; }
    std::uint16_t getNumTextureUnits() const { return m_numTextureUnits; }
    void setStencilBufferBitDepth(std::uint16_t n) { m_stencilBufferBitDepth = n; }
    std::uint16_t getStencilBufferBitDepth() const { return m_stencilBufferBitDepth; }
    void setNumVertexBlendMatrices(std::uint16_t n) { m_numVertexBlendMatrices = n; }
    std::uint16_t numVertexBlendMatrices() const { return m_numVertexBlendMatrices; }
    // ORs the bits into the set. Nothing here clears a bit, so a capability stays set for the life
    // of the object once it is set.
    void setCapability(std::uint32_t bits) { m_capabilities |= bits; }
    // Every bit of the mask must be present: with only 0x800000 set, hasCapability(0x800000) is
    // true but hasCapability(0x800001) is false. A zero mask always gives true.
    bool hasCapability(std::uint32_t bits) const { return (m_capabilities & bits) == bits; }
    // Kept as this object's own std::string, so the caller's string may go away after the call; an
    // empty string reads back empty.
    void setMaxVertexProgramVersion(const std::string& v) { m_maxVertexProgramVersion = v; }
    const std::string& getMaxVertexProgramVersion() const { return m_maxVertexProgramVersion; }
    void setMaxFragmentProgramVersion(const std::string& v) { m_maxFragmentProgramVersion = v; }
    const std::string& getMaxFragmentProgramVersion() const { return m_maxFragmentProgramVersion; }
    void setVertexProgramConstantFloatCount(std::uint16_t n) { m_vertexProgramConstantFloatCount = n; }
    std::uint16_t getVertexProgramConstantFloatCount() const { return m_vertexProgramConstantFloatCount; }
    void setVertexProgramConstantIntCount(std::uint16_t n) { m_vertexProgramConstantIntCount = n; }
    std::uint16_t getVertexProgramConstantIntCount() const { return m_vertexProgramConstantIntCount; }
    void setVertexProgramConstantBoolCount(std::uint16_t n) { m_vertexProgramConstantBoolCount = n; }
    std::uint16_t getVertexProgramConstantBoolCount() const { return m_vertexProgramConstantBoolCount; }
    void setFragmentProgramConstantFloatCount(std::uint16_t n) { m_fragmentProgramConstantFloatCount = n; }
    std::uint16_t getFragmentProgramConstantFloatCount() const { return m_fragmentProgramConstantFloatCount; }
    void setFragmentProgramConstantIntCount(std::uint16_t n) { m_fragmentProgramConstantIntCount = n; }
    std::uint16_t getFragmentProgramConstantIntCount() const { return m_fragmentProgramConstantIntCount; }
    void setFragmentProgramConstantBoolCount(std::uint16_t n) { m_fragmentProgramConstantBoolCount = n; }
    std::uint16_t getFragmentProgramConstantBoolCount() const { return m_fragmentProgramConstantBoolCount; }
    // Unlike the program constant counts, this maximum and the ones below take full 32-bit values
    // without narrowing.
    void setMaxTextureSize(std::uint32_t n) { m_maxTextureSize = n; }
    std::uint32_t getMaxTextureSize() const { return m_maxTextureSize; }
    void setMaxVertexAttribs(std::uint32_t n) { m_maxVertexAttribs = n; }
    // Nothing reads this count, so it is not kept.
    void setMaxVertexUniformComponents(std::uint32_t) {}
    void setMaxVaryingFloats(std::uint32_t n) { m_maxVaryingFloats = n; }
    void setMaxCombinedTextureImageUnits(std::uint32_t n) { m_maxCombinedTextureImageUnits = n; }
    void setMaxVertexTextureImageUnits(std::uint32_t n) { m_maxVertexTextureImageUnits = n; }
    void setMaxTextureCoords(std::uint32_t n) { m_maxTextureCoords = n; }
    void setMaxFragmentUniformComponents(std::uint32_t n) { m_maxFragmentUniformComponents = n; }

private:
    std::uint16_t m_numWorldMatrices = 0;
    std::uint16_t m_numTextureUnits = 0;
    std::uint16_t m_stencilBufferBitDepth = 0;
    std::uint16_t m_numVertexBlendMatrices = 0;
    std::uint32_t m_capabilities = 0;
    std::string m_maxVertexProgramVersion;
    std::string m_maxFragmentProgramVersion;
    std::uint16_t m_vertexProgramConstantFloatCount = 0;
    std::uint16_t m_vertexProgramConstantIntCount = 0;
    std::uint16_t m_vertexProgramConstantBoolCount = 0;
    std::uint16_t m_fragmentProgramConstantFloatCount = 0;
    std::uint16_t m_fragmentProgramConstantIntCount = 0;
    std::uint16_t m_fragmentProgramConstantBoolCount = 0;
    std::uint32_t m_maxTextureSize = 0;
    std::uint32_t m_maxVertexAttribs = 0;
    // Stays at its initial zero: setMaxVertexUniformComponents discards its argument and nothing
    // in this class reads the field, hence the maybe_unused attribute.
    [[maybe_unused]] std::uint32_t m_maxVertexUniformComponents = 0;
    std::uint32_t m_maxVaryingFloats = 0;
    std::uint32_t m_maxCombinedTextureImageUnits = 0;
    std::uint32_t m_maxVertexTextureImageUnits = 0;
    std::uint32_t m_maxTextureCoords = 0;
    std::uint32_t m_maxFragmentUniformComponents = 0;
};

}  // namespace qel
