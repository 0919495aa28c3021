#include <morvane/TextureResource.h>

#include "core/EngineGeneration.h"
#include "core/NameCompare.h"

#include <morvane/IMorvane.h>
#include <morvane/IRenderSystem.h>
#include <morvane/ITextureManager.h>
#include <morvane/RenderSystemParams.h>
#include <stolvar/IIoRequestManager.h>
#include <stolvar/Perf.h>
#ifndef MORVANE_OLDER_BUILD
#include <stolvar/Profile.h>
#endif

#include <memory>
#include <new>

namespace qel {

namespace {

IRenderSystem* renderSystem()
{
    IMorvane* engine = getMorvane();
    return engine ? engine->getRenderSystem() : nullptr;
}

ITextureManager* textureManager()
{
    IRenderSystem* rs = renderSystem();
    return rs ? rs->getTextureManager() : nullptr;
}

}  // namespace

TextureResource::TextureResource()
    : m_pTexture(nullptr),
      m_addressingU(0),
      m_addressingV(0),
      m_filter1(2),
      m_filter2(2),
      m_filter3(0),
      m_bCallbacked(false),
      m_bRequested(false),
      m_generation(EngineGeneration::current())
{
}

TextureResource::TextureResource(const TextureResource& other) : TextureResource() { copyFrom(other); }

TextureResource& TextureResource::operator=(const TextureResource& other)
{
    if (this == &other) return *this;
    unload();
    copyFrom(other);
    return *this;
}

TextureResource::~TextureResource() { unload(); }

void TextureResource::copyFrom(const TextureResource& other)
{
    m_name = other.m_name;
    m_addressingU = other.m_addressingU;
    m_addressingV = other.m_addressingV;
    m_filter1 = other.m_filter1;
    m_filter2 = other.m_filter2;
    m_filter3 = other.m_filter3;
    m_bCallbacked = other.m_bCallbacked;
    m_bRequested = other.m_bRequested;
    m_generation = other.m_generation;
    m_pTexture = nullptr;
    if (!other.m_pTexture || !EngineGeneration::isLive(other.m_generation)) return;
    // Every handle gives its texture back on unload, so each copy needs a use
    // of its own: the texture manager hands one out with each look-up by
    // name. A texture the manager does not keep under that name cannot be
    // shared safely; the copy then goes without.
    ITextureManager* tm = textureManager();
    ITexture* found = tm ? tm->findTexture(m_name.c_str()) : nullptr;
    if (found == other.m_pTexture) {
        m_pTexture = found;
    } else if (found) {
        tm->releaseTexture(found);
    }
}

bool TextureResource::load(const std::string& name, TextureAddressingMode u, TextureAddressingMode v,
                           FilterOptions f1, FilterOptions f2, FilterOptions f3, int priority)
{
    if (name.empty()) return false;
    // The filters are not compared: a texture is known by its name and its
    // addressing only.
    if (compareNameNoCase(name.data(), name.size(), m_name.data(), m_name.size()) == 0 && u == m_addressingU && v == m_addressingV) return true;

    unload();
    m_generation = EngineGeneration::current();
    m_name = name;
    m_addressingU = u;
    m_addressingV = v;
    m_filter1 = f1;
    m_filter2 = f2;
    m_filter3 = f3;

    ITextureManager* tm = textureManager();
    if (ITexture* texture = tm ? tm->findTexture(m_name.c_str()) : nullptr) {
        m_pTexture = texture;
        m_bRequested = true;
        m_bCallbacked = true;
        return true;
    }

    if (!(stolvar::getPerfOption() & stolvar::PERF_ASYNC_TEXTURES)) return false;

    m_bRequested = true;
    m_bCallbacked = false;
    if (stolvar::IIoRequestManager* io = stolvar::getIoRequestManager())
        io->request(m_name.c_str(), this, nullptr, 1, priority, 1);
    return true;
}

bool TextureResource::unload()
{
    if (m_bRequested && !m_bCallbacked) {
        if (stolvar::IIoRequestManager* io = stolvar::getIoRequestManager()) io->cancelRequest(m_name.c_str(), this);
    }
    if (m_pTexture) {
        // Without its engine the texture manager has gone, and its textures
        // with it; a later engine's manager never saw this one.
        if (EngineGeneration::isLive(m_generation))
            if (ITextureManager* tm = textureManager()) tm->releaseTexture(m_pTexture);
        m_pTexture = nullptr;
    }
    m_bRequested = false;
    m_bCallbacked = false;
    m_name.clear();
    return true;
}

void TextureResource::onRequest(stolvar::Stream* stream, void*)
{
    m_bCallbacked = true;
    // A file asked for under an engine released since arrives as a failed
    // read: the texture would belong to a later engine that never asked.
    if (!stream || !EngineGeneration::isLive(m_generation)) {
        m_pTexture = nullptr;
        return;
    }
    ITextureManager* tm = textureManager();
    if (!tm) return;
    if (ITexture* texture = tm->findTexture(m_name.c_str())) {
        m_pTexture = texture;
        return;
    }

#ifndef MORVANE_OLDER_BUILD
    stolvar::ppSample sample("TextureResource::onRequest");
#endif
    const stolvar::u32 length = stream->getLength();
    std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[length ? length : 1]);
    if (!buffer) return;
    // A short read would hand the decoder a truncated file as if whole.
    if (stream->read(buffer.get(), length) != length) return;

    IMorvane* engine = getMorvane();
    const RenderSystemParams* params = engine ? engine->getRenderSystemParams() : nullptr;
    int pool = params ? params->resourceMode : 0;
    IRenderSystem* rs = renderSystem();
    if (rs && rs->useManagedTextures()) {
#ifndef MORVANE_OLDER_BUILD
        pool = 1;
#else
        pool = 0;
#endif
    }
    ITexture* texture = tm->createTextureFromMemory(buffer.get(), length, m_filter2, m_filter1, m_filter3,
                                                    m_addressingU, m_addressingV, 0, pool, m_name.c_str());
    buffer.reset();
    m_pTexture = texture;
    if (texture) tm->addTexture(texture);
}

void TextureResource::onDecode(stolvar::Stream*, void*) {}

}  // namespace qel
