#pragma once

namespace stolvar {

using Handle = unsigned;

// Handles stand for pointers that may go away: getHandleData gives null once
// the handle is closed. Handle 0 is never issued.
Handle createHandle(void* data);
void* getHandleData(Handle handle);
void closeHandle(Handle handle);

}  // namespace stolvar
