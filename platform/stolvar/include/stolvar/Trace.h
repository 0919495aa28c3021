#pragma once
#include <stolvar/Config.h>
#include <functional>
#include <string>

namespace stolvar {

// Trace level bits.
enum TraceLevel { TL_INFO = 1, TL_TRACE = 2, TL_WARNING = 4, TL_ERROR = 8, TL_EMPHASIS = 16 };

int getTraceLevel();
#ifndef STOLVAR_OLDER_INTERFACE
int getModuleTraceLevel(int module);
const char* getModuleTraceName(int module);
// Hands one finished line to the sink. The text is never used as a format.
void output(int module, const char* text, int level, const char* file, int line);
// Records the break; never stops the process.
void debuggerBreak(const char* expression, const char* file, int line, bool* perSiteFlag);
#else
void output(const char* text, int level, const char* file, int line);
#endif

// Stand-in configuration (not part of the engine's interface).
struct TraceLine {
    int module;
    std::string text;
    int level;
    std::string file;
    int line;
};
struct BreakRecord {
    std::string expression;
    std::string file;
    int line;
};
using TraceSink = std::function<void(const TraceLine&)>;

void setTraceLevel(int mask);
void setModuleTraceLevel(int module, int mask);
// Null removes the name.
void setModuleTraceName(int module, const char* name);
// Installs a sink (an empty function restores the default: standard error).
void setTraceSink(TraceSink sink);
// Restores every trace setting to its default (all levels, module 0 "Eng",
// standard error) and forgets recorded breaks.
void resetTrace();
int getBreakCount();
BreakRecord getBreak(int index);

}  // namespace stolvar
