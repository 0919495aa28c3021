#pragma once
// What a model took of its Fb files: the animations whose Fb data it has
// merged, on the completion road or from the asynchronous cache (each at most
// once, whichever road brings it first), and those whose
// data arrived while the model was not ready yet (its decode may still be
// running on the loader thread, and completing it would overwrite merged
// material keys). The model's completion merges the waiting ones.
//
// Render thread only, like every Fb-cache operation.
#include <set>
#include <string>
#include <vector>

namespace qel {

class FbMergeRecord {
public:
    bool isMerged(const std::string& animationName) const { return m_merged.count(animationName) != 0; }
    // After a merge that took place (a refused one leaves the name free, so
    // the model's own later request still merges), whichever road brought it.
    void markMerged(const std::string& animationName)
    {
        m_waiting.erase(animationName);
        m_merged.insert(animationName);
    }

    void addWaiting(const std::string& animationName)
    {
        if (!isMerged(animationName)) m_waiting.insert(animationName);
    }
    bool hasWaiting() const { return !m_waiting.empty(); }
    std::vector<std::string> takeWaiting()
    {
        std::vector<std::string> names(m_waiting.begin(), m_waiting.end());
        m_waiting.clear();
        return names;
    }

private:
    std::set<std::string> m_merged;
    std::set<std::string> m_waiting;
};

}  // namespace qel
