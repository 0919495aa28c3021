#pragma once
#include <stolvar/Stream.h>

namespace stolvar {

// Receives the result of an asynchronous file request.
class IAsynStreamSink {
public:
    // Completion, delivered on the thread that pumps the request manager
    // (the client's render thread). A null stream means the read failed.
    virtual void onRequest(Stream* stream, void* userData) = 0;
    // Decode step, delivered before onRequest for the same request, on the
    // loader thread (or inside the pump in synchronous mode).
    virtual void onDecode(Stream* stream, void* userData) = 0;

protected:
    ~IAsynStreamSink() = default;
};

}  // namespace stolvar
