#pragma once
// Captures the trace lines the engine writes while the object lives.
#include <stolvar/Trace.h>

#include <mutex>
#include <string>
#include <vector>

namespace testsupport {

class TraceCapture {
public:
    TraceCapture();
    ~TraceCapture();
    TraceCapture(const TraceCapture&) = delete;
    TraceCapture& operator=(const TraceCapture&) = delete;

    std::vector<stolvar::TraceLine> lines() const;
    // Texts only, in order.
    std::vector<std::string> texts() const;
    // True when some line's text contains fragment.
    bool contains(const std::string& fragment) const;
    void clear();

private:
    mutable std::mutex m_mutex;
    std::vector<stolvar::TraceLine> m_lines;
};

}  // namespace testsupport
