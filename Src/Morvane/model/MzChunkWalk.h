#pragma once
// Walks the chunks of a stream in the MZ chunk form, handing each non-empty
// chunk to visit as a bounded reader over exactly its bytes. visit returns
// false to stop the walk.
//
// A memory stream with its bytes in place (what the I/O request manager and
// the Fb cache hand over) is walked with the data skipped and each chunk read
// where it lies, so the file is never copied; any other stream gets its chunks
// copied out by the walker, one at a time.
#include "model/MzReader.h"

#include <stolvar/DataChunk.h>
#include <stolvar/MemoryStream.h>

#include <cstdint>

namespace qel {

template <class Visit>
void walkMzChunks(stolvar::Stream* stream, Visit visit)
{
    if (!stream) return;
    stolvar::MemoryStream* memory = dynamic_cast<stolvar::MemoryStream*>(stream);
    const bool inPlace = memory && memory->getBuffer();
    stolvar::DataChunk walker;
    for (stolvar::DataChunk::Chunk* chunk = walker.beginChunk(stream, inPlace); chunk;
         chunk = walker.nextChunk(stream, inPlace)) {
        if (chunk->size == 0) continue;
        const std::uint8_t* data = chunk->data;
        if (inPlace) {
            // The walker has just stepped over the data.
            const stolvar::u32 end = memory->getPosition();
            if (end < chunk->size || end > memory->getLength()) return;
            data = memory->getBuffer() + (end - chunk->size);
        }
        if (!data) continue;
        MzReader reader(data, chunk->size);
        if (!visit(chunk->tag, reader)) return;
    }
}

}  // namespace qel
