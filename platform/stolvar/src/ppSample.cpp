/*
 * Scoped profile sample: begins on construction, ends on destruction, ignores value.
 */
#include <stolvar/Profile.h>

#ifndef STOLVAR_OLDER_INTERFACE
namespace stolvar {

ppSample::ppSample(const char* name, int /*value*/) { getProfile()->beginSample(name); }
ppSample::~ppSample() { getProfile()->endSample(); }

}  // namespace stolvar
#endif
