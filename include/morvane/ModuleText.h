#pragma once
#include <morvane/Export.h>
#include <cstring>

namespace qel {

// A 28-byte text held by value: the creation record's module string. The
// record crosses into the render-system module by pointer, so this cannot be
// the runtime's string type; it keeps up to 27 bytes and a terminating zero.
class MORVANE_API ModuleText {
public:
    static constexpr unsigned CAPACITY = 27;

    ModuleText() { std::memset(m_text, 0, sizeof m_text); }
    explicit ModuleText(const char* text) : ModuleText() { assign(text); }

    // Longer texts are cut at CAPACITY bytes.
    void assign(const char* text) {
        std::memset(m_text, 0, sizeof m_text);
        if (!text) return;
        std::size_t n = std::strlen(text);
        if (n > CAPACITY) n = CAPACITY;
        std::memcpy(m_text, text, n);
    }
    const char* c_str() const { return m_text; }
    bool empty() const { return m_text[0] == 0; }

private:
    char m_text[28];
};

static_assert(sizeof(ModuleText) == 28, "the module text is 28 bytes");

}  // namespace qel
