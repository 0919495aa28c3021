#pragma once
#include <stolvar/Stream.h>

namespace stolvar {

// One piece of a scattered read: the next size bytes of the stream go to buffer.
struct ReadSpan {
    void* buffer;
    u32 size;
};

// Reads the stream's next bytes into the spans in order, exactly as one
// read() per span would, and leaves the position after the bytes read.
// A file opened for reading takes them straight from the file into the
// spans, a thousand spans per system call (decoders that place rows
// bottom-up read a whole picture in a few calls); any other stream is read
// span by span. Returns the number of bytes read, short at the end of the
// stream.
u32 readSpans(Stream* stream, const ReadSpan* spans, u32 count);

}  // namespace stolvar
