#pragma once
// The client's handle to an Mpw animation by file name. It shares an
// animation already in the cache manager, or requests the file through the
// I/O request manager and builds and caches the animation when the file
// arrives (onRequest, on the render thread). getMpw stays null until then.
//
// Each handle holds its own reference to its animation, so copies are
// independent: a copy loads the same name for itself (sharing the cached
// animation, or making a request of its own while the file is on its way).
#include <morvane/Export.h>
#include <morvane/LibraryHeap.h>
#include <stolvar/IAsynStreamSink.h>

#include <cstdint>
#include <string>

namespace qel {

class Mpw;

class MORVANE_API MpwResource : public stolvar::IAsynStreamSink {
public:
    // Clients may make a resource with new; its deleting destructor is the library's.
    MORVANE_LIBRARY_HEAP

    MpwResource();
    MpwResource(const MpwResource& other);
    MpwResource& operator=(const MpwResource& other);
    virtual ~MpwResource();

    // False for an empty name (and, in the older build, when Mpw requests
    // are not allowed); a name equal to the current one, in any letter case,
    // changes nothing.
    bool load(const std::string& name, int priority);
    // Gives the animation back and forgets the name; always true.
    bool unload();
    Mpw* getMpw() const { return m_pMpw; }
    const std::string& getName() const { return m_name; }
    bool completed() const { return m_bCompleted != 0; }
    bool requested() const { return m_bRequested != 0; }

    // IAsynStreamSink
    void onRequest(stolvar::Stream* stream, void* userData) override;
    void onDecode(stolvar::Stream* stream, void* userData) override;

private:
    Mpw* m_pMpw;
    std::string m_name;
    std::uint8_t m_bCompleted;
    std::uint8_t m_bRequested;
};

}  // namespace qel
