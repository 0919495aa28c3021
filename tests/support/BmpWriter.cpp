#include "support/BmpWriter.h"


namespace testsupport {

Bytes BmpFile::bytes() const {
    // The 40 standard header bytes are always there, whatever infoSize
    // claims; a claim beyond 1024 bytes is not backed by the file.
    const std::uint32_t headerBytes = infoSize < 40 || infoSize > 1024 ? 40 : infoSize;
    Bytes b(14 + headerBytes, 0);
    putU16(b, 0, magic);
    putU32(b, 14, infoSize);
    putU32(b, 14 + 4, static_cast<std::uint32_t>(width));
    putU32(b, 14 + 8, static_cast<std::uint32_t>(height));
    putU16(b, 14 + 12, 1);
    putU16(b, 14 + 14, bits);
    putU32(b, 14 + 16, compression);
    putU32(b, 14 + 32, colorsUsed);
    for (std::size_t i = 0; i < extraHeader.size() && 40 + i * 4 + 4 <= headerBytes; ++i)
        putU32(b, 14 + 40 + i * 4, extraHeader[i]);
    b.insert(b.end(), palette.begin(), palette.end());
    const std::uint32_t dataOffset = static_cast<std::uint32_t>(b.size());
    for (const Bytes& row : rows) {
        b.insert(b.end(), row.begin(), row.end());
        b.insert(b.end(), (4 - row.size() % 4) % 4, 0);
    }
    putU32(b, 2, static_cast<std::uint32_t>(b.size()));
    putU32(b, 10, dataOffset);
    return b;
}

}  // namespace testsupport
