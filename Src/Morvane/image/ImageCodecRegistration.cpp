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
#include "image/ImageCodecRegistration.h"
#include "image/ImageCodecRaw.h"
#include "image/ImageCodecSfp.h"
#include "image/ImageCodecTga.h"

#include <algorithm>
#include <cstddef>

namespace qel {

namespace {

constexpr std::size_t kEngineCodecs = 9;

// One object per codec for the life of the library, made on the first call
// and shared by Image::registerCodecs and registerImageCodec; registering the
// same objects again leaves the registry as it was.
ImageCodec* const* engineCodecs()
{
    static ImageCodecBlp blp;
    static ImageCodecDds dds;
    static ImageCodecTga tga;
    static ImageCodecBmp bmp;
    static ImageCodecJpg jpg;
    static ImageCodecPng png;
    static ImageCodecPcx pcx;
    static ImageCodecRaw raw;
    static ImageCodecSfp sfp;
    static ImageCodec* const codecs[kEngineCodecs] = {&blp, &dds, &tga, &bmp, &jpg, &png, &pcx, &raw, &sfp};
    return codecs;
}

}  // namespace

void Image::registerCodecs()
{
    ImageCodec* const* codecs = engineCodecs();
    for (std::size_t i = 0; i < kEngineCodecs; ++i) ImageCodec::registerCodec(codecs[i]);
}

bool isEngineCodec(const ImageCodec* codec)
{
    ImageCodec* const* codecs = engineCodecs();
    return std::find(codecs, codecs + kEngineCodecs, codec) != codecs + kEngineCodecs;
}

}  // namespace qel

extern "C" void registerImageCodec() { qel::Image::registerCodecs(); }
