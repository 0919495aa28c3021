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

namespace qel {

// One object per codec for the life of the library, made on the first call
// and shared by Image::registerCodecs and registerImageCodec; registering the
// same objects again leaves the registry as it was.
void Image::registerCodecs()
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
    ImageCodec::registerCodec(&blp);
    ImageCodec::registerCodec(&dds);
    ImageCodec::registerCodec(&tga);
    ImageCodec::registerCodec(&bmp);
    ImageCodec::registerCodec(&jpg);
    ImageCodec::registerCodec(&png);
    ImageCodec::registerCodec(&pcx);
    ImageCodec::registerCodec(&raw);
    ImageCodec::registerCodec(&sfp);
}

}  // namespace qel

extern "C" void registerImageCodec() { qel::Image::registerCodecs(); }
