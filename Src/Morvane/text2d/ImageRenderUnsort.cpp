/*
 * Queues quads by texture into buckets and, at flush(), draws each bucket's quads together,
 * writing them into the batch buffer CHUNK_QUADS at a time. An owned ImageRenderSort covers
 * drawing in submission order, and FontManager::s_batchMode chooses between the two. A queued quad
 * is either a 96-byte copy held in the bucket's copies store, or a glyph with a pen and an index
 * into m_looks that is expanded only when written. Device loss, reset and teardown calls are
 * passed on to both batchers.
 */
#include "text2d/ImageRenderUnsort.h"

#include "text2d/FontManager.h"

#include <morvane/FX.h>
#include <morvane/IRenderSystem.h>
#include <morvane/IVertexBuffer.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <utility>

namespace qel {

namespace {
// Reserves ahead through grownCapacity(), so the vectors grow by the same rule as the stores.
template <class T>
void appendGrowing(std::vector<T>& list, std::size_t extra) {
    const std::size_t needed = list.size() + extra;
    if (needed > list.capacity()) list.reserve(ImageRenderUnsort::grownCapacity(list.capacity(), needed));
}
}  // namespace

// Grows by half, at least one, until needed fits, then rounds up to a multiple of four: old 10
// with needed 11 gives 15, then 16; old 0 with needed 5 gives 8.
std::size_t ImageRenderUnsort::grownCapacity(std::size_t old, std::size_t needed) {
    std::size_t capacity = old;
    if (capacity == 0) {
        capacity = needed;
    } else {
        while (capacity < needed) capacity += capacity / 2 ? capacity / 2 : 1;
    }
    return (capacity + 3) & ~static_cast<std::size_t>(3);
}

// The submission-order batcher and this one each get a buffer of their own.
ImageRenderUnsort::ImageRenderUnsort() {
    m_sort.createBatchBuffer();
    createBatchBuffer();
}

void ImageRenderUnsort::queueQuad(const void* vertices, ITexture* texture) {
    // Mode 0 draws in submission order and mode 1 by texture; any other mode drops the quad.
    switch (FontManager::s_batchMode) {
    case 0: m_sort.addQuad(vertices, texture); break;
    case 1: addQuad(vertices, texture); break;
    default: break;
    }
}

void ImageRenderUnsort::drawQueued() {
    switch (FontManager::s_batchMode) {
    case 0: m_sort.flush(); break;
    case 1: flush(); break;
    default: break;
    }
}

template <class T>
bool ImageRenderUnsort::Store<T>::makeRoom(std::size_t extra) {
    if (capacity - count >= extra) return true;
    // Far beyond any frame's text; the limit keeps the sizes below from
    // wrapping and every copy's place within a QueuedGlyph index.
    const std::size_t most = std::size_t(NO_LOOK) < SIZE_MAX / (2 * sizeof(T)) ? NO_LOOK : SIZE_MAX / (2 * sizeof(T));
    // Written so that count + extra is never formed when it could pass most.
    if (count > most || extra > most - count) return false;
    std::size_t grown = grownCapacity(capacity, count + extra);
    // Clamping still leaves room, because count + extra does not exceed most.
    if (grown > most) grown = most;
    std::unique_ptr<T[]> room(new T[grown]);
    if (count) std::memcpy(room.get(), items.get(), count * sizeof(T));
    items = std::move(room);
    capacity = grown;
    return true;
}

void ImageRenderUnsort::addQuad(const void* vertices, ITexture* texture) {
    if (!vertices) return;
    // A copied quad needs one queue entry and four vertices of copy room.
    Bucket* bucket = bucketRoom(texture, true);
    if (!bucket) return;
    std::memcpy(bucket->copies.next(), vertices, QUAD_BYTES);
    countCopies(1);
}

std::uint32_t ImageRenderUnsort::addLook(const GlyphQuad& look) {
    // NO_LOOK marks failure; a returned index stays valid only until emptyBuckets() clears the
    // list.
    if (m_looks.size() >= NO_LOOK) return NO_LOOK;
    appendGrowing(m_looks, 1);
    m_looks.push_back(look);
    return static_cast<std::uint32_t>(m_looks.size() - 1);
}

ImageRenderUnsort::Bucket* ImageRenderUnsort::bucketRoom(ITexture* texture, bool copied) {
    // Quads that no draw could take are not kept (device lost, or no buffer).
    if (!texture || !m_pVB || !FX::m_pIBFont) return nullptr;
    Bucket* bucket = nullptr;
    // The last bucket used is tried first, then any bucket of this texture, then a freed one, and
    // only then a new one.
    if (m_lastBucket < m_buckets.size() && m_buckets[m_lastBucket].texture == texture)
        bucket = &m_buckets[m_lastBucket];
    for (std::size_t i = 0; !bucket && i < m_buckets.size(); ++i) {
        if (m_buckets[i].texture == texture) bucket = &m_buckets[i];
    }
    if (!bucket) {
        for (Bucket& b : m_buckets) {
            if (!b.texture) {
                bucket = &b;
                break;
            }
        }
    }
    if (!bucket) {
        // The bucket is found after the append, and m_lastBucket is an index, so growing the
        // vector invalidates nothing that is kept.
        appendGrowing(m_buckets, 1);
        m_buckets.emplace_back();
        bucket = &m_buckets.back();
    }
    // On failure a reused free bucket keeps its null texture, so nothing is queued under it.
    if (!bucket->quads.makeRoom(1) || (copied && !bucket->copies.makeRoom(4))) return nullptr;
    bucket->texture = texture;
    m_lastBucket = static_cast<std::size_t>(bucket - m_buckets.data());
    return bucket;
}

unsigned ImageRenderUnsort::roomOf(const Bucket& b, bool copied) {
    std::size_t room = b.quads.capacity - b.quads.count;
    // The lesser of free entries and free copy vertices over four: 10 free entries with 30 free
    // vertices give 7.
    if (copied && (b.copies.capacity - b.copies.count) / 4 < room) room = (b.copies.capacity - b.copies.count) / 4;
    return room < UINT_MAX ? static_cast<unsigned>(room) : UINT_MAX;
}

void ImageRenderUnsort::countCopies(unsigned quads) {
    // Counts quads the caller has already written into the copies of the bucket that bucketRoom()
    // last returned; each entry finds its copy by quad number.
    Bucket& b = m_buckets[m_lastBucket];
    for (unsigned i = 0; i < quads; ++i) {
        b.quads.items[b.quads.count++] = QueuedGlyph{nullptr, 0, static_cast<std::uint32_t>(b.copies.count / 4)};
        b.copies.count += 4;
    }
}

namespace {

// The quads of a bucket in queue order, each glyph's written by one path.
template <GlyphQuad::Writer Write>
__attribute__((always_inline)) inline void writeQuadsBy(const QueuedGlyph* q, const QueuedGlyph* const end,
                                                        const PosColorTex0* copies, const GlyphQuad* looks,
                                                        PosColorTex0* to) {
    while (q != end) {
        // A null glyph marks a copied quad, whose index is its quad number in copies.
        if (!q->glyph) {
            std::memcpy(to, copies + 4 * std::size_t(q->index), ImageRenderUnsort::QUAD_BYTES);
            ++q;
            to += 4;
            continue;
        }
        // A line's glyphs follow one another: its look is held in registers
        // while they are written.
        const std::uint32_t lookIndex = q->index;
        const GlyphQuad look = looks[lookIndex];
        do {
            (look.*Write)(to, q->pen, *q->glyph);
            ++q;
            to += 4;
        } while (q != end && q->index == lookIndex && q->glyph);
    }
}

#if MORVANE_GLYPH_QUAD_AVX2
// Kept as a function of its own so that MORVANE_GLYPH_QUAD_AVX2_CODE applies to it, with
// writeQuadsBy forced inline inside it.
MORVANE_GLYPH_QUAD_AVX2_CODE void writeQuadsAvx2(const QueuedGlyph* q, const QueuedGlyph* end,
                                                 const PosColorTex0* copies, const GlyphQuad* looks,
                                                 PosColorTex0* to) {
    writeQuadsBy<&GlyphQuad::writeAvx2>(q, end, copies, looks, to);
}
#endif

}  // namespace

void ImageRenderUnsort::writeQuads(const Bucket& b, std::size_t first, unsigned count, PosColorTex0* to) const {
    const QueuedGlyph* q = b.quads.items.get() + first;
    const QueuedGlyph* const end = q + count;
    const PosColorTex0* copies = b.copies.items.get();
    // The path is asked on every call; a path whose code is not built falls through to the plain
    // writer.
    switch (GlyphQuad::path()) {
#if MORVANE_GLYPH_QUAD_AVX2
    case GlyphQuad::Path::Avx2: writeQuadsAvx2(q, end, copies, m_looks.data(), to); return;
#endif
#if MORVANE_GLYPH_QUAD_SSE
    case GlyphQuad::Path::Sse: writeQuadsBy<&GlyphQuad::writeSse>(q, end, copies, m_looks.data(), to); return;
#endif
    default: writeQuadsBy<&GlyphQuad::writePlain>(q, end, copies, m_looks.data(), to); return;
    }
}

void ImageRenderUnsort::emptyBuckets() {
    // Buckets keep their room, so a warm font queues without allocating.
    for (Bucket& b : m_buckets) {
        b.texture = nullptr;
        b.quads.count = 0;
        b.copies.count = 0;
    }
    m_looks.clear();
}

void ImageRenderUnsort::flush() {
    if (m_buckets.empty()) return;
    IRenderSystem* rs = renderSystem();
    // With nothing to draw with, the queue is thrown away instead of kept for later.
    if (!rs || !m_pVB || !FX::m_pIBFont) {
        emptyBuckets();
        return;
    }
    const bool singleStream = singleStreamGeometry();
    rs->setVertexFormat(5);
    rs->setRenderPath(2);
    if (!singleStream) {
        rs->setIndexBuffer(FX::m_pIBFont);
        rs->setStreamSource(0, m_pVB, 0, sizeof(PosColorTex0));
    }
    // chunk runs on through the buffer across buckets and wraps at FX::VB_IMAGE_NUM. With 512
    // quads, a bucket of 600 draws 256 at 0, then 256 at 256, then 88 at 0.
    unsigned chunk = 0;
    for (Bucket& b : m_buckets) {
        if (!b.texture || b.quads.count == 0) continue;
        rs->setTexture(0, b.texture);
        std::size_t next = 0;
        std::size_t remaining = b.quads.count;
        while (remaining > 0) {
            if (chunk >= FX::VB_IMAGE_NUM) chunk = 0;
            void* p = m_pVB->lock(chunk * QUAD_BYTES, CHUNK_QUADS * QUAD_BYTES, chunk == 0 ? 1 : 3);
            const unsigned n = remaining < CHUNK_QUADS ? static_cast<unsigned>(remaining) : CHUNK_QUADS;
            // A failed lock drops the rest of this bucket; the next bucket tries again at the same
            // chunk.
            if (!p) break;
            writeQuads(b, next, n, static_cast<PosColorTex0*>(p));
            m_pVB->unlock();
            drawQuads(rs, chunk, n, singleStream);
            next += n;
            remaining -= n;
            chunk += CHUNK_QUADS;
        }
        rs->setTexture(0, nullptr);
    }
    emptyBuckets();
    if (!singleStream) {
        rs->setStreamSource(0, nullptr, 0, 0);
        rs->setIndexBuffer(nullptr);
    }
    rs->setVertexFormat(0);
    rs->setRenderPath(0);
}

// Queued buckets stay; a flush before the reset finds m_pVB null and empties them.
void ImageRenderUnsort::releaseBuffers() {
    // An open submission-order run cannot survive the buffer it writes into.
    m_sort.abandonRun();
    m_sort.releaseBatchBuffer();
    releaseBatchBuffer();
}

void ImageRenderUnsort::giveBackBuffers() {
    m_sort.abandonRun();
    m_sort.giveBackBatchBuffer();
    giveBackBatchBuffer();
    emptyBuckets();
}

// Nothing is called on either buffer or run; only pointers and counts are cleared.
void ImageRenderUnsort::forgetBuffers() {
    m_sort.forgetRun();
    m_sort.forgetBatchBuffer();
    forgetBatchBuffer();
    emptyBuckets();
}

// Drops the queued quads of the texture; an open submission-order run of it is dropped without a
// draw.
void ImageRenderUnsort::dropQuadsOf(const ITexture* texture) {
    if (!texture) return;
    for (Bucket& b : m_buckets) {
        if (b.texture != texture) continue;
        b.texture = nullptr;
        b.quads.count = 0;
        b.copies.count = 0;
    }
    // An open run holds quads of its one texture only.
    if (m_sort.getTexture() == texture) m_sort.abandonRun();
}

// Both buffers come back after a device reset, and a parked buffer is revived instead of replaced.
void ImageRenderUnsort::restoreBuffers() {
    m_sort.createBatchBuffer();
    createBatchBuffer();
}

}  // namespace qel
