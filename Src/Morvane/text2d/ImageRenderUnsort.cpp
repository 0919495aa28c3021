#include "text2d/ImageRenderUnsort.h"

#include "text2d/FontManager.h"

#include <morvane/FX.h>
#include <morvane/IRenderSystem.h>
#include <morvane/IVertexBuffer.h>

#include <cstring>
#include <utility>

namespace qel {

namespace {
template <class T>
void appendGrowing(std::vector<T>& list, std::size_t extra) {
    const std::size_t needed = list.size() + extra;
    if (needed > list.capacity()) list.reserve(ImageRenderUnsort::grownCapacity(list.capacity(), needed));
}
}  // namespace

std::size_t ImageRenderUnsort::grownCapacity(std::size_t old, std::size_t needed) {
    std::size_t capacity = old;
    if (capacity == 0) {
        capacity = needed;
    } else {
        while (capacity < needed) capacity += capacity / 2 ? capacity / 2 : 1;
    }
    return (capacity + 3) & ~static_cast<std::size_t>(3);
}

ImageRenderUnsort::ImageRenderUnsort() {
    m_sort.createBatchBuffer();
    createBatchBuffer();
}

void ImageRenderUnsort::queueQuad(const void* vertices, ITexture* texture) {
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

void ImageRenderUnsort::addQuad(const void* vertices, ITexture* texture) {
    if (!vertices) return;
    Bucket* bucket = bucketRoom(texture);
    if (!bucket) return;
    std::memcpy(bucket->vertices.get() + bucket->count, vertices, QUAD_BYTES);
    bucket->count += 4;
}

ImageRenderUnsort::Bucket* ImageRenderUnsort::bucketRoom(ITexture* texture) {
    // Quads that no draw could take are not kept (device lost, or no buffer).
    if (!texture || !m_pVB || !FX::m_pIBFont) return nullptr;
    Bucket* bucket = nullptr;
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
        appendGrowing(m_buckets, 1);
        m_buckets.emplace_back();
        bucket = &m_buckets.back();
    }
    bucket->texture = texture;
    m_lastBucket = static_cast<std::size_t>(bucket - m_buckets.data());
    if (bucket->capacity - bucket->count < 4) {
        const std::size_t capacity = grownCapacity(bucket->capacity, bucket->count + 4);
        std::unique_ptr<PosColorTex0[]> room(new PosColorTex0[capacity]);
        if (bucket->count) std::memcpy(room.get(), bucket->vertices.get(), bucket->count * sizeof(PosColorTex0));
        bucket->vertices = std::move(room);
        bucket->capacity = capacity;
    }
    return bucket;
}

void ImageRenderUnsort::emptyBuckets() {
    // Buckets keep their room, so a warm font queues without allocating.
    for (Bucket& b : m_buckets) {
        b.texture = nullptr;
        b.count = 0;
    }
}

void ImageRenderUnsort::flush() {
    if (m_buckets.empty()) return;
    IRenderSystem* rs = renderSystem();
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
    unsigned chunk = 0;
    for (Bucket& b : m_buckets) {
        if (!b.texture || b.count == 0) continue;
        rs->setTexture(0, b.texture);
        const PosColorTex0* next = b.vertices.get();
        std::size_t remaining = b.count / 4;
        while (remaining > 0) {
            if (chunk >= FX::VB_IMAGE_NUM) chunk = 0;
            void* p = m_pVB->lock(chunk * QUAD_BYTES, CHUNK_QUADS * QUAD_BYTES, chunk == 0 ? 1 : 3);
            const unsigned n = remaining < CHUNK_QUADS ? static_cast<unsigned>(remaining) : CHUNK_QUADS;
            if (!p) break;
            std::memcpy(p, next, n * QUAD_BYTES);
            m_pVB->unlock();
            drawQuads(rs, chunk, n, singleStream);
            next += n * 4;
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

void ImageRenderUnsort::releaseBuffers() {
    // An open submission-order run cannot survive the buffer it writes into.
    m_sort.abandonRun();
    m_sort.releaseBatchBuffer();
    releaseBatchBuffer();
}

void ImageRenderUnsort::forgetBuffers() {
    m_sort.forgetRun();
    m_sort.forgetBatchBuffer();
    forgetBatchBuffer();
    emptyBuckets();
}

void ImageRenderUnsort::dropQuadsOf(const ITexture* texture) {
    if (!texture) return;
    for (Bucket& b : m_buckets) {
        if (b.texture != texture) continue;
        b.texture = nullptr;
        b.count = 0;
    }
    // An open run holds quads of its one texture only.
    if (m_sort.getTexture() == texture) m_sort.abandonRun();
}

void ImageRenderUnsort::restoreBuffers() {
    m_sort.createBatchBuffer();
    createBatchBuffer();
}

}  // namespace qel
