#pragma once
#include "text2d/FontManager.h"
#include "text2d/ImageRender.h"
#include "text2d/ImageRenderSort.h"
#include "text2d/QueuedGlyph.h"
#include "text2d/GlyphQuad.h"

#include <morvane/FX.h>
#include <morvane/PosColorTex0.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace qel {

// A font's batcher. Collects quads per texture and draws each texture's
// quads together at flush (batch mode 1), or hands them to its embedded
// ImageRenderSort (batch mode 0); FontManager::s_batchMode decides.
//
// In mode 1 a quad given as vertices is copied into its bucket, while text
// only notes the glyph, the pen and the look of its line: the vertices are
// written once, at flush, into the locked batch buffer, instead of into the
// bucket first and copied over afterwards.
class ImageRenderUnsort : public ImageRender {
public:
    // A growing array whose room is kept when it empties.
    template <class T>
    struct Store {
        std::unique_ptr<T[]> items;
        std::size_t count = 0;
        std::size_t capacity = 0;

        // Room for at least `extra` more; false when it cannot be had.
        bool makeRoom(std::size_t extra);
        T* next() { return items.get() + count; }
    };

    // A texture's quads in queue order; a bucket whose texture is null is
    // free. Its stores keep their room when it empties.
    struct Bucket {
        ITexture* texture = nullptr;
        Store<QueuedGlyph> quads;
        Store<PosColorTex0> copies;  // four vertices per copied quad
    };

    static const std::uint32_t NO_LOOK = 0xFFFFFFFFu;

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
            Bucket* b = bucketRoom(texture, true);
            room = b ? roomOf(*b, true) : 0;
            return b ? b->copies.next() : nullptr;
        }
        default: room = 0; return nullptr;
        }
    }
    void endRun(unsigned quads) {
        switch (FontManager::s_batchMode) {
        case 0: m_sort.endRun(quads); break;
        case 1: countCopies(quads); break;
        default: break;
        }
    }

    // Text in batch mode 1. addLook() keeps the look of a line of text and
    // gives its number (NO_LOOK: none can be kept); beginGlyphs() gives room
    // for up to `room` glyphs of one texture from the returned place on
    // (null and no room: no glyph is kept), and endGlyphs() counts the ones
    // noted there. The looks are given up when the buckets empty.
    std::uint32_t addLook(const GlyphQuad& look);
    QueuedGlyph* beginGlyphs(ITexture* texture, unsigned& room) {
        Bucket* b = nullptr;
        // Text mostly comes from one page at a time.
        if (m_lastBucket < m_buckets.size()) {
            Bucket& last = m_buckets[m_lastBucket];
            if (last.texture && last.texture == texture && last.quads.capacity != last.quads.count && m_pVB &&
                FX::m_pIBFont)
                b = &last;
        }
        if (!b) b = bucketRoom(texture, false);
        room = b ? roomOf(*b, false) : 0;
        return b ? b->quads.next() : nullptr;
    }
    void endGlyphs(unsigned glyphs) { m_buckets[m_lastBucket].quads.count += glyphs; }
    // Forgets every quad of the buckets: the glyph records they name are
    // about to go.
    void dropQueuedGlyphs() { emptyBuckets(); }

    void drawQueued();

    // Device loss and reset, for both buffers.
    void releaseBuffers();
    void restoreBuffers();
    // Drops every queued quad and forgets both buffers without a call into
    // them: the engine that made them is gone.
    void forgetBuffers();
    // Drops every queued quad and gives both buffers back: the engine is
    // going, its render system still exists.
    void giveBackBuffers();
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
    // The bucket of a texture with room for one more quad (copied or not),
    // for batch mode 1; null when the quad cannot be kept.
    Bucket* bucketRoom(ITexture* texture, bool copied);
    // How many quads fit from the end of a bucket without growing it.
    static unsigned roomOf(const Bucket& b, bool copied);
    // Notes the quads copied into the latest bucket since beginRun().
    void countCopies(unsigned quads);
    // Writes `count` quads of a bucket, from quad `first` on, to `to`.
    void writeQuads(const Bucket& b, std::size_t first, unsigned count, PosColorTex0* to) const;

    std::vector<Bucket> m_buckets;
    ImageRenderSort m_sort;
    std::size_t m_lastBucket = 0;  // where the latest quad went
    std::vector<GlyphQuad> m_looks;
};

}  // namespace qel
