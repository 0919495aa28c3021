#pragma once
// Test control of a loaded reference render module ("Zintaro.dll",
// "Obrenta.dll"). Each loaded module has its own; reach it with
// refrender::control() (refrender/Client.h) without linking the module.
//
// The control is module-wide: the call record, failure rules, answers,
// capability record and object registry are shared by every render system the
// module creates. Single-threaded, like the render systems themselves.
#include <refrender/Call.h>
#include <refrender/ObjectInfo.h>
#include <refrender/RenderState.h>

#include <string>
#include <vector>

namespace qel {
class IRenderSystem;
class RenderSystemCapabilities;
}  // namespace qel

namespace refrender {

class IControl {
public:
    // --- The call record (see Call.h for the text form) ---
    virtual const std::vector<Call>& calls() const = 0;
    // The text of every recorded call, in order.
    virtual std::vector<std::string> texts() const = 0;
    virtual void clearCalls() = 0;
    // With recording off nothing is recorded or formatted (benchmarks); state,
    // objects, failure rules and misuse checks go on.
    virtual void setRecording(bool on) = 0;
    virtual bool isRecording() const = 0;
    // Every call made since the last reset, recorded or not.
    virtual unsigned long long callCount() const = 0;

    // --- Faults ---
    // Makes calls n .. n + count - 1 of operation fail (1 = the next call),
    // counted from now; count 0 fails every call from the n-th on. Setting a
    // rule for an operation replaces its previous one. Operations: the
    // creators ("createRenderSystem", "createVertexBuffer", "createIndexBuffer",
    // "createSingleStreamVertexBuffer", "createSingleStreamIndexBuffer",
    // "createTexture", "createTextureFromMemory", "loadTexture",
    // "createTextureFromImage", "createTextureFromImageRect",
    // "createTextureFromSurface", "createTextureFromSurfaceRect",
    // "createSurfaceFromMemory", "createSurfaceFromFile", "createEffect"), the
    // locks ("lockVertexBuffer", "lockIndexBuffer") and "addTexture",
    // "requestTexture", "updateRegion", "begin", "beginPass", "setMatrix",
    // "setMatrixArray", "setTechnique". A failed call gives null or false.
    virtual void failNth(const std::string& operation, unsigned n, unsigned count = 1) = 0;
    virtual void clearFailures() = 0;
    // Misuse seen by the module, one line each: double releases, use of
    // released objects, locks out of range or twice, unlocks without a lock,
    // draws from locked or released buffers or past a buffer's end, indices
    // outside the drawn vertex range (checked while recording), unknown
    // pointers, stages out of range.
    virtual const std::vector<std::string>& misuses() const = 0;
    virtual void clearMisuses() = 0;

    // --- Answers ---
    virtual void setDeviceResults(int lostResult, int resetResult) = 0;  // default 0, 0
    virtual void setParamsResult(int result) = 0;                        // setRenderSystemParams, default 0
    virtual void setManagedTextures(bool on) = 0;                        // useManagedTextures, default false
    virtual void setEffectPasses(unsigned passes) = 0;                   // IEffect::begin, default 1
    // The record getCapabilities hands out; tests may change it in place or
    // replace it whole (setCapability only adds bits).
    virtual qel::RenderSystemCapabilities& capabilities() = 0;
    virtual void setCapabilities(const qel::RenderSystemCapabilities& caps) = 0;

    // --- Render systems ---
    // The latest created render system not yet released, or null.
    virtual qel::IRenderSystem* renderSystem() const = 0;
    // Its render state, or null.
    virtual const RenderState* state() const = 0;
    // The matrices the interface only answers: set on the current render
    // system and on every one created later (until reset).
    virtual void setProjectionMatrix(const qel::Matrix4& m) = 0;
    virtual void setViewMatrix(const qel::Matrix4& m) = 0;
    virtual void setCameraViewMatrix(const qel::Matrix4& m) = 0;
    // The record the latest createRenderSystem received: its address and a
    // copy of its 72 bytes (empty before the first call).
    virtual const void* paramsAddress() const = 0;
    virtual const std::vector<unsigned char>& paramsBytes() const = 0;

    // --- Objects ---
    // Objects of a kind created and not yet released.
    virtual unsigned live(Kind kind) const = 0;
    // Objects of a kind created since the last reset.
    virtual unsigned created(Kind kind) const = 0;
    // "tex#3", "null" or "?" (the interface pointer the module handed out).
    virtual std::string label(const void* object) const = 0;
    // Null for a pointer the module never handed out.
    virtual const ObjectInfo* info(const void* object) const = 0;

    // Back to the state of a freshly loaded module: record, failure rules,
    // misuses, answers, capabilities and numbering. Released objects are
    // forgotten; objects still alive stay known and alive, and numbering goes
    // on after the highest of their numbers.
    virtual void reset() = 0;

    // --- Memory ---
    // Bytes backing the live buffers and textures.
    virtual unsigned long long heldBytes() const = 0;
    // The most they may hold together (default 256 MiB, back at reset): a
    // creation beyond it fails, as on a device out of memory. Objects already
    // made are kept.
    virtual void setMemoryBudget(unsigned long long bytes) = 0;
    virtual unsigned long long memoryBudget() const = 0;

protected:
    ~IControl() = default;
};

}  // namespace refrender

// Exported by every reference render module.
extern "C" typedef refrender::IControl* (*RefRenderControlFn)();
