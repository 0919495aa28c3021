/*
 * Applies one material layer to a render system for the span of a draw. beginPass first copies the
 * render state it will touch into m_saved. It then sets the layer's texture, addressing, culling,
 * colour, fog, texture animation, flow texture and blend state. endPass resets texture stages 0
 * and 1 and writes m_saved back. The two calls must be paired with the same render system and
 * constantColor. m_saved holds a single level, so a second beginPass on the same layer before
 * endPass overwrites it. animate keeps its tick and frame state across passes.
 */
#include <morvane/MaterialLayer.h>

#include "core/RenderStateCodes.h"

#include <morvane/IRenderSystem.h>
#include <morvane/ITexture.h>
#include <morvane/Math.h>
#include <stolvar/Perf.h>
#include <stolvar/Profile.h>

namespace qel {

namespace {

// ADDRESS_WRAP is both the addressing used at load and what endPass resets stage 0 to.
const int ADDRESS_WRAP = 0;
const int ADDRESS_CLAMP = 3;
const int CULL_NONE = 1;
const int ALPHA_FUNCTION_GREATER_EQUAL = 6;
const unsigned char ALPHA_REFERENCE = 190;
const int DEPTH_FUNCTION_BLENDED = 2;
const int RENDER_PATH_FLOW = 5;
const int RENDER_PATH_DEFAULT = 0;

// Scrolling is time based: speed 1 adds 0.0001 per millisecond, which is a full texture width in
// 10000 ms. Flow is per pass instead, so speed 1 needs 250 passes to move one unit, whatever the
// frame rate.
const float SCROLL_PER_MS = 0.0001f;
const float FLOW_PER_PASS = 0.004f;

struct BlendRow {
    int src;
    int dst;
    bool alphaTest;
    bool depthWrite;  // for mode 2: only while the alpha is below 1.0
};

// Rows are indexed by the mode value itself, so their order must follow the numbering of the layer
// blend modes. The fallback to row 0 matches blendModeToQueueId's default to the opaque queue.
const BlendRow& blendRow(int mode)
{
    static const BlendRow rows[7] = {
        {BLEND_ONE, BLEND_ZERO, false, true},
        {BLEND_ONE, BLEND_ZERO, true, true},
        {BLEND_SOURCE_ALPHA, BLEND_ONE_MINUS_SOURCE_ALPHA, false, true},
        {BLEND_SOURCE_COLOUR, BLEND_ONE, false, false},
        {BLEND_SOURCE_ALPHA, BLEND_ONE, false, false},
        {BLEND_DEST_COLOUR, BLEND_SOURCE_COLOUR, false, false},
        {BLEND_DEST_COLOUR, BLEND_SOURCE_COLOUR, false, false},
    };
    // A mode the table does not know is drawn opaque, as it is queued.
    return mode >= 0 && mode < 7 ? rows[mode] : rows[0];
}

// The u and v offsets go into m[2][0] and m[2][1], the same slots animate uses for a sprite-sheet
// frame offset.
Matrix4 offsetMatrix(float u, float v)
{
    Matrix4 m = Matrix4::IDENTITY;
    m[2][0] = u;
    m[2][1] = v;
    return m;
}

// A frame count below 1 counts as 1.
int frameCount(std::int16_t n)
{
    // This keeps the 1/columns and 1/rows scale in animate, and randomFrame's range, from ever
    // seeing zero or a negative count.
    return n < 1 ? 1 : n;
}

// The float result is truncated and then clamped to [0, count-1]. With count 4, a draw of exactly
// 4.0 gives 4, which is clamped to 3.
int randomFrame(int count)
{
    const int frame = static_cast<int>(Math::RangeRandom(0.0f, static_cast<float>(count)));
    // The random source can reach its upper end.
    return frame < 0 ? 0 : frame >= count ? count - 1 : frame;
}

}  // namespace

RenderQueueId blendModeToQueueId(int mode)
{
    switch (mode) {
    case LAYER_BLEND_ALPHA_TEST: return RENDER_QUEUE_ALPHA_TEST;
    case LAYER_BLEND_ALPHA: return RENDER_QUEUE_ALPHA_BLEND;
    case LAYER_BLEND_ADD_COLOR:
    case LAYER_BLEND_ADD_ALPHA:
    case LAYER_BLEND_MODULATE:
    case LAYER_BLEND_MODULATE_2: return RENDER_QUEUE_ADDITIVE;
    default: return RENDER_QUEUE_OPAQUE;
    }
}

// A layer that is opaque, alpha-tested or modulate-2 with alpha below 1 is drawn and queued as
// alpha blended. For example, an opaque layer at alpha 0.5 becomes LAYER_BLEND_ALPHA in
// RENDER_QUEUE_ALPHA_BLEND, while at alpha 1.0 it stays opaque. Every other mode passes through
// unchanged.
RenderQueueId effectiveBlendMode(int mode, float alpha, int& outMode)
{
    outMode = mode;
    if ((mode == LAYER_BLEND_OPAQUE || mode == LAYER_BLEND_ALPHA_TEST || mode == LAYER_BLEND_MODULATE_2) &&
        alpha < 1.0f)
        outMode = LAYER_BLEND_ALPHA;
    return blendModeToQueueId(outMode);
}

// Zeroed placeholders; beginPass fills every field before endPass reads them back.
MaterialLayer::SavedState::SavedState()
    : srcBlend(0),
      dstBlend(0),
      alphaTest(0),
      alphaRef(0),
      cullMode(0),
      alphaFunction(0),
      depthCheck(0),
      depthWrite(0),
      lighting(0),
      fog(0),
      depthFunction(0),
      textureMatrix(Matrix4::IDENTITY)
{
}

// m_currentColor is copied from m_color, which relies on m_color being declared before it in the
// class.
MaterialLayer::MaterialLayer()
    : m_blendMode(LAYER_BLEND_OPAQUE),
      m_twoSided(1),
      m_color(1.0f, 1.0f, 1.0f, 1.0f),
      m_unlit(0),
      m_noFog(0),
      m_texCoordGeneration(0),
      m_noDepthCheck(0),
      m_noDepthWrite(0),
      m_forceBlend(0),
      m_clampU(0),
      m_clampV(0),
      m_scrollU(0),
      m_scrollV(0),
      m_rotate(0),
      m_resetRotation(0),
      m_resetScroll(0),
      m_scrollSpeedU(1.0f),
      m_scrollSpeedV(1.0f),
      m_rotationSpeed(0.0f),
      m_frameColumns(1),
      m_frameRows(1),
      m_frameOrder(0),
      m_frameInterval(30),
      m_noShadow(0),
      m_flowEnabled(0),
      m_flowOffset(0.0f),
      m_flowSpeed(0.0f),
#ifndef MORVANE_OLDER_BUILD
      m_bigTexture(0),
#endif
      m_currentColor(m_color),
      m_scrollOffsetU(0.0f),
      m_scrollOffsetV(0.0f),
      m_rotationAngle(0.0f),
      m_lastTick(0),
      m_frameColumn(0),
      m_frameRow(0)
{
}

MaterialLayer::MaterialLayer(const MaterialLayer& other) = default;
MaterialLayer& MaterialLayer::operator=(const MaterialLayer& other) = default;
MaterialLayer::~MaterialLayer() = default;

void MaterialLayer::setTextureName(const std::string& name) { m_textureName = name; }
#ifndef MORVANE_OLDER_BUILD
void MaterialLayer::setAlphaTextureName(const std::string& name) { m_alphaTextureName = name; }
#endif
void MaterialLayer::setReplaceTextureName(const std::string& name) { m_replaceTextureName = name; }
void MaterialLayer::setFlowTextureName(const std::string& name) { m_flowTextureName = name; }

// Wraps both axes and passes the mip filter and priority through, returning the resource's load
// result.
bool MaterialLayer::loadTexture(TextureResource& texture, const std::string& name, int mipFilter, int priority)
{
    return texture.load(name, ADDRESS_WRAP, ADDRESS_WRAP, 2, 2, mipFilter, priority);
}

#ifndef MORVANE_OLDER_BUILD
// With the big-texture flag on and an alpha texture loaded, that texture is returned instead of
// the main one.
ITexture* MaterialLayer::getTexture() const
{
    if (m_bigTexture && m_alphaTexture.getTexture()) return m_alphaTexture.getTexture();
    return m_mainTexture.getTexture();
}
#endif

// A sprite sheet (more than one column or row) takes precedence, and scrolling is then ignored.
// With neither, nothing is changed and no tick is read.
void MaterialLayer::animate(IRenderSystem* rs)
{
    const int columns = frameCount(m_frameColumns);
    const int rows = frameCount(m_frameRows);
    const bool sheet = columns > 1 || rows > 1;
    if (!sheet && !m_scrollU && !m_scrollV) return;

    const std::uint32_t now = stolvar::getTickCount();
    // The first call starts the clock, so elapsed is 0 rather than the whole tick count. The
    // unsigned subtraction also stays correct when the tick counter wraps.
    if (m_lastTick == 0) m_lastTick = now;
    const std::uint32_t elapsed = now - m_lastTick;

    if (sheet) {
        // The sheet advances at most one frame per call, however long the gap was. m_lastTick is
        // reset only when a frame is taken, so time shorter than the interval keeps accumulating.
        if (static_cast<std::int64_t>(elapsed) >= m_frameInterval) {
            m_lastTick = now;
            // Order 0 walks the frames row by row: on a 2x2 sheet, (0,0) goes to (1,0), then
            // (0,1), then (1,1), then back to (0,0). Order 1 picks a random cell, and any other
            // order holds the current frame.
            if (m_frameOrder == 0) {
                int column = m_frameColumn + 1;
                int row = m_frameRow;
                if (column >= columns) {
                    column = 0;
                    ++row;
                    if (row >= rows) row = 0;
                }
                m_frameColumn = static_cast<std::int16_t>(column);
                m_frameRow = static_cast<std::int16_t>(row);
            } else if (m_frameOrder == 1) {
                m_frameColumn = static_cast<std::int16_t>(randomFrame(columns));
                m_frameRow = static_cast<std::int16_t>(randomFrame(rows));
            }
        }
        // With 4 columns, 2 rows and the frame at column 3, row 1, the scale is 0.25 by 0.5 and
        // the offset is 0.75, 0.5.
        Matrix4 m = Matrix4::IDENTITY;
        m[0][0] = 1.0f / static_cast<float>(columns);
        m[1][1] = 1.0f / static_cast<float>(rows);
        m[2][0] = static_cast<float>(m_frameColumn) / static_cast<float>(columns);
        m[2][1] = static_cast<float>(m_frameRow) / static_cast<float>(rows);
        rs->setTextureMatrix(0, m);
        rs->setTextureMatrixEnabled(0, true);
        return;
    }

    // Offsets accumulate without bound: speed 2 over 50 ms adds 0.01. Here m_lastTick is updated
    // on every call.
    if (m_scrollU) m_scrollOffsetU += static_cast<float>(elapsed) * m_scrollSpeedU * SCROLL_PER_MS;
    if (m_scrollV) m_scrollOffsetV += static_cast<float>(elapsed) * m_scrollSpeedV * SCROLL_PER_MS;
    rs->setTextureMatrix(0, offsetMatrix(m_scrollOffsetU, m_scrollOffsetV));
    rs->setTextureMatrixEnabled(0, true);
    m_lastTick = now;
}

// With no render system this does nothing and still reports success; it never returns false.
bool MaterialLayer::beginPass(IRenderSystem* rs, bool constantColor)
{
    if (!rs) return true;

    int src = 0, dst = 0;
    rs->getSceneBlending(src, dst);
    m_saved.srcBlend = src;
    m_saved.dstBlend = dst;
    m_saved.alphaTest = rs->getAlphaTestEnabled() ? 1 : 0;
    int function = 0;
    unsigned char reference = 0;
    rs->getAlphaFunction(function, reference);
    m_saved.alphaFunction = function;
    m_saved.alphaRef = reference;
    m_saved.cullMode = rs->getCullingMode();
    // Captured before the colour path below modifies the material colours.
    rs->getMaterialColors(m_saved.colors);
    m_saved.depthCheck = rs->getDepthCheckEnabled() ? 1 : 0;
    m_saved.depthWrite = rs->getDepthWriteEnabled() ? 1 : 0;
    m_saved.lighting = rs->getLightingEnabled() ? 1 : 0;
    m_saved.fog = rs->getFogEnabled() ? 1 : 0;
    m_saved.depthFunction = rs->getDepthFunction();
    m_saved.textureMatrix = rs->getTextureMatrix(0);

    // The "_a" texture is for the render queue's drawing only.
    rs->setTexture(0, m_mainTexture.getTexture());

    // The flags only ever switch to clamp; endPass resets both axes to wrap rather than to a saved
    // value.
    if (m_clampU) rs->setTextureAddressingModeU(0, ADDRESS_CLAMP);
    if (m_clampV) rs->setTextureAddressingModeV(0, ADDRESS_CLAMP);
    if (m_twoSided) rs->setCullingMode(CULL_NONE);

    if (constantColor) {
        rs->setConstantColor(m_currentColor);
        rs->setLightingEnabled(false);
    } else {
        // Only diffuse and ambient take the layer colour; the other material colours keep the
        // values just read.
        MaterialColors colors;
        rs->getMaterialColors(colors);
        colors.diffuse = m_currentColor;
        colors.ambient = m_currentColor;
        rs->setMaterialColors(colors);
        if (m_unlit) rs->setLightingEnabled(false);
    }

    if (m_noFog) rs->setFogEnabled(false);
    if (m_texCoordGeneration) rs->setTextureCoordGeneration(0, 1);

    // animate may enable the stage-0 texture matrix, and endPass disables it again.
    animate(rs);

    if (m_flowEnabled && m_flowTexture.getTexture()) {
        m_flowOffset += m_flowSpeed * FLOW_PER_PASS;
        rs->setTexture(1, m_flowTexture.getTexture());
        rs->setTextureMatrix(1, offsetMatrix(m_flowOffset, m_flowOffset));
        rs->setTextureMatrixEnabled(1, true);
        rs->setRenderPath(RENDER_PATH_FLOW);
    }

    int mode = m_blendMode;
    effectiveBlendMode(m_blendMode, m_currentColor.a, mode);
    // A faded layer that was switched to alpha blending gets lighting back on, even when m_unlit
    // or constantColor turned it off above.
    if (mode != m_blendMode) rs->setLightingEnabled(true);
    const BlendRow& row = blendRow(mode);
    rs->setSceneBlending(row.src, row.dst);
    rs->setAlphaTestEnabled(row.alphaTest);
    // The alpha function is set only for alpha test, and the depth function only for alpha
    // blending; endPass restores both.
    if (mode == LAYER_BLEND_ALPHA_TEST) rs->setAlphaFunction(ALPHA_FUNCTION_GREATER_EQUAL, ALPHA_REFERENCE);
    if (mode == LAYER_BLEND_ALPHA) rs->setDepthFunction(DEPTH_FUNCTION_BLENDED);
    rs->setDepthCheckEnabled(true);
    rs->setDepthWriteEnabled(mode == LAYER_BLEND_ALPHA ? m_currentColor.a < 1.0f : row.depthWrite);

#ifndef MORVANE_OLDER_BUILD
    if (stolvar::IProfile* profile = stolvar::getProfile()) profile->endSample();
#endif

    // These overrides come after the blend setup so they win over the table's depth write and the
    // depth check enabled above.
    if (m_noDepthCheck) rs->setDepthCheckEnabled(false);
    if (m_noDepthWrite) rs->setDepthWriteEnabled(false);
    return true;
}

// The flow undo tests the same condition as beginPass, so the flow flag and flow texture must not
// change between the two calls.
void MaterialLayer::endPass(IRenderSystem* rs, bool constantColor)
{
    if (!rs) return;

    if (m_flowEnabled && m_flowTexture.getTexture()) {
        rs->setTexture(1, nullptr);
        rs->setTextureMatrix(1, Matrix4::IDENTITY);
        rs->setTextureMatrixEnabled(1, false);
        rs->setRenderPath(RENDER_PATH_DEFAULT);
    }
    // The constant colour is reset to white, not to a saved value.
    if (constantColor) rs->setConstantColor(Color4(1.0f, 1.0f, 1.0f, 1.0f));

    // The stage-0 addressing, matrix enable, texture and coordinate generation are reset to fixed
    // defaults. The saved stage-0 matrix is then written back below.
    rs->setTextureAddressingModeU(0, ADDRESS_WRAP);
    rs->setTextureAddressingModeV(0, ADDRESS_WRAP);
    if (rs->isTextureMatrixEnabled(0)) rs->setTextureMatrixEnabled(0, false);
    rs->setTexture(0, nullptr);
    rs->setTextureCoordGeneration(0, 0);

    rs->setSceneBlending(m_saved.srcBlend, m_saved.dstBlend);
    rs->setAlphaTestEnabled(m_saved.alphaTest != 0);
    rs->setAlphaFunction(m_saved.alphaFunction, static_cast<unsigned char>(m_saved.alphaRef));
    rs->setCullingMode(m_saved.cullMode);
    rs->setMaterialColors(m_saved.colors);
    rs->setDepthCheckEnabled(m_saved.depthCheck != 0);
    rs->setDepthWriteEnabled(m_saved.depthWrite != 0);
    rs->setLightingEnabled(m_saved.lighting != 0);
    rs->setFogEnabled(m_saved.fog != 0);
    rs->setDepthFunction(m_saved.depthFunction);
    rs->setTextureMatrix(0, m_saved.textureMatrix);
}

}  // namespace qel
