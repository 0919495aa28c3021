#pragma once
// The device-buffer side of a model: building its vertex and index buffers,
// completing a load, the per-frame pose and skinning caches, hardware-skinning
// preparation, and giving memory and buffers back on recycling and device
// loss. Everything here runs on the render thread.
#include <cstdint>

namespace qel {

class IEffect;
class IVertexBuffer;
class ModelCodecMz;
class Skeleton;

class ModelCodecMzBuffers {
public:
    // The creation codes a model uses for its buffers, from the stored
    // creation parameters' resource mode.
    struct Codes {
        int usage;
        int pool;
        unsigned vertexLock;
        unsigned indexLock;
        bool singleStream;
        bool hardwareSkinning;
    };
    static Codes codesFor(std::int32_t resourceMode, bool singleStream, bool hardwareSkinning);
    // The codes of the running engine; false without an engine.
    static bool currentCodes(Codes& codes);
    // The running engine's codes with the stream mode a ready model's
    // buffers were made for (the current one before the model is ready).
    static bool modelCodes(ModelCodecMz& model, Codes& codes);

    // The device buffers of a model, as bits of its unfilled set.
    enum Filled : std::uint8_t {
        FILLED_POSITION = 1,
        FILLED_TEXCOORD = 2,
        FILLED_INDEX = 4,
        FILLED_BLEND = 8,
    };

    // The animation frame of a time (30 per second), clamped to the cache.
    static int frameOf(std::uint32_t timeMs);

    // Engine shut-down: the shared skinning effect went with the render
    // system, so the next engine makes its own.
    static void forgetSkinningEffect();
    static IEffect* skinningEffect();

    // Destructor's share: every cached skinned buffer and posed skeleton.
    static void destroyFrameCaches(ModelCodecMz& model);

private:
    friend class ModelCodecMz;

    // Each build keeps an existing buffer that still fits (vertex size and
    // count, index count), resetting and refilling it in place, so whoever
    // holds it holds a live buffer; one that no longer fits is released and
    // made anew. Several-stream buffers come from the decode's streams when
    // given, else gathered from the vertex array.
    static void buildPositionBuffer(ModelCodecMz& model, const Codes& codes, const float* positionStream = nullptr);
    static void buildTexcoordBuffer(ModelCodecMz& model, const Codes& codes,
                                    const std::uint8_t* texcoordStream = nullptr);
    static void buildIndexBuffer(ModelCodecMz& model, const Codes& codes);
    // The fills: false when the device refused the lock, which the model's
    // unfilled set records.
    static bool fillPositionBuffer(ModelCodecMz& model, const Codes& codes, const float* positionStream);
    static bool fillTexcoordBuffer(ModelCodecMz& model, const Codes& codes, const std::uint8_t* texcoordStream);
    static bool fillIndexBuffer(ModelCodecMz& model, const Codes& codes);
    static bool fillBlendBuffer(ModelCodecMz& model, const Codes& codes);
    static void recordFill(ModelCodecMz& model, Filled buffer, bool filled);
    // A reset into the other stream mode: every buffer made for the old one
    // goes (sizes subtracted as they were counted). True when one went.
    static bool dropStreamBuffers(ModelCodecMz& model);
    static IVertexBuffer* createSkinTarget(ModelCodecMz& model, const Codes& codes, int usage, int pool);
    static IVertexBuffer* blend(ModelCodecMz& model, IVertexBuffer* target, Skeleton& skeleton, const Codes& codes);
    // The position buffer as skinning hands it out: null while the model's
    // buffers are not usable.
    static IVertexBuffer* usablePositions(ModelCodecMz& model);
    static std::uint32_t skinnedVertexSize(const Codes& codes) { return codes.singleStream ? 44u : 12u; }
    static void reportSize(ModelCodecMz& model);
    static void subtractSize(ModelCodecMz& model, std::uint32_t bytes);
    static void loadFbFiles(ModelCodecMz& model);
    static void fillBonePalettes(ModelCodecMz& model);
    static std::int32_t maxSkinBone(ModelCodecMz& model);
};

}  // namespace qel
