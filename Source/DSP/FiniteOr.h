#pragma once

#include <cstdint>
#include <cstring>

// A parameter value, or the module's default when the value is NaN or infinite (all exponent bits
// set). Tested on the bits so that no floating-point mode can fold the check away.
inline float finiteOr (float value, float fallback) noexcept
{
    uint32_t bits;
    std::memcpy (&bits, &value, sizeof (bits));
    return (bits & 0x7f800000u) == 0x7f800000u ? fallback : value;
}
