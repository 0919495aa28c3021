#pragma once
// Pixel-format codes. The value of each code is its row in the format table
// kept by PixelUtil, so the order here is part of the interface.

namespace qel {

enum PixelFormat {
    PF_UNKNOWN = 0,
    PF_L8 = 1,
    PF_L16 = 2,
    PF_A8 = 3,
    PF_A4L4 = 4,
    PF_BYTE_LA = 5,
    PF_R5G6B5 = 6,
    PF_B5G6R5 = 7,
    PF_A4R4G4B4 = 8,
    PF_A1R5G5B5 = 9,
    PF_R8G8B8 = 10,
    PF_B8G8R8 = 11,
    PF_A8R8G8B8 = 12,
    PF_A8B8G8R8 = 13,
    PF_B8G8R8A8 = 14,
    PF_A2R10G10B10 = 15,
    PF_A2B10G10R10 = 16,
    PF_RGB_DXT1 = 17,
    PF_DXT1 = 18,
    PF_DXT2 = 19,
    PF_DXT3 = 20,
    PF_DXT4 = 21,
    PF_DXT5 = 22,
    PF_FLOAT16_RGB = 23,
    PF_FLOAT16_RGBA = 24,
    PF_FLOAT32_RGB = 25,
    PF_FLOAT32_RGBA = 26,
    PF_X8R8G8B8 = 27,
    PF_X8B8G8R8 = 28,
    PF_R8G8B8A8 = 29,
    PF_DEPTH = 30,
    PF_SHORT_RGBA = 31,
    PF_R3G3B2 = 32,
    PF_FLOAT16_R = 33,
    PF_FLOAT32_R = 34,
    PF_COUNT = 35
};

// Format flag bits of the table.
enum PixelFormatFlags {
    PFF_HASALPHA = 0x01,
    PFF_COMPRESSED = 0x02,
    PFF_FLOAT = 0x04,
    PFF_DEPTH = 0x08,
    // The pixel is one integer of elementBytes bytes described by masks and shifts.
    PFF_NATIVEENDIAN = 0x10,
    // Only the red channel is stored; it stands for red, green and blue.
    PFF_LUMINANCE = 0x20
};

}  // namespace qel
