/*
 * Builds a reader over a memory stream's unread bytes and reads length-prefixed names, keeping the
 * bytes of a cut name.
 */
#include "model/MzReader.h"

#include <stolvar/MemoryStream.h>

namespace qel {

MzReader::MzReader(const stolvar::MemoryStream& stream) : m_data(nullptr), m_size(0)
{
    const std::uint32_t length = stream.getLength();
    const std::uint32_t position = stream.getPosition();
    // A null buffer, or a position at or past the length, leaves an empty reader.
    if (stream.getBuffer() && position < length) {
        m_data = stream.getBuffer() + position;
        m_size = length - position;
    }
}

bool MzReader::name(std::string& out)
{
    const std::uint32_t length = u8();
    if (exhausted()) {
        out.clear();
        return false;
    }
    // A length of 10 with 4 bytes left assigns those 4, and the reader is then marked exhausted.
    const std::uint32_t have = length <= remaining() ? length : remaining();
    out.assign(reinterpret_cast<const char*>(m_data + m_pos), have);
    m_pos += have;
    if (have < length) {
        m_exhausted = true;
        return false;
    }
    return true;
}

}  // namespace qel
