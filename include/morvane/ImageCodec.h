#pragma once
// The interface of an image codec and the process-wide registry that maps a
// file extension (compared without regard to ASCII letter case) to its codec.
// Codecs never throw: a failure is a false result, most after an ERROR line.
#include <morvane/Export.h>
#include <morvane/CodecImageData.h>

#include <cstdint>
#include <map>
#include <string>

namespace stolvar {
class Stream;
}

namespace qel {

class MORVANE_API ImageCodec {
public:
    // Case-insensitive (ASCII) ordering of registry keys.
    struct ltstr {
        bool operator()(const std::string& a, const std::string& b) const;
    };
    using CodecMap = std::map<std::string, ImageCodec*, ltstr>;

    // The lower-case extension served, in storage that lives as long as the library.
    virtual const char* getExtension() const = 0;
    // Reads a whole picture from the stream's current position. palette and
    // paletteBytes come unchanged from Image::load.
    virtual bool decode(stolvar::Stream* stream, CodecImageData* record, const void* palette,
                        const void* paletteBytes) = 0;
    virtual bool encode() = 0;
    virtual bool encodeToFile(stolvar::Stream* stream, CodecImageData* record) = 0;
    // Reads only as much of the header as the size needs.
    virtual bool getDimension(stolvar::Stream* stream, std::uint32_t& width, std::uint32_t& height,
                              std::uint32_t& depth) = 0;

    // A codec registered later for the same extension replaces the earlier one.
    // The registry never owns its codecs.
    static void registerCodec(ImageCodec* codec);
    // Removes whatever codec is registered under codec's extension.
    static void unregisterCodec(ImageCodec* codec);
    // Null when no codec serves the extension.
    static ImageCodec* getCodec(const char* extension);
    // The registry itself, for walking every registered codec.
    static const CodecMap& getCodecs();

protected:
    ImageCodec() = default;
    ImageCodec(const ImageCodec&) = default;
    ImageCodec& operator=(const ImageCodec&) = default;
    // Codecs are never destroyed through this interface.
    ~ImageCodec() = default;

private:
    // Built on first use, so registering from any static initialiser is safe.
    static CodecMap& registry();
};

}  // namespace qel

// Registers the engine's nine codecs, the same objects as Image::registerCodecs.
extern "C" MORVANE_API void registerImageCodec();
