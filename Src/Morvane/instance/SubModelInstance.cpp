/*
 * Draws one part of a model instance. It copies the part's index and vertex ranges and material
 * from the sub-model, keeps its own material copy whose layers take colour and UV animation from
 * key-frame tracks on each update, and folds layer 0 into an Appearance record that the render
 * queue reads. init swaps in the material once the model's records are final, applying texture
 * replacements held back until then. Before drawing or picking, takeCurrentBuffers checks the
 * record against the model's current buffers and drops the skinned buffer when they have changed.
 * Drawing goes either through the model's skinning effect with a bone palette or straight through
 * the render system.
 */
#include <morvane/SubModelInstance.h>

#include "core/EngineGeneration.h"
#include "core/LibraryHeap.h"
#include "core/RenderStateCodes.h"
#include "core/SingleStreamGeometry.h"
#include "model/KeyFramesEvaluate.h"
#include "model/SubModel.h"

#include <morvane/Bone.h>
#include <morvane/Color3.h>
#include <morvane/IEffect.h>
#include <morvane/IIndexBuffer.h>
#include <morvane/IModel.h>
#include <morvane/IMorvane.h>
#include <morvane/IRenderSystem.h>
#include <morvane/ISubModel.h>
#include <morvane/IVertexBuffer.h>
#include <morvane/Math.h>
#include <morvane/MaterialLayer.h>
#include <morvane/ModelInstance.h>
#include <morvane/ModelNode.h>
#include <morvane/RenderQueue.h>
#include <morvane/RenderSystemParams.h>
#include <morvane/SubModelTracks.h>
#include <stolvar/Perf.h>
#include <stolvar/Profile.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace qel {

MORVANE_LIBRARY_HEAP_DEFINE(SubModelInstance)

namespace {

constexpr Matrix4 IDENTITY(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
// Used to blank every matrix of a record that must draw nothing.
constexpr Matrix4 ZERO_MATRIX(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);

// The skinning shader's bone array: 60 palette entries and one identity.
constexpr unsigned BONE_MATRIX_COUNT = 61;
// Palette entries beyond this are ignored when the bone array is filled, so entry 60 always stays
// identity.
constexpr unsigned MAX_PALETTE_BONES = 60;

// Vertex formats and render paths the render system knows by code.
constexpr int FORMAT_SINGLE_STREAM = 19;
constexpr int FORMAT_POSITION_TEX_COLOR = 17;
constexpr int FORMAT_POSITION_TEX = 8;
constexpr int FORMAT_SKINNED_COLOR = 16;
constexpr int FORMAT_SKINNED = 15;
constexpr int PATH_SECOND_STAGE = 5;
constexpr int PATH_VERTEX_COLOR = 4;
constexpr int PATH_PLAIN = 3;
constexpr unsigned BLEND_VERTEX_SIZE = 32;

// The part's skinned buffer was taken before its model made its buffers
// anew: not picked until an update hands it a current one.
constexpr std::uint8_t RECORD_REMADE = 1;
// Set while the part queues itself: the queue then reads only the record's
// queue, so its buffers wait to be checked until it is drawn, and queueing
// costs no call into the model.
constexpr std::uint8_t RECORD_QUEUEING = 2;

// Nothing of the part is drawn before init, and an empty material keeps it
// this way for good.
Appearance zeroedAppearance()
{
    Appearance a;
    a.queueId = 0;
    a.color = Color4(0.0f, 0.0f, 0.0f, 0.0f);
    a.dstBlend = 0;
    a.depthWrite = 0;
    a.depthCheck = 0;
    a.textureMatrix0 = ZERO_MATRIX;
    a.textureMatrix1 = ZERO_MATRIX;
    a.worldTransform = ZERO_MATRIX;
    return a;
}

// True for any scroll or rotation flag, or a frame sheet wider or taller than one frame; for
// example 4 columns and 1 row counts.
bool uvAnimatedLayer(const MaterialLayer& layer)
{
    return layer.getScrollU() || layer.getScrollV() || layer.getRotate() || layer.getFrameColumns() > 1 ||
           layer.getFrameRows() > 1;
}

ITexture* layerTexture(const MaterialLayer& layer)
{
#ifndef MORVANE_OLDER_BUILD
    return layer.getTexture();
#else
    return layer.getMainTexture().getTexture();
#endif
}

const RenderSystemParams* engineParams()
{
    IMorvane* engine = getMorvane();
    // Null when no engine is running; callers then take hardware skinning as off.
    return engine ? engine->getRenderSystemParams() : nullptr;
}

// Texture coordinates are (u, v, 1) rows: translations sit in row 2.
Matrix4 textureTranslation(float u, float v)
{
    // For example (0.25, 0.5) puts 0.25 and 0.5 in row 2, so a coordinate (u, v, 1) moves by that
    // much.
    Matrix4 m = IDENTITY;
    m.m[2][0] = u;
    m.m[2][1] = v;
    return m;
}

}  // namespace

SubModelInstance::SubModelInstance(ModelInstance* owner, IModel* model, ISubModel* subModel, int priority)
    : m_pModel(model),
      m_pSubModel(nullptr),
      m_pOwner(owner),
      m_visible(1),
      m_indexStart(0),
      m_indexCount(0),
      m_vertexStart(0),
      m_vertexEnd(0),
      m_pTracks(nullptr),
      m_trackAlpha(1.0f),
      m_trackColorR(1.0f),
      m_trackColorG(1.0f),
      m_trackColorB(1.0f),
      m_trackSpeedU(0.0f),
      m_trackSpeedV(0.0f),
      m_trackThirdSpeed(0.0f),
      m_trackTileMode(0),
      m_pVertexBuffer(nullptr),
      m_initialised(0),
      m_recordState(0),
      m_appearance(zeroedAppearance()),
      m_lastTextureTick(0),
      m_shadowAlpha(0.3f),
      m_privateLastTick(0),
      m_pBonePalette(nullptr),
      m_generation(EngineGeneration::current())
{
    takeSubModel(subModel);
    // The private clock loops at the last alpha key's time; with no alpha keys it keeps its
    // default end.
    if (m_pTracks && !m_pTracks->alpha.keys.empty()) m_privateTime.end = m_pTracks->alpha.keys.back().time;
    m_material = m_originalMaterial;
    // The working material starts as a copy of the sub-model's own, which m_originalMaterial keeps
    // untouched for restoreTexture.
    m_material.initialize(priority);
#ifdef MORVANE_OLDER_BUILD
    if (IMorvane* engine = getMorvane()) engine->addCounter(COUNTER_SUBMODEL_INSTANCES, 1);
#endif
}

SubModelInstance::SubModelInstance(const SubModelInstance& other) : IRenderable(other)
{
    *this = other;
    // The copy is counted by the engine running now, as a new part is.
    m_generation = EngineGeneration::current();
#ifdef MORVANE_OLDER_BUILD
    if (IMorvane* engine = getMorvane()) engine->addCounter(COUNTER_SUBMODEL_INSTANCES, 1);
#endif
}

SubModelInstance& SubModelInstance::operator=(const SubModelInstance& other) = default;

SubModelInstance::~SubModelInstance()
{
    m_material.finalize();
#ifdef MORVANE_OLDER_BUILD
    // The decrement is skipped unless the generation recorded at construction is still live, so it
    // only ever pairs with an increment by that same engine.
    if (EngineGeneration::isLive(m_generation))
        if (IMorvane* engine = getMorvane()) engine->addCounter(COUNTER_SUBMODEL_INSTANCES, -1);
#endif
}

void SubModelInstance::takeSubModel(ISubModel* subModel)
{
    m_pSubModel = subModel;
    // With no sub-model the ranges, name, material and tracks keep whatever they held before.
    if (!subModel) return;
    m_name = subModel->getName() ? subModel->getName() : "";
    m_indexStart = subModel->getIndexStart();
    m_indexCount = subModel->getIndexCount();
    m_vertexStart = subModel->getVertexStart();
    m_vertexEnd = subModel->getVertexEnd();
    // A sub-model without a material leaves the previous original material in place.
    if (const Material* material = subModel->getMaterial()) m_originalMaterial = *material;
    m_pTracks = subModel->getAnimation();
    // Only the concrete SubModel carries a bone palette; for other kinds the hardware path fills
    // every bone slot with identity.
    auto* mz = dynamic_cast<SubModel*>(subModel);
    m_pBonePalette = mz ? &mz->getBonePalette() : nullptr;
}

void SubModelInstance::init(ISubModel* subModel, int priority)
{
    // The model's records are final now; what the information pass gave may
    // have been completed (or moved) by the decode.
    takeSubModel(subModel ? subModel : m_pSubModel);
    // The previous initialisation is released before the copy is overwritten, and replacements are
    // set before initialize so they load with it.
    m_material.finalize();
    m_material = m_originalMaterial;
    for (const auto& replacement : m_pendingReplacements)
        m_material.setReplaceTexture(replacement.first, replacement.second);
    m_material.initialize(priority);
    m_initialised = 1;

    const MaterialLayer* layer = m_material.getLayer(0);
    // A material with no layers leaves a fully zeroed record, which draws nothing.
    if (!layer) {
        m_appearance = zeroedAppearance();
        return;
    }
    fillAppearance(*layer);
    m_appearance.vertexBuffer = nullptr;
    // init does not ask effectiveBlendMode for the queue; the first update recomputes the queue
    // and blend from the layer's current colour.
    m_appearance.queueId = RENDER_QUEUE_OPAQUE;
    m_appearance.blendMode = layer->getBlendMode();
    m_appearance.color = layer->getCurrentColor();
    // Passing the layer's mode twice makes the alpha case write no depth until applyLayerBlend
    // gives an effective mode.
    convert(layer->getBlendMode(), layer->getBlendMode(), m_appearance);
    if (layer->getNoDepthCheck()) m_appearance.depthCheck = 0;
    if (layer->getNoDepthWrite()) m_appearance.depthWrite = 0;
    m_appearance.textureMatrix0 = IDENTITY;
    m_appearance.textureMatrix1 = IDENTITY;
    m_appearance.worldTransform = IDENTITY;
}

// What does not depend on the blend: buffers, range, formats, addressing,
// culling and textures.
void SubModelInstance::fillAppearance(const MaterialLayer& layer)
{
    const bool colour = m_pModel && m_pModel->hasVertexColor();
    Appearance& a = m_appearance;
    a.indexBuffer = m_pModel ? m_pModel->getIndexBuffer() : nullptr;
    a.texcoordBuffer = m_pModel ? m_pModel->getVertexBufferTexcoord() : nullptr;
    a.vertexFormat = colour ? FORMAT_POSITION_TEX_COLOR : FORMAT_POSITION_TEX;
    a.indexStart = m_indexStart;
    a.indexCount = m_indexCount;
    a.vertexStart = m_vertexStart;
    a.vertexEnd = m_vertexEnd;
    // The texcoord stream takes four bytes more per vertex when the model has vertex colour.
    a.texcoordStride = colour ? 12 : 8;
    a.vertexStride = 12;
    a.cullMode = layer.getTwoSided() ? 1 : 2;
    a.addressU = layer.getClampU() ? 3 : 0;
    a.addressV = layer.getClampV() ? 3 : 0;
    a.texCoordGeneration = layer.getTexCoordGeneration() ? 1 : 0;
    a.uvAnimated = uvAnimatedLayer(layer) ? 1 : 0;
    a.secondStage = layer.getFlowEnabled() ? 1 : 0;
    a.texture0 = layerTexture(layer);
    a.texture1 = layer.getFlowTexture().getTexture();
    // The flow stage takes priority over vertex colour when the path is chosen.
    a.renderPath = a.secondStage ? PATH_SECOND_STAGE : (colour ? PATH_VERTEX_COLOR : PATH_PLAIN);
}

void SubModelInstance::convert(int effectiveMode, int layerMode, Appearance& a)
{
    switch (effectiveMode) {
    case LAYER_BLEND_OPAQUE:
        a.srcBlend = BLEND_ONE, a.dstBlend = BLEND_ZERO, a.alphaTest = 0, a.depthCheck = 1, a.depthWrite = 1;
        break;
    case LAYER_BLEND_ALPHA_TEST:
        a.srcBlend = BLEND_ONE, a.dstBlend = BLEND_ZERO, a.alphaTest = 1, a.depthCheck = 1, a.depthWrite = 1;
        break;
    case LAYER_BLEND_ALPHA:
        // A layer made transparent by its alpha still writes depth, so that it
        // keeps hiding what lies behind it; a layer meant to blend does not.
        a.srcBlend = BLEND_SOURCE_ALPHA, a.dstBlend = BLEND_ONE_MINUS_SOURCE_ALPHA, a.alphaTest = 1, a.depthCheck = 1;
        // Depth is written only when the layer's own mode is another one and its current alpha is
        // below one; for example a layer whose alpha is 0.5 keeps writing depth.
        a.depthWrite = (layerMode != LAYER_BLEND_ALPHA && a.color.a < 1.0f) ? 1 : 0;
        break;
    case LAYER_BLEND_ADD_COLOR:
        a.srcBlend = BLEND_SOURCE_COLOUR, a.dstBlend = BLEND_ONE, a.alphaTest = 0, a.depthCheck = 1, a.depthWrite = 0;
        break;
    case LAYER_BLEND_ADD_ALPHA:
        a.srcBlend = BLEND_SOURCE_ALPHA, a.dstBlend = BLEND_ONE, a.alphaTest = 0, a.depthCheck = 1, a.depthWrite = 0;
        break;
    case LAYER_BLEND_MODULATE:
    case LAYER_BLEND_MODULATE_2:
        a.srcBlend = BLEND_DEST_COLOUR, a.dstBlend = BLEND_SOURCE_COLOUR, a.alphaTest = 0, a.depthCheck = 1,
        a.depthWrite = 0;
        break;
    default:
        break;
    }
}

void SubModelInstance::applyLayerBlend(const MaterialLayer& layer)
{
    int mode = layer.getBlendMode();
    // convert gets mode as the effective mode and the layer's own mode as the second argument,
    // which is what its alpha case compares.
    m_appearance.queueId = effectiveBlendMode(mode, layer.getCurrentColor().a, mode);
    m_appearance.blendMode = mode;
    m_appearance.color = layer.getCurrentColor();
    convert(mode, layer.getBlendMode(), m_appearance);
    if (layer.getNoDepthCheck()) m_appearance.depthCheck = 0;
    if (layer.getNoDepthWrite()) m_appearance.depthWrite = 0;
}

void SubModelInstance::update(bool usePrivateClock, const AnimationTime* time, const Color4& colour)
{
    static const AnimationTime STOPPED;
    const AnimationTime* clock = time ? time : &STOPPED;
    if (usePrivateClock) {
        const std::uint32_t now = stolvar::getTickCount();
        // The first private update counts no time; unsigned subtraction keeps elapsed right across
        // a tick-counter wrap.
        const std::uint32_t elapsed = m_privateLastTick ? now - m_privateLastTick : 0;
        m_privateLastTick = now;
        m_privateTime.previous = m_privateTime.current;
        m_privateTime.current += elapsed;
        // One end's length is taken off on overflow: with end 1000, current 950 and 100 ms
        // elapsed, the clock moves to 50 and previous stays 950, which animateTextureCoordinates
        // reads as a loop.
        if (m_privateTime.end < m_privateTime.current) m_privateTime.current -= m_privateTime.end;
        clock = &m_privateTime;
    }

    // The values the layers take, kept at hand for the layer loop rather than
    // read back from the members just written (a wide read of narrow writes
    // stalls).
    float alpha = m_trackAlpha;
    Color3 trackColour(m_trackColorR, m_trackColorG, m_trackColorB);
    float speedU = m_trackSpeedU;
    float speedV = m_trackSpeedV;
    float thirdSpeed = m_trackThirdSpeed;
    std::int16_t tileMode = m_trackTileMode;
    // Expanded in place: most of these tracks have no keys, and the call
    // would cost more than the answer.
    const SubModelTracks* tracks = m_pTracks;
    if (tracks) {
        alpha = keyframes::evaluate(tracks->alpha, *clock);
        trackColour = keyframes::evaluate(tracks->color, *clock);
        speedU = keyframes::evaluate(tracks->scrollSpeedU, *clock);
        speedV = keyframes::evaluate(tracks->scrollSpeedV, *clock);
        thirdSpeed = keyframes::evaluate(tracks->rotationSpeed, *clock);
        tileMode = static_cast<std::int16_t>(keyframes::evaluate(tracks->tileMode, *clock));
        m_trackAlpha = alpha;
        m_trackColorR = trackColour.r;
        m_trackColorG = trackColour.g;
        m_trackColorB = trackColour.b;
        m_trackSpeedU = speedU;
        m_trackSpeedV = speedV;
        m_trackThirdSpeed = thirdSpeed;
        m_trackTileMode = tileMode;
    }

    // Layer 0 is looked up once: it is also the one the appearance is made
    // from below.
    MaterialLayer* first = nullptr;
    const int layers = m_material.numLayers();
    for (int i = 0; i < layers; ++i) {
        MaterialLayer* layer = m_material.getLayer(i);
        if (i == 0) first = layer;
        Color4 current = colour * layer->getColor();
        // Example: a white instance colour, a layer alpha of 0.8 and a track alpha of 0.5 give a
        // current alpha of 0.4.
        current.a *= alpha;
        current.r *= trackColour.r;
        current.g *= trackColour.g;
        current.b *= trackColour.b;
        layer->setCurrentColor(current);
        // Without tracks (sub-models of other kinds) the layer keeps its own.
        if (tracks) {
            layer->setScrollSpeedU(speedU);
            layer->setScrollSpeedV(speedV);
            layer->setRotationSpeed(thirdSpeed);
            layer->setFrameOrder(tileMode);
        }
    }

    MaterialLayer* layer = first;
    // With no layers the record keeps what it held; otherwise it is rebuilt in full from layer 0
    // on every update.
    if (!layer) return;
    fillAppearance(*layer);
    // The record takes the skinned buffer only here, so a buffer set by setVertexBuffer shows up
    // in drawing after the next update.
    m_appearance.vertexBuffer = m_pVertexBuffer;
    applyLayerBlend(*layer);

    if (m_appearance.uvAnimated) animateTextureCoordinates(*layer, *clock);

    if (m_appearance.secondStage) {
        // The flow offset grows by a fixed step per update, not per elapsed time, and moves u and
        // v alike.
        layer->setFlowOffset(layer->getFlowOffset() + layer->getFlowSpeed() * 0.004f);
        m_appearance.textureMatrix1 = textureTranslation(layer->getFlowOffset(), layer->getFlowOffset());
    }
}

void SubModelInstance::animateTextureCoordinates(MaterialLayer& layer, const AnimationTime& clock)
{
    const std::uint32_t now = stolvar::getTickCount();
    // The first call counts no time; later calls measure from the last frame change or the last
    // scroll step.
    if (m_lastTextureTick == 0) m_lastTextureTick = now;
    const std::uint32_t elapsed = now - m_lastTextureTick;

    if (layer.getFrameColumns() > 1 || layer.getFrameRows() > 1) {
        // A sheet that gives no columns (or rows) is one frame wide (high).
        const std::int16_t columns = layer.getFrameColumns() > 1 ? layer.getFrameColumns() : 1;
        const std::int16_t rows = layer.getFrameRows() > 1 ? layer.getFrameRows() : 1;
        std::int16_t column = layer.getFrameColumn();
        std::int16_t row = layer.getFrameRow();
        // The sheet path moves the tick only when the frame changes, so elapsed time builds up
        // until the interval is reached.
        if (static_cast<std::int64_t>(elapsed) >= layer.getFrameInterval()) {
            m_lastTextureTick = now;
            if (layer.getFrameOrder() == 0) {
                // In order 0 the frame runs along a row and then down: with 4 columns and 2 rows,
                // column 3 of row 0 goes to column 0 of row 1, and the last frame wraps to the
                // first.
                if (++column >= columns) {
                    column = 0;
                    if (++row >= rows) row = 0;
                }
            } else if (layer.getFrameOrder() == 1) {
                // RangeRandom may reach its upper end.
                column = static_cast<std::int16_t>(Math::RangeRandom(0.0f, columns));
                row = static_cast<std::int16_t>(Math::RangeRandom(0.0f, rows));
                if (column >= columns) column = static_cast<std::int16_t>(columns - 1);
                if (row >= rows) row = static_cast<std::int16_t>(rows - 1);
            }
            layer.setFrameColumn(column);
            layer.setFrameRow(row);
        }
        Matrix4 m = IDENTITY;
        // Each frame shows 1/columns by 1/rows of the sheet: with 4 columns, 2 rows, column 0 and
        // row 1, the scale is 0.25 by 0.5 and the offset is (0, 0.5).
        m.m[0][0] = 1.0f / columns;
        m.m[1][1] = 1.0f / rows;
        m.m[2][0] = static_cast<float>(column) / columns;
        m.m[2][1] = static_cast<float>(row) / rows;
        m_appearance.textureMatrix0 = m;
        return;
    }

    const bool scrolling = layer.getScrollU() || layer.getScrollV();
    // The offset grows with elapsed milliseconds: a speed of 10 over 100 ms moves it by 0.1.
    if (layer.getScrollU()) layer.setScrollOffsetU(layer.getScrollOffsetU() + elapsed * layer.getScrollSpeedU() * 0.0001f);
    if (layer.getScrollV()) layer.setScrollOffsetV(layer.getScrollOffsetV() + elapsed * layer.getScrollSpeedV() * 0.0001f);
    if (layer.getRotate()) layer.setRotationAngle(layer.getRotationAngle() + elapsed * layer.getRotationSpeed() * 0.0001f);
    // The clock going backwards means it looped, so resets apply once per loop of the animation.
    if (clock.previous > clock.current) {
        if (layer.getResetRotation()) layer.setRotationAngle(0.0f);
        if (layer.getResetScroll()) {
            layer.setScrollOffsetU(0.0f);
            layer.setScrollOffsetV(0.0f);
        }
    }

    const float offsetU = layer.getScrollOffsetU();
    const float offsetV = layer.getScrollOffsetV();
    const float angle = layer.getRotationAngle();
    // Without a turn the matrix is only the translation, or identity when nothing scrolls.
    if (!layer.getRotate() || angle == 0.0f) {
        m_appearance.textureMatrix0 = scrolling ? textureTranslation(offsetU, offsetV) : IDENTITY;
    } else {
        // Scroll, then turn about the centre of the scrolled texture.
        Matrix4 rotation = IDENTITY;
        rotation.m[0][0] = std::cos(angle);
        rotation.m[0][1] = std::sin(angle);
        rotation.m[1][0] = -std::sin(angle);
        rotation.m[1][1] = std::cos(angle);
        Matrix4 m = textureTranslation(-(offsetU + 0.5f), -(offsetV + 0.5f));
        if (scrolling) m = m * textureTranslation(offsetU, offsetV);
        m = rotation * m;
        m = textureTranslation(offsetU + 0.5f, offsetV + 0.5f) * m;
        m_appearance.textureMatrix0 = m;
    }
    m_lastTextureTick = now;
}

#ifndef MORVANE_OLDER_BUILD
void SubModelInstance::updateByColor(const Color4& colour)
#else
void SubModelInstance::updateColor(const Color4& colour)
#endif
{
    for (int i = 0; i < m_material.numLayers(); ++i) {
        MaterialLayer* layer = m_material.getLayer(i);
        // Sets the current colour from the given colour alone, leaving the track values out, and
        // takes each layer's blend into the record.
        layer->setCurrentColor(colour * layer->getColor());
        applyLayerBlend(*layer);
    }
}

void SubModelInstance::updateRenderQueue(RenderQueue* queue, bool normalPass, float shadowAlpha)
{
    if (!queue) return;
    // While the flag is set, getAppearance returns the record as it stands, so the queue does not
    // check the model's buffers.
    m_recordState |= RECORD_QUEUEING;
    queue->add(this, normalPass, shadowAlpha, false);
    const MaterialLayer* layer = m_material.getLayer(0);
    // A layer forcing blend is queued a second time with the last flag set, and only on the normal
    // pass.
    if (normalPass && layer && layer->getForceBlend()) queue->add(this, normalPass, shadowAlpha, true);
    m_recordState &= static_cast<std::uint8_t>(~RECORD_QUEUEING);
}

// Drawable only once layer 0's main texture has reported back and a skinned buffer is set.
bool SubModelInstance::renderable() const { return textureLoaded() && m_pVertexBuffer; }

bool SubModelInstance::textureLoaded() const
{
    const MaterialLayer* layer = m_material.getLayer(0);
    return layer && layer->getMainTexture().callbacked();
}

void SubModelInstance::setVertexBuffer(IVertexBuffer* buffer)
{
    m_pVertexBuffer = buffer;
    // A buffer the model has let go must not be drawn from a queue filled
    // before the loss.
    if (!buffer)
        m_appearance.vertexBuffer = nullptr;
    else
        m_recordState &= static_cast<std::uint8_t>(~RECORD_REMADE);
}

// The members written here must be mutable, as this is a const method reached from const getters.
void SubModelInstance::takeCurrentBuffers() const
{
    // A record without a skinned buffer draws nothing, whatever else it names.
    if (!m_appearance.vertexBuffer || !m_pModel) return;
    IIndexBuffer* indices = m_pModel->getIndexBuffer();
    IVertexBuffer* texcoords = m_pModel->getVertexBufferTexcoord();
    if (indices == m_appearance.indexBuffer && texcoords == m_appearance.texcoordBuffer) return;
    m_appearance.indexBuffer = indices;
    m_appearance.texcoordBuffer = texcoords;
    // The skinned buffer was made against the old buffers, so it is dropped until setVertexBuffer
    // hands a new one.
    m_appearance.vertexBuffer = nullptr;
    m_pVertexBuffer = nullptr;
    m_recordState |= RECORD_REMADE;
}

const Appearance& SubModelInstance::getAppearance() const
{
    if (!(m_recordState & RECORD_QUEUEING)) takeCurrentBuffers();
    return m_appearance;
}

bool SubModelInstance::pickable() const
{
    takeCurrentBuffers();
    // False from a buffer change until setVertexBuffer gives a non-null buffer.
    return (m_recordState & RECORD_REMADE) == 0;
}

void SubModelInstance::setTexture(int stage, const char* name)
{
    m_material.setTexture(stage, name);
    refreshTextures();
}

void SubModelInstance::setReplaceTexture(int stage, const char* name)
{
    // Null or empty names are ignored; before init the replacement is kept and applied when init
    // builds the material.
    if (!name || !*name) return;
    if (m_initialised) {
        m_material.setReplaceTexture(stage, name);
        refreshTextures();
    } else {
        m_pendingReplacements.emplace_back(stage, name);
    }
}

void SubModelInstance::refreshTextures()
{
    // A layer gives its old texture back as soon as it loads another, and
    // that may have been the texture's last use: a record filled by the
    // frame's update, and maybe already queued, must not name it when drawn.
    if (!m_initialised) return;
    const MaterialLayer* layer = m_material.getLayer(0);
    if (!layer) return;
    m_appearance.texture0 = layerTexture(*layer);
    m_appearance.texture1 = layer->getFlowTexture().getTexture();
}

void SubModelInstance::restoreTexture(int stage)
{
    // A replacement still waiting for init would otherwise come back then.
    m_pendingReplacements.erase(
        std::remove_if(m_pendingReplacements.begin(), m_pendingReplacements.end(),
                       [stage](const std::pair<std::int32_t, std::string>& r) { return r.first == stage; }),
        m_pendingReplacements.end());
    MaterialLayer* layer = m_material.getLayer(stage);
    const MaterialLayer* own = m_originalMaterial.getLayer(stage);
    if (!layer || !own) return;
    // A replacement keeps the main name, so loading the main name by name
    // alone would find nothing to change.
    if (layer->getReplaceTextureName().empty() && layer->getTextureName() == own->getTextureName()) return;
    layer->setReplaceTextureName("");
    layer->setTextureName(own->getTextureName());
    // The main texture is reloaded explicitly because only its name was changed above.
    MaterialLayer::loadTexture(layer->getMainTexture(), layer->getTextureName(), 0, 0);
    refreshTextures();
}

ITexture* SubModelInstance::getTexture(int stage) { return m_material.getTexture(stage); }

void SubModelInstance::setTextureFlow(bool enable, float speed, const std::string& texture)
{
    MaterialLayer* layer = m_material.getLayer(0);
    if (!layer) return;
    layer->setFlowEnabled(enable);
    if (enable) {
        layer->getFlowTexture().load(texture, 0, 0, 2, 2, 0, 0);
        layer->setFlowSpeed(speed);
        layer->setFlowTextureName(texture);
    } else {
        // Disabling clears only the name and speed; the flow flag keeps layer 0's flow texture out
        // of the record through the path chosen at the next update.
        layer->setFlowTextureName("");
        layer->setFlowSpeed(0.0f);
    }
    refreshTextures();
}

#ifndef MORVANE_OLDER_BUILD
void SubModelInstance::setIsBigTexture(bool on)
{
    m_material.setIsBigTexture(on);
    refreshTextures();
}
#endif

const Matrix4& SubModelInstance::getWorldTransform() const
{
    // Placed by the owner's scene node when it has one.
    static const Matrix4 identity = IDENTITY;
    ModelNode* node = m_pOwner ? m_pOwner->getModelNode() : nullptr;
    // Without an owner or scene node the part is drawn at identity.
    return node ? node->getFullTransform() : identity;
}

bool SubModelInstance::hardwareSkinning() const
{
    const RenderSystemParams* params = engineParams();
    return params && params->hardwareSkinning;
}

bool SubModelInstance::singleStream() const { return singleStreamGeometry(); }

void SubModelInstance::render(IRenderSystem* rs, bool)
{
    // Nothing is drawn until the model is ready; the part is also skipped when its track alpha is
    // effectively zero or no skinned buffer is in the record.
    if (!rs || !m_pModel || m_pModel->getLoadState() != MODEL_STATE_READY) return;
#ifndef MORVANE_OLDER_BUILD
    stolvar::ppSample sample("SubModelInstance::render");
#endif
    takeCurrentBuffers();
    if (m_trackAlpha < 0.001f || !m_appearance.vertexBuffer) return;
    // The effect path is taken only for skinned models, while renderGeometry takes it whenever
    // hardware skinning is on.
    if (hardwareSkinning() && m_pModel->isSkinned())
        renderHWVertexBlending(rs);
    else
        renderSWVertexBlending(rs);
}

void SubModelInstance::renderGeometry(IRenderSystem* rs)
{
    takeCurrentBuffers();
    if (!rs || !m_appearance.vertexBuffer || !m_appearance.indexBuffer) return;
    if (hardwareSkinning())
        renderHWVertexBlending(rs);
    else
        renderSWVertexBlending(rs);
}

// Sets state only: stream 0 gets the skinned buffer and stream 1 the texcoords; the caller draws.
void SubModelInstance::drawRange(IRenderSystem* rs, int vertexFormat)
{
    const Appearance& a = m_appearance;
    rs->setVertexFormat(vertexFormat);
    rs->setIndexBuffer(a.indexBuffer);
    rs->setStreamSource(0, a.vertexBuffer, 0, static_cast<unsigned>(a.vertexStride));
    rs->setStreamSource(1, a.texcoordBuffer, 0, static_cast<unsigned>(a.texcoordStride));
}

void SubModelInstance::renderSWVertexBlending(IRenderSystem* rs)
{
    takeCurrentBuffers();
    const Appearance& a = m_appearance;
    if (!rs || !a.vertexBuffer || !a.indexBuffer) return;
    if (singleStream()) {
        rs->setVertexFormat(FORMAT_SINGLE_STREAM);
        // The single-stream draw is given both buffers itself, so streams 1 and 2 and the index
        // buffer are cleared after it.
        rs->drawIndexedRangeBuffers(PRIM_TRIANGLE_LIST, a.indexBuffer->getIndexType(), a.indexStart,
                                    a.indexCount, a.vertexStart, a.vertexEnd, a.vertexBuffer->getVertexSize(),
                                    a.indexBuffer, a.vertexBuffer);
        rs->setStreamSource(1, nullptr, 0, 0);
        rs->setStreamSource(2, nullptr, 0, 0);
        rs->setIndexBuffer(nullptr);
        return;
    }
    drawRange(rs, a.vertexFormat);
    rs->drawIndexedRange(PRIM_TRIANGLE_LIST, a.indexBuffer->getIndexType(), a.indexStart, a.indexCount,
                         a.vertexStart, a.vertexEnd);
}

void SubModelInstance::renderHWVertexBlending(IRenderSystem* rs)
{
    takeCurrentBuffers();
    const Appearance& a = m_appearance;
    if (!rs || !m_pModel || !a.vertexBuffer || !a.indexBuffer) return;
    IEffect* effect = m_pModel->getSkinningEffect();
    if (!effect) return;
    IVertexBuffer* blend = m_pModel->getBlendVertexBuffer();
    const bool colour = m_pModel->hasVertexColor();
    if (colour) rs->setRenderPath(PATH_VERTEX_COLOR);

    // The three matrices are multiplied in projection, view, world order.
    const Matrix4 wvp = rs->getProjectionMatrix() * rs->getViewMatrix() * rs->getWorldMatrix();
    effect->setMatrix("g_WVP", wvp);

    // One array for every draw, so that skinning allocates nothing per frame.
    static Matrix4 bones[BONE_MATRIX_COUNT];
    std::size_t n = m_pBonePalette ? m_pBonePalette->size() : 0;
    // A palette of 70 entries sends only its first 60; bones the owner cannot find are sent as
    // identity.
    if (n > MAX_PALETTE_BONES) n = MAX_PALETTE_BONES;
    for (std::size_t i = 0; i < n; ++i) {
        const Bone* bone = m_pOwner ? m_pOwner->getBone((*m_pBonePalette)[i]) : nullptr;
        bones[i] = bone ? bone->getFullTransform() : IDENTITY;
    }
    for (std::size_t i = n; i < BONE_MATRIX_COUNT; ++i) bones[i] = IDENTITY;
    effect->setMatrixArray("g_matTransform", bones, BONE_MATRIX_COUNT);
    effect->setTechnique(colour ? "Skinning_c" : "Skinning");

    const bool textureMatrixWasOn = rs->isTextureMatrixEnabled(0);
    // The effect applies the texture matrix itself through g_texmat, so fixed-function texture
    // matrix 0 is turned off and restored at the end.
    rs->setTextureMatrixEnabled(0, false);
    effect->setMatrix("g_texmat", a.uvAnimated ? a.textureMatrix0 : IDENTITY);

    unsigned passes = 0;
    effect->begin(&passes);
    const bool single = singleStream();
    for (unsigned p = 0; p < passes; ++p) {
        if (!effect->beginPass(p)) continue;
        if (single) {
            rs->setVertexFormat(FORMAT_SINGLE_STREAM);
            rs->drawIndexedRangeBuffers(PRIM_TRIANGLE_LIST, a.indexBuffer->getIndexType(), a.indexStart,
                                        a.indexCount, a.vertexStart, a.vertexEnd, a.vertexBuffer->getVertexSize(),
                                        a.indexBuffer, a.vertexBuffer);
        } else {
            drawRange(rs, colour ? FORMAT_SKINNED_COLOR : FORMAT_SKINNED);
            // In the two-stream path, a model without a blend buffer has nothing drawn in that
            // pass.
            if (blend) {
                rs->setStreamSource(2, blend, 0, BLEND_VERTEX_SIZE);
                rs->drawIndexedRange(PRIM_TRIANGLE_LIST, a.indexBuffer->getIndexType(), a.indexStart,
                                     a.indexCount, a.vertexStart, a.vertexEnd);
            }
        }
        effect->endPass();
    }
    effect->end();
    // Streams, format and shaders are cleared so the next draw does not inherit the skinning
    // state.
    rs->setIndexBuffer(nullptr);
    rs->setStreamSource(1, nullptr, 0, 0);
    rs->setStreamSource(2, nullptr, 0, 0);
    rs->setVertexFormat(0);
    rs->setVertexShader(nullptr);
    rs->setPixelShader(nullptr);
    rs->setTextureMatrixEnabled(0, textureMatrixWasOn);
}

}  // namespace qel
