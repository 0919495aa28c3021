#pragma once
#include "text2d/ImageRender.h"
#include "text2d/ImageRenderSort.h"

#include <morvane/PosColorTex0.h>

#include <memory>
#include <vector>

namespace qel {

// A font's batcher. Collects quads per texture and draws each texture's
// quads together at flush (batch mode 1), or hands them to its embedded
// ImageRenderSort (batch mode 0); FontManager::s_batchMode decides.
class ImageRenderUnsort : public ImageRender {
public:
    // A texture's quads; a bucket whose texture is null is free.
    struct Bucket {
        ITexture* texture = nullptr;
        std::unique_ptr<std::vector<PosColorTex0>> vertices;
    };

    // Creates both batch buffers.
    ImageRenderUnsort();

    void addQuad(const void* vertices, ITexture* texture) override;
    void flush() override;

    // By the batch mode: the embedded sorter, this, or nothing.
    void queueQuad(const void* vertices, ITexture* texture);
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

    std::vector<Bucket> m_buckets;
    ImageRenderSort m_sort;
    std::size_t m_lastBucket = 0;  // where the latest quad went
};

}  // namespace qel
