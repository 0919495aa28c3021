#pragma once
// Stand-in for the operating system's Windows folder (the folder that holds
// "Fonts"). There is no such folder here: a client or test sets one; unset,
// the engine finds no Windows fonts.
#include <stolvar/Config.h>

#include <string>

namespace stolvar {

// Copies the folder, zero-terminated, into buffer and returns its length.
// Returns 0 when no folder is set, and the size needed (terminator included)
// without writing when buffer is too small.
u32 getWindowsDirectory(char* buffer, u32 size);
// An empty text unsets it. The folder is a file-system name like any other:
// absolute, or relative to the data root.
void setWindowsDirectory(const std::string& folder);

}  // namespace stolvar
