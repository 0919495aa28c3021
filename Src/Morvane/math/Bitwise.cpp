/*
 * Converts between normalised fixed-point integers, floats and 16-bit half floats, and reads or
 * writes 1 to 4 byte integers at raw addresses. The pow2 and mask helpers keep shifts by 32 or
 * more defined, which the fixed-point routines rely on for full-width formats.
 */
#include <morvane/Bitwise.h>

#include <cstring>

namespace qel {

namespace {

// 1 << bits and (1 << bits) - 1 in 32 bits, defined for every bit count.
uint32_t pow2(unsigned int bits) { return bits >= 32 ? 0u : (1u << bits); }
uint32_t mask(unsigned int bits) { return bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1u; }

}  // namespace

unsigned int Bitwise::fixedToFixed(unsigned int value, unsigned int n, unsigned int p)
{
    // Narrowing keeps the top p bits: 8-bit 0xFF narrowed to 4 bits gives 0x0F.
    if (n > p) {
        const unsigned int shift = n - p;
        return shift >= 32 ? 0u : value >> shift;
    }
    if (n == p)
        return value;
    if (value == 0)
        return 0;
    // Full scale maps to full scale, so 4-bit 15 becomes 8-bit 255, where the formula below would
    // give 256.
    if (value == mask(n))
        return mask(p);
    // 32-bit unsigned arithmetic, wrapping as the pixel code expects.
    const uint32_t divisor = mask(n);
    // Widening scales by 2^p over 2^n-1: 4-bit 8 becomes 2048/15 = 136 in 8 bits.
    return divisor == 0 ? 0u : static_cast<uint32_t>(value * pow2(p)) / divisor;
}

unsigned int Bitwise::floatToFixed(float value, unsigned int bits)
{
    if (value <= 0.0f)
        return 0;
    if (value >= 1.0f)
        return mask(bits);
    // NaN fails both comparisons above, so it is caught here and mapped to 0.
    if (value != value)
        return 0;
    // Scales by 2^bits and truncates, so 0.5 in 8 bits gives 128.
    const double scaled = static_cast<double>(value) * static_cast<double>(bits >= 32 ? 4294967296.0 : pow2(bits));
    return static_cast<unsigned int>(scaled);
}

float Bitwise::fixedToFloat(unsigned int value, unsigned int bits)
{
    // Divides by the full-scale value, so 255 with 8 bits gives exactly 1.0.
    return static_cast<float>(value) / static_cast<float>(mask(bits));
}

void Bitwise::intWrite(void* dest, int n, unsigned int value)
{
    unsigned char* p = static_cast<unsigned char*>(dest);
    switch (n) {
    case 1:
        p[0] = static_cast<unsigned char>(value);
        break;
    case 2: {
        const uint16_t v = static_cast<uint16_t>(value);
        std::memcpy(p, &v, 2);
        break;
    }
    case 3:
        // Most significant byte first, as the 24-bit pixel formats store it.
        p[0] = static_cast<unsigned char>((value >> 16) & 0xFF);
        p[1] = static_cast<unsigned char>((value >> 8) & 0xFF);
        p[2] = static_cast<unsigned char>(value & 0xFF);
        break;
    case 4: {
        const uint32_t v = value;
        std::memcpy(p, &v, 4);
        break;
    }
    // Any other size writes nothing, and intRead returns 0 for it.
    default:
        break;
    }
}

unsigned int Bitwise::intRead(const void* src, int n)
{
    const unsigned char* p = static_cast<const unsigned char*>(src);
    switch (n) {
    case 1:
        return p[0];
    // Two- and four-byte values use host byte order through memcpy, which also avoids unaligned
    // access. Three bytes are read most significant first to match intWrite.
    case 2: {
        uint16_t v;
        std::memcpy(&v, p, 2);
        return v;
    }
    case 3:
        return (static_cast<unsigned int>(p[0]) << 16) | (static_cast<unsigned int>(p[1]) << 8) | p[2];
    case 4: {
        uint32_t v;
        std::memcpy(&v, p, 4);
        return v;
    }
    default:
        return 0;
    }
}

uint16_t Bitwise::floatToHalf(float f)
{
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return floatToHalfI(bits);
}

uint16_t Bitwise::floatToHalfI(uint32_t i)
{
    // Truncates; the half formats written from here never round.
    const uint32_t s = (i >> 16) & 0x00008000u;
    // Moves the exponent bias from 127 to 15, so 1.0f with exponent 127 gives e=15 and half
    // 0x3C00.
    const int e = static_cast<int>((i >> 23) & 0x000000FFu) - (127 - 15);
    uint32_t m = i & 0x007FFFFFu;

    // Values below the smallest normal half become denormals by shifting in the hidden bit; more
    // than 10 steps below, the result is 0.
    if (e <= 0) {
        if (e < -10)
            return 0;
        m = (m | 0x00800000u) >> (1 - e);
        return static_cast<uint16_t>(s | (m >> 13));
    }
    // A float exponent of 255 (infinity or NaN) lands here after the bias change.
    if (e == 0xFF - (127 - 15)) {
        if (m == 0)
            return static_cast<uint16_t>(s | 0x7C00u);
        m >>= 13;
        // Keep a NaN a NaN when its payload sat in the dropped bits.
        return static_cast<uint16_t>(s | 0x7C00u | m | (m == 0 ? 1u : 0u));
    }
    // Finite values too large for a half become infinity.
    if (e > 30)
        return static_cast<uint16_t>(s | 0x7C00u);
    return static_cast<uint16_t>(s | (static_cast<uint32_t>(e) << 10) | (m >> 13));
}

float Bitwise::halfToFloat(uint16_t h)
{
    const uint32_t bits = halfToFloatI(h);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

uint32_t Bitwise::halfToFloatI(uint16_t y)
{
    const uint32_t s = (y >> 15) & 0x00000001u;
    int e = (y >> 10) & 0x0000001F;
    uint32_t m = y & 0x000003FFu;

    if (e == 0) {
        if (m == 0)
            return s << 31;
        // A denormal: shift until the hidden bit appears, counting the exponent down.
        while (!(m & 0x00000400u)) {
            m <<= 1;
            e -= 1;
        }
        e += 1;
        m &= ~0x00000400u;
    } else if (e == 31) {
        return (s << 31) | 0x7F800000u | (m << 13);
    }
    e = e + (127 - 15);
    m = m << 13;
    return (s << 31) | (static_cast<uint32_t>(e) << 23) | m;
}

}  // namespace qel
