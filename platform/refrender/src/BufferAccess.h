#pragma once
// Lock and unlock as vertex and index buffers share them.

namespace refrender {

class Control;
class RefObject;

// Locks length bytes from offset (length 0: to the end; (0, 0): the whole
// buffer) and records the call. Null when the rule for failKey says fail,
// the buffer is released, or the range does not fit.
void* lockBuffer(Control& control, RefObject& buffer, unsigned offset, unsigned length, unsigned options,
                 const char* failKey);
void unlockBuffer(Control& control, RefObject& buffer);

}  // namespace refrender
