#pragma once
#include <morvane/Export.h>
#include <morvane/PixelFormat.h>

namespace qel {

class ITexture;
class ISurface;
class Image;
class Rect;

// Creates and keeps textures. Filter options arrive as (second, first, third)
// of what the engine's callers gave; addressing modes keep their order.
// Every creator returns null on failure.
class MORVANE_API ITextureManager {
public:
    virtual ITexture* createTextureFromSurface(ISurface* surface, const Rect* rect, int filter2, int filter1,
                                               int filter3, int addressU, int addressV) = 0;
    virtual ITexture* createTextureFromSurfaceRect(ISurface* surface, const Rect* rect, unsigned texWidth,
                                                   unsigned texHeight, int filter2, int filter1, int filter3,
                                                   int addressU, int addressV) = 0;
    virtual ITexture* createTextureFromImage(const Image* image, const Rect* rect, int filter2, int filter1,
                                             int filter3, int addressU, int addressV) = 0;
    virtual ITexture* createTextureFromImageRect(const Image* image, const Rect* rect, unsigned texWidth,
                                                 unsigned texHeight, int filter2, int filter1, int filter3,
                                                 int addressU, int addressV) = 0;
    // Reads the named image file at once.
    virtual ITexture* loadTexture(const char* name, int filter2, int filter1, int filter3, int addressU,
                                  int addressV, int reserved, int pool) = 0;
    // Decodes an image file held in memory.
    virtual ITexture* createTextureFromMemory(const void* data, unsigned length, int filter2, int filter1,
                                              int filter3, int addressU, int addressV, int reserved, int pool,
                                              const char* name) = 0;
    virtual ITexture* createTexture(unsigned width, unsigned height, PixelFormat format, int mipLevels,
                                    int usage, int pool, int reserved1, int reserved2) = 0;
    virtual bool addTexture(ITexture* texture) = 0;
    // Null when no texture of that name is kept.
    virtual ITexture* findTexture(const char* name) = 0;
    virtual void releaseTexture(ITexture* texture) = 0;
    virtual bool requestTexture(const char* name) = 0;
    virtual void cancelTextureRequest(const char* name) = 0;

protected:
    ~ITextureManager() = default;
};

}  // namespace qel
