/*
 * Implements the render system as a state recorder. Setters write into a RenderState only when the
 * control's enter admits the call, getters answer from it either way, and every call is recorded
 * with its arguments when recording is on. Its buffer, texture and effect managers are members, so
 * their pointers live as long as it does. Draws resolve the index buffer and vertex streams
 * through the control's registry and report misuse for locked buffers, mismatched index types and
 * reads past an end. While recording, draws also copy the vertex bytes and indices they read into
 * the call. Surfaces take their size from an image header.
 */
#include "RefRenderSystem.h"

#include "CallText.h"
#include "Control.h"
#include "FileHead.h"
#include "ImageHeader.h"
#include "RefIndexBuffer.h"
#include "RefSurface.h"
#include "RefVertexBuffer.h"

#include <morvane/RenderSystemParams.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace refrender {

namespace {
// Returned by getTextureMatrix for a stage out of range.
const qel::Matrix4 IDENTITY(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
// The limit passed to readFileHead in createSurfaceFromFile, together with an out-parameter for
// the file's size.
const std::size_t HEADER_BYTES = 1u << 20;
}  // namespace

RefRenderSystem::RefRenderSystem(Control& control, const qel::RenderSystemParams* params)
    : RefObject(Kind::RenderSystem),
      m_control(control),
      m_bufferManager(control, *this),
      m_textureManager(control, *this),
      m_effectManager(control, *this) {
    // The control fills the state before any call can read it.
    control.initState(m_state);
    if (params) {
        // The params struct is kept as raw bytes; without params, m_params stays empty.
        const unsigned char* b = reinterpret_cast<const unsigned char*>(params);
        m_params.assign(b, b + sizeof(qel::RenderSystemParams));
    }
}

// Records a call on this object. Draws and setRenderSystemParams call record directly instead,
// because they fill in the returned Call.
void RefRenderSystem::note(const char* operation, std::vector<std::string> args, std::string result) {
    m_control.record(this, false, operation, std::move(args), std::move(result));
}

bool RefRenderSystem::stageOk(unsigned stage, const char* operation) {
    // Valid stages are 0 to STAGES - 1. A stage equal to STAGES is reported as misuse and returns
    // false, so the caller skips the array.
    if (stage < RenderState::STAGES) return true;
    m_control.misuse(std::string(operation) + " with stage " + num(stage) + " (the module has " +
                     num(RenderState::STAGES) + ")");
    return false;
}

void RefRenderSystem::release() {
    // Release does not go through enter; the control is told of the release and the call is still
    // recorded.
    m_control.count();
    m_control.release(this, "release");
    if (m_control.recording()) note("release", {});
}

const qel::RenderSystemCapabilities* RefRenderSystem::getCapabilities() {
    m_control.enter(this, "getCapabilities");
    if (m_control.recording()) note("getCapabilities", {});
    // The capabilities come from the control, not from this object.
    return m_control.caps();
}

// --- Matrices ---

void RefRenderSystem::setWorldMatrix(const qel::Matrix4& matrix) {
    if (m_control.enter(this, "setWorldMatrix")) m_state.world = matrix;
    if (m_control.recording()) note("setWorldMatrix", {refrender::matrix(matrix)});
}

void RefRenderSystem::setTextureMatrix(unsigned stage, const qel::Matrix4& matrix) {
    // Because of short-circuit order, stageOk, and so any misuse report, runs only for an entered
    // call.
    if (m_control.enter(this, "setTextureMatrix") && stageOk(stage, "setTextureMatrix"))
        m_state.textureMatrix[stage] = matrix;
    if (m_control.recording()) note("setTextureMatrix", {num(stage), refrender::matrix(matrix)});
}

qel::Matrix4 RefRenderSystem::getTextureMatrix(unsigned stage) {
    m_control.enter(this, "getTextureMatrix");
    if (m_control.recording()) note("getTextureMatrix", {num(stage)});
    // The stage is checked even for a refused call, since the getter must answer; an out-of-range
    // stage gives identity without touching the array.
    return stageOk(stage, "getTextureMatrix") ? m_state.textureMatrix[stage] : IDENTITY;
}

qel::Matrix4 RefRenderSystem::getProjectionMatrix() {
    m_control.enter(this, "getProjectionMatrix");
    if (m_control.recording()) note("getProjectionMatrix", {});
    return m_state.projection;
}

qel::Matrix4 RefRenderSystem::getViewMatrix() {
    m_control.enter(this, "getViewMatrix");
    if (m_control.recording()) note("getViewMatrix", {});
    return m_state.view;
}

qel::Matrix4 RefRenderSystem::getWorldMatrix() {
    m_control.enter(this, "getWorldMatrix");
    if (m_control.recording()) note("getWorldMatrix", {});
    return m_state.world;
}

qel::Matrix4 RefRenderSystem::getCameraViewMatrix() {
    m_control.enter(this, "getCameraViewMatrix");
    if (m_control.recording()) note("getCameraViewMatrix", {});
    return m_state.cameraView;
}

// --- Flags and functions ---

void RefRenderSystem::setDepthWriteEnabled(bool on) {
    if (m_control.enter(this, "setDepthWriteEnabled")) m_state.depthWrite = on;
    if (m_control.recording()) note("setDepthWriteEnabled", {flag(on)});
}

bool RefRenderSystem::getDepthWriteEnabled() {
    m_control.enter(this, "getDepthWriteEnabled");
    if (m_control.recording()) note("getDepthWriteEnabled", {});
    return m_state.depthWrite;
}

void RefRenderSystem::setLightingEnabled(bool on) {
    if (m_control.enter(this, "setLightingEnabled")) m_state.lighting = on;
    if (m_control.recording()) note("setLightingEnabled", {flag(on)});
}

bool RefRenderSystem::getLightingEnabled() {
    m_control.enter(this, "getLightingEnabled");
    if (m_control.recording()) note("getLightingEnabled", {});
    return m_state.lighting;
}

void RefRenderSystem::setDepthCheckEnabled(bool on) {
    if (m_control.enter(this, "setDepthCheckEnabled")) m_state.depthCheck = on;
    if (m_control.recording()) note("setDepthCheckEnabled", {flag(on)});
}

bool RefRenderSystem::getDepthCheckEnabled() {
    m_control.enter(this, "getDepthCheckEnabled");
    if (m_control.recording()) note("getDepthCheckEnabled", {});
    return m_state.depthCheck;
}

void RefRenderSystem::setDepthFunction(int func) {
    if (m_control.enter(this, "setDepthFunction")) m_state.depthFunction = func;
    if (m_control.recording()) note("setDepthFunction", {num(func)});
}

int RefRenderSystem::getDepthFunction() {
    m_control.enter(this, "getDepthFunction");
    if (m_control.recording()) note("getDepthFunction", {});
    return m_state.depthFunction;
}

void RefRenderSystem::getAlphaFunction(int& func, unsigned char& ref) {
    m_control.enter(this, "getAlphaFunction");
    if (m_control.recording()) note("getAlphaFunction", {});
    func = m_state.alphaFunction;
    ref = m_state.alphaRef;
}

void RefRenderSystem::setAlphaFunction(int func, unsigned char ref) {
    if (m_control.enter(this, "setAlphaFunction")) {
        m_state.alphaFunction = func;
        m_state.alphaRef = ref;
    }
    // ref is widened to unsigned before formatting.
    if (m_control.recording()) note("setAlphaFunction", {num(func), num(static_cast<unsigned>(ref))});
}

bool RefRenderSystem::getAlphaTestEnabled() {
    m_control.enter(this, "getAlphaTestEnabled");
    if (m_control.recording()) note("getAlphaTestEnabled", {});
    return m_state.alphaTest;
}

void RefRenderSystem::setAlphaTestEnabled(bool on) {
    if (m_control.enter(this, "setAlphaTestEnabled")) m_state.alphaTest = on;
    if (m_control.recording()) note("setAlphaTestEnabled", {flag(on)});
}

void RefRenderSystem::setCullingMode(int mode) {
    if (m_control.enter(this, "setCullingMode")) m_state.cullMode = mode;
    if (m_control.recording()) note("setCullingMode", {num(mode)});
}

int RefRenderSystem::getCullingMode() {
    m_control.enter(this, "getCullingMode");
    if (m_control.recording()) note("getCullingMode", {});
    return m_state.cullMode;
}

void RefRenderSystem::setSceneBlending(int src, int dst) {
    if (m_control.enter(this, "setSceneBlending")) {
        m_state.srcBlend = src;
        m_state.dstBlend = dst;
    }
    if (m_control.recording()) note("setSceneBlending", {num(src), num(dst)});
}

void RefRenderSystem::getSceneBlending(int& src, int& dst) {
    m_control.enter(this, "getSceneBlending");
    if (m_control.recording()) note("getSceneBlending", {});
    src = m_state.srcBlend;
    dst = m_state.dstBlend;
}

int RefRenderSystem::setRenderSystemParams(const qel::RenderSystemParams& params) {
    const unsigned char* b = reinterpret_cast<const unsigned char*>(&params);
    // The params are copied only for an entered call, but the control's result is returned either
    // way.
    if (m_control.enter(this, "setRenderSystemParams")) m_params.assign(b, b + sizeof params);
    const int result = m_control.paramsResult();
    if (m_control.recording()) {
        Call& c = m_control.record(this, false, "setRenderSystemParams", {"params"}, num(result));
        // The record keeps both the caller's pointer and a byte copy of the struct.
        c.pointer = &params;
        c.bytes.assign(b, b + sizeof params);
    }
    return result;
}

qel::IBufferManager* RefRenderSystem::getBufferManager() {
    m_control.enter(this, "getBufferManager");
    if (m_control.recording()) note("getBufferManager", {});
    // The managers are members, so these pointers are valid while this object lives.
    return &m_bufferManager;
}

qel::ITextureManager* RefRenderSystem::getTextureManager() {
    m_control.enter(this, "getTextureManager");
    if (m_control.recording()) note("getTextureManager", {});
    return &m_textureManager;
}

qel::IEffectManager* RefRenderSystem::getEffectManager() {
    m_control.enter(this, "getEffectManager");
    if (m_control.recording()) note("getEffectManager", {});
    return &m_effectManager;
}

void RefRenderSystem::setColor(const qel::Color4& c) {
    if (m_control.enter(this, "setColor")) m_state.color = c;
    if (m_control.recording()) note("setColor", {color(c)});
}

qel::Color4 RefRenderSystem::getColor() {
    m_control.enter(this, "getColor");
    if (m_control.recording()) note("getColor", {});
    return m_state.color;
}

// --- Texture stages ---

void RefRenderSystem::setTextureAddressingModeU(unsigned stage, int mode) {
    if (m_control.enter(this, "setTextureAddressingModeU") && stageOk(stage, "setTextureAddressingModeU"))
        m_state.addressU[stage] = mode;
    if (m_control.recording()) note("setTextureAddressingModeU", {num(stage), num(mode)});
}

void RefRenderSystem::setTextureAddressingModeV(unsigned stage, int mode) {
    if (m_control.enter(this, "setTextureAddressingModeV") && stageOk(stage, "setTextureAddressingModeV"))
        m_state.addressV[stage] = mode;
    if (m_control.recording()) note("setTextureAddressingModeV", {num(stage), num(mode)});
}

void RefRenderSystem::setTextureCoordGeneration(unsigned stage, int code) {
    if (m_control.enter(this, "setTextureCoordGeneration") && stageOk(stage, "setTextureCoordGeneration"))
        m_state.texCoordGeneration[stage] = code;
    if (m_control.recording()) note("setTextureCoordGeneration", {num(stage), num(code)});
}

void RefRenderSystem::setTexture(unsigned stage, qel::ITexture* texture) {
    if (m_control.enter(this, "setTexture") && stageOk(stage, "setTexture")) {
        // The lookup's result is not used: the pointer is stored and recorded by label whatever
        // the lookup finds.
        m_control.lookup(texture, Kind::Texture, "setTexture");
        m_state.textures[stage] = texture;
    }
    if (m_control.recording()) note("setTexture", {num(stage), m_control.label(texture)});
}

void RefRenderSystem::setTextureMatrixEnabled(unsigned stage, bool on) {
    if (m_control.enter(this, "setTextureMatrixEnabled") && stageOk(stage, "setTextureMatrixEnabled"))
        m_state.textureMatrixEnabled[stage] = on;
    if (m_control.recording()) note("setTextureMatrixEnabled", {num(stage), flag(on)});
}

bool RefRenderSystem::isTextureMatrixEnabled(unsigned stage) {
    m_control.enter(this, "isTextureMatrixEnabled");
    if (m_control.recording()) note("isTextureMatrixEnabled", {num(stage)});
    // An out-of-range stage yields false without reading the array.
    return stageOk(stage, "isTextureMatrixEnabled") && m_state.textureMatrixEnabled[stage];
}

// --- Geometry sources ---

void RefRenderSystem::setIndexBuffer(qel::IIndexBuffer* buffer) {
    if (m_control.enter(this, "setIndexBuffer")) {
        m_control.lookup(buffer, Kind::IndexBuffer, "setIndexBuffer");
        m_state.indexBuffer = buffer;
    }
    if (m_control.recording()) note("setIndexBuffer", {m_control.label(buffer)});
}

void RefRenderSystem::setStreamSource(unsigned stream, qel::IVertexBuffer* buffer, unsigned offset,
                                      unsigned stride) {
    if (m_control.enter(this, "setStreamSource")) {
        // A stream at or past STREAMS is reported as misuse and nothing is stored.
        if (stream >= RenderState::STREAMS) {
            m_control.misuse("setStreamSource with stream " + num(stream) + " (the module has " +
                             num(RenderState::STREAMS) + ")");
        } else {
            // As with textures, the buffer is stored whatever the lookup finds; draws look it up
            // again.
            m_control.lookup(buffer, Kind::VertexBuffer, "setStreamSource");
            m_state.streams[stream].buffer = buffer;
            m_state.streams[stream].offset = offset;
            m_state.streams[stream].stride = stride;
        }
    }
    if (m_control.recording())
        note("setStreamSource", {num(stream), m_control.label(buffer), num(offset), num(stride)});
}

void RefRenderSystem::setVertexFormat(int format) {
    if (m_control.enter(this, "setVertexFormat")) m_state.vertexFormat = format;
    if (m_control.recording()) note("setVertexFormat", {num(format)});
}

// Only the pointer is kept; the shader is not examined.
void RefRenderSystem::setVertexShader(void* shader) {
    if (m_control.enter(this, "setVertexShader")) m_state.vertexShader = shader;
    if (m_control.recording()) note("setVertexShader", {data(shader)});
}

void RefRenderSystem::setPixelShader(void* shader) {
    if (m_control.enter(this, "setPixelShader")) m_state.pixelShader = shader;
    if (m_control.recording()) note("setPixelShader", {data(shader)});
}

void RefRenderSystem::setRenderPath(int path) {
    if (m_control.enter(this, "setRenderPath")) m_state.renderPath = path;
    if (m_control.recording()) note("setRenderPath", {num(path)});
}

void RefRenderSystem::setConstantColor(const qel::Color4& c) {
    if (m_control.enter(this, "setConstantColor")) m_state.constantColor = c;
    if (m_control.recording()) note("setConstantColor", {color(c)});
}

void RefRenderSystem::setFogEnabled(bool on) {
    if (m_control.enter(this, "setFogEnabled")) m_state.fog = on;
    if (m_control.recording()) note("setFogEnabled", {flag(on)});
}

bool RefRenderSystem::getFogEnabled() {
    m_control.enter(this, "getFogEnabled");
    if (m_control.recording()) note("getFogEnabled", {});
    return m_state.fog;
}

void RefRenderSystem::setMaterialColors(const qel::MaterialColors& colors) {
    if (m_control.enter(this, "setMaterialColors")) m_state.material = colors;
    if (m_control.recording()) note("setMaterialColors", {material(colors)});
}

void RefRenderSystem::getMaterialColors(qel::MaterialColors& colors) {
    m_control.enter(this, "getMaterialColors");
    if (m_control.recording()) note("getMaterialColors", {});
    colors = m_state.material;
}

// --- Draws ---

void RefRenderSystem::drawStream(const Draw& d, unsigned stream, qel::IVertexBuffer* buffer, unsigned offset,
                                 unsigned stride, bool strict, Call* call) {
    // Texts are built only for a misuse: a draw allocates nothing while
    // recording is off.
    const char* op = d.operation;
    // Only the strict stream is blamed for a missing buffer. Both callers pass strict only for
    // stream 0, which is the stream the message names.
    if (!buffer) {
        if (strict) m_control.misuse(std::string(op) + " without a vertex buffer on stream 0");
        return;
    }
    RefObject* o;
    // The strict stream goes through lookup, which may report misuse. Other streams use find and
    // drop any object of another kind.
    if (strict) {
        o = m_control.lookup(buffer, Kind::VertexBuffer, d.operation);
    } else {
        // A stream the draw may not use can hold anything; it is copied
        // when usable and never blamed.
        o = m_control.find(buffer);
        if (o && o->info().kind != Kind::VertexBuffer) o = nullptr;
    }
    // Unknown and released buffers contribute nothing and are not reported here.
    if (!o || o->isReleased()) return;
    const ObjectInfo& info = o->info();
    if (strict && info.locked) m_control.misuse(std::string(op) + " from locked " + info.label);
    // A stride of zero falls back to the buffer's own vertex size.
    if (stride == 0) stride = info.vertexSize;
    // An empty vertex range, or a buffer with no vertex size, copies nothing.
    if (d.vertexLast < d.vertexFirst || stride == 0) return;
    const unsigned long long size = info.bytes.size();
    // Computed in 64 bits so that vertex number times stride cannot wrap. For example, offset 16,
    // vertices 2..4 and stride 12 give bytes 40 up to 76.
    const unsigned long long begin = offset + static_cast<unsigned long long>(d.vertexFirst) * stride;
    unsigned long long end = offset + (static_cast<unsigned long long>(d.vertexLast) + 1) * stride;
    // A read past the end is clamped to the buffer size and is reported only for the strict
    // stream.
    if (end > size) {
        if (strict)
            m_control.misuse(std::string(op) + " reads vertices " + num(d.vertexFirst) + ".." + num(d.vertexLast) +
                             " past the end of " + info.label);
        end = size;
    }
    // Without a Call nothing is copied, so the checks above are all a non-recording draw does. A
    // begin at or past the clamped end also copies nothing.
    if (!call || begin >= end) return;
    Call::Stream s;
    s.stream = stream;
    s.buffer = info.label;
    s.stride = stride;
    s.firstVertex = d.vertexFirst;
    // The copy starts at begin, so firstVertex tells which vertex its first bytes belong to.
    s.bytes.assign(info.bytes.begin() + static_cast<std::ptrdiff_t>(begin),
                   info.bytes.begin() + static_cast<std::ptrdiff_t>(end));
    call->streams.push_back(std::move(s));
}

void RefRenderSystem::draw(const Draw& d, Call* call) {
    const char* op = d.operation;
    // A draw of zero indices is skipped before any check.
    if (d.indexCount == 0) return;  // nothing is drawn
    if (!d.indexBuffer) {
        m_control.misuse(std::string(op) + " without an index buffer");
        return;
    }
    // An unknown or released index buffer ends the draw here without a further report.
    RefObject* o = m_control.lookup(d.indexBuffer, Kind::IndexBuffer, d.operation);
    if (!o || o->isReleased()) return;
    // The cast relies on lookup returning only objects of the kind it was asked for.
    RefIndexBuffer* ib = static_cast<RefIndexBuffer*>(o);
    const ObjectInfo& ii = ib->info();
    if (ii.locked) m_control.misuse(std::string(op) + " from locked " + ii.label);
    // A negative index type means the caller gave none, as drawIndexed and drawIndexedBuffers pass
    // -1. Any other value must match the buffer's type.
    if (d.indexType >= 0 && d.indexType != ii.indexType)
        m_control.misuse(std::string(op) + " with index type " + num(d.indexType) + " for " + ii.label + " of type " +
                         num(ii.indexType));
    // Start 10 and count 6 on a 12-index buffer give indexEnd 16: indices 10..15 are reported, and
    // the read is clamped to 10..11.
    unsigned long long indexEnd = static_cast<unsigned long long>(d.indexStart) + d.indexCount;
    if (indexEnd > ii.indexCount) {
        m_control.misuse(std::string(op) + " reads indices " + num(d.indexStart) + ".." +
                         std::to_string(indexEnd - 1) + " past the end of " + ii.label);
        indexEnd = ii.indexCount;
    }
    // Reported but not returned from; the streams below then copy nothing, because drawStream
    // skips an empty range.
    if (d.vertexLast < d.vertexFirst) m_control.misuse(std::string(op) + " with an empty vertex range");

    // A passed buffer stands alone as stream 0, with offset 0 and the given vertex size as stride.
    // Otherwise every set stream is copied and only stream 0 is strict.
    if (d.passedBuffer) {
        drawStream(d, 0, d.vertexBuffer, 0, d.vertexSize, true, call);
    } else {
        for (unsigned s = 0; s < RenderState::STREAMS; ++s) {
            const RenderState::StreamSource& src = m_state.streams[s];
            // Stream 0 is visited even when empty so that its missing buffer is reported; other
            // empty streams are skipped.
            if (s == 0 || src.buffer) drawStream(d, s, src.buffer, src.offset, src.stride, s == 0, call);
        }
    }

    if (!call) return;
    // Reading every index costs a pass over the range, so the check that the
    // indices stay inside the drawn vertex range runs only while recording.
    bool reported = false;
    // The loop runs over the clamped range, so no index past the buffer is read.
    for (unsigned long long i = d.indexStart; i < indexEnd; ++i) {
        const unsigned v = ib->indexAt(static_cast<unsigned>(i));
        call->indices.push_back(v);
        // Only the first index outside vertexFirst..vertexLast is reported; every index is still
        // copied.
        if (!reported && (v < d.vertexFirst || v > d.vertexLast)) {
            reported = true;
            m_control.misuse(std::string(op) + " index " + num(v) + " at " + std::to_string(i) + " of " + ii.label +
                             " outside vertices " + num(d.vertexFirst) + ".." + num(d.vertexLast));
        }
    }
}

void RefRenderSystem::drawIndexed(int primitive, unsigned indexCount, unsigned startIndex, unsigned vertexCount) {
    const char* op = "drawIndexed";
    // The call is recorded before the draw runs so that draw can add streams and indices to it; a
    // refused call is still recorded.
    const bool live = m_control.enter(this, op);
    Call* call = m_control.recording()
                     ? &m_control.record(this, false, op,
                                         {num(primitive), num(indexCount), num(startIndex), num(vertexCount)})
                     : nullptr;
    // Fields in order: operation, the state's index buffer, index type -1 for none given, start,
    // count, vertex range 0..vertexCount - 1, and no passed buffer.
    if (live)
        draw({op, m_state.indexBuffer, -1, startIndex, indexCount, 0, vertexCount - 1, false, nullptr, 0}, call);
}

void RefRenderSystem::drawIndexedRange(int primitive, int indexType, unsigned indexStart, unsigned indexCount,
                                       unsigned vertexStart, unsigned vertexEnd) {
    const char* op = "drawIndexedRange";
    const bool live = m_control.enter(this, op);
    Call* call = m_control.recording()
                     ? &m_control.record(this, false, op,
                                         {num(primitive), num(indexType), num(indexStart), num(indexCount),
                                          num(vertexStart), num(vertexEnd)})
                     : nullptr;
    // Same as drawIndexed, but with the caller's index type and vertex range.
    if (live)
        draw({op, m_state.indexBuffer, indexType, indexStart, indexCount, vertexStart, vertexEnd, false, nullptr, 0},
             call);
}

void RefRenderSystem::drawUserPrimitives(int primitive, unsigned vertexSize, unsigned vertexCount,
                                         const void* vertices) {
    const char* op = "drawUserPrimitives";
    const bool live = m_control.enter(this, op);
    // Null vertices count as misuse only when a vertex count is given.
    if (live && !vertices && vertexCount) m_control.misuse("drawUserPrimitives without vertices");
    // User vertices are not kept, so without recording there is nothing more to do.
    if (!m_control.recording()) return;
    Call& call = m_control.record(this, false, op, {num(primitive), num(vertexSize), num(vertexCount), data(vertices)});
    if (live && vertices) {
        Call::Stream s;
        s.buffer = "user";
        s.stride = vertexSize;
        const unsigned char* b = static_cast<const unsigned char*>(vertices);
        // Copies vertexSize * vertexCount bytes from the caller's memory; 20 vertices of 32 bytes
        // give 640.
        s.bytes.assign(b, b + static_cast<std::size_t>(vertexSize) * vertexCount);
        call.streams.push_back(std::move(s));
    }
}

void RefRenderSystem::drawIndexedBuffers(int primitive, unsigned indexCount, unsigned startIndex,
                                         unsigned vertexCount, unsigned vertexSize, qel::IIndexBuffer* indices,
                                         qel::IVertexBuffer* vertices) {
    const char* op = "drawIndexedBuffers";
    const bool live = m_control.enter(this, op);
    Call* call = m_control.recording()
                     ? &m_control.record(this, false, op,
                                         {num(primitive), num(indexCount), num(startIndex), num(vertexCount),
                                          num(vertexSize), m_control.label(indices), m_control.label(vertices)})
                     : nullptr;
    // The index and vertex buffers come from the caller instead of the state, and the vertex
    // buffer becomes stream 0.
    if (live)
        draw({op, indices, -1, startIndex, indexCount, 0, vertexCount - 1, true, vertices, vertexSize}, call);
}

void RefRenderSystem::drawIndexedRangeBuffers(int primitive, int indexType, unsigned indexStart,
                                              unsigned indexCount, unsigned vertexStart, unsigned vertexEnd,
                                              unsigned vertexSize, qel::IIndexBuffer* indices,
                                              qel::IVertexBuffer* vertices) {
    const char* op = "drawIndexedRangeBuffers";
    const bool live = m_control.enter(this, op);
    Call* call = m_control.recording()
                     ? &m_control.record(this, false, op,
                                         {num(primitive), num(indexType), num(indexStart), num(indexCount),
                                          num(vertexStart), num(vertexEnd), num(vertexSize),
                                          m_control.label(indices), m_control.label(vertices)})
                     : nullptr;
    // As drawIndexedBuffers, but with the caller's index type and vertex range.
    if (live)
        draw({op, indices, indexType, indexStart, indexCount, vertexStart, vertexEnd, true, vertices, vertexSize},
             call);
}

// --- Surfaces and the device ---

qel::ISurface* RefRenderSystem::createSurfaceFromMemory(const void* bytes, unsigned size) {
    const char* op = "createSurfaceFromMemory";
    RefSurface* s = nullptr;
    if (m_control.enter(this, op) && !m_control.shouldFail(op) && bytes && size) {
        // A size the header reader leaves unset stays at 1 by 1.
        unsigned w = 1, h = 1;
        // A picture its bytes cannot hold fails to decode on a device too.
        if (readImageSize(static_cast<const unsigned char*>(bytes), size, size, nullptr, w, h) != ImageHead::Refused)
            s = m_control.adopt(std::make_unique<RefSurface>(m_control, w, h), op);
    }
    if (m_control.recording()) note(op, {data(bytes), num(size)}, s ? s->label() : "null");
    return s;
}

qel::ISurface* RefRenderSystem::createSurfaceFromFile(const char* file) {
    const char* op = "createSurfaceFromFile";
    RefSurface* s = nullptr;
    std::vector<unsigned char> head;
    std::size_t fileBytes = 0;
    if (m_control.enter(this, op) && !m_control.shouldFail(op) && readFileHead(file, HEADER_BYTES, head, fileBytes)) {
        unsigned w = 1, h = 1;
        // The header bytes, the whole file's size and the file name are all passed to the size
        // reader.
        if (readImageSize(head.data(), head.size(), fileBytes, file, w, h) != ImageHead::Refused) {
            s = m_control.adopt(std::make_unique<RefSurface>(m_control, w, h), op);
            // The path is kept as the surface's name.
            if (s) s->info().name = file;
        }
    }
    if (m_control.recording()) note(op, {quoted(file)}, s ? s->label() : "null");
    return s;
}

int RefRenderSystem::onDeviceLost() {
    // Buffers and textures keep their memory; the engine tells each of them
    // itself.
    if (m_control.enter(this, "onDeviceLost")) m_state.deviceLost = true;
    // The result comes from the control whether or not the call was entered.
    const int result = m_control.lostResult();
    if (m_control.recording()) note("onDeviceLost", {}, num(result));
    return result;
}

int RefRenderSystem::onDeviceReset() {
    // The result is fetched first because the lost flag clears only when it is 0; a nonzero result
    // leaves the device lost.
    const int result = m_control.resetResult();
    if (m_control.enter(this, "onDeviceReset") && result == 0) m_state.deviceLost = false;
    if (m_control.recording()) note("onDeviceReset", {}, num(result));
    return result;
}

bool RefRenderSystem::useManagedTextures() {
    m_control.enter(this, "useManagedTextures");
    // Whether managed textures are used is decided by the control.
    const bool on = m_control.managedTextures();
    if (m_control.recording()) note("useManagedTextures", {}, flag(on));
    return on;
}

}  // namespace refrender
