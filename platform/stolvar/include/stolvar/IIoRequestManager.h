#pragma once
#include <stolvar/IAsynStreamSink.h>
#include <functional>

namespace stolvar {

// Reads files asynchronously. request() queues a file; a loader thread reads
// it and calls the sink's onDecode there; the completion (onRequest) is
// delivered on the client's thread by pump(), which the client calls once per
// frame. After cancelRequest(file, sink) returns, no callback of that request
// arrives any more (a decode already running finishes first).
class IIoRequestManager {
public:
    // flag, priority and mode are kept with the request; the stand-in reads
    // requests in the order they were made.
    virtual bool request(const char* file, IAsynStreamSink* sink, void* userData,
                         u8 flag, int priority, int mode) = 0;
    virtual void cancelRequest(const char* file, IAsynStreamSink* sink) = 0;

    // Delivers finished requests' completions on the calling thread, then
    // trims the cache manager to its budget. Returns the number delivered.
    virtual int pump() = 0;
    // Synchronous mode: request() queues, and pump() reads, decodes and
    // completes on the calling thread. For deterministic tests.
    virtual void setSynchronous(bool on) = 0;
    // Blocks until every queued request has been read and decoded (not
    // completed), or until timeoutMs passes. Returns true when idle.
    virtual bool waitIdle(int timeoutMs) = 0;
    // Number of requests not yet completed or cancelled.
    virtual int getPendingCount() = 0;

protected:
    ~IIoRequestManager() = default;
};

IIoRequestManager* getIoRequestManager();

}  // namespace stolvar
