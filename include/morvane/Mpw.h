#pragma once
// One opened Mpw file: a frame-by-frame sprite animation that plays in a loop
// at a fixed interval. Each frame's encoded bytes are kept until the frame is
// first shown, then decoded into an MpwFrame and let go. The current frame
// advances by the system tick count whenever the animation is drawn or
// queued with advancing on, at most one frame per call.
//
// An Mpw is an entry of the foundation library's cache manager, keyed by its
// id, so that animations with the same id are shared; MpwCreater creates,
// finds, caches and discards them. It is destroyed with release (the cache
// manager calls it through onDiscard), never copied.
//
// The cache outlives engines. When the engine whose render system an Mpw was
// opened with is released, the Mpw gives back its frames' textures and
// leaves the cache (a later engine builds its own under the same id); it
// stays, inert, until the references its clients took come back through
// MpwCreater::discard. An inert Mpw draws, decodes and queues nothing.
//
// Mpw file (little-endian): a 40-byte header (bytes 20-27 the codec type of
// every frame, NUL-terminated within the 8 bytes; 28 the frame count; 32 the
// interval in milliseconds), then per frame a 12-byte header (0 the size of
// the encoded image that follows; 8 and 10 the frame's x and y, i16) and the
// encoded image.
#include <morvane/Export.h>
#include <morvane/LibraryHeap.h>
#include <morvane/Matrix4.h>
#include <morvane/Vector3.h>
#include <stolvar/ICache.h>

#include <cstdint>
#include <string>
#include <vector>

namespace stolvar {
class Stream;
}

namespace qel {

class IRenderSystem;
class MpwFrame;
class MpwLifetime;
class RenderQueueMpw;

class MORVANE_API Mpw : public stolvar::ICache {
public:
    // Clients may make an Mpw with new; release() and the cache delete it.
    MORVANE_LIBRARY_HEAP

    // One frame: null until decoded (and after a failed decode).
    struct SIMAGERES {
        MpwFrame* frame;
        std::int32_t x;
        std::int32_t y;
        std::int32_t index;
        std::uint32_t size;
    };

    // Open results.
    enum OpenResult { OPEN_OK = 0, OPEN_BAD_ARGUMENT = 1, OPEN_BAD_FILE = 5 };

    explicit Mpw(const std::string& id);
    Mpw(const Mpw&) = delete;
    Mpw& operator=(const Mpw&) = delete;

    // ICache
    const std::string& getId() override { return m_id; }
    std::uint32_t getSize() override { return getMemorySize(); }
    void onDiscard() override { release(); }
    void* getUserData() override { return this; }
    void onRecycled() override {}
    stolvar::CacheType getType() override { return stolvar::CACHE_TYPE_MPW; }

    // Frees every frame and the object itself.
    virtual void release();
    // 0 on success; 1 for a null render system or stream (or a file that
    // cannot be opened); 5 for a file without frames or shorter than its
    // headers say. A failed Open leaves no frames; a second Open first lets
    // go of what the first one read.
    virtual int Open(IRenderSystem* rs, stolvar::Stream* stream);
    virtual int Open(IRenderSystem* rs, const char* file);
    // Draws the current frame now, then advances when asked to.
    virtual void Draw(bool advance, float alpha);
    virtual std::uint32_t getMemorySize() { return m_memorySize; }
    virtual ~Mpw();

    // Moves to the next frame when the interval has passed since the last
    // move (the first call only notes the time). A clock read earlier than
    // the one before counts as no time at all.
    void update();
#ifndef MORVANE_OLDER_BUILD
    void updateRenderQueue(IRenderSystem* rs, RenderQueueMpw* queue, bool advance, const Matrix4& world, float alpha,
                           bool depthCheck, bool depthWrite, Vector3* corners);
#else
    void updateRenderQueue(IRenderSystem* rs, RenderQueueMpw* queue, bool advance, const Matrix4& world, float alpha,
                           bool depthCheck);
#endif
    // The current frame, decoded first; null without frames.
    SIMAGERES* getCurrentImageRes();

    std::uint32_t getFrameCount() const { return m_frameCount; }
    std::uint32_t getFrameInterval() const { return m_frameInterval; }

private:
    // Ties the animation to the engine whose render system it was opened
    // with, and lets it outlive that engine inert.
    friend class MpwLifetime;

    void clear();
    void decodeCurrent();

    std::vector<SIMAGERES> m_frames;
    std::uint32_t m_lastTick;
    IRenderSystem* m_pRenderSystem;
    std::uint32_t m_frameCount;
    std::uint32_t m_memorySize;
    std::string m_id;
    std::uint8_t** m_ppEncoded;
    std::uint32_t m_frameInterval;
    char m_imageType[8];
    std::size_t m_current;
    std::uint32_t m_lastRead;  // the tick of the latest update
};

}  // namespace qel
