#include <morvane/ImageCodec.h>

#include "core/NameCompare.h"

#include <cstddef>
#include <mutex>
#include <shared_mutex>
#include <string>

namespace qel {

bool ImageCodec::ltstr::operator()(const std::string& a, const std::string& b) const
{
    return compareNameNoCase(a.data(), a.size(), b.data(), b.size()) < 0;
}

namespace {

// Look-ups and walks far outnumber changes (an engine's start-up, a client
// codec now and then), so readers share the lock.
struct Registry {
    std::shared_mutex lock;
    ImageCodec::CodecMap codecs;
};

// Function-local so that a codec registered from any static initialiser
// finds the map built, and so that it is destroyed with the library.
Registry& registry()
{
    static Registry state;
    return state;
}

// Built while the library loads, before any client thread can reach it, so
// no two threads ever meet in its construction (the older build's own C++
// runtime keeps that guard out of a thread checker's sight).
[[maybe_unused]] const bool s_registryBuilt = (registry(), true);

}  // namespace

void ImageCodec::registerCodec(ImageCodec* codec)
{
    if (!codec) return;
    const char* extension = codec->getExtension();
    if (!extension) return;
    std::string key(extension);
    Registry& r = registry();
    std::unique_lock<std::shared_mutex> hold(r.lock);
    r.codecs[std::move(key)] = codec;
}

void ImageCodec::unregisterCodec(ImageCodec* codec)
{
    if (!codec) return;
    const char* extension = codec->getExtension();
    if (!extension) return;
    const std::string key(extension);
    Registry& r = registry();
    std::unique_lock<std::shared_mutex> hold(r.lock);
    r.codecs.erase(key);
}

ImageCodec* ImageCodec::getCodec(const char* extension)
{
    if (!extension) return nullptr;
    const std::string key(extension);
    Registry& r = registry();
    std::shared_lock<std::shared_mutex> hold(r.lock);
    const auto it = r.codecs.find(key);
    return it == r.codecs.end() ? nullptr : it->second;
}

void ImageCodec::visitCodecs(Visitor visit, void* context)
{
    if (!visit) return;
    Registry& r = registry();
    std::shared_lock<std::shared_mutex> hold(r.lock);
    for (const auto& entry : r.codecs) visit(entry.first.c_str(), entry.second, context);
}

}  // namespace qel
