// Quad reals as their 32 hex digits, sign and exponent first: the form in
// which tests compare numbers that must be bit-exact.
#pragma once
#include <cstdint>
#include <string>

#include "fit/precision.h"

inline std::string quad_hex(quad x)
{
    unsigned __int128 bits = quad_bits(x);
    static const char digits[] = "0123456789ABCDEF";
    std::string s(32, '0');
    for (int i = 31; i >= 0; --i, bits >>= 4) s[i] = digits[static_cast<int>(bits & 15)];
    return s;
}

inline quad quad_from_hex(const char* hex)
{
    unsigned __int128 bits = 0;
    for (const char* p = hex; *p; ++p) {
        int v = (*p <= '9') ? *p - '0' : (*p | 32) - 'a' + 10;
        bits = (bits << 4) | static_cast<unsigned>(v);
    }
    return quad_from_bits(bits);
}
