/*
 * Implements a surface that has a size but no pixels: its getters answer from stored info, and
 * each call is first reported to Control, then recorded while recording is on.
 */
#include "RefSurface.h"

#include "Control.h"

#include <morvane/PixelFormat.h>

namespace refrender {

RefSurface::RefSurface(Control& control, unsigned width, unsigned height)
    : RefObject(Kind::Surface), m_control(control) {
    m_info.width = width;
    m_info.height = height;
    // Every surface is described as A8R8G8B8 at 4 bytes per pixel, whatever it came from; no pixel
    // storage is allocated.
    m_info.format = qel::PF_A8R8G8B8;
    m_info.bytesPerPixel = 4;
}

void RefSurface::release() {
    // Surfaces carry no use count, so a single release goes straight to Control.
    m_control.count();
    m_control.release(this, "release");
    if (m_control.recording()) m_control.record(this, true, "release", {});
}

unsigned RefSurface::getWidth() {
    m_control.enter(this, "getWidth");
    if (m_control.recording()) m_control.record(this, true, "getWidth", {});
    return m_info.width;
}

unsigned RefSurface::getHeight() {
    m_control.enter(this, "getHeight");
    if (m_control.recording()) m_control.record(this, true, "getHeight", {});
    return m_info.height;
}

}  // namespace refrender
