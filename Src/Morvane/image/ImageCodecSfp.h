#pragma once
// The engine's sprite format: a 20-byte header, an optional palette of
// 5:6:5 colours and run-length rows of palette indices. Files with per-pixel
// alpha decode to PF_A8R8G8B8, the others to PF_R5G6B5 with 0xF81F marking
// transparent pixels.
//
// The codec keeps one palette table between decodes: a file without a palette
// of its own draws with the caller's palette when one is given, otherwise with
// whatever an earlier decode left. Decodes may run on several threads at once:
// each changes the table and takes its copy of it in one locked step.
#include <morvane/ImageCodec.h>

#include <cstdint>
#include <mutex>

namespace qel {

class ImageCodecSfp : public ImageCodec {
public:
    // Every entry 0x7777 but entry 255, the colour key 0xF81F. Built at
    // compile time, so the engine's codec object is there before any thread
    // asks for it.
    constexpr ImageCodecSfp() : m_palette{}
    {
        for (std::uint32_t i = 0; i < PALETTE_ENTRIES; ++i) m_palette[i] = 0x7777;
        m_palette[PALETTE_ENTRIES - 1] = COLOR_KEY;
    }

    const char* getExtension() const override;
    // palette and paletteBytes: the caller's 5:6:5 palette and its length in
    // bytes (a byte count carried in a pointer), both possibly null. A palette
    // longer than the table is cut to the table's 512 bytes.
    bool decode(stolvar::Stream* stream, CodecImageData* record, const void* palette,
                const void* paletteBytes) override;
    bool encode() override;
    bool encodeToFile(stolvar::Stream* stream, CodecImageData* record) override;
    bool getDimension(stolvar::Stream* stream, std::uint32_t& width, std::uint32_t& height,
                      std::uint32_t& depth) override;

    // The table itself: read it only while no decode runs.
    const std::uint16_t* getPalette() const { return m_palette; }

    static const std::uint32_t PALETTE_ENTRIES = 256;
    static const std::uint16_t COLOR_KEY = 0xF81F;

private:
    std::uint16_t m_palette[PALETTE_ENTRIES];
    std::mutex m_paletteLock;
};

// Decodes height alpha rows into width x height pixels of 4 bytes (B, G, R, A)
// from dataBytes bytes of run-length data. Every row starts at its own place;
// pixels of a run that reach past their row are dropped, and decoding stops
// where a command would need bytes past the data. Pixels no command reaches
// are left as they are.
void decodeSfpAlpha(std::uint32_t width, std::uint32_t height, std::uint8_t* destination,
                    const std::uint16_t* palette, const std::uint8_t* data, std::uint32_t dataBytes);

// Decodes height colour-key rows into the width x height rectangle at (x, y)
// of a 16-bit surface whose rows are pitch bytes apart. A row ends once its
// runs reach or pass width; any excess carries on into the next row's place.
// Nothing is written past the rectangle's last pixel, and decoding stops where
// a command would need bytes past the data.
void decodeSfpColorKey(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height,
                       std::uint32_t pitch, std::uint16_t* destination, const std::uint16_t* palette,
                       const std::uint8_t* data, std::uint32_t dataBytes);

}  // namespace qel
