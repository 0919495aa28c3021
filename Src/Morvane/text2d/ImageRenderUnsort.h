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
    // queueQuad() with the vertices written in place: the four vertices of
    // the next quad go where this points (null: the quad is not kept), then
    // endQuad() counts them.
    PosColorTex0* beginQuad(ITexture* texture) {
        switch (FontManager::s_batchMode) {
        case 0: return m_sort.beginQuad(texture);
        case 1: {
            // Text mostly comes from one page at a time.
            if (m_lastBucket < m_buckets.size()) {
                Bucket& b = m_buckets[m_lastBucket];
                if (b.texture && b.texture == texture && b.capacity - b.count >= 4 && m_pVB && FX::m_pIBFont) {
                    PosColorTex0* to = b.vertices.get() + b.count;
                    b.count += 4;
                    return to;
                }
            }
            return bucketQuad(texture);
        }
        default: return nullptr;
        }
    }
    void endQuad() {
        if (FontManager::s_batchMode == 0) m_sort.endQuad();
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
    // beginQuad() in batch mode 1 when the latest bucket cannot simply take
    // the quad.
    PosColorTex0* bucketQuad(ITexture* texture);

    std::vector<Bucket> m_buckets;
    ImageRenderSort m_sort;
    std::size_t m_lastBucket = 0;  // where the latest quad went
};

}  // namespace qel
