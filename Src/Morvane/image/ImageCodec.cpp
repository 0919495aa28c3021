#include <morvane/ImageCodec.h>

#include "core/NameCompare.h"

#include <cstddef>

namespace qel {

bool ImageCodec::ltstr::operator()(const std::string& a, const std::string& b) const
{
    return compareNameNoCase(a.data(), a.size(), b.data(), b.size()) < 0;
}

ImageCodec::CodecMap& ImageCodec::registry()
{
    // Function-local so that a codec registered from any static initialiser
    // finds the map built, and so that it is destroyed with the library.
    static CodecMap codecs;
    return codecs;
}

const ImageCodec::CodecMap& ImageCodec::getCodecs() { return registry(); }

void ImageCodec::registerCodec(ImageCodec* codec)
{
    if (!codec) return;
    const char* extension = codec->getExtension();
    if (!extension) return;
    registry()[extension] = codec;
}

void ImageCodec::unregisterCodec(ImageCodec* codec)
{
    if (!codec) return;
    const char* extension = codec->getExtension();
    if (!extension) return;
    registry().erase(extension);
}

ImageCodec* ImageCodec::getCodec(const char* extension)
{
    if (!extension) return nullptr;
    const CodecMap& codecs = registry();
    const auto it = codecs.find(extension);
    return it == codecs.end() ? nullptr : it->second;
}

}  // namespace qel
