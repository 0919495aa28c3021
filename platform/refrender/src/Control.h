#pragma once
#include "RefObject.h"

#include <refrender/IControl.h>

#include <morvane/RenderSystemCapabilities.h>

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace refrender {

class RefRenderSystem;

// The module-wide registry, call record and test switches behind IControl.
// It owns every object the module hands out, released ones included, and is
// never destroyed: the engine may still release objects while the process
// exits.
class Control final : public IControl {
public:
    static Control& instance();

    // IControl
    const std::vector<Call>& calls() const override { return m_calls; }
    std::vector<std::string> texts() const override;
    void clearCalls() override { m_calls.clear(); }
    void setRecording(bool on) override { m_recording = on; }
    bool isRecording() const override { return m_recording; }
    unsigned long long callCount() const override { return m_callCount; }
    void failNth(const std::string& operation, unsigned n, unsigned count) override;
    void clearFailures() override { m_failures.clear(); }
    const std::vector<std::string>& misuses() const override { return m_misuses; }
    void clearMisuses() override { m_misuses.clear(); }
    void setDeviceResults(int lostResult, int resetResult) override;
    void setParamsResult(int result) override { m_paramsResult = result; }
    void setManagedTextures(bool on) override { m_managedTextures = on; }
    void setEffectPasses(unsigned passes) override { m_effectPasses = passes; }
    qel::RenderSystemCapabilities& capabilities() override { return m_caps; }
    void setCapabilities(const qel::RenderSystemCapabilities& caps) override { m_caps = caps; }
    qel::IRenderSystem* renderSystem() const override;
    const RenderState* state() const override;
    void setProjectionMatrix(const qel::Matrix4& m) override;
    void setViewMatrix(const qel::Matrix4& m) override;
    void setCameraViewMatrix(const qel::Matrix4& m) override;
    const void* paramsAddress() const override { return m_paramsAddress; }
    const std::vector<unsigned char>& paramsBytes() const override { return m_paramsBytes; }
    unsigned live(Kind kind) const override { return m_live[index(kind)]; }
    unsigned created(Kind kind) const override { return m_created[index(kind)]; }
    std::string label(const void* object) const override;
    const ObjectInfo* info(const void* object) const override;
    void reset() override;
    unsigned long long heldBytes() const override { return m_heldBytes; }
    void setMemoryBudget(unsigned long long bytes) override { m_memoryBudget = bytes; }
    unsigned long long memoryBudget() const override { return m_memoryBudget; }

    // --- Used by the module's objects ---
    // Takes ownership, numbers and registers a new object.
    template <class T>
    T* adopt(std::unique_ptr<T> object, const char* creator) {
        T* raw = object.get();
        adoptObject(std::move(object), creator);
        return raw;
    }
    // Marks an object released and frees its memory; a second release is a
    // misuse. True for the first release.
    bool release(RefObject* object, const char* operation);
    RefObject* find(const void* handle) const;
    // Looks up an object passed in by the engine: null for null; a misuse
    // for a pointer of another kind or never handed out (then null), or for
    // a released object (then the object).
    RefObject* lookup(const void* handle, Kind kind, const char* operation);

    // Counts a call on target; a call on a released object is a misuse and
    // gives false.
    bool enter(RefObject* target, const char* operation);
    // Counts a call without the released check (release itself checks).
    void count() { ++m_callCount; }
    bool recording() const { return m_recording; }
    // Appends a call; prefix puts the target's label before the operation.
    Call& record(const RefObject* target, bool prefix, const char* operation, std::vector<std::string> args,
                 std::string result = std::string());
    // Consumes one call of a failable operation; true when the rules say fail.
    bool shouldFail(const char* operation);
    void misuse(const std::string& text) { m_misuses.push_back(text); }
    // Whether bytes more fit the budget of all live objects together.
    bool canHold(unsigned long long bytes) const {
        return m_heldBytes <= m_memoryBudget && bytes <= m_memoryBudget - m_heldBytes;
    }

    int lostResult() const { return m_lostResult; }
    int resetResult() const { return m_resetResult; }
    int paramsResult() const { return m_paramsResult; }
    bool managedTextures() const { return m_managedTextures; }
    unsigned effectPasses() const { return m_effectPasses; }
    const qel::RenderSystemCapabilities* caps() const { return &m_caps; }

    // The texture name registry (addTexture / findTexture), module-wide.
    // Names compare without regard to ASCII letter case; only live textures
    // are registered.
    bool registerName(RefObject* texture);
    RefObject* findName(const char* name) const;

    void noteParams(const void* address, const void* bytes, std::size_t size);
    // Gives a new render system the answered matrices set by the tests.
    void initState(RenderState& state) const;

private:
    struct FailRule {
        unsigned seen = 0;
        unsigned first = 1;
        unsigned count = 1;  // 0: all from first on
    };

    Control();
    static unsigned index(Kind kind) { return static_cast<unsigned>(kind); }
    static std::string fold(const char* name);
    void adoptObject(std::unique_ptr<RefObject> object, const char* creator);
    RefRenderSystem* current() const;
    void defaults();

    static constexpr unsigned KINDS = 6;

    std::vector<std::unique_ptr<RefObject>> m_objects;
    std::unordered_map<const void*, RefObject*> m_byHandle;
    std::unordered_map<std::string, RefObject*> m_names;
    unsigned m_next[KINDS] = {};
    unsigned m_live[KINDS] = {};
    unsigned m_created[KINDS] = {};

    std::vector<Call> m_calls;
    bool m_recording = true;
    unsigned long long m_callCount = 0;
    std::unordered_map<std::string, FailRule> m_failures;
    std::vector<std::string> m_misuses;

    int m_lostResult = 0;
    int m_resetResult = 0;
    int m_paramsResult = 0;
    bool m_managedTextures = false;
    unsigned m_effectPasses = 1;
    qel::RenderSystemCapabilities m_caps;
    qel::Matrix4 m_projection, m_view, m_cameraView;

    unsigned long long m_heldBytes = 0;
    unsigned long long m_memoryBudget = 0;

    const void* m_paramsAddress = nullptr;
    std::vector<unsigned char> m_paramsBytes;
};

}  // namespace refrender
