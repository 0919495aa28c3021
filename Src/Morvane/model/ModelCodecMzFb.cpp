// ModelCodecMz: merging Fb animation files. The reading is FbFileReader's.
#include "model/ModelCodecMz.h"

#include "core/Trace.h"
#include "model/FbFileReader.h"

#include <stolvar/ICacheManager.h>
#include <stolvar/Profile.h>

namespace qel {

namespace {

[[maybe_unused]] const char* const TRACE_FILE = "..\\Src\\Morvane\\ModelCodecMz";
[[maybe_unused]] const int LINE_NOT_REQUESTED = 2141;

}  // namespace

void ModelCodecMz::loadFeiBian(stolvar::Stream* stream, const std::string& animationName, std::uint32_t* addedBytes)
{
    FbFileReader(*this, FbFileReader::APPEND_MATERIAL_KEYS).merge(stream, animationName, addedBytes);
}

bool ModelCodecMz::mergeFbStream(stolvar::Stream* stream, const std::string& animationName)
{
#ifdef MORVANE_OLDER_BUILD
    // Only an animation this model asked for is merged. The check belongs to
    // this road alone: a model without an information pass merges all its Fb
    // files at completion, none of which it asked for.
    if (m_requestedFbAnimations.erase(animationName) == 0) {
        traceLine(TRACE_ERROR, TRACE_FILE, LINE_NOT_REQUESTED,
                  {"LoadFeiBian回调的动作文件不存在请求中的列表，中间出错了？文件名：", m_fileName, "动画名：",
                   animationName});
        return false;
    }
#else
    stolvar::getProfile()->beginSample("loadFeiBian");
#endif
    std::uint32_t added = 0;
    // Animations arrive here in any order: material keys go where their
    // times belong.
    FbFileReader(*this, FbFileReader::SORT_MATERIAL_KEYS).merge(stream, animationName, &added);
    if (added) {
        m_memorySize.fetch_add(added, std::memory_order_relaxed);
        if (stolvar::ICacheManager* cache = stolvar::getCacheManager()) cache->updateCacheSize(m_fileName);
    }
#ifndef MORVANE_OLDER_BUILD
    stolvar::getProfile()->endSample();
#endif
    return true;
}

}  // namespace qel
