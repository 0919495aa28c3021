/*
 * Collects engine trace lines in a mutex-guarded vector while the object lives. The constructor
 * installs a sink that appends each line, and the destructor removes it. Every reader takes the
 * same lock, so no read overlaps an append.
 */
#include "support/TraceCapture.h"

namespace testsupport {

TraceCapture::TraceCapture() {
    // The sink captures this, so the destructor has to remove it before the object goes.
    stolvar::setTraceSink([this](const stolvar::TraceLine& line) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lines.push_back(line);
    });
}

TraceCapture::~TraceCapture() { stolvar::setTraceSink(nullptr); }

std::vector<stolvar::TraceLine> TraceCapture::lines() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lines;
}

std::vector<std::string> TraceCapture::texts() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::string> out;
    for (const auto& l : m_lines) out.push_back(l.text);
    return out;
}

bool TraceCapture::contains(const std::string& fragment) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const auto& l : m_lines)
        if (l.text.find(fragment) != std::string::npos) return true;
    return false;
}

void TraceCapture::clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lines.clear();
}

}  // namespace testsupport
