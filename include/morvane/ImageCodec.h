#pragma once
// The interface of an image codec and the process-wide registry that maps a
// file extension (compared without regard to ASCII letter case) to its codec.
// Codecs never throw: a failure is a false result, most after an ERROR line.
// The registry may be used from any thread, while an engine starts up on
// another; the engine's codecs may decode on several threads at once.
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
    // paletteBytes come unchanged from Image::load. The record's data is made
    // with the process's global array new[]; whoever ends up holding it (an
    // Image that adopts the record, or the caller) frees it with the global
    // array delete[].
    virtual bool decode(stolvar::Stream* stream, CodecImageData* record, const void* palette,
                        const void* paletteBytes) = 0;
    virtual bool encode() = 0;
    virtual bool encodeToFile(stolvar::Stream* stream, CodecImageData* record) = 0;
    // Reads only as much of the header as the size needs.
    virtual bool getDimension(stolvar::Stream* stream, std::uint32_t& width, std::uint32_t& height,
                              std::uint32_t& depth) = 0;

    // A codec registered later for the same extension replaces the earlier one.
    // Every engine's start-up registers the engine's nine codecs again, so a
    // codec of the client's under one of their extensions (blp, dds, tga, bmp,
    // jpg, png, pcx, raw, sfp) gives way to the engine's each time an engine
    // is made: register it again after createMorvane. Codecs under other
    // extensions stay. The registry never owns its codecs.
    static void registerCodec(ImageCodec* codec);
    // Removes whatever codec is registered under codec's extension.
    static void unregisterCodec(ImageCodec* codec);
    // Null when no codec serves the extension.
    static ImageCodec* getCodec(const char* extension);
    // A copy of the registry as it stood at one moment, for walking every
    // registered codec while other threads may change the registry. It is
    // made here, on the caller's side, so the caller's heap holds and frees
    // it. A codec it names may be unregistered meanwhile; the registry never
    // frees one.
    static CodecMap getCodecs()
    {
        CodecMap copy;
        visitCodecs(&addToCopy, &copy);
        return copy;
    }

protected:
    ImageCodec() = default;
    ImageCodec(const ImageCodec&) = default;
    ImageCodec& operator=(const ImageCodec&) = default;
    // Codecs are never destroyed through this interface.
    ~ImageCodec() = default;

private:
    using Visitor = void (*)(const char* extension, ImageCodec* codec, void* context);
    // Calls visit for every entry in key order while the registry is locked
    // against changes; visit must not use the registry.
    static void visitCodecs(Visitor visit, void* context);
    static void addToCopy(const char* extension, ImageCodec* codec, void* copy)
    {
        static_cast<CodecMap*>(copy)->emplace(extension, codec);
    }
};

}  // namespace qel

// Registers the engine's nine codecs, the same objects as Image::registerCodecs.
extern "C" MORVANE_API void registerImageCodec();
