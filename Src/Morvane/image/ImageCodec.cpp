#include <morvane/ImageCodec.h>

#include <cstddef>

namespace qel {

namespace {
inline unsigned char foldAscii(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }
}  // namespace

bool ImageCodec::ltstr::operator()(const std::string& a, const std::string& b) const
{
    const std::size_t n = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char ca = foldAscii(static_cast<unsigned char>(a[i]));
        const unsigned char cb = foldAscii(static_cast<unsigned char>(b[i]));
        if (ca != cb) return ca < cb;
    }
    return a.size() < b.size();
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
