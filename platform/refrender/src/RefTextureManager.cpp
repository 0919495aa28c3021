/*
 * Implements the texture manager. Each public create call follows one pattern: ask Control to
 * enter, skip the work if Control injects a failure, run a private builder, then record the call
 * and its result while recording is on. The builders funnel into make, which enforces the size and
 * memory limits and hands the new texture to Control to own. fromImage copies level-0 pixels,
 * while fromSurface and fromFileBytes only size a zero-filled texture. Named textures are
 * registered through addTexture and found by findTexture. Each find takes a use that
 * releaseTexture or release must give back.
 */
#include "RefTextureManager.h"

#include "CallText.h"
#include "Control.h"
#include "FileHead.h"
#include "ImageHeader.h"
#include "Limits.h"
#include "PixelSize.h"
#include "RefRenderSystem.h"
#include "RefSurface.h"
#include "RefTexture.h"

#include <morvane/Image.h>
#include <morvane/Rect.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

namespace refrender {

namespace {
// Enough of any image file to find its size in the header.
const std::size_t HEADER_BYTES = 1u << 20;

// Appends the five filter and address values in the order filter2, filter1, filter3, U, V. This
// matches the create calls' parameter order, so recorded lines read like the call.
std::vector<std::string> filterArgs(std::vector<std::string> head, int f2, int f1, int f3, int u, int v) {
    head.push_back(num(f2));
    head.push_back(num(f1));
    head.push_back(num(f3));
    head.push_back(num(u));
    head.push_back(num(v));
    return head;
}
}  // namespace

// Records the texture's label as the result, or "null" when creation failed.
void RefTextureManager::done(const char* operation, std::vector<std::string> args, RefTexture* result) {
    if (m_control.recording())
        m_control.record(&m_owner, false, operation, std::move(args), result ? result->label() : "null");
}

RefTexture* RefTextureManager::make(const char* operation, unsigned width, unsigned height, int format,
                                    int mipLevels, int pool) {
    // A zero or oversized side yields null with no misuse report.
    if (width == 0 || height == 0 || width > MAX_TEXTURE_SIDE || height > MAX_TEXTURE_SIDE) return nullptr;
    // The whole mip chain is checked against the per-object limit, even though only level 0 is
    // stored.
    if (RefTexture::bytesFor(width, height, format, mipLevels) > MAX_OBJECT_BYTES) return nullptr;
    // What the texture keeps: the pixels of level 0.
    if (!m_control.canHold(std::uint64_t(width) * height * bytesPerPixel(format))) return nullptr;
    // adopt takes the unique_ptr, so Control owns the texture and the manager returns only a raw
    // pointer.
    RefTexture* t =
        m_control.adopt(std::make_unique<RefTexture>(m_control, width, height, format, mipLevels), operation);
    t->info().pool = pool;
    return t;
}

RefTexture* RefTextureManager::fromImage(const char* operation, const qel::Image* image, const qel::Rect* rect,
                                         unsigned texWidth, unsigned texHeight, int pool) {
    if (!image) return nullptr;
    const long long iw = image->getWidth(), ih = image->getHeight();
    // With no rectangle, the whole image is used; right and bottom are inclusive, hence iw - 1 and
    // ih - 1.
    long long l = 0, t = 0, r = iw - 1, b = ih - 1;
    if (rect) {
        l = rect->left;
        t = rect->top;
        r = rect->right;
        b = rect->bottom;
    }
    // The rectangle must lie inside the image. For example, on a 4x4 image, right = 4 is refused
    // because 4 >= iw.
    if (l < 0 || t < 0 || r < l || b < t || r >= iw || b >= ih) {
        m_control.misuse(std::string(operation) + " with rectangle " + refrender::rect(rect) + " outside the " +
                         std::to_string(iw) + "x" + std::to_string(ih) + " image");
        return nullptr;
    }
    // Inclusive bounds add one, so left 1 and right 2 give a width of 2.
    const unsigned w = static_cast<unsigned>(r - l + 1), h = static_cast<unsigned>(b - t + 1);
    // A zero texture size means "the rectangle's size"; the Rect variants never reach here with
    // zero.
    if (!texWidth) texWidth = w;
    if (!texHeight) texHeight = h;
    const int format = image->getFormat();
    RefTexture* tex = make(operation, texWidth, texHeight, format, 1, pool);
    if (!tex) return nullptr;
    const unsigned bpp = tex->info().bytesPerPixel;
    const std::uint8_t* src = image->getData();
    // Only the first face of mip level 0 is copied; the image's own pixel
    // size must agree with its format for the rows to line up.
    const unsigned long long needed = static_cast<unsigned long long>(iw) * ih * bpp;
    // When the image's data, pixel size or byte count does not fit its format, no pixels are
    // copied. The texture stays zero-filled, as its bytes were value-initialised on resize.
    if (bpp && src && image->getPixelSize() == bpp && image->getSize() >= needed) {
        // The copy is clipped to the smaller of rectangle and texture. A larger texture keeps
        // zeros to the right and below.
        const unsigned cw = std::min(w, texWidth), ch = std::min(h, texHeight);
        for (unsigned row = 0; row < ch; ++row) {
            // Source rows use the image width as stride. For example, iw 4, bpp 4, t 1, l 1 and
            // row 0 start at (1*4+1)*4 = 20.
            const std::uint8_t* from = src + ((static_cast<std::size_t>(t) + row) * iw + l) * bpp;
            // Destination rows use texWidth as stride and start at the texture's left edge.
            std::memcpy(tex->info().bytes.data() + static_cast<std::size_t>(row) * texWidth * bpp, from,
                        static_cast<std::size_t>(cw) * bpp);
        }
    }
    return tex;
}

RefTexture* RefTextureManager::fromSurface(const char* operation, qel::ISurface* surface, const qel::Rect* rect,
                                           unsigned texWidth, unsigned texHeight) {
    // An unknown handle, a non-surface or a released surface yields null.
    RefObject* s = m_control.lookup(surface, Kind::Surface, operation);
    if (!s || s->isReleased()) return nullptr;
    const long long sw = s->info().width, sh = s->info().height;
    long long l = 0, t = 0, r = sw - 1, b = sh - 1;
    if (rect) {
        l = rect->left;
        t = rect->top;
        r = rect->right;
        b = rect->bottom;
    }
    if (l < 0 || t < 0 || r < l || b < t || r >= sw || b >= sh) {
        m_control.misuse(std::string(operation) + " with rectangle " + refrender::rect(rect) + " outside the " +
                         std::to_string(sw) + "x" + std::to_string(sh) + " surface");
        return nullptr;
    }
    // Zero sizes default to the rectangle's inclusive width and height.
    if (!texWidth) texWidth = static_cast<unsigned>(r - l + 1);
    if (!texHeight) texHeight = static_cast<unsigned>(b - t + 1);
    // A surface holds no pixels, so the texture is always A8R8G8B8, single level, pool 0 and
    // zero-filled.
    return make(operation, texWidth, texHeight, qel::PF_A8R8G8B8, 1, 0);
}

RefTexture* RefTextureManager::fromFileBytes(const char* operation, const unsigned char* head, std::size_t headBytes,
                                             std::size_t fileBytes, const char* name, int pool) {
    // The size starts at 1x1 and stays there when readImageSize recognises no header.
    unsigned w = 1, h = 1;
    // A picture its bytes cannot hold fails to decode on a device too.
    if (readImageSize(head, headBytes, fileBytes, name, w, h) == ImageHead::Refused) return nullptr;
    RefTexture* tex = make(operation, w, h, qel::PF_A8R8G8B8, 1, pool);
    // The name is stored only when given; a null name leaves the info untouched.
    if (tex && name) tex->info().name = name;
    return tex;
}

qel::ITexture* RefTextureManager::createTextureFromSurface(qel::ISurface* surface, const qel::Rect* rect,
                                                           int filter2, int filter1, int filter3, int addressU,
                                                           int addressV) {
    const char* op = "createTextureFromSurface";
    RefTexture* tex = nullptr;
    // Zero texture sizes ask fromSurface for the rectangle's size.
    if (m_control.enter(&m_owner, op) && !m_control.shouldFail(op)) tex = fromSurface(op, surface, rect, 0, 0);
    if (m_control.recording())
        done(op, filterArgs({m_control.label(surface), refrender::rect(rect)}, filter2, filter1, filter3, addressU,
                            addressV),
             tex);
    return tex;
}

qel::ITexture* RefTextureManager::createTextureFromSurfaceRect(qel::ISurface* surface, const qel::Rect* rect,
                                                               unsigned texWidth, unsigned texHeight, int filter2,
                                                               int filter1, int filter3, int addressU,
                                                               int addressV) {
    const char* op = "createTextureFromSurfaceRect";
    RefTexture* tex = nullptr;
    // Unlike createTextureFromSurface, a zero texWidth or texHeight here yields null instead of
    // defaulting.
    if (m_control.enter(&m_owner, op) && !m_control.shouldFail(op) && texWidth && texHeight)
        tex = fromSurface(op, surface, rect, texWidth, texHeight);
    if (m_control.recording())
        done(op,
             filterArgs({m_control.label(surface), refrender::rect(rect), num(texWidth), num(texHeight)}, filter2,
                        filter1, filter3, addressU, addressV),
             tex);
    return tex;
}

qel::ITexture* RefTextureManager::createTextureFromImage(const qel::Image* image, const qel::Rect* rect,
                                                         int filter2, int filter1, int filter3, int addressU,
                                                         int addressV) {
    const char* op = "createTextureFromImage";
    RefTexture* tex = nullptr;
    if (m_control.enter(&m_owner, op) && !m_control.shouldFail(op)) tex = fromImage(op, image, rect, 0, 0, 0);
    if (m_control.recording())
        done(op, filterArgs({image ? "image" : "null", refrender::rect(rect)}, filter2, filter1, filter3, addressU,
                            addressV),
             tex);
    return tex;
}

qel::ITexture* RefTextureManager::createTextureFromImageRect(const qel::Image* image, const qel::Rect* rect,
                                                             unsigned texWidth, unsigned texHeight, int filter2,
                                                             int filter1, int filter3, int addressU, int addressV) {
    const char* op = "createTextureFromImageRect";
    RefTexture* tex = nullptr;
    // As with the surface Rect variant, zero texture sizes fail rather than default.
    if (m_control.enter(&m_owner, op) && !m_control.shouldFail(op) && texWidth && texHeight)
        tex = fromImage(op, image, rect, texWidth, texHeight, 0);
    if (m_control.recording())
        done(op,
             filterArgs({image ? "image" : "null", refrender::rect(rect), num(texWidth), num(texHeight)}, filter2,
                        filter1, filter3, addressU, addressV),
             tex);
    return tex;
}

qel::ITexture* RefTextureManager::loadTexture(const char* name, int filter2, int filter1, int filter3,
                                              int addressU, int addressV, int reserved, int pool) {
    const char* op = "loadTexture";
    RefTexture* tex = nullptr;
    if (m_control.enter(&m_owner, op) && !m_control.shouldFail(op)) {
        std::vector<unsigned char> head;
        std::size_t fileBytes = 0;
        // Reads at most HEADER_BYTES of the file and learns its full length. A failed read leaves
        // the texture null, and the call is still recorded.
        if (readFileHead(name, HEADER_BYTES, head, fileBytes))
            tex = fromFileBytes(op, head.data(), head.size(), fileBytes, name, pool);
    }
    if (m_control.recording()) {
        std::vector<std::string> args = filterArgs({quoted(name)}, filter2, filter1, filter3, addressU, addressV);
        args.push_back(num(reserved));
        args.push_back(num(pool));
        done(op, std::move(args), tex);
    }
    return tex;
}

qel::ITexture* RefTextureManager::createTextureFromMemory(const void* data, unsigned length, int filter2,
                                                          int filter1, int filter3, int addressU, int addressV,
                                                          int reserved, int pool, const char* name) {
    const char* op = "createTextureFromMemory";
    RefTexture* tex = nullptr;
    if (m_control.enter(&m_owner, op) && !m_control.shouldFail(op) && data && length) {
        // The buffer is the whole file, so it serves as both header and file, with length given
        // for both.
        tex = fromFileBytes(op, static_cast<const unsigned char*>(data), length, length, name, pool);
    }
    if (m_control.recording()) {
        std::vector<std::string> args =
            filterArgs({refrender::data(data), num(length)}, filter2, filter1, filter3, addressU, addressV);
        args.push_back(num(reserved));
        args.push_back(num(pool));
        args.push_back(quoted(name));
        done(op, std::move(args), tex);
    }
    return tex;
}

qel::ITexture* RefTextureManager::createTexture(unsigned width, unsigned height, qel::PixelFormat format,
                                                int mipLevels, int usage, int pool, int reserved1, int reserved2) {
    const char* op = "createTexture";
    RefTexture* tex = nullptr;
    if (m_control.enter(&m_owner, op) && !m_control.shouldFail(op)) {
        tex = make(op, width, height, format, mipLevels, pool);
        // Usage is set only on success and has no effect on sizing.
        if (tex) tex->info().usage = usage;
    }
    if (m_control.recording())
        done(op,
             {num(width), num(height), num(static_cast<int>(format)), num(mipLevels), num(usage), num(pool),
              num(reserved1), num(reserved2)},
             tex);
    return tex;
}

bool RefTextureManager::addTexture(qel::ITexture* texture) {
    const char* op = "addTexture";
    bool ok = false;
    if (m_control.enter(&m_owner, op) && !m_control.shouldFail(op)) {
        RefObject* t = m_control.lookup(texture, Kind::Texture, op);
        // Only live textures can be registered; registerName decides the outcome.
        if (t && !t->isReleased()) ok = m_control.registerName(t);
    }
    if (m_control.recording()) m_control.record(&m_owner, false, op, {m_control.label(texture)}, flag(ok));
    return ok;
}

qel::ITexture* RefTextureManager::findTexture(const char* name) {
    const char* op = "findTexture";
    RefTexture* tex = nullptr;
    if (m_control.enter(&m_owner, op)) {
        // The cast relies on addTexture registering only objects that lookup accepted as textures.
        tex = static_cast<RefTexture*>(m_control.findName(name));
        // Each successful find takes a use, which the caller must give back through release or
        // releaseTexture.
        if (tex) tex->takeUse();
    }
    // done checks recording itself, so this call needs no guard. Unlike the create calls,
    // findTexture has no injected-failure check.
    done(op, {quoted(name)}, tex);
    return tex;
}

void RefTextureManager::releaseTexture(qel::ITexture* texture) {
    const char* op = "releaseTexture";
    // The result of enter is not consulted; the use is dropped even when Control declines the
    // call.
    m_control.enter(&m_owner, op);
    if (texture) {
        RefObject* t = m_control.find(texture);
        // A handle Control does not know, or one that is not a texture, is reported and left
        // alone.
        if (!t || t->info().kind != Kind::Texture)
            m_control.misuse(std::string(op) + " with an object the module did not hand out");
        else
            static_cast<RefTexture*>(t)->dropUse(op);
    }
    if (m_control.recording()) m_control.record(&m_owner, false, op, {m_control.label(texture)});
}

bool RefTextureManager::requestTexture(const char* name) {
    // No asynchronous loading here: the engine reads files through the
    // foundation library and hands the bytes to createTextureFromMemory.
    m_control.enter(&m_owner, "requestTexture");
    // Always answers false, so callers take the synchronous route.
    if (m_control.recording()) m_control.record(&m_owner, false, "requestTexture", {quoted(name)}, flag(false));
    return false;
}

void RefTextureManager::cancelTextureRequest(const char* name) {
    m_control.enter(&m_owner, "cancelTextureRequest");
    if (m_control.recording()) m_control.record(&m_owner, false, "cancelTextureRequest", {quoted(name)});
}

}  // namespace refrender
