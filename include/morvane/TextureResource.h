#pragma once
// A handle to one named texture of the render system. load() first looks the
// name up in the texture manager; when the texture is not there and
// asynchronous texture requests are allowed (performance bit 0x800), it asks
// the I/O request manager for the file and creates the texture when the file
// arrives (onRequest, on the render thread). getTexture stays null until then.
//
// States: empty (new or unloaded), refused (no texture and no request
// allowed; the name is kept), found, pending (request made), arrived (texture
// created, or null when the read or the creation failed).
//
// Each handle holds its own use of its texture and gives it back to the
// texture manager when it lets go of it, so copies are independent. A load of
// another name, unload, assignment and destruction cancel a pending request:
// no completion reaches a handle that has moved on.
#include <morvane/Export.h>
#include <morvane/FilterOptions.h>
#include <morvane/TextureAddressingMode.h>
#include <stolvar/IAsynStreamSink.h>

#include <string>

namespace qel {

class ITexture;

class MORVANE_API TextureResource final : public stolvar::IAsynStreamSink {
public:
    TextureResource();
    TextureResource(const TextureResource& other);
    TextureResource& operator=(const TextureResource& other);
    ~TextureResource();

    // False for an empty name, and when the texture is not kept by the
    // texture manager and requests are not allowed. The filter options are
    // given in the order the texture manager lists them second, first, third.
    bool load(const std::string& name, TextureAddressingMode u, TextureAddressingMode v, FilterOptions f1,
              FilterOptions f2, FilterOptions f3, int priority);
    // Gives the texture back and forgets the name; always true.
    bool unload();

    ITexture* getTexture() const { return m_pTexture; }
    bool callbacked() const { return m_bCallbacked; }
    bool requested() const { return m_bRequested; }
    const std::string& getName() const { return m_name; }

    // IAsynStreamSink
    void onRequest(stolvar::Stream* stream, void* userData) override;
    void onDecode(stolvar::Stream* stream, void* userData) override;

private:
    // Takes a use of other's texture for this handle; see the .cpp.
    void copyFrom(const TextureResource& other);

    ITexture* m_pTexture;
    std::string m_name;
    TextureAddressingMode m_addressingU;
    TextureAddressingMode m_addressingV;
    FilterOptions m_filter1;
    FilterOptions m_filter2;
    FilterOptions m_filter3;
    bool m_bCallbacked;
    bool m_bRequested;
    // The engine generation the texture or request belongs to: a texture of
    // an engine released since is never handed to a later one.
    unsigned m_generation;
};

}  // namespace qel
