/*
 * Writes an SfpFile as a header, a palette and length-prefixed rows. The 20-byte header is laid
 * out first with its offset fields zero, and the data offset and total size are patched in at the
 * end, once they are known.
 */
#include "support/SfpWriter.h"

#include <cstring>

namespace testsupport {

Bytes writeSfp(const SfpFile& sfp) {
    Bytes f(20, 0);
    putU16(f, 0, sfp.magic);
    putU32(f, 6, sfp.width);
    putU32(f, 10, sfp.height);
    f[14] = static_cast<std::uint8_t>(sfp.palette.size());
    f[15] = sfp.alpha ? 1 : 0;
    for (std::uint16_t c : sfp.palette) {
        f.push_back(static_cast<std::uint8_t>(c));
        f.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    // Rows start right after the palette, so three palette entries give a data offset of 26.
    const std::size_t dataOffset = f.size();
    for (const Bytes& row : sfp.rows) {
        f.push_back(static_cast<std::uint8_t>(row.size()));
        f.push_back(static_cast<std::uint8_t>(row.size() >> 8));
        f.insert(f.end(), row.begin(), row.end());
    }
    putU32(f, SFP_DATA_OFFSET_AT, static_cast<std::uint32_t>(dataOffset));
    putU32(f, SFP_TOTAL_AT, static_cast<std::uint32_t>(f.size()));
    return f;
}

}  // namespace testsupport
