// Decoding 2048 x 2048 pictures with the engine's JPG, PNG, TGA and BMP
// codecs, from a memory stream as Image::load hands them over, against the
// best reference decoder on the same bytes in the same process:
//   JPEG: libjpeg-turbo's TurboJPEG interface into B,G,R (the codec's order);
//   PNG (RGBA): libspng and stb_image, the faster of the two;
//   TGA (raw and run-length) and BMP (24 and 32 bits): stb_image.
// The fixtures are made here: JPEG and PNG by libjpeg and libpng from a
// synthetic photo-like picture, TGA and BMP by small writers below.
//
// Reported per decode: ours_ns, reference_ns (the fastest reference) and
// ratio = ours / reference (below 1.0: faster), labelled with that
// reference; each reference's own milliseconds stay as <name>_ms. Each time
// is the best of several interleaved passes. Every decode allocates its
// output, the reference's included, as the codecs must.
#include "BenchReport.h"

#include <benchmark/benchmark.h>

#include <morvane/CodecImageData.h>
#include <morvane/ImageCodec.h>
#include <stolvar/MemoryStream.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <png.h>
#include <spng.h>
#include <stb/stb_image.h>
#include <turbojpeg.h>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Every fixture is SIDE by SIDE pixels, and engineDecode rejects a record of any other size. The
// disc centre (1024, 900) and radius 500 in photoLike are absolute pixel values that do not scale
// with SIDE.
const unsigned SIDE = 2048;

// Smooth gradients, soft shapes and some grain, like a photo or a painted texture.
Bytes photoLike(int channels) {
    Bytes p(std::size_t(SIDE) * SIDE * channels);
    // The fixed seed makes each run build the same bytes, so timings from different runs measure
    // identical fixtures.
    std::mt19937 rng(5);
    for (unsigned y = 0; y < SIDE; ++y) {
        for (unsigned x = 0; x < SIDE; ++x) {
            std::uint8_t* px = &p[(std::size_t(y) * SIDE + x) * channels];
            // rng() % 9 gives 0 to 8, so the grain ranges from -4 to +4.
            const int grain = int(rng() % 9) - 4;
            const int dx = int(x) - 1024, dy = int(y) - 900;
            // Pixels inside a circle of radius 500 around (1024, 900) get +60. For example (1024,
            // 900) is inside, while (0, 0) is not, because 1024² + 900² is greater than 500².
            const int disc = dx * dx + dy * dy < 500 * 500 ? 60 : 0;
            // The clamp keeps the ramp in byte range: at x = 2047 inside the disc, 204 + 60 + 4 =
            // 268 is stored as 255.
            px[0] = std::uint8_t(std::clamp(int(x / 10) + disc + grain, 0, 255));
            if (channels > 1) px[1] = std::uint8_t(std::clamp(int(y / 9) + grain, 0, 255));
            if (channels > 2) px[2] = std::uint8_t(std::clamp(int((x + y) / 17) + disc / 2 + grain, 0, 255));
            // Alpha is a checkerboard of 64-pixel squares. Where x/64 + y/64 is odd the pixel is
            // opaque; elsewhere it ramps with (x + y) & 255, so (0, 0) gets alpha 0.
            if (channels > 3) px[3] = std::uint8_t(((x / 64 + y / 64) & 1) ? 255 : (x + y) & 255);
        }
    }
    return p;
}

// Flat areas and stripes, the kind of content run-length files hold.
Bytes flatAreas(int channels) {
    Bytes p(std::size_t(SIDE) * SIDE * channels);
    // Values are constant over 37 by 23 blocks, channels are offset by 70 each, and a 3-pixel
    // stripe every 97 columns adds x. For example, channel 0 at x = 96 gives 58, and at x = 97 it
    // gives 58 + 97 = 155.
    for (unsigned y = 0; y < SIDE; ++y)
        for (unsigned x = 0; x < SIDE; ++x)
            for (int c = 0; c < channels; ++c)
                p[(std::size_t(y) * SIDE + x) * channels + c] =
                    std::uint8_t(((x / 37) * 29 + (y / 23) * 53 + c * 70 + ((x % 97) < 3 ? x : 0)) & 255);
    return p;
}

Bytes encodeJpeg() {
    const Bytes rgb = photoLike(3);
    jpeg_compress_struct c;
    jpeg_error_mgr e;
    // libjpeg's standard error manager ends the process on a fatal error, so no error path returns
    // from here.
    c.err = jpeg_std_error(&e);
    jpeg_create_compress(&c);
    unsigned char* memory = nullptr;
    unsigned long size = 0;
    // jpeg_mem_dest allocates and grows the output buffer itself and reports it through memory and
    // size; the caller frees it.
    jpeg_mem_dest(&c, &memory, &size);
    c.image_width = SIDE;
    c.image_height = SIDE;
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    // The second argument forces baseline-compatible quantisation tables.
    jpeg_set_quality(&c, 90, TRUE);
    jpeg_start_compress(&c, TRUE);
    // Each jpeg_write_scanlines call advances next_scanline, here by one row.
    while (c.next_scanline < SIDE) {
        // The const_cast is needed only because JSAMPROW is a non-const pointer type.
        JSAMPROW row = const_cast<JSAMPROW>(&rgb[std::size_t(c.next_scanline) * SIDE * 3]);
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    // The bytes are copied out before the compressor is destroyed, and the libjpeg buffer is
    // released with free afterwards.
    Bytes out(memory, memory + size);
    jpeg_destroy_compress(&c);
    std::free(memory);
    return out;
}

// libpng calls this with each run of encoded bytes in order. The io pointer is the vector passed
// to png_set_write_fn, so the file builds up by appending.
void appendPng(png_structp png, png_bytep data, png_size_t length) {
    Bytes* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

Bytes encodePng() {
    const Bytes rgba = photoLike(4);
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // The null flush callback leaves flushing to libpng's default.
    png_set_write_fn(png, &out, appendPng, nullptr);
    // Eight-bit, non-interlaced RGBA matches photoLike(4), whose rows are SIDE * 4 bytes apart.
    png_set_IHDR(png, info, SIDE, SIDE, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (unsigned y = 0; y < SIDE; ++y) png_write_row(png, const_cast<png_bytep>(&rgba[std::size_t(y) * SIDE * 4]));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// Stores a little-endian 16-bit value, as TGA and BMP headers require: put16(b, 0, 0x1234) sets
// b[0] = 0x34 and b[1] = 0x12.
void put16(Bytes& b, std::size_t at, unsigned v) {
    b[at] = std::uint8_t(v);
    b[at + 1] = std::uint8_t(v >> 8);
}

// The low half goes first, which gives the 32-bit little-endian order.
void put32(Bytes& b, std::size_t at, unsigned v) {
    put16(b, at, v & 0xFFFF);
    put16(b, at + 2, v >> 16);
}

Bytes encodeTga(int bits, bool runLength) {
    const int bytes = bits / 8;
    // Run-length fixtures use flatAreas so that runs actually occur; raw fixtures use the
    // photo-like picture.
    const Bytes pixels = runLength ? flatAreas(bytes) : photoLike(bytes);
    // A zeroed 18-byte header means no ID field, no colour map, origin fields of 0 and descriptor
    // byte 17 of 0. Both decoders read the same bytes, so row order does not affect the
    // comparison.
    Bytes out(18, 0);
    out.reserve(18 + pixels.size());
    // In TGA, image type 10 is run-length true-colour and type 2 is uncompressed true-colour.
    out[2] = runLength ? 10 : 2;
    put16(out, 12, SIDE);
    put16(out, 14, SIDE);
    out[16] = std::uint8_t(bits);
    if (!runLength) {
        out.insert(out.end(), pixels.begin(), pixels.end());
        return out;
    }
    const std::size_t count = std::size_t(SIDE) * SIDE;
    // Compares two whole pixels byte by byte, using pixel indices rather than byte offsets.
    auto same = [&](std::size_t a, std::size_t b) { return std::memcmp(&pixels[a * bytes], &pixels[b * bytes], bytes) == 0; };
    for (std::size_t i = 0; i < count;) {
        std::size_t run = 1;
        while (i + run < count && run < 128 && same(i, i + run)) ++run;
        if (run >= 2) {
            // The header is 0x80 | (count - 1) and is followed by one pixel. For example, five
            // equal pixels give 0x84 and one pixel.
            out.push_back(std::uint8_t(0x80 | (run - 1)));
            out.insert(out.end(), pixels.begin() + i * bytes, pixels.begin() + (i + 1) * bytes);
            i += run;
            continue;
        }
        std::size_t literal = 1;
        // The literal grows until the next two pixels are equal (so they can start a run), 128 is
        // reached, or the data ends. For pixels A B C C, the literal stops after A and B with
        // header 0x01.
        while (i + literal < count && literal < 128 && !(i + literal + 1 < count && same(i + literal, i + literal + 1)))
            ++literal;
        out.push_back(std::uint8_t(literal - 1));
        out.insert(out.end(), pixels.begin() + i * bytes, pixels.begin() + (i + literal) * bytes);
        i += literal;
    }
    return out;
}

Bytes encodeBmp(int bits) {
    const int bytes = bits / 8;
    const Bytes pixels = photoLike(bytes);
    // Rows are padded to a multiple of 4 bytes. With SIDE = 2048, both 2048 * 3 and 2048 * 4 are
    // already multiples of 4, so no padding is added.
    const std::size_t row = (std::size_t(SIDE) * bytes + 3) & ~std::size_t(3);
    // The 54 bytes are a 14-byte file header followed by a 40-byte info header. Compression at
    // offset 30 stays 0, which means uncompressed.
    Bytes out(54, 0);
    out[0] = 'B';
    out[1] = 'M';
    put32(out, 2, unsigned(54 + row * SIDE));
    put32(out, 10, 54);
    put32(out, 14, 40);
    put32(out, 18, SIDE);
    // A positive height marks the rows as stored bottom-up.
    put32(out, 22, SIDE);
    put16(out, 26, 1);
    put16(out, 28, unsigned(bits));
    for (unsigned y = 0; y < SIDE; ++y) {
        out.insert(out.end(), pixels.begin() + std::size_t(y) * SIDE * bytes, pixels.begin() + std::size_t(y + 1) * SIDE * bytes);
        out.insert(out.end(), row - std::size_t(SIDE) * bytes, 0);
    }
    return out;
}

// The codec is looked up by extension on every call, so the lookup is included in the engine's
// time.
bool engineDecode(const char* extension, const Bytes& file) {
    qel::ImageCodec* codec = qel::ImageCodec::getCodec(extension);
    stolvar::MemoryStream stream(static_cast<const void*>(file.data()), static_cast<std::uint32_t>(file.size()));
    qel::CodecImageData record;
    // The short-circuit skips the decode when no codec is registered for the extension.
    const bool ok = codec && codec->decode(&stream, &record, nullptr, nullptr);
    benchmark::DoNotOptimize(record.data);
    // The caller owns the decoded pixels and frees them with delete[], so each timed decode
    // includes both the allocation and the free.
    delete[] record.data;
    return ok && record.width == SIDE && record.height == SIDE;
}

bool turbojpegDecode(const Bytes& file) {
    // The static handle is created on the first call and reused, so handle setup is excluded from
    // later timings.
    static tjhandle handle = tjInitDecompress();
    int width = 0, height = 0, subsampling = 0, colourspace = 0;
    // The header is read first to size an output buffer allocated per call, matching the engine.
    if (tjDecompressHeader3(handle, file.data(), (unsigned long)file.size(), &width, &height, &subsampling, &colourspace))
        return false;
    std::uint8_t* out = new std::uint8_t[std::size_t(width) * height * 3];
    // A pitch of 0 means tightly packed rows. TJPF_BGR produces the byte order the engine's codec
    // produces.
    const bool ok = tjDecompress2(handle, file.data(), (unsigned long)file.size(), out, width, 0, height, TJPF_BGR, 0) == 0;
    benchmark::DoNotOptimize(out);
    delete[] out;
    return ok;
}

bool spngDecode(const Bytes& file) {
    // A new context is created per decode, so context setup counts toward libspng's time.
    spng_ctx* ctx = spng_ctx_new(0);
    spng_set_png_buffer(ctx, file.data(), file.size());
    std::size_t size = 0;
    bool ok = spng_decoded_image_size(ctx, SPNG_FMT_RGBA8, &size) == 0;
    // If the size query failed, size stays 0, one byte is allocated, and the && skips the decode.
    std::uint8_t* out = new std::uint8_t[size ? size : 1];
    ok = ok && spng_decode_image(ctx, out, size, SPNG_FMT_RGBA8, 0) == 0;
    benchmark::DoNotOptimize(out);
    delete[] out;
    spng_ctx_free(ctx);
    return ok;
}

// components 0 keeps the file's own channel count, while 4 forces RGBA output.
bool stbDecode(const Bytes& file, int components) {
    int width = 0, height = 0, channels = 0;
    stbi_uc* out = stbi_load_from_memory(file.data(), int(file.size()), &width, &height, &channels, components);
    benchmark::DoNotOptimize(out);
    const bool ok = out != nullptr;
    stbi_image_free(out);
    return ok;
}

// Best of several passes of each side, alternating, in milliseconds.
void compare(benchmark::State& state, const std::function<bool()>& engine,
             const std::vector<std::pair<const char*, std::function<bool()>>>& references) {
    registerImageCodec();
    // A single untimed decode checks the engine first, so a broken codec skips the case before any
    // timing.
    if (!engine()) {
        state.SkipWithError("the engine failed to decode the fixture");
        return;
    }
    // Google Benchmark's own loop times only the engine; the ratio comes from the passes below.
    for (auto _ : state) engine();

    // best[0] holds the engine's time and best[r + 1] holds reference r. Starting at 1e30 lets the
    // first measurement win.
    std::vector<double> best(references.size() + 1, 1e30);
    auto time = [](const std::function<bool()>& f) {
        const auto start = std::chrono::steady_clock::now();
        f();
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    };
    // Nine passes interleave the engine and every reference, so slow drift on the machine affects
    // all of them alike; each keeps its minimum.
    for (int pass = 0; pass < 9; ++pass) {
        best[0] = std::min(best[0], time(engine));
        for (std::size_t r = 0; r < references.size(); ++r) best[r + 1] = std::min(best[r + 1], time(references[r].second));
    }
    double bestReference = 1e30;
    const char* bestName = "";
    // Each reference is checked only after timing. The fastest one becomes the label: for example,
    // libspng at 30 ms and stb_image at 45 ms give "libspng" and 30.
    for (std::size_t r = 0; r < references.size(); ++r) {
        if (!references[r].second()) {
            state.SkipWithError("a reference decoder failed");
            return;
        }
        state.counters[std::string(references[r].first) + "_ms"] = best[r + 1];
        if (best[r + 1] < bestReference) {
            bestReference = best[r + 1];
            bestName = references[r].first;
        }
    }
    // Milliseconds are multiplied by 1e6 to give the nanosecond values report expects.
    benchreport::report(state, best[0] * 1e6, bestReference * 1e6, bestName);
}

void BM_Jpeg(benchmark::State& state) {
    // The fixture is built once, on the first run of the case. As a static local, it can be used
    // by lambdas that capture nothing.
    static const Bytes file = encodeJpeg();
    compare(state, [] { return engineDecode("jpg", file); }, {{"turbojpeg", [] { return turbojpegDecode(file); }}});
}

void BM_PngRgba(benchmark::State& state) {
    static const Bytes file = encodePng();
    compare(state, [] { return engineDecode("png", file); },
            {{"libspng", [] { return spngDecode(file); }}, {"stb_image", [] { return stbDecode(file, 4); }}});
}

void BM_TgaRaw24(benchmark::State& state) {
    static const Bytes file = encodeTga(24, false);
    compare(state, [] { return engineDecode("tga", file); }, {{"stb_image", [] { return stbDecode(file, 0); }}});
}

void BM_TgaRunLength24(benchmark::State& state) {
    static const Bytes file = encodeTga(24, true);
    compare(state, [] { return engineDecode("tga", file); }, {{"stb_image", [] { return stbDecode(file, 0); }}});
}

void BM_TgaRunLength32(benchmark::State& state) {
    static const Bytes file = encodeTga(32, true);
    compare(state, [] { return engineDecode("tga", file); }, {{"stb_image", [] { return stbDecode(file, 0); }}});
}

void BM_Bmp24(benchmark::State& state) {
    static const Bytes file = encodeBmp(24);
    compare(state, [] { return engineDecode("bmp", file); }, {{"stb_image", [] { return stbDecode(file, 0); }}});
}

void BM_Bmp32(benchmark::State& state) {
    static const Bytes file = encodeBmp(32);
    compare(state, [] { return engineDecode("bmp", file); }, {{"stb_image", [] { return stbDecode(file, 0); }}});
}

// The unit affects only how Google Benchmark displays its own times.
BENCHMARK(BM_Jpeg)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngRgba)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TgaRaw24)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TgaRunLength24)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TgaRunLength32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Bmp24)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Bmp32)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
