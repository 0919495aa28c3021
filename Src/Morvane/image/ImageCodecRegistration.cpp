// The engine's nine codecs, registered in the order BLP, DDS, TGA, BMP, JPG,
// PNG, PCX, RAW, SFP.
#include <morvane/Image.h>
#include <morvane/ImageCodec.h>

#include "image/ImageCodecBlp.h"
#include "image/ImageCodecBmp.h"
#include "image/ImageCodecDds.h"
#include "image/ImageCodecJpg.h"
#include "image/ImageCodecPcx.h"
#include "image/ImageCodecPng.h"
#include "image/ImageCodecRaw.h"
#include "image/ImageCodecSfp.h"
#include "image/ImageCodecTga.h"

#include <cstddef>

namespace qel {

namespace {

constexpr std::size_t kEngineCodecs = 9;

// Refuses to compile a codec object that would be built at run time.
#if defined(__clang__)
#define ENGINE_CODEC [[clang::require_constant_initialization]] static
#elif defined(__GNUC__)
#define ENGINE_CODEC __constinit static
#else
#define ENGINE_CODEC static
#endif

// One object per codec for the life of the library, shared by
// Image::registerCodecs and registerImageCodec; registering the same objects
// again leaves the registry as it was. Every one is built at compile time and
// never destroyed, so threads that reach them first at the same moment (a
// start-up and a decode of the client's codec) meet in no construction.
ImageCodec* const* engineCodecs()
{
    ENGINE_CODEC ImageCodecBlp blp;
    ENGINE_CODEC ImageCodecDds dds;
    ENGINE_CODEC ImageCodecTga tga;
    ENGINE_CODEC ImageCodecBmp bmp;
    ENGINE_CODEC ImageCodecJpg jpg;
    ENGINE_CODEC ImageCodecPng png;
    ENGINE_CODEC ImageCodecPcx pcx;
    ENGINE_CODEC ImageCodecRaw raw;
    ENGINE_CODEC ImageCodecSfp sfp;
    ENGINE_CODEC ImageCodec* const codecs[kEngineCodecs] = {&blp, &dds, &tga, &bmp, &jpg, &png, &pcx, &raw, &sfp};
    return codecs;
}

}  // namespace

void Image::registerCodecs()
{
    ImageCodec* const* codecs = engineCodecs();
    for (std::size_t i = 0; i < kEngineCodecs; ++i) ImageCodec::registerCodec(codecs[i]);
}

}  // namespace qel

extern "C" void registerImageCodec() { qel::Image::registerCodecs(); }
