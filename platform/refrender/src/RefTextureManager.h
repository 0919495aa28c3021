#pragma once
#include <morvane/ITextureManager.h>

#include <string>
#include <vector>

namespace refrender {

class Control;
class RefRenderSystem;
class RefTexture;

// Makes memory-backed textures. Textures from images copy the image's
// pixels; textures from files and file bytes take the size stated in the
// file's header (1 x 1 when none is recognised) and start zero-filled.
class RefTextureManager final : public qel::ITextureManager {
public:
    RefTextureManager(Control& control, RefRenderSystem& owner) : m_control(control), m_owner(owner) {}
    ~RefTextureManager() = default;

    qel::ITexture* createTextureFromSurface(qel::ISurface* surface, const qel::Rect* rect, int filter2, int filter1,
                                            int filter3, int addressU, int addressV) override;
    qel::ITexture* createTextureFromSurfaceRect(qel::ISurface* surface, const qel::Rect* rect, unsigned texWidth,
                                                unsigned texHeight, int filter2, int filter1, int filter3,
                                                int addressU, int addressV) override;
    qel::ITexture* createTextureFromImage(const qel::Image* image, const qel::Rect* rect, int filter2, int filter1,
                                          int filter3, int addressU, int addressV) override;
    qel::ITexture* createTextureFromImageRect(const qel::Image* image, const qel::Rect* rect, unsigned texWidth,
                                              unsigned texHeight, int filter2, int filter1, int filter3,
                                              int addressU, int addressV) override;
    qel::ITexture* loadTexture(const char* name, int filter2, int filter1, int filter3, int addressU, int addressV,
                               int reserved, int pool) override;
    qel::ITexture* createTextureFromMemory(const void* data, unsigned length, int filter2, int filter1, int filter3,
                                           int addressU, int addressV, int reserved, int pool,
                                           const char* name) override;
    qel::ITexture* createTexture(unsigned width, unsigned height, qel::PixelFormat format, int mipLevels, int usage,
                                 int pool, int reserved1, int reserved2) override;
    bool addTexture(qel::ITexture* texture) override;
    qel::ITexture* findTexture(const char* name) override;
    void releaseTexture(qel::ITexture* texture) override;
    bool requestTexture(const char* name) override;
    void cancelTextureRequest(const char* name) override;

private:
    // A new texture, or null when the size is 0 or beyond the module's limits.
    RefTexture* make(const char* operation, unsigned width, unsigned height, int format, int mipLevels, int pool);
    // A texture holding the rectangle of the image (null: all of it) at its
    // top-left; null when the rectangle does not lie inside the image.
    RefTexture* fromImage(const char* operation, const qel::Image* image, const qel::Rect* rect, unsigned texWidth,
                          unsigned texHeight, int pool);
    // A texture the size of the rectangle of the surface (null: all of it).
    RefTexture* fromSurface(const char* operation, qel::ISurface* surface, const qel::Rect* rect, unsigned texWidth,
                            unsigned texHeight);
    // A texture the size an image file's header states; null for a size the
    // file cannot hold (head: its first headBytes, of fileBytes in all).
    RefTexture* fromFileBytes(const char* operation, const unsigned char* head, std::size_t headBytes,
                              std::size_t fileBytes, const char* name, int pool);
    void done(const char* operation, std::vector<std::string> args, RefTexture* result);

    Control& m_control;
    RefRenderSystem& m_owner;
};

}  // namespace refrender
