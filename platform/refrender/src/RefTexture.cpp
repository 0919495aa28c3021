/*
 * Implements memory-backed textures. The constructor sizes a level-0 pixel store and computes the
 * full mip-chain size. bytesFor serves both the constructor and the texture manager's limit check.
 * Uses are counted, and dropUse hands the texture to Control only when the count reaches zero.
 * updateRegion gates on Control and records the outcome, while writeRegion does the bounds, format
 * and copy work.
 */
#include "RefTexture.h"

#include "CallText.h"
#include "Control.h"
#include "PixelSize.h"

#include <cstring>

namespace refrender {

RefTexture::RefTexture(Control& control, unsigned width, unsigned height, int format, int mipLevels)
    : RefObject(Kind::Texture), m_control(control) {
    m_info.width = width;
    m_info.height = height;
    m_info.format = format;
    m_info.bytesPerPixel = bytesPerPixel(format);
    m_info.mipLevels = mipLevels;
    // Counts every mip level through bytesFor, while the bytes vector below holds only level 0.
    m_info.memorySize = static_cast<unsigned>(bytesFor(width, height, format, mipLevels));
    // This is the use taken by creation, which the first release or releaseTexture gives back.
    m_info.uses = 1;
    // A format with no per-pixel size leaves the store empty; writeRegion then refuses every write
    // because its bpp check fails.
    if (m_info.bytesPerPixel)
        m_info.bytes.resize(static_cast<std::size_t>(width) * height * m_info.bytesPerPixel);
}

unsigned long long RefTexture::bytesFor(unsigned width, unsigned height, int format, int mipLevels) {
    unsigned long long total = 0;
    unsigned long long w = width, h = height;
    // A mip count below 1 is treated as a single level.
    const int levels = mipLevels < 1 ? 1 : mipLevels;
    for (int i = 0; i < levels; ++i) {
        total += imageBytes(w, h, format);
        // Stops once the 1x1 level has been added, so surplus levels add nothing. For example, 4x2
        // with mipLevels 5 counts 4x2, 2x1 and 1x1, then ends after three levels.
        if (w == 1 && h == 1) break;
        // Each side halves independently and clamps at 1. That is why 2x1 becomes 1x1 rather than
        // 1x0.
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
    }
    return total;
}

void RefTexture::dropUse(const char* operation) {
    // Once released, the use count is left alone and Control is told again so it can report the
    // repeat.
    if (m_info.released) {
        m_control.release(this, operation);  // names the double release
        return;
    }
    // The guard keeps the count from wrapping below zero.
    if (m_info.uses > 0) --m_info.uses;
    // Release happens only when the count reaches zero. For example, creation (1) plus one
    // findTexture (2) needs two releases before Control frees the texture.
    if (m_info.uses == 0) m_control.release(this, operation);
}

unsigned RefTexture::getMemorySize() {
    m_control.enter(this, "getMemorySize");
    if (m_control.recording()) m_control.record(this, true, "getMemorySize", {});
    return m_info.memorySize;
}

void RefTexture::release() {
    // The call is counted before the use is dropped, so it counts even when it ends up reporting
    // misuse.
    m_control.count();
    dropUse("release");
    if (m_control.recording()) m_control.record(this, true, "release", {});
}

unsigned RefTexture::getWidth() {
    m_control.enter(this, "getWidth");
    if (m_control.recording()) m_control.record(this, true, "getWidth", {});
    return m_info.width;
}

unsigned RefTexture::getHeight() {
    m_control.enter(this, "getHeight");
    if (m_control.recording()) m_control.record(this, true, "getHeight", {});
    return m_info.height;
}

bool RefTexture::updateRegion(unsigned level, unsigned x, unsigned y, unsigned w, unsigned h, const void* pixels,
                              qel::PixelFormat format) {
    bool ok = false;
    // Pixels are written only when Control admits the call and no failure is injected for it. The
    // call is still recorded with its result when skipped.
    if (m_control.enter(this, "updateRegion") && !m_control.shouldFail("updateRegion"))
        ok = writeRegion(level, x, y, w, h, pixels, format);
    if (m_control.recording())
        m_control.record(this, true, "updateRegion",
                         {num(level), num(x), num(y), num(w), num(h), data(pixels), num(static_cast<int>(format))},
                         flag(ok));
    return ok;
}

bool RefTexture::writeRegion(unsigned level, unsigned x, unsigned y, unsigned w, unsigned h, const void* pixels,
                             int format) {
    const int levels = m_info.mipLevels < 1 ? 1 : m_info.mipLevels;
    // Null pixels or a level at or past the clamped mip count fail quietly, without a misuse
    // report.
    if (!pixels || static_cast<int>(level) >= levels) return false;
    // Sums are widened to 64 bits so x + w cannot wrap. In 32 bits, x = 4294967295 with w = 2
    // would wrap to 1 and pass the check.
    if (static_cast<unsigned long long>(x) + w > m_info.width ||
        static_cast<unsigned long long>(y) + h > m_info.height) {
        m_control.misuse("updateRegion of " + m_info.label + " outside its " + num(m_info.width) + "x" +
                         num(m_info.height) + " pixels");
        return false;
    }
    const unsigned bpp = bytesPerPixel(format);
    // Pixels are kept as given: a format of another pixel size cannot be
    // stored without converting, which this module does not do.
    if (bpp == 0 || bpp != m_info.bytesPerPixel) {
        m_control.misuse("updateRegion of " + m_info.label + " with format " + num(format) + " for format " +
                         num(m_info.format));
        return false;
    }
    // Deeper levels pass every check and report success, but nothing is stored for them.
    if (level > 0) return true;  // only level 0 is kept
    const unsigned char* src = static_cast<const unsigned char*>(pixels);
    const std::size_t row = static_cast<std::size_t>(w) * bpp;
    for (unsigned r = 0; r < h; ++r) {
        // Destination rows use the texture's width as stride. For example, width 8, bpp 4, x 2, y
        // 1 and r 0 give offset (1*8+2)*4 = 40.
        unsigned char* dst = m_info.bytes.data() + ((static_cast<std::size_t>(y) + r) * m_info.width + x) * bpp;
        // Source rows are tightly packed, w*bpp bytes each, so row r starts at r*row.
        std::memcpy(dst, src + r * row, row);
    }
    return true;
}

}  // namespace refrender
