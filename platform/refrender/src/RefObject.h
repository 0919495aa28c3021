#pragma once
#include <refrender/ObjectInfo.h>

namespace refrender {

// What every object the module hands out shares: its label and the facts
// tests can read. Objects are owned by the Control and outlive their release,
// so a late or second release is caught instead of touching freed memory.
class RefObject {
public:
    explicit RefObject(Kind kind) { m_info.kind = kind; }
    virtual ~RefObject() = default;
    RefObject(const RefObject&) = delete;
    RefObject& operator=(const RefObject&) = delete;

    // The interface pointer handed to the engine; the registry key.
    virtual const void* handle() const = 0;

    ObjectInfo& info() { return m_info; }
    const ObjectInfo& info() const { return m_info; }
    const std::string& label() const { return m_info.label; }
    bool isReleased() const { return m_info.released; }
    // The number in the label, 1 for the first object of a kind.
    unsigned id() const { return m_id; }
    void setId(unsigned id) { m_id = id; }

protected:
    ObjectInfo m_info;
    unsigned m_id = 0;
};

}  // namespace refrender
