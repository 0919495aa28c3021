// Loading a picture by name (Image::load with a file under the data root),
// as a game does for every texture, against decoding the same bytes already
// in memory (Image::load on a memory stream): the ratio is what reading the
// file costs on top of the decode, 1.0 being free. Each codec gets a large
// file made by our own writers (JPEG and PNG by stb_image_write); the files
// sit in the page cache, so the figure is the engine's read path, not the disk.
// file_read_ns adds the time to read the same file into memory through the
// file system, for scale.
#include "BenchReport.h"

#include "support/BlpWriter.h"
#include "support/BmpWriter.h"
#include "support/DdsWriter.h"
#include "support/LittleEndianWriter.h"
#include "support/SfpWriter.h"
#include "support/TgaWriter.h"

#include <benchmark/benchmark.h>
#include <morvane/Image.h>
#include <stolvar/CStreamHelper.h>
#include <stolvar/FileSystem.h>
#include <stolvar/MemoryStream.h>

#include <stb/stb_image_write.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using testsupport::Bytes;

const std::uint32_t SIDE = 2048;
const int ROUNDS = 21;

// Smooth gradients with some grain, like a painted texture.
Bytes picture(std::uint32_t side, int channels)
{
    // Holds side × side pixels of `channels` interleaved bytes each, row by row; for example, side
    // 2048 with 3 channels gives 12,582,912 bytes.
    Bytes p(std::size_t(side) * side * channels);
    std::uint32_t seed = 5;
    for (std::uint32_t y = 0; y < side; ++y) {
        for (std::uint32_t x = 0; x < side; ++x) {
            // A linear congruential step that wraps modulo 2^32, so every call with the same
            // arguments yields the same picture.
            seed = seed * 1664525u + 1013904223u;
            // The top three bits give 0..7, so grain runs from -4 to 3.
            const int grain = int(seed >> 29) - 4;
            std::uint8_t* px = &p[(std::size_t(y) * side + x) * channels];
            for (int c = 0; c < channels; ++c) {
                // Channel c leans on x more and on y less as c rises, so the channels differ; for
                // example, x=100, y=200, c=0 gives (100+600)/11 = 63 before grain. For c=3, v
                // reaches 255 once x passes about 700, so that channel saturates across most of
                // the row.
                const int v = int((x * (c + 1) + y * (3 - c)) / 11) + grain;
                px[c] = std::uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
            }
        }
    }
    return p;
}

void appendBytes(void* context, void* data, int size)
{
    Bytes* out = static_cast<Bytes*>(context);
    const std::uint8_t* bytes = static_cast<const std::uint8_t*>(data);
    // Each call adds one chunk, so out ends up holding the whole encoded file in order.
    out->insert(out->end(), bytes, bytes + size);
}

Bytes jpegFile()
{
    const Bytes rgb = picture(SIDE, 3);
    Bytes out;
    stbi_write_jpg_to_func(appendBytes, &out, SIDE, SIDE, 3, rgb.data(), 90);
    return out;
}

Bytes pngFile()
{
    const Bytes rgba = picture(SIDE, 4);
    Bytes out;
    // The last argument is the row stride in bytes: four channels per pixel, with no padding.
    stbi_write_png_to_func(appendBytes, &out, SIDE, SIDE, 4, rgba.data(), SIDE * 4);
    return out;
}

Bytes tgaFile(std::uint8_t bits, bool runLength)
{
    testsupport::TgaFile tga;
    tga.width = tga.height = SIDE;
    tga.bitsPerPixel = bits;
    tga.imageType = runLength ? 10 : 2;
    // Uses bits / 8 channels, so 24 bits gives three bytes a pixel and 32 gives four.
    tga.pixels = picture(SIDE, bits / 8);
    if (runLength) {
        // Flat bands, the content run-length files are made for.
        for (std::size_t i = 0; i < tga.pixels.size(); ++i) tga.pixels[i] = std::uint8_t((i / 4096) * 37);
    }
    return tga.bytes();
}

Bytes bmpFile(std::uint16_t bits)
{
    testsupport::BmpFile bmp;
    bmp.width = bmp.height = SIDE;
    bmp.bits = bits;
    const Bytes pixels = picture(SIDE, bits / 8);
    const std::size_t row = std::size_t(SIDE) * (bits / 8);
    // Cuts the flat picture into SIDE rows of `row` bytes each, top row first.
    for (std::uint32_t y = 0; y < SIDE; ++y) bmp.rows.emplace_back(pixels.begin() + y * row, pixels.begin() + (y + 1) * row);
    return bmp.bytes();
}

Bytes ddsFile()
{
    testsupport::DdsFile dds;
    dds.width = dds.height = SIDE;
    dds.fourCC = "DXT1";
    // 512 × 512 = 262,144 blocks of 4 × 4 pixels, each built from values that change with i so
    // that neighbouring blocks differ.
    for (std::uint32_t i = 0; i < (SIDE / 4) * (SIDE / 4); ++i) {
        const Bytes block = testsupport::dxtColourBlock(std::uint16_t(i * 31), std::uint16_t(~i), i * 2654435761u);
        dds.data.insert(dds.data.end(), block.begin(), block.end());
    }
    return testsupport::writeDds(dds);
}

Bytes blpFile()
{
    testsupport::Blp2File blp;
    blp.encoding = testsupport::Blp2File::PALETTE;
    blp.width = blp.height = SIDE;
    // 256 entries, each with the top byte set and the rest varying with i.
    for (std::uint32_t i = 0; i < 256; ++i) blp.palette.push_back(0xFF000000u | i * 0x010203u);
    // One level only: the full-size picture of palette indices.
    blp.levels = {picture(SIDE, 1)};
    return testsupport::writeBlp2(blp);
}

// 8-bit paletted, one plane: runs of four equal indices as (0xC0 | 4, value).
Bytes pcxFile()
{
    // A 128-byte header, zero except for the fields set below.
    Bytes out(128, 0);
    out[0] = 10;
    out[1] = 5;
    out[2] = 1;
    out[3] = 8;
    testsupport::putU16(out, 8, SIDE - 1);
    testsupport::putU16(out, 10, SIDE - 1);
    out[65] = 1;
    testsupport::putU16(out, 66, SIDE);
    testsupport::putU16(out, 68, 1);
    const Bytes indices = picture(SIDE, 1);
    // Takes only every fourth index and repeats it over four pixels, so the 4,194,304 indices
    // become 1,048,576 two-byte runs.
    for (std::size_t i = 0; i < indices.size(); i += 4) {
        out.push_back(0xC4);
        out.push_back(indices[i]);
    }
    out.push_back(12);
    // After one trailer byte come 768 palette bytes, counting 0..255 three times.
    for (int i = 0; i < 768; ++i) out.push_back(std::uint8_t(i));
    return out;
}

// Alpha SFP, every row 32 commands of 64 literal palette pixels.
Bytes sfpFile()
{
    testsupport::SfpFile sfp;
    sfp.width = sfp.height = SIDE;
    sfp.alpha = true;
    // i × 257 puts i in both bytes of the 16-bit entry.
    for (int i = 0; i < 256; ++i) sfp.palette.push_back(std::uint16_t(i * 257));
    const Bytes indices = picture(SIDE, 1);
    for (std::uint32_t y = 0; y < SIDE; ++y) {
        Bytes row;
        for (std::uint32_t x = 0; x < SIDE; x += 64) {
            row.push_back(0xBF);
            row.insert(row.end(), indices.begin() + y * SIDE + x, indices.begin() + y * SIDE + x + 64);
        }
        sfp.rows.push_back(row);
    }
    return testsupport::writeSfp(sfp);
}

// A 4096 x 4096 alpha map: the file is the pixels.
Bytes rawFile() { return picture(4096, 1); }

// The fixtures live in a folder of their own, which is the data root while
// the program runs.
class Folder {
public:
    Folder()
    {
        // mkdtemp replaces the X's in place; m_dir copies the result before the array goes out of
        // scope.
        char pattern[] = "/tmp/morvane-image-load-XXXXXX";
        const char* dir = mkdtemp(pattern);
        // When mkdtemp fails, m_dir stays empty, the data root is left alone, and every write
        // returns false.
        m_dir = dir ? dir : "";
        m_previousRoot = stolvar::getFileSystem()->getDataRoot();
        if (!m_dir.empty()) stolvar::getFileSystem()->setDataRoot(m_dir);
    }
    ~Folder()
    {
        // Restores the root first; files are then removed by full path, and rmdir succeeds only
        // once the folder is empty.
        stolvar::getFileSystem()->setDataRoot(m_previousRoot);
        for (const std::string& f : m_files) std::remove(f.c_str());
        if (!m_dir.empty()) rmdir(m_dir.c_str());
    }
    bool write(const std::string& name, const Bytes& bytes)
    {
        if (m_dir.empty()) return false;
        const std::string path = m_dir + "/" + name;
        std::FILE* f = std::fopen(path.c_str(), "wb");
        if (!f) return false;
        const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
        // Recorded even when the write falls short, so the destructor still removes the partial
        // file.
        m_files.push_back(path);
        // Fails on a short write or a failed close.
        return std::fclose(f) == 0 && ok;
    }

private:
    std::string m_dir;
    std::string m_previousRoot;
    std::vector<std::string> m_files;
};

Folder* g_folder = nullptr;

void loadByName(benchmark::State& state, const std::string& extension, Bytes (*make)())
{
    const std::string name = "Picture." + extension;
    const Bytes bytes = make();
    // Without a folder every case skips, so g_folder must be set before benchmarks run.
    if (!g_folder || !g_folder->write(name, bytes)) {
        state.SkipWithError("could not write the fixture");
        return;
    }
    qel::Image image;
    bool ok = true;
    // The load comes first in the expression, so it runs on every call; a failure anywhere sticks
    // in ok.
    auto fromFile = [&] { ok = image.load(name) && ok; };
    auto fromMemory = [&] {
        // A fresh stream over the same bytes on each call, so every decode starts from the first
        // byte.
        stolvar::MemoryStream stream(static_cast<const void*>(bytes.data()), static_cast<std::uint32_t>(bytes.size()));
        ok = image.load(&stream, extension) && ok;
    };
    auto readFile = [&] {
        stolvar::CStreamHelper stream(stolvar::getFileSystem()->open(name.c_str(), 273));
        stolvar::MemoryStream copy;
        // When the open fails, length is 0 and ok turns false without reading.
        const std::uint32_t length = stream ? stream->getLength() : 0;
        ok = stream && copy.setLength(length) && stream->read(copy.getBuffer(), length) == length && ok;
        benchmark::DoNotOptimize(copy.getBuffer());
    };
    // One untimed load each way, which also shows that both paths decode the fixture before any
    // timing.
    fromFile();
    fromMemory();
    if (!ok) {
        state.SkipWithError("the fixture did not load");
        return;
    }
    benchreport::Medians m;
    double read = 0.0;
    for (auto _ : state) {
        // Both loads use the same Image object, taking turns for ROUNDS rounds each.
        m = benchreport::alternate(ROUNDS, fromFile, fromMemory);
        // Paired with an empty function, so only the ours time carries the read cost.
        read = benchreport::alternate(ROUNDS, readFile, [] {}).ours;
    }
    benchreport::report(state, m.ours, m.reference, "decode of the same bytes from memory");
    state.counters["file_read_ns"] = read;
    // File size in decimal megabytes.
    state.counters["file_MB"] = double(bytes.size()) / 1e6;
    // Catches a load that failed during the timed rounds, after the first check passed.
    if (!ok) state.SkipWithError("a load failed");
}

void BM_LoadJpeg(benchmark::State& state) { loadByName(state, "jpg", jpegFile); }
void BM_LoadPng(benchmark::State& state) { loadByName(state, "png", pngFile); }
void BM_LoadTgaRaw24(benchmark::State& state) { loadByName(state, "tga", [] { return tgaFile(24, false); }); }
void BM_LoadTgaRunLength32(benchmark::State& state) { loadByName(state, "tga", [] { return tgaFile(32, true); }); }
void BM_LoadBmp24(benchmark::State& state) { loadByName(state, "bmp", [] { return bmpFile(24); }); }
void BM_LoadBmp32(benchmark::State& state) { loadByName(state, "bmp", [] { return bmpFile(32); }); }
void BM_LoadDdsDxt1(benchmark::State& state) { loadByName(state, "dds", ddsFile); }
void BM_LoadBlpPalette(benchmark::State& state) { loadByName(state, "blp", blpFile); }
void BM_LoadPcx8(benchmark::State& state) { loadByName(state, "pcx", pcxFile); }
void BM_LoadSfpAlpha(benchmark::State& state) { loadByName(state, "sfp", sfpFile); }
void BM_LoadRaw(benchmark::State& state) { loadByName(state, "raw", rawFile); }

// One iteration each, because loadByName does its own repeated rounds inside that single pass.
BENCHMARK(BM_LoadJpeg)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_LoadPng)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_LoadTgaRaw24)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_LoadTgaRunLength32)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_LoadBmp24)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_LoadBmp32)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_LoadDdsDxt1)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_LoadBlpPalette)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_LoadPcx8)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_LoadSfpAlpha)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_LoadRaw)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv)
{
    // Codecs are registered before any load, since every case loads through Image.
    qel::Image::registerCodecs();
    // The folder lives on main's stack for the whole run, so its data root stays in force while
    // the benchmarks run.
    Folder folder;
    g_folder = &folder;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Cleared before the folder is destroyed, so the pointer never outlives it.
    g_folder = nullptr;
    return 0;
}
