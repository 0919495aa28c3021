#pragma once
// One Fb file of the asynchronous Fb cache: which model and animation it was
// first asked for, its bytes once read, and where its request stands.
#include <stolvar/MemoryStream.h>

#include <cstdint>
#include <string>
#include <vector>

namespace qel {

enum FbCacheEntryState {
    FB_ENTRY_QUEUED = 0,
    FB_ENTRY_REQUESTED = 1,
    FB_ENTRY_LOADED = 2,
    FB_ENTRY_FAILED = 3,
};

// A model that asked for an entry: the name it was created under, and which
// model object that was (0: whichever model is cached under the name).
struct FbRequester {
    std::string modelFileName;
    std::uint64_t modelSerial;

    bool operator==(const FbRequester& other) const
    {
        return modelSerial == other.modelSerial && modelFileName == other.modelFileName;
    }
};

struct FbCacheEntry {
    FbCacheEntry(const std::string& model, const std::string& animation)
        : modelFileName(model), animationName(animation), data(1024), state(FB_ENTRY_QUEUED)
    {
    }
    FbCacheEntry(const FbCacheEntry&) = delete;
    FbCacheEntry& operator=(const FbCacheEntry&) = delete;

    std::string modelFileName;  // the name the first asking model was created under
    std::string animationName;
    stolvar::MemoryStream data;  // empty until the file arrives
    std::int32_t state;          // FbCacheEntryState

    // The entry took its completion; a second one for it is ignored. (The
    // data's buffer cannot tell: an empty file leaves it without one.)
    bool completed = false;
    // The models that asked before the file arrived; each is merged at
    // completion, if it is still the model object that asked. Spellings of
    // one path ("a/b/hero.mz", "a\b\hero.mz") share the entry but are models
    // of their own.
    std::vector<FbRequester> requesters;
};

}  // namespace qel
