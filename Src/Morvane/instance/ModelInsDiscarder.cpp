/*
 * ModelInsDiscarder queues ModelInstance pointers in a map keyed by address. This catches
 * duplicates, and deletion runs in ascending address order. destroySome deletes within a time
 * budget in the newer build, and by count in the older one. destroyAll and the destructor empty
 * the queue. Every loop erases an entry before deleting its instance.
 */
#include "instance/ModelInsDiscarder.h"

#include "core/Trace.h"

#include <morvane/ModelInstance.h>
#include <stolvar/Perf.h>

#include <algorithm>

namespace qel {

namespace {
const char* const TRACE_FILE = "..\\Src\\Morvane\\ModelManager";
const int TRACE_LINE_DUPLICATE = 1021;
}  // namespace

ModelInsDiscarder::ModelInsDiscarder() {}

ModelInsDiscarder::~ModelInsDiscarder() { destroyAll(); }

void ModelInsDiscarder::add(ModelInstance* instance)
{
    if (!instance) return;
    // A pointer already queued makes emplace report false. It is traced as an error and stays
    // queued once, so it is never deleted twice.
    if (!m_queue.emplace(instance, instance).second)
        traceLine(TRACE_ERROR, TRACE_FILE, TRACE_LINE_DUPLICATE, {"要求重复删除ModelInstance，隐含bug！！！！！"});
}

void ModelInsDiscarder::destroySome(std::uint32_t maxMs)
{
    if (m_queue.empty()) return;
#ifndef MORVANE_OLDER_BUILD
    // Unsigned subtraction survives a tick wrap: start 0xFFFFFFF0 and now 0x10 give 32 ms elapsed.
    const std::uint32_t start = stolvar::getTickCount();
    for (;;) {
        auto first = m_queue.begin();
        if (first == m_queue.end()) return;
        ModelInstance* instance = first->second;
        // Erased before the deletion, so an instance that discards another
        // while going away cannot disturb this walk.
        m_queue.erase(first);
        delete instance;
        // Checked after the deletion, so even maxMs 0 deletes one instance.
        if (stolvar::getTickCount() - start > maxMs) return;
    }
#else
    (void)maxMs;
    // 100 queued gives max(20, 16) = 20 deletions; 10 queued gives 16, stopped early by the empty
    // check.
    std::size_t count = std::max<std::size_t>(m_queue.size() / 5, 16);
    while (count-- > 0 && !m_queue.empty()) {
        auto first = m_queue.begin();
        ModelInstance* instance = first->second;
        m_queue.erase(first);
        delete instance;
    }
#endif
}

void ModelInsDiscarder::destroyAll()
{
    // Re-reads begin each pass, so instances queued by a deletion are also deleted.
    while (!m_queue.empty()) {
        auto first = m_queue.begin();
        ModelInstance* instance = first->second;
        m_queue.erase(first);
        delete instance;
    }
}

}  // namespace qel
