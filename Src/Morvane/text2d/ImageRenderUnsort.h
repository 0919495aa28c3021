#pragma once
#include "text2d/FontManager.h"
#include "text2d/ImageRender.h"
#include "text2d/ImageRenderSort.h"

#include <morvane/FX.h>
#include <morvane/PosColorTex0.h>

#include <cstddef>
#include <memory>
#include <vector>

namespace qel {

// A font's batcher. Collects quads per texture and draws each texture's
// quads together at flush (batch mode 1), or hands them to its embedded
// ImageRenderSort (batch mode 0); FontManager::s_batchMode decides.
class ImageRenderUnsort : public ImageRender {
public:
    // A texture's quads; a bucket whose texture is null is free. The room
    // is kept when the bucket empties, and quads are written into it in
    // place.
    struct Bucket {
        ITexture* texture = nullptr;
        std::unique_ptr<PosColorTex0[]> vertices;
        std::size_t count = 0;     // vertices queued
        std::size_t capacity = 0;  // vertices there is room for
    };

    // Creates both batch buffers.
    ImageRenderUnsort();

    void addQuad(const void* vertices, ITexture* texture) override;
    void flush() override;

    // By the batch mode: the embedded sorter, this, or nothing.
    void queueQuad(const void* vertices, ITexture* texture);
    // queueQuad() with the vertices written in place: room for up to `room`
    // quads of one texture from the returned place on (null and no room: no
    // quad is kept), then endRun() counts the quads written.
    PosColorTex0* beginRun(ITexture* texture, unsigned& room) {
        switch (FontManager::s_batchMode) {
        case 0: return m_sort.beginRun(texture, room);
        case 1: {
            Bucket* b = nullptr;
            // Text mostly comes from one page at a time.
            if (m_lastBucket < m_buckets.size()) {
                Bucket& last = m_buckets[m_lastBucket];
                if (last.texture && last.texture == texture && last.capacity - last.count >= 4 && m_pVB &&
                    FX::m_pIBFont)
                    b = &last;
            }
            if (!b) b = bucketRoom(texture);
            room = b ? static_cast<unsigned>((b->capacity - b->count) / 4) : 0;
            return b ? b->vertices.get() + b->count : nullptr;
        }
        default: room = 0; return nullptr;
        }
    }
    void endRun(unsigned quads) {
        switch (FontManager::s_batchMode) {
        case 0: m_sort.endRun(quads); break;
        case 1: m_buckets[m_lastBucket].count += 4 * std::size_t(quads); break;
        default: break;
        }
    }
    void drawQueued();

    // Device loss and reset, for both buffers.
    void releaseBuffers();
    void restoreBuffers();
    // Drops every queued quad and forgets both buffers without a call into
    // them: the engine that made them is gone.
    void forgetBuffers();
    // Drops the queued quads of a texture about to be released, in both
    // batchers, so that no flush binds it afterwards.
    void dropQuadsOf(const ITexture* texture);

    const std::vector<Bucket>& getBuckets() const { return m_buckets; }
    ImageRenderSort& getSorter() { return m_sort; }

    // Capacity after growing a list of capacity old to hold needed entries:
    // half again at a time (straight to needed from empty), then up to a
    // multiple of 4.
    static std::size_t grownCapacity(std::size_t old, std::size_t needed);

private:
    void emptyBuckets();
    // The bucket of a texture with room for one more quad, for batch mode 1;
    // null when the quad cannot be kept.
    Bucket* bucketRoom(ITexture* texture);

    std::vector<Bucket> m_buckets;
    ImageRenderSort m_sort;
    std::size_t m_lastBucket = 0;  // where the latest quad went
};

}  // namespace qel
