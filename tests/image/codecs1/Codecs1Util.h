#pragma once
// Running the JPEG, PNG, TGA and BMP codecs on bytes made by the tests.
#include <morvane/CodecImageData.h>
#include <morvane/ImageCodec.h>
#include <stolvar/MemoryStream.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace codecs1 {

using Bytes = std::vector<std::uint8_t>;

inline qel::ImageCodec* codec(const char* extension) {
    registerImageCodec();
    return qel::ImageCodec::getCodec(extension);
}

// The record as the codec left it, with its pixels copied out and freed.
struct Decoded {
    bool ok = false;
    qel::CodecImageData record;
    Bytes pixels;
};

// Decodes file (from offset start on, the stream positioned there first).
inline Decoded decode(const char* extension, const Bytes& file, std::uint32_t start = 0,
                      qel::CodecImageData preset = qel::CodecImageData()) {
    Decoded d;
    d.record = preset;
    stolvar::MemoryStream stream(static_cast<const void*>(file.data()), static_cast<std::uint32_t>(file.size()));
    if (start) stream.seek(static_cast<long>(start), stolvar::SEEK_ORIGIN_BEGIN);
    qel::ImageCodec* c = codec(extension);
    if (!c) {
        ADD_FAILURE() << "no codec for " << extension;
        return d;
    }
    d.ok = c->decode(&stream, &d.record, nullptr, nullptr);
    if (d.record.data != preset.data) {
        EXPECT_TRUE(d.ok) << "a failed decode left data in the record";
        d.pixels.assign(d.record.data, d.record.data + d.record.size);
        delete[] d.record.data;
        d.record.data = nullptr;
    }
    return d;
}

struct Size {
    bool ok = false;
    std::uint32_t width = 0xDEAD, height = 0xDEAD, depth = 0xDEAD;
};

inline Size dimensions(const char* extension, const Bytes& file) {
    Size s;
    stolvar::MemoryStream stream(static_cast<const void*>(file.data()), static_cast<std::uint32_t>(file.size()));
    qel::ImageCodec* c = codec(extension);
    if (c) s.ok = c->getDimension(&stream, s.width, s.height, s.depth);
    return s;
}

inline Bytes prefix(const Bytes& b, std::size_t n) { return Bytes(b.begin(), b.begin() + n); }

}  // namespace codecs1
