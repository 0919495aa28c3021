#pragma once
// Trace lines and assertions. Every message goes through traceLine: the level
// gate comes first, so a disabled level costs only the level queries.
//
//   qel::traceLine(qel::TRACE_ERROR, "..\\Src\\Morvane\\Image", 412, {"Unable to decode ", name});
//   QEL_ASSERT(index < count, "..\\Src\\Morvane\\Material", 88);
//
// Source-file texts and line numbers are constants at each site. The older
// build writes only ERROR and WARNING lines and has no assertions.
#include <initializer_list>
#include <string>

namespace qel {

enum TraceLevel { TRACE_INFO = 1, TRACE_TRACE = 2, TRACE_WARNING = 4, TRACE_ERROR = 8, TRACE_EMPHASIS = 16 };

// One message piece: a C string (null adds nothing) or a std::string.
struct TracePiece {
    TracePiece(const char* s) : text(s), length(~0u) {}
    TracePiece(const std::string& s) : text(s.c_str()), length(static_cast<unsigned>(s.size())) {}
    const char* text;
    unsigned length;
};

void traceLine(int level, const char* file, int line, std::initializer_list<TracePiece> pieces);

// Writes the ASSERT line and breaks when condition is false; returns condition.
bool traceAssert(bool condition, const char* expression, const char* file, int line, bool* siteFlag);

}  // namespace qel

#ifdef MORVANE_OLDER_BUILD
// No assertions in the older build; the arguments are named (not evaluated)
// so that sites' constants stay in use.
#define QEL_ASSERT(cond, file, line) ((void)sizeof((cond) ? 1 : 0), (void)(file), (void)(line))
#else
#define QEL_ASSERT(cond, file, line)                              \
    do {                                                          \
        static bool qelAssertSiteFlag_ = false;                   \
        ::qel::traceAssert((cond), #cond, file, line, &qelAssertSiteFlag_); \
    } while (0)
#endif
