#include "image/ImageResampler.h"

#include <morvane/Color4.h>
#include <morvane/PixelUtil.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace qel {

namespace {

using u8 = std::uint8_t;
using u32 = std::uint32_t;
using u64 = std::uint64_t;

// One axis of a walk: where sampling starts and how far it moves per
// destination pixel. Extents beyond 16 bits wrap the 16.48 step; the callers
// clamp indices so such extents stay inside the source.
struct Axis {
    u64 step;
    u64 start;
    Axis(u32 srcExtent, u32 dstExtent)
        : step(dstExtent ? (u64(srcExtent) << 48) / dstExtent : 0), start((step >> 1) - 1)
    {
    }
};

inline u32 clampIndex(u64 index, u32 extent) { return index < extent ? u32(index) : extent - 1; }

// Nothing can be sampled from an empty source or written to an empty target.
inline bool hasWork(const PixelBox& src, const PixelBox& dst)
{
    return src.getWidth() && src.getHeight() && src.getDepth() && dst.getWidth() && dst.getHeight() &&
           dst.getDepth();
}

inline const u8* pixelAt(const PixelBox& box, std::size_t elem, u32 x, u32 y, u32 z)
{
    return static_cast<const u8*>(box.data) +
           (std::size_t(z) * box.sliceStride + std::size_t(y) * box.rowStride + x) * elem;
}

template <unsigned E>
void nearestT(const PixelBox& src, const PixelBox& dst)
{
    const u32 sw = src.getWidth(), sh = src.getHeight(), sd = src.getDepth();
    const u32 dw = dst.getWidth(), dh = dst.getHeight(), dd = dst.getDepth();
    const Axis ax(sw, dw), ay(sh, dh), az(sd, dd);
    u64 pz = az.start;
    for (u32 z = 0; z < dd; ++z, pz += az.step) {
        const u32 sz = clampIndex(pz >> 48, sd);
        u64 py = ay.start;
        for (u32 y = 0; y < dh; ++y, py += ay.step) {
            const u32 sy = clampIndex(py >> 48, sh);
            const u8* srcRow = pixelAt(src, E, 0, sy, sz);
            u8* out = static_cast<u8*>(dst.data) + (std::size_t(z) * dst.sliceStride + std::size_t(y) * dst.rowStride) * E;
            u64 px = ax.start;
            for (u32 x = 0; x < dw; ++x, px += ax.step, out += E)
                std::memcpy(out, srcRow + std::size_t(clampIndex(px >> 48, sw)) * E, E);
        }
    }
}

// The two samples and the 12-bit weight of the byte resampler on one axis.
struct ByteSample {
    u32 first, second, weight;
};

inline ByteSample byteSample(u64 position, u32 extent)
{
    u64 t = position >> 36;
    t = t > 0x800 ? t - 0x800 : 0;
    const u32 first = clampIndex(t >> 12, extent);
    return {first, std::min(first + 1, extent - 1), u32(t & 0xFFF)};
}

template <unsigned C>
void linearByteT(const PixelBox& src, const PixelBox& dst)
{
    const u32 sw = src.getWidth(), sh = src.getHeight();
    const u32 dw = dst.getWidth(), dh = dst.getHeight();
    const Axis ax(sw, dw), ay(sh, dh);

    // Every row samples the same columns: work them out once.
    std::vector<ByteSample> columns(dw);
    u64 px = ax.start;
    for (u32 x = 0; x < dw; ++x, px += ax.step) {
        const ByteSample sx = byteSample(px, sw);
        columns[x] = {sx.first * C, sx.second * C, sx.weight};
    }

    u64 py = ay.start;
    for (u32 y = 0; y < dh; ++y, py += ay.step) {
        const ByteSample sy = byteSample(py, sh);
        const u8* row1 = pixelAt(src, C, 0, sy.first, 0);
        const u8* row2 = pixelAt(src, C, 0, sy.second, 0);
        u8* out = static_cast<u8*>(dst.data) + std::size_t(y) * dst.rowStride * C;
        const u32 fy = sy.weight;
        for (u32 x = 0; x < dw; ++x, out += C) {
            const ByteSample& sx = columns[x];
            const u32 fx = sx.weight;
            const u32 fxy = fx * fy;
            const u32 w11 = 0x1000000u - (fx << 12) - (fy << 12) + fxy;
            const u32 w21 = (fx << 12) - fxy;
            const u32 w12 = (fy << 12) - fxy;
            const u8* p11 = row1 + sx.first;
            const u8* p21 = row1 + sx.second;
            const u8* p12 = row2 + sx.first;
            const u8* p22 = row2 + sx.second;
            for (unsigned c = 0; c < C; ++c) {
                const u32 s = p11[c] * w11 + p21[c] * w21 + p12[c] * w12 + p22[c] * fxy;
                out[c] = u8((s + 0x800000u) >> 24);
            }
        }
    }
}

// Samples and float weight of the float and general resamplers on one axis.
struct FloatSample {
    u32 first, second;
    float weight;
};

inline FloatSample floatSample(u64 position, u32 extent)
{
    u64 t = position >> 32;
    t = t > 0x8000 ? t - 0x8000 : 0;
    const u32 first = clampIndex(t >> 16, extent);
    return {first, std::min(first + 1, extent - 1), float(t & 0xFFFF) / 65536.0f};
}

// Calls blend(p[8], w[8]) for every destination pixel with the eight source
// neighbours and their trilinear weights, then store(out).
template <class Blend>
void walkTrilinear(const PixelBox& src, const PixelBox& dst, std::size_t srcElem, std::size_t dstElem, Blend blend)
{
    const u32 sw = src.getWidth(), sh = src.getHeight(), sd = src.getDepth();
    const u32 dw = dst.getWidth(), dh = dst.getHeight(), dd = dst.getDepth();
    const Axis ax(sw, dw), ay(sh, dh), az(sd, dd);
    u64 pz = az.start;
    for (u32 z = 0; z < dd; ++z, pz += az.step) {
        const FloatSample sz = floatSample(pz, sd);
        u64 py = ay.start;
        for (u32 y = 0; y < dh; ++y, py += ay.step) {
            const FloatSample sy = floatSample(py, sh);
            u8* out = static_cast<u8*>(dst.data) +
                      (std::size_t(z) * dst.sliceStride + std::size_t(y) * dst.rowStride) * dstElem;
            u64 px = ax.start;
            for (u32 x = 0; x < dw; ++x, px += ax.step, out += dstElem) {
                const FloatSample sx = floatSample(px, sw);
                const float fx = sx.weight, fy = sy.weight, fz = sz.weight;
                const u8* p[8] = {
                    pixelAt(src, srcElem, sx.first, sy.first, sz.first),
                    pixelAt(src, srcElem, sx.second, sy.first, sz.first),
                    pixelAt(src, srcElem, sx.first, sy.second, sz.first),
                    pixelAt(src, srcElem, sx.second, sy.second, sz.first),
                    pixelAt(src, srcElem, sx.first, sy.first, sz.second),
                    pixelAt(src, srcElem, sx.second, sy.first, sz.second),
                    pixelAt(src, srcElem, sx.first, sy.second, sz.second),
                    pixelAt(src, srcElem, sx.second, sy.second, sz.second),
                };
                const float w[8] = {
                    (1 - fx) * (1 - fy) * (1 - fz), fx * (1 - fy) * (1 - fz), (1 - fx) * fy * (1 - fz),
                    fx * fy * (1 - fz),             (1 - fx) * (1 - fy) * fz, fx * (1 - fy) * fz,
                    (1 - fx) * fy * fz,             fx * fy * fz,
                };
                blend(p, w, out);
            }
        }
    }
}

}  // namespace

void ImageResampler::nearest(const PixelBox& src, const PixelBox& dst)
{
    if (!hasWork(src, dst)) return;
    switch (PixelUtil::getNumElemBytes(src.format)) {
    case 1: nearestT<1>(src, dst); break;
    case 2: nearestT<2>(src, dst); break;
    case 3: nearestT<3>(src, dst); break;
    case 4: nearestT<4>(src, dst); break;
    case 6: nearestT<6>(src, dst); break;
    case 8: nearestT<8>(src, dst); break;
    case 12: nearestT<12>(src, dst); break;
    case 16: nearestT<16>(src, dst); break;
    default: break;
    }
}

void ImageResampler::linearByte(const PixelBox& src, const PixelBox& dst)
{
    if (src.getDepth() > 1 || dst.getDepth() > 1) {
        linearGeneral(src, dst);
        return;
    }
    if (!hasWork(src, dst)) return;
    switch (PixelUtil::getNumElemBytes(src.format)) {
    case 1: linearByteT<1>(src, dst); break;
    case 2: linearByteT<2>(src, dst); break;
    case 3: linearByteT<3>(src, dst); break;
    case 4: linearByteT<4>(src, dst); break;
    default: break;
    }
}

void ImageResampler::linearFloat(const PixelBox& src, const PixelBox& dst)
{
    if (!hasWork(src, dst)) return;
    const std::size_t srcChannels = PixelUtil::getNumElemBytes(src.format) / 4;
    const std::size_t dstChannels = PixelUtil::getNumElemBytes(dst.format) / 4;
    const bool colourOnly = srcChannels == 3 || dstChannels == 3;
    walkTrilinear(src, dst, srcChannels * 4, dstChannels * 4, [&](const u8* const* p, const float* w, u8* out) {
        float accum[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        const std::size_t blended = colourOnly ? 3 : 4;
        for (std::size_t c = 0; c < blended; ++c) {
            float sum = 0.0f;
            for (int i = 0; i < 8; ++i) {
                float v;
                std::memcpy(&v, p[i] + c * 4, 4);
                sum += v * w[i];
            }
            accum[c] = sum;
        }
        std::memcpy(out, accum, dstChannels * 4);
    });
}

void ImageResampler::linearGeneral(const PixelBox& src, const PixelBox& dst)
{
    if (!hasWork(src, dst)) return;
    const std::size_t srcElem = PixelUtil::getNumElemBytes(src.format);
    const std::size_t dstElem = PixelUtil::getNumElemBytes(dst.format);
    walkTrilinear(src, dst, srcElem, dstElem, [&](const u8* const* p, const float* w, u8* out) {
        Color4 accum(0.0f, 0.0f, 0.0f, 0.0f);
        for (int i = 0; i < 8; ++i) {
            Color4 c;
            PixelUtil::unpackColor(&c, src.format, p[i]);
            accum += c * w[i];
        }
        PixelUtil::packColor(accum, dst.format, out);
    });
}

}  // namespace qel
