#pragma once
// Helpers shared by the image tests: byte streams, PCX files made by our own
// encoder, and a scratch folder for file round trips.
#include <morvane/CodecImageData.h>
#include <morvane/ImageCodec.h>
#include <stolvar/FileSystem.h>
#include <stolvar/MemoryStream.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

namespace imagetest {

using Bytes = std::vector<std::uint8_t>;

// A read-only stream over bytes the test keeps alive.
inline stolvar::MemoryStream streamOf(const Bytes& bytes)
{
    return stolvar::MemoryStream(static_cast<const void*>(bytes.data()), static_cast<std::uint32_t>(bytes.size()));
}

inline void put16(Bytes& b, std::size_t at, std::uint32_t v)
{
    b[at] = static_cast<std::uint8_t>(v & 0xFF);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

// Run-length encodes values the way PCX writers do: runs of up to 63, and
// any value of 192 or more always as a run so it cannot pass for a count.
inline void appendRle(Bytes& out, const Bytes& values)
{
    for (std::size_t i = 0; i < values.size();) {
        std::size_t n = 1;
        while (i + n < values.size() && values[i + n] == values[i] && n < 63) ++n;
        if (n > 1 || values[i] >= 192) out.push_back(static_cast<std::uint8_t>(0xC0 | n));
        out.push_back(values[i]);
        i += n;
    }
}

struct PcxHeader {
    std::uint8_t manufacturer = 10;
    std::uint8_t encoding = 1;
    std::uint8_t bitsPerPixel = 8;
    std::uint32_t xmin = 0, ymin = 0, xmax = 0, ymax = 0;
    std::uint8_t planes = 1;
    std::uint32_t bytesPerLine = 0;  // 0: the width
    std::uint32_t paletteInfo = 1;
};

inline Bytes pcxHeader(const PcxHeader& h)
{
    Bytes b(128, 0);
    b[0] = h.manufacturer;
    b[1] = 5;
    b[2] = h.encoding;
    b[3] = h.bitsPerPixel;
    put16(b, 4, h.xmin);
    put16(b, 6, h.ymin);
    put16(b, 8, h.xmax);
    put16(b, 10, h.ymax);
    b[65] = h.planes;
    put16(b, 66, h.bytesPerLine ? h.bytesPerLine : h.xmax - h.xmin + 1);
    put16(b, 68, h.paletteInfo);
    return b;
}

// A palette whose entry i is (i, 255 - i, i ^ 0x5A).
inline Bytes testPalette()
{
    Bytes p;
    for (int i = 0; i < 256; ++i) {
        p.push_back(static_cast<std::uint8_t>(i));
        p.push_back(static_cast<std::uint8_t>(255 - i));
        p.push_back(static_cast<std::uint8_t>(i ^ 0x5A));
    }
    return p;
}

// A one-plane file: header, the encoded data as given, indicator and palette.
inline Bytes pcxPaletted(std::uint32_t width, std::uint32_t height, const Bytes& encoded,
                         std::uint8_t indicator = 12)
{
    PcxHeader h;
    h.xmax = width - 1;
    h.ymax = height - 1;
    Bytes file = pcxHeader(h);
    file.insert(file.end(), encoded.begin(), encoded.end());
    file.push_back(indicator);
    const Bytes palette = testPalette();
    file.insert(file.end(), palette.begin(), palette.end());
    return file;
}

// A three-plane file from R, G, B pixels, each plane of each row encoded alone.
inline Bytes pcxRgb(std::uint32_t width, std::uint32_t height, const Bytes& rgb, std::uint32_t bytesPerLine = 0)
{
    PcxHeader h;
    h.xmax = width - 1;
    h.ymax = height - 1;
    h.planes = 3;
    h.bytesPerLine = bytesPerLine;
    Bytes file = pcxHeader(h);
    const std::uint32_t line = bytesPerLine ? bytesPerLine : width;
    for (std::uint32_t y = 0; y < height; ++y) {
        for (int plane = 0; plane < 3; ++plane) {
            Bytes values(line, 0);
            for (std::uint32_t x = 0; x < width; ++x) values[x] = rgb[(y * width + x) * 3 + plane];
            appendRle(file, values);
        }
    }
    return file;
}

// A folder of its own under the system's temporary folder, removed afterwards.
class ScratchDir {
public:
    ScratchDir()
    {
        char pattern[] = "/tmp/morvane_image_XXXXXX";
        const char* made = mkdtemp(pattern);
        m_path = made ? made : "/tmp";
        stolvar::getFileSystem()->addRoot(m_path);
    }
    ~ScratchDir()
    {
        stolvar::getFileSystem()->removeRoot(m_path);
        const std::string command = "rm -rf '" + m_path + "'";
        if (m_path != "/tmp") (void)std::system(command.c_str());
    }
    std::string file(const std::string& name) const { return m_path + "/" + name; }

    static void write(const std::string& path, const Bytes& bytes)
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    static Bytes read(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

private:
    std::string m_path;
};

// A codec under an extension of the test's choosing. It decodes a 2 x 1
// PF_L8 picture from the first two stream bytes (or fails, as told) and
// writes the record's bytes when it is allowed to encode.
class FakeCodec : public qel::ImageCodec {
public:
    explicit FakeCodec(const char* extension, bool canEncode = false) : m_extension(extension), m_canEncode(canEncode)
    {
    }
    const char* getExtension() const override { return m_extension; }
    bool decode(stolvar::Stream* stream, qel::CodecImageData* record, const void* palette,
                const void* paletteBytes) override
    {
        ++decodes;
        lastPalette = palette;
        lastPaletteBytes = paletteBytes;
        if (failDecode) return false;
        std::uint8_t pixels[2];
        if (stream->read(pixels, 2) != 2) return false;
        record->width = 2;
        record->height = 1;
        record->depth = 1;
        record->size = 2;
        record->numMipmaps = 1;
        record->format = qel::PF_L8;
        record->ddsFormat = qel::PF_DXT3;
        record->data = new std::uint8_t[2]{pixels[0], pixels[1]};
        return true;
    }
    bool encode() override { return false; }
    bool encodeToFile(stolvar::Stream* stream, qel::CodecImageData* record) override
    {
        ++encodes;
        lastRecord = *record;
        if (!m_canEncode) return false;
        return stream->write(record->data, record->size) == record->size;
    }
    bool getDimension(stolvar::Stream*, std::uint32_t& width, std::uint32_t& height, std::uint32_t& depth) override
    {
        width = 2;
        height = 1;
        depth = 1;
        return true;
    }

    bool failDecode = false;
    int decodes = 0;
    int encodes = 0;
    const void* lastPalette = nullptr;
    const void* lastPaletteBytes = nullptr;
    qel::CodecImageData lastRecord;

private:
    const char* m_extension;
    bool m_canEncode;
};

// Registers a codec for one test and removes it again.
class ScopedCodec {
public:
    explicit ScopedCodec(qel::ImageCodec* codec) : m_codec(codec) { qel::ImageCodec::registerCodec(codec); }
    ~ScopedCodec() { qel::ImageCodec::unregisterCodec(m_codec); }
    ScopedCodec(const ScopedCodec&) = delete;
    ScopedCodec& operator=(const ScopedCodec&) = delete;

private:
    qel::ImageCodec* m_codec;
};

}  // namespace imagetest
