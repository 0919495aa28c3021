#pragma once
// The one case-insensitive comparison of names, shared by the file system and
// the engine. Bones, sub-models, materials and files are named by game data,
// written in a double-byte code page: a byte 0x81-0xFE leads a character of
// two bytes whose trail byte can fall in 'A'-'Z' and is never folded, or two
// different characters would compare equal. Every name is read that way, so a
// name the client spells in UTF-8 matches game data byte for byte, and its
// ASCII letters fold, except a letter right after a run of bytes 0x81-0xFE of
// odd length (a three-byte character, as most CJK ones are), which is read as
// a trail byte and compared as stored.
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

// True when the bytes form valid UTF-8 (plain ASCII included). The comparison
// does not use it: valid UTF-8 can be double-byte text as well.
bool isValidUtf8(const char* text, std::size_t length);

}  // namespace stolvar
