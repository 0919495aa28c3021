#include <stolvar/DataChunk.h>

namespace stolvar {

DataChunk::Chunk* DataChunk::beginChunk(Stream* stream, bool skipData) { return nextChunk(stream, skipData); }

// The size field comes from the file and is trusted only as far as the bytes
// the stream still holds: nothing larger is ever allocated or read.
DataChunk::Chunk* DataChunk::nextChunk(Stream* stream, bool skipData) {
    m_chunk = Chunk{0, 0, nullptr};
    if (!stream) return nullptr;
    u32 length = stream->getLength();
    u32 position = stream->getPosition();
    if (position > length || length - position < 8) return nullptr;

    u8 header[8];
    if (stream->read(header, 8) != 8) return nullptr;
    u32 tag = u32(header[0]) | u32(header[1]) << 8 | u32(header[2]) << 16 | u32(header[3]) << 24;
    u32 size = u32(header[4]) | u32(header[5]) << 8 | u32(header[6]) << 16 | u32(header[7]) << 24;
    u32 remaining = length - position - 8;
    if (size > remaining) return nullptr;

    if (skipData) {
        if (!stream->seek(static_cast<long>(size), SEEK_ORIGIN_CURRENT)) return nullptr;
        m_chunk = Chunk{tag, size, nullptr};
        return &m_chunk;
    }
    // An empty chunk still gets a valid pointer, so callers never see null data
    // for a chunk that is there.
    m_buffer.resize(size > 0 ? size : 1);
    if (size > 0 && stream->read(m_buffer.data(), size) != size) return nullptr;
    m_chunk = Chunk{tag, size, m_buffer.data()};
    return &m_chunk;
}

DataChunk::~DataChunk() = default;

}  // namespace stolvar
