/*
 * Chooses the quad writer that queued text uses. The choice is held in one process-wide atomic,
 * which starts at the best path; setPath can lower it but not raise it above that.
 */
#include "text2d/GlyphQuad.h"

#include "core/CpuFeatures.h"

#include <atomic>

namespace qel {

namespace {

std::atomic<GlyphQuad::Path>& currentPath() {
    static std::atomic<GlyphQuad::Path> path(GlyphQuad::bestPath());
    return path;
}

}  // namespace

GlyphQuad::Path GlyphQuad::bestPath() {
#if MORVANE_GLYPH_QUAD_AVX2
    if (cpuHasAvx2()) return Path::Avx2;
#endif
#if MORVANE_GLYPH_QUAD_SSE
    return Path::Sse;
#else
    return Path::Plain;
#endif
}

GlyphQuad::Path GlyphQuad::path() { return currentPath().load(std::memory_order_relaxed); }

GlyphQuad::Path GlyphQuad::setPath(Path path) {
    const Path best = bestPath();
    // Path values rise with capability, so asking for Avx2 where the best is Sse gives Sse.
    return currentPath().exchange(path > best ? best : path);
}

}  // namespace qel
