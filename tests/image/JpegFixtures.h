/*
 * Builds JPEG inputs and reference outputs for the codec tests with libjpeg alone, entirely in
 * memory. encodeJpeg compresses caller pixels into a byte vector, referenceDecode decompresses
 * such a vector with libjpeg's default output settings, and photoLike makes deterministic pixels
 * to feed the encoder. Both sides use libjpeg's standard error manager, so neither function has a
 * failure return to check.
 */
#pragma once
// JPEG files written and read back with libjpeg itself, for the tests.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>

namespace codectest {

// components bytes per pixel, rows top to bottom.
inline std::vector<std::uint8_t> encodeJpeg(unsigned width, unsigned height, int components, J_COLOR_SPACE space,
                                            const std::vector<std::uint8_t>& pixels, int quality = 95,
                                            bool progressive = false, bool arithmetic = false) {
    jpeg_compress_struct c;
    jpeg_error_mgr e;
    c.err = jpeg_std_error(&e);
    jpeg_create_compress(&c);
    unsigned char* memory = nullptr;
    unsigned long size = 0;
    // jpeg_mem_dest lets libjpeg allocate and grow the output buffer itself; memory and size hold
    // their final values only after jpeg_finish_compress, which is why the copy comes after it.
    jpeg_mem_dest(&c, &memory, &size);
    c.image_width = width;
    c.image_height = height;
    c.input_components = components;
    c.in_color_space = space;
    // jpeg_set_defaults must come after in_color_space is set, because it picks the default JPEG
    // colour space from it; it also resets the options set on the next lines, so those must follow
    // it.
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, quality, TRUE);
    if (progressive) jpeg_simple_progression(&c);
    c.arith_code = arithmetic ? TRUE : FALSE;
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
        // The row points into the caller's vector, which must hold width * height * components
        // bytes; the const_cast only satisfies JSAMPROW, since compression reads the samples.
        JSAMPROW row = const_cast<JSAMPROW>(&pixels[std::size_t(c.next_scanline) * width * components]);
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    std::vector<std::uint8_t> out(memory, memory + size);
    jpeg_destroy_compress(&c);
    // The buffer allocated by jpeg_mem_dest is the caller's to free with free(), and
    // jpeg_destroy_compress does not release it.
    std::free(memory);
    return out;
}

// Dimensions and components are libjpeg's output values after its default colour conversion, and
// pixels are packed row after row with no padding.
struct Reference {
    unsigned width = 0, height = 0;
    int components = 0;
    std::vector<std::uint8_t> pixels;
};

// libjpeg's own default decode of a file.
inline Reference referenceDecode(const std::vector<std::uint8_t>& file) {
    jpeg_decompress_struct d;
    jpeg_error_mgr e;
    d.err = jpeg_std_error(&e);
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, file.data(), file.size());
    jpeg_read_header(&d, TRUE);
    jpeg_start_decompress(&d);
    Reference r;
    // output_width, output_height and output_components are valid only after
    // jpeg_start_decompress, so they are read here and not after jpeg_read_header.
    r.width = d.output_width;
    r.height = d.output_height;
    r.components = d.output_components;
    r.pixels.resize(std::size_t(r.width) * r.height * r.components);
    while (d.output_scanline < d.output_height) {
        JSAMPROW row = &r.pixels[std::size_t(d.output_scanline) * r.width * r.components];
        jpeg_read_scanlines(&d, &row, 1);
    }
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    return r;
}

// A smooth picture with some detail, components bytes per pixel.
inline std::vector<std::uint8_t> photoLike(unsigned width, unsigned height, int components) {
    std::vector<std::uint8_t> p(std::size_t(width) * height * components);
    for (unsigned y = 0; y < height; ++y)
        for (unsigned x = 0; x < width; ++x)
            for (int k = 0; k < components; ++k)
                p[(std::size_t(y) * width + x) * components + k] =
                    static_cast<std::uint8_t>((x * (3 + k) + y * (5 - k) + ((x ^ y) & 7) * 9 + k * 40) & 0xFF);
    return p;
}

}  // namespace codectest
