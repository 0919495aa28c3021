#pragma once
// Bit-level conversions for the pixel-format code: fixed point, half floats
// (by truncation, no rounding) and 1- to 4-byte integers.
#include <morvane/Export.h>
#include <cstdint>

namespace qel {

class MORVANE_API Bitwise {
public:
    static unsigned int fixedToFixed(unsigned int value, unsigned int n, unsigned int p);
    static unsigned int floatToFixed(float value, unsigned int bits);
    static float fixedToFloat(unsigned int value, unsigned int bits);
    // n 1, 2 and 4: the low bytes in machine order; n 3: most significant first.
    static void intWrite(void* dest, int n, unsigned int value);
    static unsigned int intRead(const void* src, int n);
    static uint16_t floatToHalf(float f);
    static uint16_t floatToHalfI(uint32_t bits);
    static float halfToFloat(uint16_t h);
    static uint32_t halfToFloatI(uint16_t h);
};

}  // namespace qel
