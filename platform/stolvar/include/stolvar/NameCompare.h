#pragma once
// The one case-insensitive comparison of names, shared by the file system and
// the engine. Names the client passes are UTF-8; names stored in game files
// may be in a double-byte code page, whose trail bytes (after a lead byte
// 0x81-0xFE) can fall in 'A'-'Z' and must not be folded, or two different
// characters would compare equal. A string that is valid UTF-8 is taken as
// UTF-8 (only ASCII letters fold; its multi-byte sequences never hold ASCII
// bytes); any other string as double-byte text.
#include <cstddef>
#include <string>

namespace stolvar {

// <0, 0 or >0 like strcmp, ASCII letters folded to lower case. Null sorts
// as the empty name.
int compareNameNoCase(const char* a, const char* b);
int compareNameNoCase(const char* a, std::size_t lengthA, const char* b, std::size_t lengthB);

// The name with its ASCII letters lower-cased by the same rule, for matching
// many names against one pattern.
std::string foldNameNoCase(const std::string& name);

// True when the bytes form valid UTF-8 (plain ASCII included).
bool isValidUtf8(const char* text, std::size_t length);

}  // namespace stolvar
