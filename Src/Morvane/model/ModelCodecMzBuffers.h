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

    // Several-stream buffers come from the decode's streams when given, else
    // gathered from the vertex array.
    static void buildPositionBuffer(ModelCodecMz& model, const Codes& codes, bool recreate,
                                    const float* positionStream = nullptr);
    static void buildTexcoordBuffer(ModelCodecMz& model, const Codes& codes, bool recreate,
                                    const std::uint8_t* texcoordStream = nullptr);
    static void buildIndexBuffer(ModelCodecMz& model, const Codes& codes, bool recreate);
    static bool fillBlendBuffer(ModelCodecMz& model, const Codes& codes);
    static IVertexBuffer* createSkinTarget(ModelCodecMz& model, const Codes& codes, int usage, int pool);
    static IVertexBuffer* blend(ModelCodecMz& model, IVertexBuffer* target, Skeleton& skeleton, const Codes& codes);
    static std::uint32_t skinnedVertexSize(const Codes& codes) { return codes.singleStream ? 44u : 12u; }
    static void reportSize(ModelCodecMz& model);
    static void subtractSize(ModelCodecMz& model, std::uint32_t bytes);
    static void loadFbFiles(ModelCodecMz& model);
    static void fillBonePalettes(ModelCodecMz& model);
    static std::int32_t maxSkinBone(ModelCodecMz& model);
};

}  // namespace qel
