#pragma once
// Collects Mpw frames to be drawn, each with a world matrix, an alpha and
// depth settings, and draws them in insertion order with one shared state
// setup. Blending is the client's. The queue stays filled after render; the
// client clears it each frame. Frames must stay alive until then.
//
//   queue->clear();
//   mpw->updateRenderQueue(rs, queue, true, world, 1.0f, true, false, nullptr);
//   queue->render(rs);
#include <morvane/Export.h>
#include <morvane/Matrix4.h>
#include <morvane/Vector3.h>

#include <cstdint>
#include <vector>

namespace qel {

class IRenderSystem;
class MpwFrame;

class MORVANE_API RenderQueueMpw {
public:
    struct MpwFrameNode {
        MpwFrame* frame;
        Matrix4 world;
        float alpha;
        std::uint8_t depthCheck;
#ifndef MORVANE_OLDER_BUILD
        std::uint8_t depthWrite;
        Vector3 corners[4];
        std::uint8_t hasCorners;
#endif
    };

    // Out of line: the entries belong to the library's heap in the older
    // build, whichever side makes, copies or destroys the queue.
    RenderQueueMpw();
    RenderQueueMpw(const RenderQueueMpw& other);
    RenderQueueMpw& operator=(const RenderQueueMpw& other);
    ~RenderQueueMpw();

#ifndef MORVANE_OLDER_BUILD
    // corners: null, or four points (top-left, bottom-left, bottom-right,
    // top-right) on which every piece of the frame is drawn.
    void add(MpwFrame* frame, const Matrix4& world, float alpha, bool depthCheck, bool depthWrite,
             Vector3* corners);
#else
    void add(MpwFrame* frame, const Matrix4& world, float alpha, bool depthCheck);
#endif
    // Keeps the storage, so a warm queue allocates nothing per frame.
    void clear();
    bool empty() const { return m_empty != 0; }
    void render(IRenderSystem* rs);

    const std::vector<MpwFrameNode>& getEntries() const { return m_entries; }

private:
    std::vector<MpwFrameNode> m_entries;
    std::uint8_t m_empty;
};

}  // namespace qel
