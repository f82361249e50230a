// Bit reversal of bytes, for coded data of fill order 2 (least significant
// bit first).
#pragma once

#include <cstdint>

namespace ie {

inline constexpr uint8_t IEReverseBits[256] = {
#define IE_R2(n) n, n + 2 * 64, n + 1 * 64, n + 3 * 64
#define IE_R4(n) IE_R2(n), IE_R2(n + 2 * 16), IE_R2(n + 1 * 16), IE_R2(n + 3 * 16)
#define IE_R6(n) IE_R4(n), IE_R4(n + 2 * 4), IE_R4(n + 1 * 4), IE_R4(n + 3 * 4)
    IE_R6(0), IE_R6(2), IE_R6(1), IE_R6(3)
#undef IE_R6
#undef IE_R4
#undef IE_R2
};

}  // namespace ie
