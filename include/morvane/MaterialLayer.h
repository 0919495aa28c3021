#pragma once
// One texture pass of a material: its textures, blend mode, colour,
// render-state switches and texture-coordinate animation (sprite-sheet
// frames, scrolling, rotation and a second scrolling "flow" stage).
//
// The model reader fills layers from the file; a sub-model instance works on
// its own copy and turns it into render state every update. beginPass and
// endPass apply a layer directly to a render system around a draw of the
// caller's own; the engine's drawing goes through the render queue instead.
//
// Copies copy every member; the texture handles are copied with their own
// copy semantics (each copy holds its own use of the texture).
#include <morvane/Export.h>
#include <morvane/Color4.h>
#include <morvane/MaterialColors.h>
#include <morvane/Matrix4.h>
#include <morvane/RenderQueueId.h>
#include <morvane/TextureResource.h>

#include <cstdint>
#include <string>

namespace qel {

class IRenderSystem;
class ITexture;

// How a layer is blended, and the render queue it is drawn in.
enum LayerBlendMode {
    LAYER_BLEND_OPAQUE = 0,
    LAYER_BLEND_ALPHA_TEST = 1,
    LAYER_BLEND_ALPHA = 2,
    LAYER_BLEND_ADD_COLOR = 3,
    LAYER_BLEND_ADD_ALPHA = 4,
    LAYER_BLEND_MODULATE = 5,
    LAYER_BLEND_MODULATE_2 = 6,
};

// Render queue of a blend mode: 1 -> 2, 2 -> 3, 3..6 -> 4, anything else -> 1.
MORVANE_API RenderQueueId blendModeToQueueId(int mode);
// The mode a layer is drawn with: modes 0, 1 and 6 at an alpha below 1.0 are
// drawn as 2. Returns the queue of that mode.
MORVANE_API RenderQueueId effectiveBlendMode(int mode, float alpha, int& outMode);

class MORVANE_API MaterialLayer {
public:
    // Out of line, like every member that changes a texture name: in the
    // older build the names belong to the library's heap.
    MaterialLayer();
    MaterialLayer(const MaterialLayer& other);
    MaterialLayer& operator=(const MaterialLayer& other);
    ~MaterialLayer();

    // The one place a layer's textures are loaded; addressing (0, 0) and
    // filters (2, 2, mipFilter).
    static bool loadTexture(TextureResource& texture, const std::string& name, int mipFilter, int priority);

    // Applies the layer to rs (saving what it changes) and returns true;
    // endPass with the same constantColor undoes it. With constantColor the
    // current colour goes to the render system's constant colour and lighting
    // is switched off; without, it becomes the diffuse and ambient material
    // colour.
    bool beginPass(IRenderSystem* rs, bool constantColor);
    void endPass(IRenderSystem* rs, bool constantColor);

#ifndef MORVANE_OLDER_BUILD
    // The "_a" texture when the big-texture flag is set and it is loaded,
    // else the main texture; null while not loaded.
    ITexture* getTexture() const;
    void setIsBigTexture(bool on) { m_bigTexture = on ? 1 : 0; }
    bool getIsBigTexture() const { return m_bigTexture != 0; }
#endif

    // Texture names.
    const std::string& getTextureName() const { return m_textureName; }
    void setTextureName(const std::string& name);
#ifndef MORVANE_OLDER_BUILD
    const std::string& getAlphaTextureName() const { return m_alphaTextureName; }
    void setAlphaTextureName(const std::string& name);
#endif
    const std::string& getReplaceTextureName() const { return m_replaceTextureName; }
    void setReplaceTextureName(const std::string& name);
    const std::string& getFlowTextureName() const { return m_flowTextureName; }
    void setFlowTextureName(const std::string& name);

    // Textures.
    TextureResource& getMainTexture() { return m_mainTexture; }
    const TextureResource& getMainTexture() const { return m_mainTexture; }
#ifndef MORVANE_OLDER_BUILD
    TextureResource& getAlphaTexture() { return m_alphaTexture; }
    const TextureResource& getAlphaTexture() const { return m_alphaTexture; }
#endif
    TextureResource& getFlowTexture() { return m_flowTexture; }
    const TextureResource& getFlowTexture() const { return m_flowTexture; }

    // Blend mode (LayerBlendMode) and colour.
    int getBlendMode() const { return m_blendMode; }
    void setBlendMode(int mode) { m_blendMode = mode; }
    const Color4& getColor() const { return m_color; }
    void setColor(const Color4& color) { m_color = color; }
    // The colour a pass applies; its alpha decides the effective blend mode.
    const Color4& getCurrentColor() const { return m_currentColor; }
    void setCurrentColor(const Color4& color) { m_currentColor = color; }

    // Render-state switches.
    bool getTwoSided() const { return m_twoSided != 0; }
    void setTwoSided(bool on) { m_twoSided = on ? 1 : 0; }
    bool getUnlit() const { return m_unlit != 0; }
    void setUnlit(bool on) { m_unlit = on ? 1 : 0; }
    bool getNoFog() const { return m_noFog != 0; }
    void setNoFog(bool on) { m_noFog = on ? 1 : 0; }
    bool getTexCoordGeneration() const { return m_texCoordGeneration != 0; }
    void setTexCoordGeneration(bool on) { m_texCoordGeneration = on ? 1 : 0; }
    bool getNoDepthCheck() const { return m_noDepthCheck != 0; }
    void setNoDepthCheck(bool on) { m_noDepthCheck = on ? 1 : 0; }
    bool getNoDepthWrite() const { return m_noDepthWrite != 0; }
    void setNoDepthWrite(bool on) { m_noDepthWrite = on ? 1 : 0; }
    // The sub-model instance is queued a second time, blended.
    bool getForceBlend() const { return m_forceBlend != 0; }
    void setForceBlend(bool on) { m_forceBlend = on ? 1 : 0; }
    bool getClampU() const { return m_clampU != 0; }
    void setClampU(bool on) { m_clampU = on ? 1 : 0; }
    bool getClampV() const { return m_clampV != 0; }
    void setClampV(bool on) { m_clampV = on ? 1 : 0; }
    bool getNoShadow() const { return m_noShadow != 0; }
    void setNoShadow(bool on) { m_noShadow = on ? 1 : 0; }

    // Scrolling and rotation: speeds are units per 10 000 ms.
    bool getScrollU() const { return m_scrollU != 0; }
    void setScrollU(bool on) { m_scrollU = on ? 1 : 0; }
    bool getScrollV() const { return m_scrollV != 0; }
    void setScrollV(bool on) { m_scrollV = on ? 1 : 0; }
    bool getRotate() const { return m_rotate != 0; }
    void setRotate(bool on) { m_rotate = on ? 1 : 0; }
    bool getResetRotation() const { return m_resetRotation != 0; }
    void setResetRotation(bool on) { m_resetRotation = on ? 1 : 0; }
    bool getResetScroll() const { return m_resetScroll != 0; }
    void setResetScroll(bool on) { m_resetScroll = on ? 1 : 0; }
    float getScrollSpeedU() const { return m_scrollSpeedU; }
    void setScrollSpeedU(float speed) { m_scrollSpeedU = speed; }
    float getScrollSpeedV() const { return m_scrollSpeedV; }
    void setScrollSpeedV(float speed) { m_scrollSpeedV = speed; }
    float getRotationSpeed() const { return m_rotationSpeed; }
    void setRotationSpeed(float speed) { m_rotationSpeed = speed; }

    // Sprite sheet: columns x rows frames, order 0 sequential or 1 random,
    // one frame per interval milliseconds.
    std::int16_t getFrameColumns() const { return m_frameColumns; }
    void setFrameColumns(std::int16_t columns) { m_frameColumns = columns; }
    std::int16_t getFrameRows() const { return m_frameRows; }
    void setFrameRows(std::int16_t rows) { m_frameRows = rows; }
    std::int16_t getFrameOrder() const { return m_frameOrder; }
    void setFrameOrder(std::int16_t order) { m_frameOrder = order; }
    std::int16_t getFrameInterval() const { return m_frameInterval; }
    void setFrameInterval(std::int16_t interval) { m_frameInterval = interval; }

    // Flow: a second texture stage whose offset grows by speed x 0.004 a pass.
    bool getFlowEnabled() const { return m_flowEnabled != 0; }
    void setFlowEnabled(bool on) { m_flowEnabled = on ? 1 : 0; }
    float getFlowOffset() const { return m_flowOffset; }
    void setFlowOffset(float offset) { m_flowOffset = offset; }
    float getFlowSpeed() const { return m_flowSpeed; }
    void setFlowSpeed(float speed) { m_flowSpeed = speed; }

    // Animation state of this copy of the layer.
    float getScrollOffsetU() const { return m_scrollOffsetU; }
    void setScrollOffsetU(float offset) { m_scrollOffsetU = offset; }
    float getScrollOffsetV() const { return m_scrollOffsetV; }
    void setScrollOffsetV(float offset) { m_scrollOffsetV = offset; }
    float getRotationAngle() const { return m_rotationAngle; }
    void setRotationAngle(float angle) { m_rotationAngle = angle; }
    // getTickCount of the last animation step; 0 until the first pass.
    std::uint32_t getLastTick() const { return m_lastTick; }
    void setLastTick(std::uint32_t tick) { m_lastTick = tick; }
    std::int16_t getFrameColumn() const { return m_frameColumn; }
    void setFrameColumn(std::int16_t column) { m_frameColumn = column; }
    std::int16_t getFrameRow() const { return m_frameRow; }
    void setFrameRow(std::int16_t row) { m_frameRow = row; }

    // What beginPass found set on the render system; endPass restores it.
    struct SavedState {
        SavedState();
        std::int32_t srcBlend;
        std::int32_t dstBlend;
        std::uint8_t alphaTest;
        std::int32_t alphaRef;
        std::int32_t cullMode;
        std::int32_t alphaFunction;
        MaterialColors colors;
        std::uint8_t depthCheck;
        std::uint8_t depthWrite;
        std::uint8_t lighting;
        std::uint8_t fog;
        std::int32_t depthFunction;
        Matrix4 textureMatrix;
    };
    const SavedState& getSavedState() const { return m_saved; }

private:
    // Steps the sprite sheet or the scroll offsets and sets the stage-0
    // texture matrix.
    void animate(IRenderSystem* rs);

    std::string m_textureName;
#ifndef MORVANE_OLDER_BUILD
    std::string m_alphaTextureName;
#endif
    std::string m_replaceTextureName;
    std::int32_t m_blendMode;
    std::uint8_t m_twoSided;
    Color4 m_color;
    std::uint8_t m_unlit;
    std::uint8_t m_noFog;
    std::uint8_t m_texCoordGeneration;
    std::uint8_t m_noDepthCheck;
    std::uint8_t m_noDepthWrite;
    std::uint8_t m_forceBlend;
    std::uint8_t m_clampU;
    std::uint8_t m_clampV;
    std::uint8_t m_scrollU;
    std::uint8_t m_scrollV;
    std::uint8_t m_rotate;
    std::uint8_t m_resetRotation;
    std::uint8_t m_resetScroll;
    float m_scrollSpeedU;
    float m_scrollSpeedV;
    float m_rotationSpeed;
    std::int16_t m_frameColumns;
    std::int16_t m_frameRows;
    std::int16_t m_frameOrder;
    std::int16_t m_frameInterval;
    std::uint8_t m_noShadow;
    TextureResource m_mainTexture;
#ifndef MORVANE_OLDER_BUILD
    TextureResource m_alphaTexture;
#endif
    std::uint8_t m_flowEnabled;
    float m_flowOffset;
    float m_flowSpeed;
    std::string m_flowTextureName;
    TextureResource m_flowTexture;
    SavedState m_saved;
#ifndef MORVANE_OLDER_BUILD
    std::uint8_t m_bigTexture;
#endif
    Color4 m_currentColor;
    float m_scrollOffsetU;
    float m_scrollOffsetV;
    float m_rotationAngle;
    std::uint32_t m_lastTick;
    std::int16_t m_frameColumn;
    std::int16_t m_frameRow;
};

}  // namespace qel
