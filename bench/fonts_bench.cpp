// Queued text: a frame queues 10,000 glyphs of already rasterised text with a
// FreeType font (DejaVu Sans, 16 pixels) and flushes it, against the
// reference render module with its call record off, in both batch modes.
//
// Reported per glyph: the CPU time of queue + flush, the draws per 1,000
// glyphs, and the ratio of the frame's time to a reference run in the same
// process: a memcpy of the frame's vertex bytes (96 per glyph), the least any
// batcher must do. Per glyph: ours_ns, reference_ns, ratio = ours / reference.
#include "SceneBench.h"

#include <benchmark/benchmark.h>

#include <morvane/Color4.h>
#include <morvane/IFont.h>
#include <morvane/IFontManager.h>
#include <morvane/IMorvane.h>
#include <morvane/RenderSystemParams.h>
#include <refrender/Client.h>
#include <stolvar/FileSystem.h>



#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

const int LINES = 100;
const int GLYPHS_PER_LINE = 100;
const int GLYPHS = LINES * GLYPHS_PER_LINE;

struct Scene {
    qel::IMorvane* engine = nullptr;
    qel::IFont* font = nullptr;
    refrender::IControl* rr = nullptr;
    std::string line;
    std::vector<unsigned char> from, to;

    bool open() {
        qel::RenderSystemParams params;
        engine = createMorvane(&params);
        rr = refrender::control();
        if (!engine || !rr) return false;
        stolvar::getFileSystem()->setDataRoot("/usr/share/fonts/truetype/dejavu");
        font = engine->getFontManager()->createFont(engine->getRenderSystem(), qel::FONT_FREETYPE, "DejaVuSans.ttf",
                                                    16, 0, nullptr, 0);
        stolvar::getFileSystem()->setDataRoot(".");
        if (!font) return false;
        // No gaps: every character has a glyph, so each one costs a quad.
        const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
        for (int i = 0; i < GLYPHS_PER_LINE; ++i) line += alphabet[i % std::strlen(alphabet)];
        from.assign(GLYPHS * 96, 1);
        to.assign(GLYPHS * 96, 0);
        rr->setRecording(false);
        return true;
    }
    void close() {
        if (font) font->release();
        if (engine) engine->release();
    }
    void frame() {
        for (int l = 0; l < LINES; ++l) font->queueText(0, l * 20.0f, 0, qel::Color4::White, line.c_str());
        font->flush();
    }
    void reference() {
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    // Draw calls of one frame, counted from the record.
    double drawsPerThousand() {
        rr->setRecording(true);
        rr->clearCalls();
        frame();
        const double draws = double(refrender::count(rr->calls(), "drawIndexedRange") +
                                    refrender::count(rr->calls(), "drawIndexedRangeBuffers"));
        rr->clearCalls();
        rr->setRecording(false);
        return draws * 1000.0 / GLYPHS;
    }
};

Scene* g_scene = nullptr;

void BM_QueuedText(benchmark::State& state) {
    Scene& s = *g_scene;
    s.engine->getFontManager()->setBatchMode(static_cast<int>(state.range(0)));
    s.frame();  // rasterise and grow the batcher
    s.frame();
    const double draws = s.drawsPerThousand();
    const double reference = benchreport::secondsPerRun([&] { s.reference(); }, 200);

    const benchreport::LoopTimes loop = benchreport::timeIterations(state, [&] {
        s.frame();
    });
    const double frameSeconds = loop.seconds;
    state.SetItemsProcessed(static_cast<int64_t>(loop.runs) * GLYPHS);
    benchreport::report(state, frameSeconds * 1e9 / GLYPHS, reference * 1e9 / GLYPHS, "memcpy of the vertex bytes");
    state.counters["draws_per_1000_glyphs"] = draws;
    state.counters["engine_allocations_per_frame"] = loop.allocations;
    s.engine->getFontManager()->setBatchMode(1);
}
BENCHMARK(BM_QueuedText)->Arg(0)->Arg(1)->ArgName("batch_mode")->Unit(benchmark::kMicrosecond);

}  // namespace


int main(int argc, char** argv)
{
    return benchreport::runOnScene(argc, argv, g_scene,
        "the reference render module or DejaVuSans.ttf (fonts-dejavu-core) is missing",
        "Per glyph: ours_ns is the CPU time of queueText + flush (the reference module's own\n"
        "work included), reference_ns a memcpy of its vertex bytes, ratio = ours / reference;\n"
        "draws_per_1000_glyphs the indexed draws; engine_allocations_per_frame must stay 0.\n");
}
