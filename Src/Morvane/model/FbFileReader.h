#pragma once
// Merges one Fb animation file into its model (ModelCodecMz::loadFeiBian).
//
// An Fb file is in the MZ chunk form and carries one animation: MVER (the Fb
// version, gating MTRS), MANM (the animation's span), MTRS (material tracks)
// and MBON (every bone's translation, rotation and scaling keys). Its keys are
// shifted to the animation's place on the model's one time line and merged
// into the model's tracks.
//
// Fb files come from game data: every chunk is read through a bounded reader,
// a bone count above the model's or a record cut short ends the merge, and
// what was merged before stays. Render thread only.
#include <morvane/KeyFrames.h>

#include <algorithm>
#include <cstdint>
#include <string>

namespace stolvar {
class Stream;
}

namespace qel {

class ModelCodecMz;
class MzReader;

class FbFileReader {
public:
    // Material keys on the completion road are appended: each new animation
    // lies after the previous one. On the asynchronous road animations arrive
    // in any order, so their material keys are inserted where their times
    // belong, as bone keys always are (the key search needs ascending times).
    enum MaterialKeys { APPEND_MATERIAL_KEYS, SORT_MATERIAL_KEYS };

    FbFileReader(ModelCodecMz& model, MaterialKeys materialKeys);

    // Merges stream's chunks for animationName; adds the bytes of the merged
    // keys to *addedBytes when it is not null.
    void merge(stolvar::Stream* stream, const std::string& animationName, std::uint32_t* addedBytes);

    // Where an animation appended after one ending at previousEnd starts: the
    // end's 30-per-second frame plus two, in milliseconds, truncated. The
    // product is taken in float, the precision of the posing snap.
    static std::uint32_t animationOffset(std::uint32_t previousEnd);

    // Appends added's keys after track's. Returns the bytes merged.
    template <class T>
    static std::uint32_t appendKeys(KeyFrames<T>& track, const KeyFrames<T>& added)
    {
        if (added.keys.empty()) return 0;
        track.keys.insert(track.keys.end(), added.keys.begin(), added.keys.end());
        track.isStatic = 0;
        return bytesOf(added);
    }

    // Inserts added's keys, as one block in their order, before the first
    // key of track whose time is greater than the first added key's.
    template <class T>
    static std::uint32_t insertKeys(KeyFrames<T>& track, const KeyFrames<T>& added)
    {
        if (added.keys.empty()) return 0;
        const std::uint32_t first = added.keys.front().time;
        auto at = std::upper_bound(track.keys.begin(), track.keys.end(), first,
                                   [](std::uint32_t t, const KeyFrame<T>& key) { return t < key.time; });
        track.keys.insert(at, added.keys.begin(), added.keys.end());
        track.isStatic = 0;
        return bytesOf(added);
    }

private:
    template <class T>
    static std::uint32_t bytesOf(const KeyFrames<T>& added)
    {
        return static_cast<std::uint32_t>(added.keys.size() * sizeof(KeyFrame<T>) +
                                          added.ranges.size() * sizeof(KeyRange));
    }

    // Each returns false when the rest of the file is not to be read.
    bool readAnimation(MzReader& r, const std::string& animationName);
    void readMaterialTracks(MzReader& r);
    bool readBoneTracks(MzReader& r);
    template <class T>
    void mergeMaterialTrack(KeyFrames<T>& track, const KeyFrames<T>& added);

    ModelCodecMz& m_model;
    MaterialKeys m_materialKeys;
    // The MVER value so far: chunks before it see 0.
    std::uint32_t m_version;
    // Where this file's keys go on the model's time line; 0 until MANM.
    std::uint32_t m_offset;
    std::uint32_t m_addedBytes;
};

}  // namespace qel
