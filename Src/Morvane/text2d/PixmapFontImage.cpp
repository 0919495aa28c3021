// The older build's pixmap font does not read its image while it is created:
// it requests the file and makes the texture when the file has been read.
#ifdef MORVANE_OLDER_BUILD
#include "core/Trace.h"
#include "text2d/PixmapFont.h"

#include <morvane/IRenderSystem.h>
#include <morvane/ITexture.h>
#include <morvane/ITextureManager.h>
#include <stolvar/FileSystem.h>
#include <stolvar/IIoRequestManager.h>
#include <stolvar/Memory.h>
#include <stolvar/Stream.h>

namespace qel {

namespace {
const char* const TRACE_FILE = "..\\Src\\Morvane\\PixmapFont";
}

bool PixmapFont::create(IRenderSystem* rs, const char* name, int, int) {
    m_pRenderSystem = rs;
    m_name = name ? name : "";
    m_requested = stolvar::getFileSystem()->request(m_name.c_str(), this, nullptr, 600);
    // Success whatever the request did: a file that never arrives leaves the
    // font without a texture.
    return true;
}

void PixmapFont::cancelImageRequest() {
    if (m_requested) stolvar::getIoRequestManager()->cancelRequest(m_name.c_str(), this);
    m_requested = false;
}

void PixmapFont::onRequest(stolvar::Stream* stream, void*) {
    // A completion that arrives after the engine has gone has no render
    // system to make a texture with.
    if (!stream || !live()) return;
    if (m_pTexture) {
        // Text queued with the old image would otherwise bind it after its
        // release.
        m_pBatcher->dropQuadsOf(m_pTexture);
        m_pTexture->release();
    }
    m_pTexture = nullptr;
    ITextureManager* textures = m_pRenderSystem ? m_pRenderSystem->getTextureManager() : nullptr;
    if (!textures) return;
    // The whole file, whatever an earlier reader left the position at.
    stream->seekToBegin();
    const stolvar::u32 length = stream->getLength();
    void* buffer = length ? stolvar::mem_alloc(length) : nullptr;
    if (!buffer) {
        traceLine(TRACE_ERROR, TRACE_FILE, 46, {"PixmapFont: cannot read image ", m_name});
        return;
    }
    const stolvar::u32 read = stream->read(buffer, length);
    if (read == length)
        m_pTexture = textures->createTextureFromMemory(buffer, read, 1, 1, 0, 0, 0, 0, 0, "");
    stolvar::mem_free(buffer);
    if (read != length)
        traceLine(TRACE_ERROR, TRACE_FILE, 54, {"PixmapFont: cannot read image ", m_name});
    else if (!m_pTexture)
        traceLine(TRACE_ERROR, TRACE_FILE, 56, {"PixmapFont: cannot create texture from image ", m_name});
}

void PixmapFont::onDecode(stolvar::Stream*, void*) {}

}  // namespace qel
#endif
