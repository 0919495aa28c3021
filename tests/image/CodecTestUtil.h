#pragma once
// Shared by the codec tests: the decoded-picture record, decoding bytes with
// a codec, trace-line checks, the texture-compression switch, and a plain
// reference decoder for DXT blocks written straight from the format's rules
// (floats and all) to hold the fast decoders against.
#include "support/LittleEndianWriter.h"
#include "support/TraceCapture.h"

#include <gtest/gtest.h>
#include <morvane/CodecImageData.h>
#include <morvane/Image.h>
#include <morvane/ImageCodec.h>
#include <stolvar/MemoryStream.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace codectest {

using testsupport::Bytes;

// A codec's record after a decode, which frees the pixels the codec
// allocated; pixels holds a copy of them for comparisons.
struct DecodedImage : qel::CodecImageData {
    bool ok = false;
    Bytes pixels;

    DecodedImage() = default;
    DecodedImage(DecodedImage&& other) noexcept
        : qel::CodecImageData(other), ok(other.ok), pixels(std::move(other.pixels)) {
        other.data = nullptr;
    }
    DecodedImage(const DecodedImage&) = delete;
    DecodedImage& operator=(const DecodedImage&) = delete;
    ~DecodedImage() { delete[] data; }

    std::uint32_t u32At(std::size_t index) const {
        std::uint32_t v;
        std::memcpy(&v, data + 4 * index, 4);
        return v;
    }
    std::uint16_t u16At(std::size_t index) const {
        std::uint16_t v;
        std::memcpy(&v, data + 2 * index, 2);
        return v;
    }
};

inline qel::ImageCodec* codec(const char* extension) {
    registerImageCodec();
    return qel::ImageCodec::getCodec(extension);
}

// Runs one decode into out (whose fields stand as the test preset them) and
// checks that a failed decode hands back no pixels.
inline bool decodeInto(qel::ImageCodec& codec, stolvar::Stream& stream, DecodedImage& out,
                       const void* palette = nullptr, std::uintptr_t paletteBytes = 0) {
    std::uint8_t* const before = out.data;
    out.ok = codec.decode(&stream, &out, palette, reinterpret_cast<const void*>(paletteBytes));
    if (out.data != before) {
        EXPECT_TRUE(out.ok) << "a failed decode left data in the record";
        out.pixels.assign(out.data, out.data + out.size);
    }
    return out.ok;
}

inline bool decodeBytes(qel::ImageCodec& codec, const Bytes& file, DecodedImage& out, const void* palette = nullptr,
                        std::uintptr_t paletteBytes = 0) {
    stolvar::MemoryStream stream(static_cast<const void*>(file.data()), static_cast<std::uint32_t>(file.size()));
    return decodeInto(codec, stream, out, palette, paletteBytes);
}

// Decodes file with the registered codec of extension, from offset start on
// (the stream positioned there first), into a record preset as given.
inline DecodedImage decode(const char* extension, const Bytes& file, std::uint32_t start = 0,
                           const qel::CodecImageData& preset = qel::CodecImageData()) {
    DecodedImage d;
    static_cast<qel::CodecImageData&>(d) = preset;
    stolvar::MemoryStream stream(static_cast<const void*>(file.data()), static_cast<std::uint32_t>(file.size()));
    if (start) stream.seek(static_cast<long>(start), stolvar::SEEK_ORIGIN_BEGIN);
    qel::ImageCodec* c = codec(extension);
    if (!c) {
        ADD_FAILURE() << "no codec for " << extension;
        return d;
    }
    decodeInto(*c, stream, d);
    return d;
}

inline bool dimensionOf(qel::ImageCodec& codec, const Bytes& file, std::uint32_t& w, std::uint32_t& h,
                        std::uint32_t& d) {
    stolvar::MemoryStream stream(static_cast<const void*>(file.data()), static_cast<std::uint32_t>(file.size()));
    return codec.getDimension(&stream, w, h, d);
}

struct Size {
    bool ok = false;
    std::uint32_t width = 0xDEAD, height = 0xDEAD, depth = 0xDEAD;
};

inline Size dimensions(const char* extension, const Bytes& file) {
    Size s;
    qel::ImageCodec* c = codec(extension);
    if (c) s.ok = dimensionOf(*c, file, s.width, s.height, s.depth);
    return s;
}

inline Bytes prefix(const Bytes& b, std::size_t n) { return Bytes(b.begin(), b.begin() + n); }

// The one ERROR line a call wrote, as (text, source, line).
inline ::testing::AssertionResult wroteError(const testsupport::TraceCapture& trace, const std::string& text,
                                             const std::string& file, int line) {
    for (const stolvar::TraceLine& l : trace.lines()) {
        if (l.level == 8 && l.text.find("ERROR: " + text + "\n") != std::string::npos && l.file == file &&
            l.line == line)
            return ::testing::AssertionSuccess();
    }
    ::testing::AssertionResult failure = ::testing::AssertionFailure();
    failure << "no ERROR \"" << text << "\" from " << file << ":" << line << "; got:";
    for (const stolvar::TraceLine& l : trace.lines()) failure << "\n  " << l.file << ":" << l.line << " " << l.text;
    return failure;
}

// Turns texture compression off for one test.
class Decompressing {
public:
    Decompressing() : m_was(qel::Image::isTextureCompressionValid()) { qel::Image::setTextureCompressionValid(false); }
    ~Decompressing() { qel::Image::setTextureCompressionValid(m_was); }

private:
    bool m_was;
};

// ---- reference DXT decoding, one pixel at a time ----

inline std::uint32_t le16(const std::uint8_t* p) { return p[0] | p[1] << 8; }
inline std::uint64_t leN(const std::uint8_t* p, int n) {
    std::uint64_t v = 0;
    for (int i = 0; i < n; ++i) v |= std::uint64_t(p[i]) << (8 * i);
    return v;
}

struct Rgba {
    int r, g, b, a;
};

inline Rgba refColour(const std::uint8_t* block, int x, int y, bool dxt1Alpha) {
    const std::uint32_t c[2] = {le16(block), le16(block + 2)};
    int r[4], g[4], b[4];
    for (int i = 0; i < 2; ++i) {
        r[i] = (c[i] >> 11) << 3;
        g[i] = ((c[i] >> 5) & 63) << 2;
        b[i] = (c[i] & 31) << 3;
    }
    int a3 = 255;
    if (c[0] > c[1]) {
        r[2] = (2 * r[0] + r[1]) / 3, g[2] = (2 * g[0] + g[1]) / 3, b[2] = (2 * b[0] + b[1]) / 3;
        r[3] = (r[0] + 2 * r[1]) / 3, g[3] = (g[0] + 2 * g[1]) / 3, b[3] = (b[0] + 2 * b[1]) / 3;
    } else {
        r[2] = (r[0] + r[1]) >> 1, g[2] = (g[0] + g[1]) >> 1, b[2] = (b[0] + b[1]) >> 1;
        r[3] = g[3] = b[3] = 0;
        if (dxt1Alpha) a3 = 0;
    }
    const int index = (leN(block + 4, 4) >> (2 * (4 * y + x))) & 3;
    return {r[index], g[index], b[index], index == 3 ? a3 : 255};
}

// The DXT5 alpha exactly as the format's rule states it, in single precision.
inline int refDxt5Alpha(int a0, int a1, int i) {
    if (i == 0) return a0;
    if (i == 1) return a1;
    const std::uint32_t kBits = 0x3B808083;
    float k;
    std::memcpy(&k, &kBits, 4);
    volatile float f0 = float(a0) * k, f1 = float(a1) * k;
    volatile float v;
    if (a0 > a1) {
        v = (float(8 - i) * f0 + float(i - 1) * f1) / 7.0f;
    } else {
        if (i == 6) return 0;
        if (i == 7) return 255;
        v = (float(6 - i) * f0 + float(i - 1) * f1) / 5.0f;
    }
    volatile float scaled = v * 255.0f;
    return static_cast<int>(scaled);
}

enum class Dxt { Dxt1, Dxt1Alpha, Dxt3, Dxt5 };

inline unsigned blockBytes(Dxt kind) { return kind == Dxt::Dxt1 || kind == Dxt::Dxt1Alpha ? 8 : 16; }

// Pixel (x, y) of one block as the u32 A << 24 | B << 16 | G << 8 | R.
inline std::uint32_t refPixel(Dxt kind, const std::uint8_t* block, int x, int y) {
    if (kind == Dxt::Dxt1 || kind == Dxt::Dxt1Alpha) {
        Rgba p = refColour(block, x, y, kind == Dxt::Dxt1Alpha);
        return std::uint32_t(p.a) << 24 | p.b << 16 | p.g << 8 | p.r;
    }
    Rgba p = refColour(block + 8, x, y, false);
    int a;
    if (kind == Dxt::Dxt3) {
        a = int((leN(block, 8) >> (4 * (4 * y + x))) & 15) * 255 / 15;
    } else {
        a = refDxt5Alpha(block[0], block[1], int((leN(block + 2, 6) >> (3 * (4 * y + x))) & 7));
    }
    return std::uint32_t(a) << 24 | p.b << 16 | p.g << 8 | p.r;
}

// A whole level: ((w + 3) / 4) x ((h + 3) / 4) blocks, inside pixels only.
inline std::vector<std::uint32_t> refLevel(Dxt kind, const std::uint8_t* blocks, unsigned w, unsigned h) {
    std::vector<std::uint32_t> out(std::size_t(w) * h);
    const unsigned across = (w + 3) / 4;
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x)
            out[y * w + x] = refPixel(kind, blocks + (std::size_t(y / 4) * across + x / 4) * blockBytes(kind), x % 4, y % 4);
    return out;
}

inline Bytes randomBytes(std::mt19937& rng, std::size_t n) {
    Bytes b(n);
    for (auto& v : b) v = static_cast<std::uint8_t>(rng());
    return b;
}

inline std::uint64_t levelBlockBytes(Dxt kind, unsigned w, unsigned h) {
    return std::uint64_t((w + 3) / 4) * ((h + 3) / 4) * blockBytes(kind);
}

}  // namespace codectest
