/*
 * Holds the process-wide SceneCommonData, made on first use, and copies one by its reserved bytes.
 */
#include <morvane/SceneCommonData.h>

#include <cstring>

namespace qel {

namespace {
struct SceneCommonDataInstance : SceneCommonData {};
}  // namespace

SceneCommonData& SceneCommonData::getInstance() {
    static SceneCommonDataInstance instance;
    return instance;
}

SceneCommonData& SceneCommonData::operator=(const SceneCommonData& other) {
    // Self-assignment is skipped; memcpy needs non-overlapping ranges.
    if (this != &other) std::memcpy(m_reserved, other.m_reserved, sizeof m_reserved);
    return *this;
}

}  // namespace qel
