#pragma once
// Names compare with the foundation's one rule (see stolvar/NameCompare.h).
#include <stolvar/NameCompare.h>

namespace qel {

using stolvar::compareNameNoCase;
using stolvar::isValidUtf8;

inline bool equalsNameNoCase(const char* a, const char* b) { return compareNameNoCase(a, b) == 0; }

}  // namespace qel
