#pragma once
// The argument texts of the call record (the format is documented in
// refrender/Call.h).
#include <morvane/Color4.h>
#include <morvane/MaterialColors.h>
#include <morvane/Matrix4.h>

#include <string>

namespace qel {
class Rect;
}

namespace refrender {

std::string num(int v);
std::string num(unsigned v);
std::string flag(bool v);
std::string real(float v);
std::string color(const qel::Color4& c);
bool isIdentity(const qel::Matrix4& m);
std::string matrix(const qel::Matrix4& m);
std::string material(const qel::MaterialColors& m);
// A text as given, in double quotes; "null" for a null pointer.
std::string quoted(const char* s);
// Raw memory handed over: "data" or "null".
std::string data(const void* p);
std::string rect(const qel::Rect* r);

}  // namespace refrender
