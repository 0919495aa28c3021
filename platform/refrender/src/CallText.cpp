/*
 * Formats the argument texts of the call record, one function per kind of value. Each function
 * returns a string that Control::record joins into the call's one-line text.
 */
#include "CallText.h"

#include <morvane/Rect.h>

#include <cstdio>

namespace refrender {

std::string num(int v) { return std::to_string(v); }
std::string num(unsigned v) { return std::to_string(v); }
std::string flag(bool v) { return v ? "true" : "false"; }

std::string real(float v) {
    char buf[32];
    // %g keeps up to six significant digits and drops trailing zeros: 0.5 gives "0.5", 1e-7 gives
    // "1e-07".
    std::snprintf(buf, sizeof buf, "%g", static_cast<double>(v));
    return buf;
}

std::string color(const qel::Color4& c) {
    return "(" + real(c.r) + "," + real(c.g) + "," + real(c.b) + "," + real(c.a) + ")";
}

bool isIdentity(const qel::Matrix4& m) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (m.m[r][c] != (r == c ? 1.0f : 0.0f)) return false;
    return true;
}

std::string matrix(const qel::Matrix4& m) {
    if (isIdentity(m)) return "identity";
    std::string s = "[";
    for (int i = 0; i < 16; ++i) {
        if (i) s += ',';
        // Elements go row by row: i 5 is m[1][1] and i 7 is m[1][3].
        s += real(m.m[i / 4][i % 4]);
    }
    return s + "]";
}

std::string material(const qel::MaterialColors& m) {
    return "{" + color(m.diffuse) + "," + color(m.ambient) + "," + color(m.specular) + "," + color(m.emissive) +
           "," + real(m.power) + "}";
}

// The text is quoted as given, with no escaping, so a text holding a quote or comma shows it
// unchanged.
std::string quoted(const char* s) { return s ? "\"" + std::string(s) + "\"" : "null"; }
std::string data(const void* p) { return p ? "data" : "null"; }

std::string rect(const qel::Rect* r) {
    if (!r) return "null";
    return "[" + num(r->left) + "," + num(r->top) + "," + num(r->right) + "," + num(r->bottom) + "]";
}

}  // namespace refrender
