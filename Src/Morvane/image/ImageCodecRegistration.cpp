// The engine's nine codecs, registered in the order BLP, DDS, TGA, BMP, JPG,
// PNG, PCX, RAW, SFP. Each codec lives in its own files; one that is not part
// of the build is simply left out, so adding a codec needs no edit here.
#include <morvane/Image.h>
#include <morvane/ImageCodec.h>

#if __has_include("image/ImageCodecBlp.h")
#include "image/ImageCodecBlp.h"
#define QEL_HAVE_BLP 1
#endif
#if __has_include("image/ImageCodecDds.h")
#include "image/ImageCodecDds.h"
#define QEL_HAVE_DDS 1
#endif
#if __has_include("image/ImageCodecTga.h")
#include "image/ImageCodecTga.h"
#define QEL_HAVE_TGA 1
#endif
#if __has_include("image/ImageCodecBmp.h")
#include "image/ImageCodecBmp.h"
#define QEL_HAVE_BMP 1
#endif
#if __has_include("image/ImageCodecJpg.h")
#include "image/ImageCodecJpg.h"
#define QEL_HAVE_JPG 1
#endif
#if __has_include("image/ImageCodecPng.h")
#include "image/ImageCodecPng.h"
#define QEL_HAVE_PNG 1
#endif
#if __has_include("image/ImageCodecPcx.h")
#include "image/ImageCodecPcx.h"
#define QEL_HAVE_PCX 1
#endif
#if __has_include("image/ImageCodecRaw.h")
#include "image/ImageCodecRaw.h"
#define QEL_HAVE_RAW 1
#endif
#if __has_include("image/ImageCodecSfp.h")
#include "image/ImageCodecSfp.h"
#define QEL_HAVE_SFP 1
#endif

namespace qel {

// One object per codec for the life of the library, made on the first call
// and shared by Image::registerCodecs and registerImageCodec; registering the
// same objects again leaves the registry as it was.
void Image::registerCodecs()
{
#ifdef QEL_HAVE_BLP
    static ImageCodecBlp blp;
    ImageCodec::registerCodec(&blp);
#endif
#ifdef QEL_HAVE_DDS
    static ImageCodecDds dds;
    ImageCodec::registerCodec(&dds);
#endif
#ifdef QEL_HAVE_TGA
    static ImageCodecTga tga;
    ImageCodec::registerCodec(&tga);
#endif
#ifdef QEL_HAVE_BMP
    static ImageCodecBmp bmp;
    ImageCodec::registerCodec(&bmp);
#endif
#ifdef QEL_HAVE_JPG
    static ImageCodecJpg jpg;
    ImageCodec::registerCodec(&jpg);
#endif
#ifdef QEL_HAVE_PNG
    static ImageCodecPng png;
    ImageCodec::registerCodec(&png);
#endif
#ifdef QEL_HAVE_PCX
    static ImageCodecPcx pcx;
    ImageCodec::registerCodec(&pcx);
#endif
#ifdef QEL_HAVE_RAW
    static ImageCodecRaw raw;
    ImageCodec::registerCodec(&raw);
#endif
#ifdef QEL_HAVE_SFP
    static ImageCodecSfp sfp;
    ImageCodec::registerCodec(&sfp);
#endif
}

}  // namespace qel

extern "C" void registerImageCodec() { qel::Image::registerCodecs(); }
