#pragma once
#include <stolvar/Stream.h>
#include <vector>

namespace stolvar {

// A walk over a chunked stream. On disk each chunk is a u32 tag and a u32 data
// size, both little-endian, followed by the data. A chunk whose size runs past
// the end of the stream ends the walk.
class DataChunk {
public:
    DataChunk() = default;
    // The buffer is freed where it was allocated, whichever library holds
    // the walker.
    ~DataChunk();
    DataChunk(const DataChunk&) = delete;
    DataChunk& operator=(const DataChunk&) = delete;

    struct Chunk {
        u32 tag;
        u32 size;
        u8* data;  // size bytes, valid until the next call on this walker
    };

    // First chunk from the stream's current position, or null.
    Chunk* beginChunk(Stream* stream, bool skipData = false);
    // Next chunk, or null at the end or at a damaged chunk. With skipData the
    // data are skipped and data is null.
    Chunk* nextChunk(Stream* stream, bool skipData = false);

private:
    Chunk m_chunk{0, 0, nullptr};
    std::vector<u8> m_buffer;
};

}  // namespace stolvar
