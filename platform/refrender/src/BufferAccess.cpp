/*
 * Implements the lock and unlock shared by vertex and index buffers. Each call first goes through
 * Control::enter, which counts it and flags a released buffer. A lock also consults the fault rule
 * for its key, checks its range against the buffer's bytes and hands out a pointer into them. Both
 * calls are recorded last, whatever the outcome.
 */
#include "BufferAccess.h"

#include "CallText.h"
#include "Control.h"

namespace refrender {

void* lockBuffer(Control& control, RefObject& buffer, unsigned offset, unsigned length, unsigned options,
                 const char* failKey) {
    const bool usable = control.enter(&buffer, "lock");
    ObjectInfo& info = buffer.info();
    void* result = nullptr;
    // The fault rule is consulted only for a usable buffer, so a lock on a released buffer does
    // not advance the rule's count.
    if (usable && !control.shouldFail(failKey)) {
        const unsigned long long size = info.bytes.size();
        // The end is computed in 64 bits so offset + length cannot wrap. With length 0 the lock
        // runs to the end; for example, offset 10 on 64 bytes covers bytes 10..64.
        const unsigned long long end = length ? static_cast<unsigned long long>(offset) + length : size;
        // An empty buffer can never be locked, not even with (0, 0).
        if (offset > size || end > size || (size == 0)) {
            control.misuse("lock of " + info.label + " out of range (" + num(offset) + "," + num(length) + ") of " +
                           std::to_string(size) + " bytes");
        } else {
            // The engine keeps at most one lock open per buffer.
            if (info.locked) control.misuse("second lock of " + info.label + " without an unlock");
            // A second lock and a lock during device loss are reported but still granted, so the
            // engine keeps running and the test sees the misuse.
            if (info.lost) control.misuse("lock of " + info.label + " while its device is lost");
            info.locked = true;
            ++info.lockCount;
            info.lastLockOffset = offset;
            info.lastLockLength = length;
            info.lastLockOptions = options;
            result = info.bytes.data() + offset;
        }
    }
    // The call is recorded even when it failed, with "null" as the result.
    if (control.recording())
        control.record(&buffer, true, "lock", {num(offset), num(length), num(options)}, result ? "ok" : "null");
    return result;
}

void unlockBuffer(Control& control, RefObject& buffer) {
    if (control.enter(&buffer, "unlock")) {
        ObjectInfo& info = buffer.info();
        if (!info.locked) control.misuse("unlock of " + info.label + " that is not locked");
        // The buffer is marked unlocked even when it was not locked, so one stray unlock leaves no
        // lasting state.
        info.locked = false;
    }
    if (control.recording()) control.record(&buffer, true, "unlock", {});
}

}  // namespace refrender
