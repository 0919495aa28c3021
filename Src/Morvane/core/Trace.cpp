/*
 * Builds trace lines and assertion reports in a TraceBuffer and passes them to stolvar's output.
 * The newer build brackets each with the name of trace module 0 and filters on that module's mask
 * as well as the global one. The older build writes only warnings and errors and reports no
 * assertions.
 */
#include "core/Trace.h"

#include "core/TraceBuffer.h"

#include <stolvar/Trace.h>

namespace qel {

namespace {
// Null marks a level that is never written; the newer prefixes start with ']' to close the bracket
// opened before the module name.
const char* levelPrefix(int level) {
#ifdef MORVANE_OLDER_BUILD
    switch (level) {
    case TRACE_WARNING: return "WARNING: ";
    case TRACE_ERROR: return "ERROR: ";
    default: return nullptr;
    }
#else
    switch (level) {
    case TRACE_INFO: return "]INFO: ";
    case TRACE_TRACE: return "]TRACE: ";
    case TRACE_WARNING: return "]WARNING: ";
    case TRACE_ERROR: return "]ERROR: ";
    case TRACE_EMPHASIS: return "]EMPHASIS: ";
    default: return nullptr;
    }
#endif
}
}  // namespace

void traceLine(int level, const char* file, int line, std::initializer_list<TracePiece> pieces) {
    const char* prefix = levelPrefix(level);
    if (!prefix) return;
    // The line goes out only if the global mask shares a bit with the level.
    if (!(stolvar::getTraceLevel() & level)) return;
#ifndef MORVANE_OLDER_BUILD
    if (!(stolvar::getModuleTraceLevel(0) & level)) return;
#endif
    TraceBuffer buffer;
#ifndef MORVANE_OLDER_BUILD
    buffer.append("[");
    buffer.append(stolvar::getModuleTraceName(0));
#endif
    buffer.append(prefix);
    for (const TracePiece& piece : pieces) buffer.append(piece.text, piece.length);
    buffer.appendChar('\n');
#ifdef MORVANE_OLDER_BUILD
    stolvar::output(buffer.c_str(), level, file, line);
#else
    stolvar::output(0, buffer.c_str(), level, file, line);
#endif
}

bool traceAssert(bool condition, const char* expression, const char* file, int line, bool* siteFlag) {
#ifdef MORVANE_OLDER_BUILD
    (void)expression, (void)file, (void)line, (void)siteFlag;
#else
    if (!condition) {
        TraceBuffer buffer;
        buffer.append("[");
        buffer.append(stolvar::getModuleTraceName(0));
        buffer.append("]ASSERT: ");
        buffer.append(expression);
        buffer.appendChar('\n');
        stolvar::output(0, buffer.c_str(), TRACE_ERROR, file, line);
        stolvar::debuggerBreak(expression, file, line, siteFlag);
    }
#endif
    // The condition comes back unchanged in both builds.
    return condition;
}

}  // namespace qel
